# talvoren_resources_with_keys(NAME RELEASE_KEYS LIST_KEYS): an object library of the program's
# resources carrying these trusted keys (comma-separated public points, 04 then X and Y as hex).
set(talvoren_res_dir ${CMAKE_CURRENT_LIST_DIR}/../res)
set(talvoren_resource_inputs
  "${talvoren_res_dir}/Talvoren.manifest;${talvoren_res_dir}/art/Talvoren.ico;${talvoren_res_dir}/art/About.ico;${talvoren_res_dir}/art/myIco10.ico;${talvoren_res_dir}/art/myIco6.ico;${talvoren_res_dir}/art/img3.bmp;${CMAKE_BINARY_DIR}/generated/TalvorenVersion.h;${talvoren_res_dir}/KeyStrings.h")

function(talvoren_resources_with_keys name release_keys list_keys)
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
  add_library(${name} OBJECT ${talvoren_res_dir}/Talvoren.rc)
  target_include_directories(${name} PRIVATE ${dir} ${talvoren_res_dir})
  set_source_files_properties(${talvoren_res_dir}/Talvoren.rc PROPERTIES OBJECT_DEPENDS
    "${talvoren_resource_inputs};${dir}/TalvorenKeys.h")
endfunction()
