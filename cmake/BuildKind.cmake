# velk_build_kind(DEMO KEYS_FILE OUT): sets OUT to the kind of build, which the launcher carries
# in a note and velk-sign update-record reads: "demo" for the demo build (DEMO on), "release"
# for a build that embeds the publisher's key set (KEYS_FILE), else "development". A
# development build says plainly that it is not for players; a demo build never takes a key set.
# Also runs as a script: cmake -DVELK_DEMO=<on|off> -DVELK_TRUSTED_KEYS_FILE=<file> -P BuildKind.cmake
function(velk_build_kind demo keys_file out)
  if(demo)
    if(NOT keys_file STREQUAL "")
      message(FATAL_ERROR "VELK_DEMO=ON is for development builds: a release build (VELK_TRUSTED_KEYS_FILE) "
                          "never trusts the demo CA or the development key")
    endif()
    set(kind demo)
  elseif(keys_file STREQUAL "")
    message(WARNING "No VELK_TRUSTED_KEYS_FILE: this is a development build. It trusts a development key made "
                    "in the build folder (dev-keys) and is not for players; velk-sign update-record refuses "
                    "to publish it. A release build takes -DVELK_TRUSTED_KEYS_FILE (README, \"For publishers\").")
    set(kind development)
  else()
    set(kind release)
  endif()
  set(${out} ${kind} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  velk_build_kind("${VELK_DEMO}" "${VELK_TRUSTED_KEYS_FILE}" kind)
  message(STATUS "build kind: ${kind}")
endif()
