# The release's version, the one place it is written. The version check compares it as a decimal
# number, so it is one: whole part, point, two digits.
set(TALVOREN_VERSION 0.01)

# talvoren_version_header(VERSION FILE): writes the version header for VERSION into FILE; sets
# TALVOREN_VERSION_MAJOR and TALVOREN_VERSION_MINOR, the version resource's numbers (the whole
# part, then the hundredths), in the caller's scope.
function(talvoren_version_header version file)
  if(NOT version MATCHES "^([0-9]+)\\.([0-9][0-9])$")
    message(FATAL_ERROR "TALVOREN_VERSION must read like 0.01, not ${version}")
  endif()
  set(TALVOREN_VERSION ${version})
  set(TALVOREN_VERSION_MAJOR ${CMAKE_MATCH_1})
  math(EXPR TALVOREN_VERSION_MINOR "1${CMAKE_MATCH_2} - 100")
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TalvorenVersion.h.in ${file} @ONLY)
  set(TALVOREN_VERSION_MAJOR ${TALVOREN_VERSION_MAJOR} PARENT_SCOPE)
  set(TALVOREN_VERSION_MINOR ${TALVOREN_VERSION_MINOR} PARENT_SCOPE)
endfunction()

talvoren_version_header(${TALVOREN_VERSION} ${CMAKE_BINARY_DIR}/generated/TalvorenVersion.h)
include_directories(${CMAKE_BINARY_DIR}/generated)
