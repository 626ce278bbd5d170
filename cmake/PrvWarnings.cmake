# One INTERFACE target that carries our warning flags (and the sanitizers when
# asked). Our own targets link it PRIVATE, so third-party headers pulled in by
# a consumer are never held to our flags.
add_library(prv_warnings INTERFACE)
target_compile_options(prv_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wno-missing-field-initializers>)

if(PRV_SANITIZE)
  # Sanitizers must reach every object and the final link, third-party code
  # compiled here included, so they are global rather than on prv_warnings.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The libFuzzer harnesses (tests/fuzz) need clang; scripts/fuzz configures
# such a build. Every object gets coverage for the fuzzer to steer by.
option(PRV_FUZZ "Build the libFuzzer harnesses (clang only)" OFF)
if(PRV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PRV_FUZZ needs clang: configure with CC=clang CXX=clang++ (scripts/fuzz does)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
