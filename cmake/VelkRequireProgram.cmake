# velk_require_program(VAR PROGRAM PACKAGE)
# Finds PROGRAM into VAR or stops configuring with a line naming it and its Debian package.
function(velk_require_program var program package)
  find_program(${var} ${program})
  if(NOT ${var})
    message(FATAL_ERROR "${program} is missing (Debian package ${package}); the tests need it: run scripts/setup.sh")
  endif()
endfunction()
