# Writes a C++ source that returns the bytes of one file.
# Called as: cmake -DINPUT=… -DOUTPUT=… -DFUNCTION=… -DHEADER=… -P embed_file.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT} at build time; do not edit.
#include \"${HEADER}\"

#include <cstddef>
#include <string_view>

namespace vorsel::host {
namespace {
const unsigned char kBytes[] = {
${bytes}0x00};
}  // namespace

std::string_view ${FUNCTION}() { return {reinterpret_cast<const char*>(kBytes), ${size}}; }

}  // namespace vorsel::host
")
