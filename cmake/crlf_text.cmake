# Copies a text file with Windows line ends: cmake -DINPUT=in -DOUTPUT=out -P crlf_text.cmake
file(READ "${INPUT}" text)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
