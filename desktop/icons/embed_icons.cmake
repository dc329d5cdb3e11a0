# Writes a C++ source holding the bytes of every app icon PNG, for appIconPng().
# Called as: cmake -DPNG_DIR=… -DOUTPUT=… -P embed_icons.cmake
file(GLOB pngs RELATIVE "${PNG_DIR}" "${PNG_DIR}/*.png")
list(SORT pngs)
set(arrays "")
set(entries "")
set(i 0)
foreach(png ${pngs})
  string(REGEX MATCH "^([a-z]+)-([0-9]+)\\.png$" matched "${png}")
  if(NOT matched)
    continue()
  endif()
  set(variant "${CMAKE_MATCH_1}")
  set(size "${CMAKE_MATCH_2}")
  file(READ "${PNG_DIR}/${png}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR bytes "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," data "${hex}")
  string(APPEND arrays "const unsigned char kImage${i}[] = {${data}};\n")
  string(APPEND entries "    {\"${variant}\", ${size}, {reinterpret_cast<const char*>(kImage${i}), ${bytes}}},\n")
  math(EXPR i "${i} + 1")
endforeach()

file(WRITE "${OUTPUT}" "// Generated from desktop/icons/png at build time; do not edit.
#include \"integration/app_icons.h\"

namespace vorsel::host {
namespace {
${arrays}}  // namespace

const std::vector<EmbeddedIcon>& embeddedAppIcons() {
  static const std::vector<EmbeddedIcon> images = {
${entries}  };
  return images;
}

}  // namespace vorsel::host
")
