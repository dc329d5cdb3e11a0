# Writes a C++ source holding the bytes of the two dictionary files.
# Called as: cmake -DRU_FILE=… -DEN_FILE=… -DOUTPUT=… -P embed_dictionaries.cmake
function(byte_array file name out)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(${out} "const unsigned char ${name}[] = {\n${bytes}0x00};\nconstexpr std::size_t ${name}Size = ${size};\n" PARENT_SCOPE)
endfunction()

byte_array("${RU_FILE}" kRu ru)
byte_array("${EN_FILE}" kEn en)

set(text "// Generated from the dictionary files at build time; do not edit.
#include \"i18n/i18n.h\"

#include <cstddef>
#include <string_view>

namespace vorsel::detail {
namespace {
${ru}${en}}  // namespace

std::string_view embeddedDictionary(Locale locale) {
  if (locale == Locale::Ru) return {reinterpret_cast<const char*>(kRu), kRuSize};
  return {reinterpret_cast<const char*>(kEn), kEnSize};
}

}  // namespace vorsel::detail
")
file(WRITE "${OUTPUT}" "${text}")
