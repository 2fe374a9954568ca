# Runs the configure-time check of VELK_UPDATE_HOSTS on good and bad lists; a bad list's
# message names its bad entry. The lists are written here with "," for the ";" between entries.
# cmake -DCHECK=<CheckUpdateHosts.cmake> -P update_hosts_test.cmake
cmake_minimum_required(VERSION 3.25)
# A label takes up to 63 characters and a name up to 253.
string(REPEAT "a" 63 label63)
string(REPEAT "d" 61 label61)
set(name253 "${label63}.${label63}.${label63}.${label61}")
set(good
    "example.org" "api.example.org,example.org" "127.0.0.1" "0.0.0.0" "255.255.255.255" "localhost"
    "xn--e1afmkfd.example" "a-b.example" "9gag.example" "example.org," ",,example.org" ""
    "${label63}.example" "${name253}")
# Each bad list, then the entry its message must name.
set(bad
    "API.Example.org" "API.Example.org"
    "example.org,Example.org" "Example.org"
    " example.org" " example.org"
    "example.org ,example.net" "example.org "  # (cmake -D drops a space at the very end)
    "https://example.org" "https://example.org"
    "example.org/" "example.org/"
    "example.org:443" "example.org:443"
    "exa mple.org" "exa mple.org"
    "user@example.org" "user@example.org"
    "example.org." "example.org."
    ".example.org" ".example.org"
    "a..example.org" "a..example.org"
    "-a.example" "-a.example"
    "a-.example" "a-.example"
    "[::1]" "[::1]"
    "1.2.3" "1.2.3"
    "1.2.3.4.5" "1.2.3.4.5"
    "256.1.1.1" "256.1.1.1"
    "01.2.3.4" "01.2.3.4"
    "example.123" "example.123"
    "example.0x1f" "example.0x1f"
    "пример.example" "пример.example"
    "a234567890123456789012345678901234567890123456789012345678901234.example"
    "a234567890123456789012345678901234567890123456789012345678901234.example"
    "${name253}d" "${name253}d")
set(checked 0)
foreach(hosts IN LISTS good)
  string(REPLACE "," ";" hosts "${hosts}")
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DVELK_UPDATE_HOSTS=${hosts}" -P "${CHECK}"
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "refused good hosts \"${hosts}\": ${err}")
  endif()
endforeach()
while(bad)
  list(POP_FRONT bad hosts entry)
  string(REPLACE "," ";" hosts "${hosts}")
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DVELK_UPDATE_HOSTS=${hosts}" -P "${CHECK}"
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  string(REGEX REPLACE "[ \n]+" " " flat "${err}")  # the message is wrapped
  string(FIND "${flat}" "VELK_UPDATE_HOSTS has the entry \"${entry}\";" named)
  if(rc EQUAL 0 OR named EQUAL -1 OR NOT flat MATCHES "lower case, with no scheme, no slash, no space and no port")
    message(SEND_ERROR "took bad hosts \"${hosts}\" or did not name \"${entry}\" (exit ${rc}): ${err}")
  endif()
endwhile()
if(NOT checked EQUAL 38)
  message(SEND_ERROR "checked ${checked} host lists, not the 38 listed")
endif()
