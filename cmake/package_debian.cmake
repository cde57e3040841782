# What the build installs on Linux and packs into Debian packages (included
# by the top CMakeLists.txt): the stripped program and transit-kit, their
# manual pages and documentation in the package transit, and the program's
# debug information in the package transit-dbg.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME program)

# The installed program is stripped; its debug information goes to
# lib/debug/.build-id/ (the package transit-dbg), so that a fault address can
# still be turned into a file and line.
add_custom_command(TARGET transit POST_BUILD
                   COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:transit>
                           -DSTRIPPED=${PROJECT_BINARY_DIR}/transit.stripped
                           -DDEBUG_ROOT=${PROJECT_BINARY_DIR}/debug
                           -DOBJCOPY=${CMAKE_OBJCOPY} -DREADELF=${CMAKE_READELF}
                           -P ${PROJECT_SOURCE_DIR}/cmake/split_debug_info.cmake
                   BYPRODUCTS ${PROJECT_BINARY_DIR}/transit.stripped)
install(PROGRAMS ${PROJECT_BINARY_DIR}/transit.stripped DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME transit)
install(DIRECTORY ${PROJECT_BINARY_DIR}/debug/ DESTINATION lib/debug COMPONENT debug)
install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/transit-dbg COMPONENT debug)

# The user's README, speaking of the installed program, with the pictures it
# shows beside it, and the answer files.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/README.md
                   COMMAND ${CMAKE_COMMAND} -DUSING=${PROJECT_SOURCE_DIR}/doc/USING.md
                           -DKIT=${PROJECT_SOURCE_DIR}/doc/KIT.md -DOUTPUT=${PROJECT_BINARY_DIR}/README.md
                           -P ${PROJECT_SOURCE_DIR}/cmake/installed_readme.cmake
                   DEPENDS doc/USING.md doc/KIT.md cmake/installed_readme.cmake)
add_custom_target(installed_readme ALL DEPENDS ${PROJECT_BINARY_DIR}/README.md)
install(FILES ${PROJECT_BINARY_DIR}/README.md doc/venus-1769.png doc/campaign-report.png doc/measure-show.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The manual pages and the changelog, compressed as Debian keeps them.
find_program(GZIP gzip REQUIRED)
set(compressed)
foreach(source doc/transit.1 doc/transit-kit.1 packaging/changelog)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${name}.gz
                     COMMAND ${GZIP} -9n -c ${PROJECT_SOURCE_DIR}/${source} > ${name}.gz
                     WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
                     DEPENDS ${source})
  list(APPEND compressed ${PROJECT_BINARY_DIR}/${name}.gz)
endforeach()
add_custom_target(manual ALL DEPENDS ${compressed})
install(FILES ${PROJECT_BINARY_DIR}/transit.1.gz ${PROJECT_BINARY_DIR}/transit-kit.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# transit-kit: the launcher finds its package in ../share/transit-kit.
install(PROGRAMS kit/transit-kit DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY kit/transit_kit DESTINATION ${CMAKE_INSTALL_DATADIR}/transit-kit
        FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)

# Two packages: transit, and transit-dbg with the program's debug information.
set(CPACK_PACKAGE_NAME transit)
set(CPACK_PACKAGE_VENDOR "transit developers")
set(CPACK_PACKAGE_CONTACT "transit developers <transit-developers@users.noreply.github.com>")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME transit)
# What transit-kit needs; its pictures and the campaign report need
# matplotlib, its measuring of photographs Pillow, dates outside the
# Earth-orientation table skyfield (its table of Delta T).
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "python3, python3-astropy, python3-numpy, python3-scipy")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "python3-matplotlib, python3-pil, python3-skyfield, python3-tqdm, python3-jplephem")
# Each package's description: the summary line, then the extended text.
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
"solar parallax from a transit of Venus or Mercury seen from two sites
transit reproduces a classical measurement of the size of the solar system:
the parallax of the Sun, and with it the astronomical unit in Earth radii,
from a transit of Venus or Mercury observed at the same instant from two
places on the Earth.
.
At an interactive console dialogue the user enters once the Sun's place,
radius and distance, the sidereal time and the two sites, and then, for
measurement after measurement, the time and the planet's position on the
solar disc as seen from each site. The program prints the parallactic
displacement, the distance of the observers, the solar parallax and the
astronomical unit. Answers can also come from a file; answer files for the
Venus transits of 2004 and 2012 and the Mercury transits of 2016 and 2019
are included.
.
The companion command transit-kit computes with astropy what to enter for a
date and two sites of one's own, shows which question took each line of an
answer file, sums up a campaign with the mean astronomical unit and its
spread, draws the planet's tracks across the solar disc, measures the
planet's position on the disc in photographs, and combines the positions
measured at many sites into one astronomical unit with its uncertainty.")
set(CPACK_DEBIAN_DEBUG_PACKAGE_NAME transit-dbg)
set(CPACK_DEBIAN_DEBUG_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_DEBUG_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEBUG_PACKAGE_DEPENDS "transit (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEBUG_DESCRIPTION "debug information for transit
The debug information of the program transit, under /usr/lib/debug/.build-id/,
where addr2line and gdb find it: with it, the address of a fault report
names the source file and line of the faulting operation.")
include(CPack)
