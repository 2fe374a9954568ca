# Runs the configure-time check of the project version on good and bad versions.
# cmake -DCHECK=<CheckProjectVersion.cmake> -P project_version_test.cmake
cmake_minimum_required(VERSION 3.25)
set(good "0.6.3" "0.7.0" "1.0.0" "10.20.30" "0.0.0")
set(bad "0.7" "1" "1.0.0.1" "0.7.0-beta" "0.7.x" "" " 0.7.0")
set(checked 0)
foreach(kind IN ITEMS good bad)
  foreach(version IN LISTS ${kind})
    math(EXPR checked "${checked} + 1")
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DVELK_VERSION=${version}" -P "${CHECK}"
                    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
    string(REGEX REPLACE "[ \n]+" " " err "${err}")  # the message is wrapped
    if(kind STREQUAL "good" AND NOT rc EQUAL 0)
      message(SEND_ERROR "refused a good version \"${version}\": ${err}")
    elseif(kind STREQUAL "bad" AND (rc EQUAL 0 OR NOT err MATCHES "it takes major.minor.patch"))
      message(SEND_ERROR "took a bad version \"${version}\" (exit ${rc}): ${err}")
    endif()
  endforeach()
endforeach()
if(NOT checked EQUAL 12)
  message(SEND_ERROR "checked ${checked} versions, not the 12 listed")
endif()
