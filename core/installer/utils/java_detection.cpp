/*
 * Locates a Java executable: a configured file or folder first, then the best candidate under a
 * vendor folder, then the search path. Vendor candidates are ranked by whether their folder name
 * contains jdk and by a version read from that name with PCRE2 patterns, and the folder's write
 * time breaks ties. The vendor folder sits in a mutex-guarded static that each search copies once,
 * so a later change never affects a search already running.
 */
#include "core/installer/utils/java_detection.hpp"

// Must come before the include so that the unsuffixed pcre2_ names map to the 8-bit library,
// matching the UTF-8 text passed in.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "core/platform/executables.hpp"
#include "core/platform/filesystem.hpp"
#include "core/text/unicode.hpp"

namespace veltrane {
namespace {
namespace fs = std::filesystem;

// A compiled pattern with Unicode digits and spaces.
class Pattern {
 public:
  // MATCH_INVALID_UTF lets invalid UTF-8 be searched rather than rejected. A failed compile leaves
  // code_ null, and first_match then returns nothing.
  explicit Pattern(const char* source) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), PCRE2_ZERO_TERMINATED,
                      PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  }
  ~Pattern() { pcre2_code_free(code_); }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // The groups of the first match (nullopt for a group that did not take part), or nothing.
  std::optional<std::vector<std::optional<std::string_view>>> first_match(
      std::string_view s) const {
    if (code_ == nullptr) return std::nullopt;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
        pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0, md.get(),
                         nullptr);
    if (rc < 0) return std::nullopt;
    uint32_t count = 0;
    pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &count);
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
    std::vector<std::optional<std::string_view>> groups;
    for (uint32_t g = 1; g <= count; ++g) {
      // rc is one past the highest group that matched, so groups from rc on, or ones marked unset,
      // become nullopt. Group 0, the whole match, is skipped, so index 0 of the result holds group
      // 1.
      if (static_cast<int>(g) >= rc || ov[2 * g] == PCRE2_UNSET)
        groups.emplace_back(std::nullopt);
      else
        groups.emplace_back(s.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
    }
    return groups;
  }

 private:
  pcre2_code* code_ = nullptr;
};

// A group's text as an unsigned decimal; 0 when it does not read (non-ASCII digits, overflow).
std::uint64_t read_number(const std::optional<std::string_view>& group) {
  if (!group) return 0;
  std::uint64_t value = 0;
  // from_chars must consume the whole text: "12" gives 12, while a group of non-ASCII digits fails
  // to parse and yields 0.
  auto [end, ec] = std::from_chars(group->data(), group->data() + group->size(), value);
  if (ec != std::errc() || end != group->data() + group->size()) return 0;
  return value;
}

std::uint32_t clamp(std::uint64_t v, std::uint32_t limit) {
  return v > limit ? limit : static_cast<std::uint32_t>(v);
}

struct JavaCandidate {
  std::string path;
  bool jdk = false;
  JavaFolderVersion version;
  fs::file_time_type folder_time;
};

// Higher jdk flag, then major, minor, patch, update, build.
auto rank(const JavaCandidate& c) {
  // Tuples compare element by element, so any jdk folder outranks every non-jdk one, and after
  // that major decides, then minor, and so on down to build.
  return std::make_tuple(c.jdk, c.version.major, c.version.minor, c.version.patch, c.version.update,
                         c.version.build);
}

bool is_java_executable_name(const std::string& name) {
  for (const char* candidate : platform::kJavaExecutableNames)
    if (text::iequals_ascii(name, candidate)) return true;
  return false;
}

std::optional<JavaCandidate> best_in_vendor_dir(const fs::path& vendor_dir) {
  std::optional<JavaCandidate> best;
  platform::walk_files(vendor_dir, [&](const fs::path& file) {
    std::string name = platform::path_text(file.filename());
    if (!is_java_executable_name(name)) return true;
    std::string full = platform::path_text(file);
    if (!text::contains(text::to_lower(full), platform::kJavaBinMarker)) return true;
    // The folder two levels above the executable is taken as the JDK folder, whose name supplies
    // the jdk flag and the version, so it must exist.
    if (!file.parent_path().has_parent_path()) return true;
    fs::path jdk_dir = file.parent_path().parent_path();
    std::string folder_name = text::to_lower(platform::path_text(jdk_dir.filename()));
    // Folder time starts at the system clock's epoch, so when the write time cannot be read the
    // candidate loses a rank tie to one whose time was read.
    JavaCandidate c{full, text::contains(folder_name, "jdk"), read_java_folder_version(folder_name),
                    fs::file_time_type::clock::from_sys(std::chrono::system_clock::time_point{})};
    std::error_code ec;
    auto t = fs::last_write_time(jdk_dir, ec);
    if (!ec) c.folder_time = t;
    // A rank tie goes to the newer folder; when the times are also equal, the file found first in
    // walk order stays.
    if (!best || rank(c) > rank(*best) ||
        (rank(c) == rank(*best) && c.folder_time > best->folder_time))
      best = std::move(c);
    return true;
  });
  return best;
}

}  // namespace

JavaFolderVersion read_java_folder_version(std::string_view name) {
  static const Pattern update_form(R"((\d+)\s*u\s*(\d+))");
  static const Pattern dotted_form(R"((\d+)(?:\.(\d+))?(?:\.(\d+))?)");
  static const Pattern build_suffix(R"(\+(\d+))");

  std::uint64_t major = 0, minor = 0, patch = 0, update = 0, build = 0;
  bool major_from_update_form = false;
  // Example: "openjdk8u292" matches the update form, giving major 8 and update 292, and the dotted
  // form is skipped. A zero major from this form, as in "0u5", falls through to the dotted form,
  // while the update read here is kept.
  if (auto m = update_form.first_match(name)) {
    major = read_number((*m)[0]);
    update = read_number((*m)[1]);
    major_from_update_form = major != 0;
  }
  if (!major_from_update_form) {
    // Example: "jdk-17.0.2+8" has no update form, so the dotted form gives 17, 0 and 2, and the
    // build suffix gives 8.
    if (auto m = dotted_form.first_match(name)) {
      major = read_number((*m)[0]);
      minor = read_number((*m)[1]);
      patch = read_number((*m)[2]);
    } else {
      major = minor = patch = 0;
    }
  }
  if (auto m = build_suffix.first_match(name)) build = read_number((*m)[0]);

  return {clamp(major, 999), clamp(minor, 999), clamp(patch, 999), clamp(update, 999999),
          clamp(build, 9999)};
}

std::string detect_java_with_vendor_dir(std::string_view configured_path,
                                        const fs::path& vendor_dir) {
  std::string_view configured = text::trim(configured_path);
  // A configured path wins when it is a file and is returned trimmed. A folder counts only when
  // its bin folder holds the Java executable.
  if (!configured.empty()) {
    fs::path path{std::string(configured)};
    if (platform::is_file(path)) return std::string(configured);
    fs::path in_bin = path / "bin" / platform::kJavaInBin;
    if (platform::is_dir(path) && platform::is_file(in_bin)) return platform::path_text(in_bin);
  }
  if (platform::is_dir(vendor_dir))
    if (auto best = best_in_vendor_dir(vendor_dir)) return best->path;
  return platform::find_on_path("java").value_or(std::string());
}

namespace {
std::mutex& vendor_dir_mutex() {
  static std::mutex m;
  return m;
}
fs::path& vendor_dir_value() {
  static fs::path dir = platform::kJavaVendorDir;
  return dir;
}
}  // namespace

fs::path java_vendor_dir() {
  std::lock_guard lock(vendor_dir_mutex());
  // Returns a copy under the lock, so no caller holds a reference that a later set could change.
  return vendor_dir_value();
}

void set_java_vendor_dir(fs::path dir) {
  std::lock_guard lock(vendor_dir_mutex());
  vendor_dir_value() = std::move(dir);
}

std::string detect_java(std::string_view configured_path) {
  return detect_java_with_vendor_dir(configured_path, java_vendor_dir());
}

}  // namespace veltrane
