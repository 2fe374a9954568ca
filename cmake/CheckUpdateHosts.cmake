# velk_check_update_hosts(HOSTS): stops the configuration on an entry of the list HOSTS that is
# not a host name as the launcher's URL parser writes a URL's host: lower-case letters, digits
# and "-" in dot-separated labels, or an IPv4 address in four decimal numbers. The launcher
# compares each entry exactly with that host, so an entry with a scheme, a slash, a space, a
# port or an upper-case letter could never match, and such a launcher could never update.
# Empty entries (a stray ";") name no host and are skipped.
# Also runs as a script: cmake "-DVELK_UPDATE_HOSTS=<hosts>" -P CheckUpdateHosts.cmake
function(velk_check_update_hosts hosts)
  set(label "[a-z0-9]([a-z0-9-]*[a-z0-9])?")
  foreach(host IN LISTS hosts)
    if(host STREQUAL "")
      continue()
    endif()
    set(ok FALSE)
    string(LENGTH "${host}" length)
    if(host MATCHES "^${label}(\\.${label})*$" AND length LESS_EQUAL 253)
      set(ok TRUE)
      string(REPLACE "." ";" labels "${host}")
      foreach(part IN LISTS labels)
        string(LENGTH "${part}" part_length)
        if(part_length GREATER 63)
          set(ok FALSE)
        endif()
      endforeach()
      # A name that ends in a number is an IPv4 address to the parser, which writes it as
      # four decimal numbers of 0 to 255 without leading zeros.
      if(host MATCHES "(^|\\.)([0-9]+|0x[0-9a-f]*)$")
        list(LENGTH labels count)
        if(NOT count EQUAL 4)
          set(ok FALSE)
        endif()
        foreach(part IN LISTS labels)
          if(NOT part MATCHES "^(0|[1-9][0-9]?[0-9]?)$" OR part GREATER 255)
            set(ok FALSE)
          endif()
        endforeach()
      endif()
    endif()
    if(NOT ok)
      message(FATAL_ERROR "VELK_UPDATE_HOSTS has the entry \"${host}\"; each entry takes a host name as a "
                          "URL's host is written: lower case, with no scheme, no slash, no space and no port, "
                          "for example example.org (entries are separated by \";\")")
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  velk_check_update_hosts("${VELK_UPDATE_HOSTS}")
endif()
