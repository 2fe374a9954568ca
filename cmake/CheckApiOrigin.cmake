# velk_check_api_origin(ORIGIN): stops the configuration unless ORIGIN is https://host or
# https://host:port. The launcher appends its paths to it ("/updates/..."), so a path, a
# trailing slash, a query or user information would make every request go wrong.
# Also runs as a script: cmake -DVELK_API_ORIGIN=<origin> -P CheckApiOrigin.cmake
function(velk_check_api_origin origin)
  set(label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
  set(host "(${label}(\\.${label})*|\\[[0-9A-Fa-f:.]+\\])")
  set(port_ok TRUE)
  if(origin MATCHES "^https://[^/]*:([0-9]+)$")
    set(port "${CMAKE_MATCH_1}")
    string(LENGTH "${port}" port_length)
    if(port MATCHES "^0" OR port_length GREATER 5 OR port GREATER 65535)
      set(port_ok FALSE)
    endif()
  endif()
  if(NOT origin MATCHES "^https://${host}(:[0-9]+)?$" OR NOT port_ok)
    message(FATAL_ERROR "VELK_API_ORIGIN is \"${origin}\"; it takes https://host or https://host:port "
                        "(port 1 to 65535), with no path, no trailing slash, no query and no user name, "
                        "for example https://api.example.org")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  velk_check_api_origin("${VELK_API_ORIGIN}")
endif()
