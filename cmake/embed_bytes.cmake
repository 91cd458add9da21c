# Writes a C++ source file whose function returns the bytes of a file, so
# that the program carries the file instead of reading it at run time.
#   cmake -DINPUT=in -DOUTPUT=out.cpp -DHEADER=x.h -DNAMESPACE=ns -DFUNCTION=name -P embed_bytes.cmake
# The function is `std::string_view NAMESPACE::FUNCTION()`.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# 16 bytes ("0xNN," each) per line keeps the generated file readable.
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT} at build time; do not edit.
#include \"${HEADER}\"

namespace ${NAMESPACE} {
namespace {
const unsigned char DATA[${size} + 1] = {
    ${bytes}0x00};
}  // namespace

std::string_view ${FUNCTION}() {
    return std::string_view(reinterpret_cast<const char*>(DATA), ${size});
}

}  // namespace ${NAMESPACE}
")
# Only a changed file makes the library rebuild.
configure_file("${OUTPUT}.tmp" "${OUTPUT}" COPYONLY)
file(REMOVE "${OUTPUT}.tmp")
