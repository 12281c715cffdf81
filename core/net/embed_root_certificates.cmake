# Script mode: writes the bytes of INPUT as a C++ array into OUTPUT.
file(READ "${INPUT}" _hex HEX)
string(LENGTH "${_hex}" _hex_length)
math(EXPR _size "${_hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated at build time from the root certificate bundle; do not edit.\n"
  "#include <cstddef>\n\n"
  "namespace veltrane::net::detail {\n"
  "extern const unsigned char kRootCertificatesPem[] = {${_bytes}0x00};\n"
  "extern const std::size_t kRootCertificatesPemSize = ${_size};\n"
  "}  // namespace veltrane::net::detail\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
