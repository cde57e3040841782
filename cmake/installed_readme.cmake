# Writes the README that is installed with the program: the user's part of
# the documentation only, the program's guide (doc/USING.md) followed by
# transit-kit's (doc/KIT.md), with an opening on how to run the installed
# program, the build tree's program path replaced by the installed name, and
# the links between the two guides made into references within the page.
#
#   cmake -DUSING=doc/USING.md -DKIT=doc/KIT.md -DOUTPUT=out -P installed_readme.cmake
file(READ "${USING}" using)
string(FIND "${using}" "\n## " first_section)
if(first_section LESS 0)
  message(FATAL_ERROR "${USING} has no section after its opening")
endif()
string(SUBSTRING "${using}" ${first_section} -1 using)
file(READ "${KIT}" kit)
# The kit's guide becomes one section, its sections subsections.
string(REGEX REPLACE "\n## " "\n### " kit "${kit}")
string(REGEX REPLACE "^# [^\n]*\n" "## The companion: transit-kit\n" kit "${kit}")
set(opening "# transit

This is the documentation of the installed program `transit` and its
companion `transit-kit`. Run `transit`, or give it an answer file, for
instance one of the real transits in `examples/` beside this file (the
package puts them in `/usr/share/doc/transit/examples/`):
`transit < /usr/share/doc/transit/examples/venus-2004.txt`.
`transit --help` prints the usage; the manual pages are `transit(1)` and
`transit-kit(1)`.
")
set(text "${opening}${using}\n${kit}")
string(REPLACE "./build/default/transit" "transit" text "${text}")
string(REPLACE "[KIT.md](KIT.md)" "the section on transit-kit below" text "${text}")
string(REGEX REPLACE "\\[([^]]*)\\]\\(BUILDING.md[^)]*\\)" "\\1 (doc/BUILDING.md in the source)" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
