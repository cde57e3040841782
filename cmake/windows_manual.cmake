# Writes the manual of the Windows download: the manual page with its
# register windows set to 1, as a web page with Windows line ends.
#
#   cmake -DINPUT=transit.1 -DOUTPUT=transit.html -DMANDOC=mandoc -P windows_manual.cmake
file(READ "${INPUT}" page)
string(REGEX MATCH "\n\\.nr windows 0\n" switch "${page}")
if(NOT switch)
  message(FATAL_ERROR "${INPUT} has no line '.nr windows 0' to switch")
endif()
string(REPLACE "\n.nr windows 0\n" "\n.nr windows 1\n" page "${page}")
file(WRITE "${OUTPUT}.1" "${page}")
execute_process(COMMAND ${MANDOC} -Thtml "${OUTPUT}.1" OUTPUT_VARIABLE html COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${OUTPUT}.1")
string(REPLACE "\n" "\r\n" html "${html}")
file(WRITE "${OUTPUT}" "${html}")
