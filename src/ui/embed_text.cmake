# Turns a text file into a C++ source that defines one function returning the
# file's bytes: cmake -DINPUT=... -DOUTPUT=... -DFUNCTION=... -P embed_text.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(LENGTH "${hex}" hex_length)
math(EXPR length "${hex_length} / 2")
file(WRITE "${OUTPUT}.tmp"
  "#include <string_view>\n"
  "namespace sorvantel {\n"
  "namespace {\n"
  "constexpr char bytes[${length}] = {${bytes}};\n"
  "}\n"
  "std::string_view ${FUNCTION}() { return {bytes, sizeof bytes}; }\n"
  "}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
