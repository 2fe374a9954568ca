# velk_check_trusted_keys(FILE): stops the configuration unless FILE is a TrustedKeys document
# (as `velk-sign trusted-keys` writes it). Above all it refuses a private key, which would
# otherwise be compiled into every copy of the launcher. A document that holds the development
# key's id (the one a development build writes in its build folder) configures with a warning:
# that build is not for players, and velk-sign update-record refuses it.
# Also runs as a script: cmake -DVELK_TRUSTED_KEYS_FILE=<file> -P CheckTrustedKeys.cmake

# The key id of the development key, which src/manifest_trust/CMakeLists.txt writes.
set(VELK_DEV_KEY_ID velk-dev-key)

function(velk_check_trusted_keys file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "VELK_TRUSTED_KEYS_FILE ${file} does not exist")
  endif()
  file(READ "${file}" text)
  if(text MATCHES "PRIVATE KEY")
    message(FATAL_ERROR "${file} holds a private key; VELK_TRUSTED_KEYS_FILE takes the public "
                        "document that velk-sign trusted-keys writes")
  endif()
  string(JSON count ERROR_VARIABLE error LENGTH "${text}" keys)
  if(error OR count EQUAL 0)
    message(FATAL_ERROR "${file} is not a trusted-keys document with at least one key "
                        "(velk-sign trusted-keys writes one)")
  endif()
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON id ERROR_VARIABLE id_error GET "${text}" keys ${i} keyId)
    string(JSON algorithm ERROR_VARIABLE algorithm_error GET "${text}" keys ${i} algorithm)
    string(JSON public_key ERROR_VARIABLE key_error GET "${text}" keys ${i} publicKeyRawBase64)
    string(LENGTH "${public_key}" key_length)
    if(id_error OR algorithm_error OR key_error OR id STREQUAL "" OR NOT algorithm STREQUAL "Ed25519"
       OR NOT key_length EQUAL 44)
      message(FATAL_ERROR "${file}: key ${i} needs a keyId, the algorithm Ed25519 and a 44-character "
                          "publicKeyRawBase64 (velk-sign trusted-keys writes them)")
    endif()
    if(id STREQUAL VELK_DEV_KEY_ID)
      message(WARNING "${file} trusts the development key (key id \"${VELK_DEV_KEY_ID}\"), which is made in a "
                      "build folder: this build is not for players, and velk-sign update-record refuses to "
                      "publish it. A release build takes the trusted-keys document of your own keys (README, "
                      "\"For publishers\").")
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  velk_check_trusted_keys("${VELK_TRUSTED_KEYS_FILE}")
endif()
