# Runs the configure-time choice of the build kind: a build without the publisher's key set
# says it is not for players, and a demo build never takes a key set.
# cmake -DCHECK=<BuildKind.cmake> -P build_kind_test.cmake
cmake_minimum_required(VERSION 3.25)
# VELK_DEMO, VELK_TRUSTED_KEYS_FILE, then the kind, or "refused".
set(cases
    OFF "" development
    ON "" demo
    OFF "/keys/trusted-keys.json" release
    ON "/keys/trusted-keys.json" refused)
set(checked 0)
while(cases)
  list(POP_FRONT cases demo keys expected)
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DVELK_DEMO=${demo}" "-DVELK_TRUSTED_KEYS_FILE=${keys}" -P "${CHECK}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " flat "${err}")  # the message is wrapped
  set(label "VELK_DEMO=${demo} VELK_TRUSTED_KEYS_FILE=\"${keys}\"")
  if(expected STREQUAL "refused")
    if(rc EQUAL 0 OR NOT flat MATCHES "never trusts the demo CA or the development key")
      message(SEND_ERROR "${label} was not refused (exit ${rc}): ${out}${err}")
    endif()
    continue()
  endif()
  if(NOT rc EQUAL 0 OR NOT out MATCHES "build kind: ${expected}\n")
    message(SEND_ERROR "${label} is not a ${expected} build (exit ${rc}): ${out}${err}")
  endif()
  # Only the development build warns, in plain words.
  set(warned FALSE)
  if(flat MATCHES "CMake Warning" AND flat MATCHES "trusts a development key" AND flat MATCHES "is not for players")
    set(warned TRUE)
  endif()
  if(expected STREQUAL "development" AND NOT warned)
    message(SEND_ERROR "${label} gave no warning that it is not for players: ${err}")
  elseif(NOT expected STREQUAL "development" AND NOT err STREQUAL "")
    message(SEND_ERROR "${label} said more than its kind: ${err}")
  endif()
endwhile()
if(NOT checked EQUAL 4)
  message(SEND_ERROR "checked ${checked} cases, not the 4 listed")
endif()
