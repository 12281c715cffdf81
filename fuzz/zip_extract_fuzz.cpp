// The extractor on any bytes as an archive. Every input is extracted twice into fresh folders
// a few levels down a fresh parent folder: once on the calling thread only and once with
// worker threads. Checks: nothing appears in the parent outside the two targets and the file
// placed there beforehand is unchanged; the two runs give the same result, the same events and
// the same files; the step percentage never goes back; nothing extracted is a link.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/installer/runner/operation_context.hpp"
#include "core/installer/runner/zip_extraction.hpp"
#include "core/zip/archive_file.hpp"
#include "core/zip/zip_archive.hpp"
#include "fuzz/fuzz_support.hpp"
#include "tests/support/operation_context.hpp"

using namespace veltrane;
namespace vzip = veltrane::zip;  // "zip" alone is also libzip's archive type
namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "s3cret pass";
// Inputs that state more data than this are not extracted: a few bytes can state gigabytes.
constexpr std::uint64_t kMaxExtractedBytes = 8u << 20;
constexpr const char* kSentinelText = "placed before the extraction\n";

class Events : public ProgressSink {
 public:
  void emit(const std::string& event, const ProgressPayload& p) override {
    std::string line = event + " " + p.kind + " " + std::to_string(p.stepIndex) + " " +
                       std::to_string(p.totalSteps) + " " + p.statusMessage + " " +
                       (p.stepProgress ? std::to_string(*p.stepProgress) : "-") + " " +
                       (p.overallProgress ? std::to_string(*p.overallProgress) : "-");
    if (p.stepProgress) {
      fuzzing::check(*p.stepProgress >= last_percent_, "the step percentage went back");
      fuzzing::check(*p.stepProgress <= 100, "a step percentage above 100");
      last_percent_ = *p.stepProgress;
    }
    lines.push_back(std::move(line));
  }
  std::vector<std::string> lines;

 private:
  int last_percent_ = 0;
};

struct Run {
  StepResult result;
  std::vector<std::string> events;
};

Run extract(const fs::path& archive, const fs::path& target, unsigned threads) {
  auto events = std::make_shared<Events>();
  OperationContext ctx = testing::make_operation_context({.sink = events, .current_step = 3});
  ctx.request.settings.archivePassword = kPassword;
  Run run;
  run.result = extract_zip_archive(ctx, archive, target, ExtractionTuning{threads});
  run.events = std::move(events->lines);
  return run;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every path below `root` (relative, "/"-separated) with its kind and, for files, its bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(root, ec))) return out;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    fs::file_status status = it->symlink_status(ec);
    std::string rel = it->path().lexically_relative(root).generic_string();
    if (fs::is_symlink(status)) fuzzing::fail("a link was extracted: " + rel);
    if (fs::is_directory(status))
      out[rel] = "folder";
    else if (fs::is_regular_file(status))
      out[rel] = "file:" + read_bytes(it->path());
    else
      fuzzing::fail("something other than a file or folder was extracted: " + rel);
  }
  if (ec) fuzzing::fail("cannot walk " + root.string() + ": " + ec.message());
  return out;
}

bool worth_extracting(const fs::path& archive) {
  auto file = vzip::ArchiveFile::open(archive);
  if (!file) return true;
  auto opened = vzip::ZipArchive::open(*file);
  if (!opened) return true;  // the extractor's failure path
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < opened->size(); ++i) {
    std::uint64_t size = opened->entry(i).size;
    if (size > kMaxExtractedBytes - total) return false;
    total += size;
  }
  return true;
}

const fs::path& input_path() {
  static const fs::path path =
      fuzzing::make_temp_folder(fuzzing::private_root(), "zip-extract") / "input.zip";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::private_root();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(input_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) fuzzing::fail("cannot write the input file");
  }
  if (!worth_extracting(input_path())) return 0;

  const fs::path parent = fuzzing::make_temp_folder(fuzzing::private_root(), "parent");
  const fs::path inner = parent / "a" / "b";
  std::error_code ec;
  fs::create_directories(inner, ec);
  if (ec) fuzzing::fail("cannot create " + inner.string());
  const fs::path sentinel = parent / "a" / "sentinel.txt";
  std::ofstream(sentinel, std::ios::binary) << kSentinelText;

  const Run one = extract(input_path(), inner / "one", 1);
  const Run many = extract(input_path(), inner / "many", 3);

  // Nothing outside the two targets.
  std::set<std::string> allowed = {"a", "a/b", "a/sentinel.txt", "a/b/one", "a/b/many"};
  for (const auto& [rel, kind] : tree(parent)) {
    if (rel.rfind("a/b/one/", 0) == 0 || rel.rfind("a/b/many/", 0) == 0) continue;
    fuzzing::check(allowed.count(rel) != 0, "extraction wrote outside its folder: " + rel);
  }
  fuzzing::check(read_bytes(sentinel) == kSentinelText, "the file beside the target changed");

  fuzzing::check(one.result == many.result, "threaded extraction gave another result: \"" +
                                                one.result.message + "\" and \"" +
                                                many.result.message + "\"");
  fuzzing::check(one.events == many.events, "threaded extraction sent other events");
  fuzzing::check(tree(inner / "one") == tree(inner / "many"),
                 "threaded extraction left other files");

  fs::remove_all(parent, ec);
  return 0;
}
