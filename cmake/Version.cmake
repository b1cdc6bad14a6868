# The release's version, the one place it is written. The version check compares it as a decimal
# number, so it is one: whole part, point, two digits.
set(TALVOREN_VERSION 0.01)

if(NOT TALVOREN_VERSION MATCHES "^([0-9]+)\\.([0-9][0-9])$")
  message(FATAL_ERROR "TALVOREN_VERSION must read like 0.01, not ${TALVOREN_VERSION}")
endif()
# The version resource's numbers: the whole part, then the hundredths.
set(TALVOREN_VERSION_MAJOR ${CMAKE_MATCH_1})
math(EXPR TALVOREN_VERSION_MINOR "1${CMAKE_MATCH_2} - 100")

configure_file(${CMAKE_CURRENT_LIST_DIR}/TalvorenVersion.h.in
               ${CMAKE_BINARY_DIR}/generated/TalvorenVersion.h @ONLY)
include_directories(${CMAKE_BINARY_DIR}/generated)
