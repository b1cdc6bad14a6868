# talvoren_program_variant(NAME VERSION RELEASE_KEYS LIST_KEYS): for the tests, the program as
# executable NAME that is release VERSION and trusts these keys (as talvoren_resources_with_keys
# takes them) instead of the build's. Only its resources and its running version differ: its own
# object of update/RunningVersion.cpp comes before the libraries, so the linker takes nothing
# from talvoren_running_version.
include(${CMAKE_CURRENT_LIST_DIR}/TrustedKeys.cmake)

function(talvoren_program_variant name version release_keys list_keys)
  talvoren_resources_with_keys(${name}_resources "${release_keys}" "${list_keys}" VERSION ${version})
  add_library(${name}_version OBJECT ${PROJECT_SOURCE_DIR}/update/RunningVersion.cpp)
  target_include_directories(${name}_version BEFORE PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}_resources)
  target_link_libraries(${name}_version PRIVATE talvoren_update_pure)
  talvoren_program(${name} $<TARGET_OBJECTS:${name}_resources> $<TARGET_OBJECTS:${name}_version>)
endfunction()
