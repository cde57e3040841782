# What the Windows build installs and packs (included by the top
# CMakeLists.txt): one folder, the content of the zip download
# transit-1.0-win64.zip, with the program, what a fault report's address is
# looked up in, and the texts for a Windows user with Windows line ends.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME program)

# transit.exe without its debug information and, beside it, transit.debug,
# which the MinGW-w64 addr2line finds through the link.
add_custom_command(TARGET transit POST_BUILD
                   COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:transit> transit.debug
                   COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=transit.debug
                           $<TARGET_FILE:transit> transit.stripped.exe
                   WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
                   BYPRODUCTS ${PROJECT_BINARY_DIR}/transit.debug ${PROJECT_BINARY_DIR}/transit.stripped.exe)
install(PROGRAMS ${PROJECT_BINARY_DIR}/transit.stripped.exe DESTINATION . RENAME transit.exe)
install(FILES ${PROJECT_BINARY_DIR}/transit.debug DESTINATION .)
# The map file lists every function's address for the lookup without tools.
target_link_options(transit PRIVATE -Wl,-Map=${PROJECT_BINARY_DIR}/transit.map)
install(FILES ${PROJECT_BINARY_DIR}/transit.map DESTINATION .)

# The download's own README, the licence and the answer files with the line
# ends of Windows, and the Windows variant of the manual as a web page.
find_program(MANDOC mandoc REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/transit.html
                   COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/doc/transit.1
                           -DOUTPUT=${PROJECT_BINARY_DIR}/transit.html -DMANDOC=${MANDOC}
                           -P ${PROJECT_SOURCE_DIR}/cmake/windows_manual.cmake
                   DEPENDS doc/transit.1 cmake/windows_manual.cmake)
set(windows_texts ${PROJECT_BINARY_DIR}/transit.html)
file(GLOB example_answers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.txt)
set(crlf_sources packaging/windows/README.txt LICENSE ${example_answers})
set(crlf_names README.txt LICENSE.txt ${example_answers})
foreach(source name IN ZIP_LISTS crlf_sources crlf_names)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${name}
                     COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/${source}
                             -DOUTPUT=${PROJECT_BINARY_DIR}/${name}
                             -P ${PROJECT_SOURCE_DIR}/cmake/crlf_text.cmake
                     DEPENDS ${source} cmake/crlf_text.cmake)
  list(APPEND windows_texts ${PROJECT_BINARY_DIR}/${name})
endforeach()
add_custom_target(manual ALL DEPENDS ${windows_texts})
install(FILES ${PROJECT_BINARY_DIR}/transit.html ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
        DESTINATION .)
install(DIRECTORY ${PROJECT_BINARY_DIR}/examples/ DESTINATION examples)

# transit-1.0-win64.zip, one folder of that name inside.
set(CPACK_PACKAGE_NAME transit)
set(CPACK_PACKAGE_VENDOR "transit developers")
set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGING_INSTALL_PREFIX "")
include(CPack)
