# talvoren_resources_with_keys(NAME RELEASE_KEYS LIST_KEYS [VERSION V]): an object library of the
# program's resources carrying these trusted keys (comma-separated public points, 04 then X and Y
# as hex), and, given VERSION, that version in place of the release's.
set(talvoren_res_dir ${CMAKE_CURRENT_LIST_DIR}/../res)
set(talvoren_resource_inputs
  "${talvoren_res_dir}/Talvoren.manifest;${talvoren_res_dir}/art/Talvoren.ico;${talvoren_res_dir}/art/About.ico;${talvoren_res_dir}/art/myIco10.ico;${talvoren_res_dir}/art/myIco6.ico;${talvoren_res_dir}/art/img3.bmp;${CMAKE_BINARY_DIR}/generated/TalvorenVersion.h;${talvoren_res_dir}/KeyStrings.h")

function(talvoren_resources_with_keys name release_keys list_keys)
  cmake_parse_arguments(PARSE_ARGV 3 RES "" "VERSION" "")
  enable_language(RC)
  foreach(keys IN ITEMS "${release_keys}" "${list_keys}")
    if(NOT keys STREQUAL "" AND NOT keys MATCHES "^04[0-9a-fA-F]+(,04[0-9a-fA-F]+)*$")
      message(FATAL_ERROR "trusted keys must be comma-separated hex points starting with 04: ${keys}")
    endif()
  endforeach()
  set(TALVOREN_RELEASE_KEYS_TEXT "${release_keys}")
  set(TALVOREN_LIST_KEYS_TEXT "${list_keys}")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
  configure_file(${talvoren_res_dir}/TalvorenKeys.h.in ${dir}/TalvorenKeys.h @ONLY)
  set(inputs "${talvoren_resource_inputs};${dir}/TalvorenKeys.h")
  if(RES_VERSION)
    # Found before the release's own version header.
    talvoren_version_header(${RES_VERSION} ${dir}/TalvorenVersion.h)
    list(APPEND inputs ${dir}/TalvorenVersion.h)
  endif()
  add_library(${name} OBJECT ${talvoren_res_dir}/Talvoren.rc)
  target_include_directories(${name} BEFORE PRIVATE ${dir} ${talvoren_res_dir})
  # Appended: resource objects of one folder share the source file's property.
  set_property(SOURCE ${talvoren_res_dir}/Talvoren.rc APPEND PROPERTY OBJECT_DEPENDS "${inputs}")
endfunction()
