// The Java folder-name version reader on any name: it never fails and keeps every number within
// its limit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/installer/utils/java_detection.hpp"
#include "core/text/unicode.hpp"
#include "fuzz/fuzz_support.hpp"

using namespace veltrane;

namespace {

void check_limits(const JavaFolderVersion& v) {
  fuzzing::check(v.major <= 999 && v.minor <= 999 && v.patch <= 999, "a version part above 999");
  fuzzing::check(v.update <= 999999, "an update number above 999999");
  fuzzing::check(v.build <= 9999, "a build number above 9999");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  // Java detection lower-cases the folder name first; the reader must take any bytes as well.
  check_limits(read_java_folder_version(text::to_lower(name)));
  check_limits(read_java_folder_version(name));
  return 0;
}
