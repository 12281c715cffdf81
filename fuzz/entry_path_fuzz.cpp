// The safe-path rule of archive entries on any name: a path it gives is relative, has no ".",
// ".." or empty parts and no backslash, and stays below the extraction folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/zip/entry_path.hpp"
#include "fuzz/fuzz_support.hpp"

using namespace veltrane;

// The name is built from the raw bytes, so every byte value, NUL included, reaches
// safe_relative_path.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const auto safe = zip::safe_relative_path(name);
  // std::string keeps embedded NULs, so a name cut short by a NUL can still be told apart here and
  // must be refused.
  if (name.find('\0') != std::string::npos)
    fuzzing::check(!safe.has_value(), "a name with a NUL was accepted");
  if (!safe) return 0;

  const std::string& path = *safe;
  fuzzing::check(path.find('\0') == std::string::npos, "a NUL in a safe path");
  fuzzing::check(path.find('\\') == std::string::npos, "a backslash in a safe path");
  // An empty path has no parts, so the part loop below is not run.
  if (path.empty()) return 0;
  fuzzing::check(path.front() != '/' && path.back() != '/', "a safe path with an outer slash");
  std::size_t start = 0;
  // The test is <=, so the part after the last slash is checked too. For "a/b", the parts are "a"
  // (0 to 1) and then "b" (2 to 3), and start becomes 4. For "a//b", the empty part is caught.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    fuzzing::check(!part.empty() && part != "." && part != "..",
                   "a safe path with an empty, \".\" or \"..\" part: " + path);
    start = end + 1;
  }

  const std::filesystem::path target = "/extraction/target";
  // lexically_normal folds ".." against the target, so a path that escapes gives a relative form
  // starting with "..", for example "/extraction/x" gives "../x".
  const std::filesystem::path joined = (target / path).lexically_normal();
  const std::filesystem::path relative = joined.lexically_relative(target);
  fuzzing::check(!relative.empty() && *relative.begin() != "..",
                 "a safe path that leaves the folder: " + path);
  return 0;
}
