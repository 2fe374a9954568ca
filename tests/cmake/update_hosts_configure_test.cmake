# Configures the project itself with a bad VELK_UPDATE_HOSTS entry: configuring must stop and
# name the entry. The check's own test runs the check alone; this one fails if the project
# stops calling it.
# cmake -DSOURCE=<project source> -DBINARY=<scratch build folder> -P update_hosts_configure_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${BINARY}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BINARY}" -G Ninja -DVELK_TESTS=OFF
                        "-DVELK_UPDATE_HOSTS=example.org;Example.net"
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
file(REMOVE_RECURSE "${BINARY}")
string(REGEX REPLACE "[ \n]+" " " flat "${err}")  # the message is wrapped
string(FIND "${flat}" "VELK_UPDATE_HOSTS has the entry \"Example.net\";" named)
if(rc EQUAL 0 OR named EQUAL -1)
  message(FATAL_ERROR "configuring with the entry Example.net did not stop on it (exit ${rc}): ${err}")
endif()
