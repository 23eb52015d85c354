// The library's two list commands on libraries of 1,000, 10,000 and 100,000 captures
// with every tenth one queued. Each operation opens its own connections; the peer
// runs the same SELECT statements on one connection opened beforehand, so the ratio
// is our per-call cost of opening. Prints the figures, that ratio, and the growth
// from 10,000 to 100,000 captures (10x the rows: linear growth is 10x the time).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/database.h"
#include "library/captures_db.h"
#include "library/history.h"
#include "library/records.h"
#include "library/upload_queue.h"
#include "time_recorder.h"

namespace {

using namespace vantrel;

// Orders by julianday() so both stored time forms compare as instants: as text, "2026-02-14
// 13:00:01" and "2026-02-14T13:00:01.013Z" differ at the eleventh character (space against T), but
// as Julian days they are 13 ms apart; 'now' becomes NULL, which sorts last under DESC, and the
// text order settles ties.
constexpr std::string_view select_recent =
    "SELECT id, filepath, thumbnail_path, width, height, created_at, uploaded_media_id, "
    "annotations_json FROM captures ORDER BY julianday(CASE WHEN lower(created_at) = 'now' THEN "
    "NULL ELSE created_at END) DESC, created_at DESC LIMIT ?1";
// Reads every queue row with no filter, so the in-memory join below sees the whole queue on each
// call.
constexpr std::string_view select_queue = "SELECT id, status, last_error FROM pending_uploads";

// One generated library per size, in a folder of its own, removed at exit.
class Library {
 public:
  // Builds the folder, points the environment at it, then fills both databases, so every later
  // opener finds this size's rows.
  explicit Library(int captures) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-bench.XXXXXX");
    root_ = mkdtemp(pattern.data());
    // Must come before the openers, which place their files by XDG_DATA_HOME and XDG_CONFIG_HOME.
    use();
    // The program's own openers make the tables; the rows go in one transaction.
    (void)open_history_db();
    (void)open_upload_db();
    // A separate connection for filling; the two calls above only make the tables.
    Database db = std::move(*open_history_db());
    (void)db.execute_batch("BEGIN");
    // Worked example, i = 13: odd, so month 2, day 14, hour 13, minute 0, second 1, and
    // "2026-02-14T13:00:01.013Z".
    for (int i = 0; i < captures; ++i) {
      const std::string id = "capture-" + std::to_string(i);
      // Half are captures with SQLite's time text, half imports with ISO 8601 times.
      char created[40];
      const int day = 1 + i % 28, hour = i % 24, minute = (i / 24) % 60, second = (i / 7) % 60;
      if (i % 2 == 0) {
        std::snprintf(created, sizeof created, "2026-%02d-%02d %02d:%02d:%02d", 1 + i % 12, day,
                      hour, minute, second);
      } else {
        std::snprintf(created, sizeof created, "2026-%02d-%02dT%02d:%02d:%02d.%03dZ", 1 + i % 12,
                      day, hour, minute, second, i % 1000);
      }
      const std::string path =
          "/home/user/.local/share/vantreldesktop/captures/vantrel-" + id + ".png";
      (void)db.run(
          "INSERT INTO captures (id, filepath, thumbnail_path, width, height, created_at, "
          "uploaded_media_id, annotations_json) VALUES (?1, ?2, NULL, 1920, 1080, ?3, ?4, ?5)",
          {id, path, std::string_view(created),
           i % 3 == 0 ? Parameter(std::string_view("media-1")) : Parameter(nullptr),
           std::string_view(R"([{"id":"a1","type":"arrow","props":{},"createdAt":1}])")});
      // With 1,000 captures, 100 are queued and 50 of those (each multiple of 20) are "failed"
      // with an error text; every third capture carries a media id.
      if (i % 10 == 0) {
        (void)db.run(
            "INSERT INTO pending_uploads (id, filepath, filename, status, attempts, last_error) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
            {id, path, "vantrel-" + id + ".png", i % 20 == 0 ? "failed" : "pending",
             std::int64_t{i % 5},
             i % 20 == 0 ? Parameter(std::string_view("HTTP 502")) : Parameter(nullptr)});
      }
    }
    (void)db.execute_batch("COMMIT");
  }
  // Runs at exit, when the static cache in library() is destroyed; removal errors are ignored.
  ~Library() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Overwrites both variables, so the most recent call decides which library the program's openers
  // see.
  void use() const {
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }

 private:
  std::filesystem::path root_;
};

// Builds each size once and keeps it for the whole run, but repoints the environment on every call
// because the benchmarks switch sizes between runs.
const Library& library(int captures) {
  static std::map<int, std::unique_ptr<Library>> libraries;
  auto& entry = libraries[captures];
  if (!entry) {
    entry = std::make_unique<Library>(captures);
  }
  entry->use();
  return *entry;
}

// Prepares on the connection it is given, so only the statement work is timed and no connection is
// opened.
std::vector<CaptureRecord> recent_on(Database& db, std::int64_t limit) {
  auto statement = db.prepare(select_recent);
  (void)statement->bind(1, limit);
  std::vector<CaptureRecord> records;
  while (*statement->step()) {
    records.push_back(*capture_from_row(*statement));
  }
  return records;
}

// Joins the queue to the captures in memory: a queued capture takes the queue's status and error,
// any other is "synced" when it has a media id and "local" otherwise; capture-20 is "failed" with
// "HTTP 502", capture-3 "synced", capture-1 "local".
std::size_t with_sync_on(Database& db, std::int64_t limit) {
  auto records = recent_on(db, limit);
  std::unordered_map<std::string, std::pair<std::string, std::optional<std::string>>> states;
  auto statement = db.prepare(select_queue);
  while (*statement->step()) {
    std::optional<std::string> error;
    // A NULL last_error leaves the error empty instead of storing an empty text.
    if (statement->column_type(2) == Statement::Type::text) {
      error = std::string(statement->column_text(2));
    }
    // Should an id appear twice, insert_or_assign keeps the last row read.
    states.insert_or_assign(std::string(statement->column_text(0)),
                            std::pair{std::string(statement->column_text(1)), std::move(error)});
  }
  std::vector<CaptureWithSync> listed;
  for (CaptureRecord& record : records) {
    CaptureWithSync entry{std::move(record), "", std::nullopt};
    if (auto state = states.find(entry.capture.id); state != states.end()) {
      entry.sync_status = state->second.first;
      entry.sync_error = state->second.second;
    } else {
      entry.sync_status = entry.capture.uploaded_media_id ? "synced" : "local";
    }
    listed.push_back(std::move(entry));
  }
  return listed.size();
}

// Every size holds at least 1,000 captures, so a correct listing has exactly 500 entries; any
// other count marks the run as failed.
void get_captures_with_sync_500(benchmark::State& state) {
  library(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto listed = get_captures_with_sync(500);
    if (!listed || listed->size() != 500) {
      state.SkipWithError("listing failed");
    }
    benchmark::DoNotOptimize(listed);
  }
}

void peer_with_sync_500(benchmark::State& state) {
  library(static_cast<int>(state.range(0)));
  // Opened before the timed loop, so opening costs this benchmark nothing; that cost is what the
  // ratio shows.
  Database db = std::move(*open_history_db());
  for (auto _ : state) {
    benchmark::DoNotOptimize(with_sync_on(db, 500));
  }
}

void get_recent_captures_50(benchmark::State& state) {
  library(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto listed = get_recent_captures(50);
    if (!listed || listed->size() != 50) {
      state.SkipWithError("listing failed");
    }
    benchmark::DoNotOptimize(listed);
  }
}

void peer_recent_50(benchmark::State& state) {
  library(static_cast<int>(state.range(0)));
  Database db = std::move(*open_history_db());
  for (auto _ : state) {
    benchmark::DoNotOptimize(recent_on(db, 50));
  }
}

void sizes(benchmark::internal::Benchmark* bench) {
  bench->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(get_captures_with_sync_500)->Apply(sizes);
BENCHMARK(peer_with_sync_500)->Apply(sizes);
BENCHMARK(get_recent_captures_50)->Apply(sizes);
BENCHMARK(peer_recent_50)->Apply(sizes);

// A benchmark that did not run counts as 0 ms, and a ratio with no peer time prints as 0.
void print_ratios(const TimeRecorder& times) {
  auto time = [&](const char* name, const char* size) {
    return times.time(name, size).value_or(0);
  };
  auto ratio = [&](const char* ours, const char* peer, const char* size) {
    const double base = time(peer, size);
    return base > 0 ? time(ours, size) / base : 0.0;
  };
  auto extra = [&](const char* ours, const char* peer, const char* size) {
    return time(ours, size) - time(peer, size);
  };
  std::printf(
      "\n(a) per-call cost: ours / the same SELECTs on one open connection, and the "
      "difference (target at most 1.5x at 10000)\n");
  for (const char* size : {"1000", "10000", "100000"}) {
    std::printf(
        "  %6s captures: get_captures_with_sync(500) %.2fx (+%.3f ms), "
        "get_recent_captures(50) %.2fx (+%.3f ms)\n",
        size, ratio("get_captures_with_sync_500", "peer_with_sync_500", size),
        extra("get_captures_with_sync_500", "peer_with_sync_500", size),
        ratio("get_recent_captures_50", "peer_recent_50", size),
        extra("get_recent_captures_50", "peer_recent_50", size));
  }
  std::printf("(b) growth from 10000 to 100000 captures (10x the rows; linear is 10.0x)\n");
  for (const char* name : {"get_captures_with_sync_500", "get_recent_captures_50"}) {
    // For example, 40 ms at 100,000 against 4 ms at 10,000 prints 10.0x, which is linear growth.
    std::printf("  %s: %.1fx\n", name, time(name, "100000") / time(name, "10000"));
  }
}

}  // namespace

// print_ratios runs once, after every registered benchmark has reported its times.
int main(int argc, char** argv) {
  return run_benchmarks(argc, argv, print_ratios);
}
