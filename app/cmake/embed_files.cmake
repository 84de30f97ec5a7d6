# Writes a C++ source that holds files as byte arrays.
#   cmake -DOUT=<file.cpp> -DNAMESPACE=<ns> -DENTRIES="<symbol>=<path>|..." -P embed_files.cmake
# Each symbol becomes `extern const std::string_view <symbol>;` in namespace NAMESPACE.
cmake_minimum_required(VERSION 3.25)

set(text "// Generated at build time; do not edit.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n")
string(REPLACE "|" ";" ENTRIES "${ENTRIES}")
foreach(entry IN LISTS ENTRIES)
  string(FIND "${entry}" "=" eq)
  string(SUBSTRING "${entry}" 0 ${eq} symbol)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${entry}" ${from} -1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  # One "0x.." per byte, sixteen to a line; a trailing zero keeps an empty file legal.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
  string(APPEND text "namespace {\nconst unsigned char ${symbol}_data[] = {\n${bytes}0x00};\n}  // namespace\n")
  string(APPEND text "extern const std::string_view ${symbol}(reinterpret_cast<const char*>(${symbol}_data), ${size});\n\n")
endforeach()
string(APPEND text "}  // namespace ${NAMESPACE}\n")

# Rewrite only on change, so dependants do not rebuild for nothing.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${text}")
