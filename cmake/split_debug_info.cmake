# After the link: writes the program's debug information to a file of its own,
# DEBUG_ROOT/.build-id/xx/yyyy.debug named by the program's build id (where
# addr2line and gdb look under /usr/lib/debug), and a stripped copy of the
# program, STRIPPED, that points to it. The program itself stays as linked.
#
#   cmake -DPROGRAM=transit -DSTRIPPED=transit.stripped -DDEBUG_ROOT=debug
#         -DOBJCOPY=objcopy -DREADELF=readelf -P split_debug_info.cmake
execute_process(COMMAND ${READELF} -n "${PROGRAM}" OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "${PROGRAM} has no build id, so its debug information could not be found")
endif()
set(debug_file "${DEBUG_ROOT}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
# Only the current build's file: the folder is installed as it is.
file(REMOVE_RECURSE "${DEBUG_ROOT}")
get_filename_component(debug_folder "${debug_file}" DIRECTORY)
file(MAKE_DIRECTORY "${debug_folder}")
execute_process(COMMAND ${OBJCOPY} --only-keep-debug --compress-debug-sections "${PROGRAM}" "${debug_file}"
                COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${debug_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND ${OBJCOPY} --strip-unneeded --remove-section=.comment --remove-section=.note
                        "--add-gnu-debuglink=${debug_file}" "${PROGRAM}" "${STRIPPED}"
                COMMAND_ERROR_IS_FATAL ANY)
