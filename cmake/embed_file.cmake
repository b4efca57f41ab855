# Turns one file into a C++ source that holds its bytes as an array and
# returns them as a string_view: shearsim::embedded::NAME().
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=identifier -P embed_file.cmake
# The bytes are written as numbers, so no content of the file can end a
# string literal early.
file(READ "${INPUT}" content HEX)
string(LENGTH "${content}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
# Lines of 32 bytes (160 characters) keep the generated file readable.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} by cmake/embed_file.cmake; do not edit.\n"
  "#include <string_view>\n\n"
  "namespace shearsim::embedded {\n\n"
  "namespace {\n"
  "constexpr unsigned char ${NAME}_bytes[${size} + 1] = {\n${bytes}0x00};\n"
  "}  // namespace\n\n"
  "std::string_view ${NAME}() {\n"
  "    return {reinterpret_cast<const char*>(${NAME}_bytes), ${size}};\n"
  "}\n\n"
  "}  // namespace shearsim::embedded\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
