# Runs the configure-time check of VELK_API_ORIGIN on good and bad origins.
# cmake -DCHECK=<CheckApiOrigin.cmake> -P api_origin_test.cmake
cmake_minimum_required(VERSION 3.25)
set(good
    "https://api.example.org" "https://API.Example.org" "https://127.0.0.1:47443" "https://[::1]:8443"
    "https://xn--e1afmkfd.example" "https://localhost" "https://a.example:1" "https://a.example:65535")
set(bad
    "https://api.example.org/" "https://api.example.org//" "https://api.example.org/api"
    "https://api.example.org?x=1" "https://api.example.org#top" "http://api.example.org"
    "HTTPS://api.example.org" "api.example.org" "https://" "https://:443" "https://user@api.example.org"
    "https://api.example.org:" "https://api.example.org:0" "https://api.example.org:65536"
    "https://api.example.org:080" "https://api..example.org" "https://.example.org"
    "https://api.example.org." "https://-api.example.org" "https://api example.org"
    " https://api.example.org" "")
set(checked 0)
foreach(kind IN ITEMS good bad)
  foreach(origin IN LISTS ${kind})
    math(EXPR checked "${checked} + 1")
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DVELK_API_ORIGIN=${origin}" -P "${CHECK}"
                    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
    string(REGEX REPLACE "[ \n]+" " " err "${err}")  # the message is wrapped
    if(kind STREQUAL "good" AND NOT rc EQUAL 0)
      message(SEND_ERROR "refused a good origin \"${origin}\": ${err}")
    elseif(kind STREQUAL "bad" AND (rc EQUAL 0 OR NOT err MATCHES "VELK_API_ORIGIN is \"" OR
                                    NOT err MATCHES "https://host or https://host:port"))
      message(SEND_ERROR "took a bad origin \"${origin}\" (exit ${rc}): ${err}")
    endif()
  endforeach()
endforeach()
if(NOT checked EQUAL 30)
  message(SEND_ERROR "checked ${checked} origins, not the 30 listed")
endif()
