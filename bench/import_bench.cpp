// A folder import of 10,000 images into the library: the records added in one
// command and one transaction, against one command per record, each with its own
// connection and commit (timed on the first 1,000 records, as that road takes
// minutes for the whole). Then a search by file name that reaches every one of
// the 10,000 captures, against the listing of the newest 500 the Media Library
// holds. Prints the figures and the ratios.
//   build/bench/import_bench [--short]   --short: 1,000 images
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "library/history.h"

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<CaptureRecord> import_records(const std::string& prefix, int count) {
  std::vector<CaptureRecord> records;
  records.reserve(count);
  for (int i = 0; i < count; ++i) {
    records.push_back(CaptureRecord{
        prefix + std::to_string(i), "/home/user/Pictures/trip/IMG_" + std::to_string(i) + ".jpg",
        std::nullopt, 4032, 3024, "2026-12-14T18:11:29.123Z", std::nullopt, std::nullopt});
  }
  return records;
}

}  // namespace

int main(int argc, char** argv) {
  const bool short_run = argc > 1 && std::strcmp(argv[1], "--short") == 0;
  const int images = short_run ? 1000 : 10000;
  const int one_by_one = images / 10;
  std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-import.XXXXXX");
  const std::filesystem::path root = mkdtemp(pattern.data());
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);

  auto start = Clock::now();
  for (const CaptureRecord& record : import_records("single-", one_by_one)) {
    if (!add_capture_record(record)) {
      std::fprintf(stderr, "a record was refused\n");
      return 1;
    }
  }
  const double per_record = seconds_since(start) / one_by_one;

  const auto records = import_records("import-", images);
  start = Clock::now();
  auto added = add_capture_records(records);
  const double batch = seconds_since(start);
  if (!added) {
    std::fprintf(stderr, "%s\n", added.error().c_str());
    return 1;
  }

  start = Clock::now();
  auto found = search_captures("img_7", 500);
  const double search = seconds_since(start);
  start = Clock::now();
  auto listed = get_captures_with_sync(500);
  const double listing = seconds_since(start);
  if (!found || !listed) {
    std::fprintf(stderr, "the library could not be read\n");
    return 1;
  }

  std::printf("import of %d records, one command and one transaction: %.3f s\n", images, batch);
  std::printf("one command per record (%d timed): %.2f ms each, %.1f s for %d\n", one_by_one,
              per_record * 1000, per_record * images, images);
  std::printf("ratio, one per record / one step: %.0fx\n", per_record * images / batch);
  std::printf("search of %zu captures by file name (%zu found): %.1f ms\n",
              static_cast<std::size_t>(images + one_by_one), found->size(), search * 1000);
  std::printf("listing of the newest 500 with their sync state: %.1f ms (search / listing %.1fx)\n",
              listing * 1000, search / listing);
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}
