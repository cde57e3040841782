# Writes the README that is installed with the program: the repository's
# README with its opening build lines replaced by how to run the installed
# program, and the build tree's program path replaced by the installed name.
#
#   cmake -DINPUT=README.md -DOUTPUT=out -P installed_readme.cmake
file(READ "${INPUT}" text)
string(FIND "${text}" "\n## " first_section)
if(first_section LESS 0)
  message(FATAL_ERROR "${INPUT} has no section after its opening")
endif()
string(SUBSTRING "${text}" ${first_section} -1 body)
set(opening "# transit

This is the documentation of the installed program `transit`. Run `transit`,
or give it an answer file, for instance one of the real transits in
`examples/` beside this file (the package puts them in
`/usr/share/doc/transit/examples/`):
`transit < /usr/share/doc/transit/examples/venus-2004.txt`.
`transit --help` prints the usage; the manual page is `transit(1)`.
")
set(text "${opening}${body}")
string(REPLACE "./build/default/transit" "transit" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
