# Fails when a program carries any of the given libraries' entry points, linked statically or
# dynamically (their names appear in its symbol or dynamic string tables).
#   cmake -DPROGRAM=<file> -DFORBIDDEN="zmq_ctx_new|curl_easy_init" -P check_links.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "check_links: no program at '${PROGRAM}'")
endif()
file(STRINGS "${PROGRAM}" hits REGEX "^(${FORBIDDEN})$")
if(hits)
  list(REMOVE_DUPLICATES hits)
  message(FATAL_ERROR "${PROGRAM} links what it must not: ${hits}")
endif()
message(STATUS "${PROGRAM}: none of ${FORBIDDEN}")
