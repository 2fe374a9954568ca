# velk_check_project_version(VERSION): stops the configuration unless VERSION is
# major.minor.patch. The launcher compares its own version with an update record's as three
# numbers: another form would never find a newer one, and a publisher's tool could not sign it.
# Also runs as a script: cmake -DVELK_VERSION=<version> -P CheckProjectVersion.cmake
function(velk_check_project_version version)
  if(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "the project version is \"${version}\"; it takes major.minor.patch, three numbers "
                        "such as 0.7.0 (project(velk_launcher VERSION ...) in CMakeLists.txt)")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  velk_check_project_version("${VELK_VERSION}")
endif()
