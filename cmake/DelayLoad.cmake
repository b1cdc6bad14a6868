# System DLLs that a program loads at its first call into them instead of before its entry, so
# that its first window comes before them. For each name, a delay-import library of that name
# goes into a folder that the target searches before the system's libraries: its plain
# `-lname` then links the delay-loaded form.
function(talvoren_delay_load target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_delayload)
  set(outputs)
  foreach(name IN LISTS ARGN)
    find_library(talvoren_import_${name} NAMES ${name} REQUIRED)
    set(output ${dir}/lib${name}.a)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL}
              -DIMPORT_LIB=${talvoren_import_${name}} -DDLL=${name}.dll -DMACHINE=i386:x86-64
              -DOUTPUT=${output} -P ${PROJECT_SOURCE_DIR}/cmake/MakeDelayImportLib.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/cmake/MakeDelayImportLib.cmake
      VERBATIM)
    list(APPEND outputs ${output})
  endforeach()
  add_custom_target(${target}_delayload DEPENDS ${outputs})
  add_dependencies(${target} ${target}_delayload)
  target_link_directories(${target} BEFORE PRIVATE ${dir})
endfunction()
