# The warnings every Korvane target is built with, set in one place.
#   korvane_warnings(<target> [STRICT])
# STRICT adds -Wshadow and -Wconversion: the libraries and programs hold them; test and
# benchmark code, which mixes widths freely in expectations, keeps the base set.
# KORVANE_WERROR turns every warning into an error (CI builds that way).
option(KORVANE_WERROR "Treat compiler warnings as errors" OFF)

function(korvane_warnings target)
  cmake_parse_arguments(ARG "STRICT" "" "" ${ARGN})
  set(flags -Wall -Wextra -Wpedantic -Wno-unused-parameter)
  if(ARG_STRICT)
    list(APPEND flags -Wshadow -Wconversion)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports false -Wrestrict overlaps inside std::string at -O2 and above.
    list(APPEND flags -Wno-restrict)
    # Its flow analysis also reports uninitialised members inside std::function and
    # std::regex when sanitizers instrument the code; those stay warnings, never errors.
    if(KORVANE_SANITIZE OR KORVANE_TSAN)
      list(APPEND flags -Wno-error=maybe-uninitialized)
    endif()
  endif()
  if(KORVANE_WERROR)
    list(APPEND flags -Werror)
  endif()
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${flags}>)
endfunction()
