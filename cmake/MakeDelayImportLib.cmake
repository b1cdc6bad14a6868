# Run as a script: a delay-import library for one system DLL, with every name that its import
# library holds. Defines NM, DLLTOOL, IMPORT_LIB (the import library), DLL (its file name),
# MACHINE (dlltool's -m) and OUTPUT.
execute_process(COMMAND ${NM} ${IMPORT_LIB} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "__imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
list(REMOVE_DUPLICATES imports)
set(def "LIBRARY ${DLL}\nEXPORTS\n")
foreach(import IN LISTS imports)
  string(REGEX REPLACE "^__imp_" "" name "${import}")
  string(APPEND def "${name}\n")
endforeach()
get_filename_component(dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
file(WRITE ${OUTPUT}.def "${def}")
execute_process(COMMAND ${DLLTOOL} -m ${MACHINE} --input-def ${OUTPUT}.def --dllname ${DLL}
                        --output-delaylib ${OUTPUT} COMMAND_ERROR_IS_FATAL ANY)
