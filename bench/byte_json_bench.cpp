// Byte arrays across the page boundary: our reader and writer against nlohmann's
// document parse and dump of the same JSON text. Prints MB/s of JSON text and the
// ratio of each pair; asserts nothing about time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "capture/capture_state.h"
#include "commands/program_commands.h"
#include "json/byte_json.h"
#include "time_recorder.h"

namespace {

using vantrel::Bytes;

// PNG data is close to uniformly random bytes, which is also the worst case for
// the text length (most values take three digits).
Bytes random_bytes(std::size_t size) {
  std::mt19937 generator(42);
  Bytes bytes(size);
  for (auto& byte : bytes) {
    byte = static_cast<std::uint8_t>(generator());
  }
  return bytes;
}

std::string request_text(std::size_t size) {
  return "{\"data\":" + vantrel::write_byte_array(random_bytes(size)) + "}";
}

void set_text_rate(benchmark::State& state, std::size_t text_size) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_size));
}

void read_through_dispatcher(benchmark::State& state) {
  const std::string text = request_text(static_cast<std::size_t>(state.range(0)));
  const vantrel::CommandTable table = vantrel::program_commands();
  vantrel::CaptureState capture_state;
  vantrel::CommandContext context{capture_state};
  for (auto _ : state) {
    auto result = vantrel::dispatch(table, "set_pending_capture", text, context);
    benchmark::DoNotOptimize(result);
  }
  set_text_rate(state, text.size());
}

void read_through_json_document(benchmark::State& state) {
  const std::string text = request_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto document = nlohmann::json::parse(text);
    auto bytes = document.at("data").get<Bytes>();
    benchmark::DoNotOptimize(bytes);
  }
  set_text_rate(state, text.size());
}

void write_through_dispatcher(benchmark::State& state) {
  const Bytes bytes = random_bytes(static_cast<std::size_t>(state.range(0)));
  const vantrel::CommandTable table = vantrel::program_commands();
  vantrel::CaptureState capture_state;
  vantrel::CommandContext context{capture_state};
  std::size_t text_size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    capture_state.replace_pending_capture(bytes);
    state.ResumeTiming();
    auto result = vantrel::dispatch(table, "get_pending_capture", "{}", context);
    text_size = (*result)->size();
    benchmark::DoNotOptimize(result);
  }
  set_text_rate(state, text_size);
}

void write_through_json_document(benchmark::State& state) {
  const nlohmann::json document = random_bytes(static_cast<std::size_t>(state.range(0)));
  std::size_t text_size = 0;
  for (auto _ : state) {
    std::string text = document.dump();
    text_size = text.size();
    benchmark::DoNotOptimize(text);
  }
  set_text_rate(state, text_size);
}

void sizes(benchmark::internal::Benchmark* bench) {
  bench->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);
}

BENCHMARK(read_through_dispatcher)->Apply(sizes);
BENCHMARK(read_through_json_document)->Apply(sizes);
BENCHMARK(write_through_dispatcher)->Apply(sizes);
BENCHMARK(write_through_json_document)->Apply(sizes);

void print_ratios(const TimeRecorder& times) {
  std::printf("\nratio (JSON document time / ours; higher is better)\n");
  for (const char* size : {"65536", "1048576", "8388608"}) {
    auto ratio = [&](const char* peer, const char* ours) {
      auto peer_time = times.time(peer, size);
      auto our_time = times.time(ours, size);
      if (!peer_time || !our_time) {
        return std::string("-");
      }
      return std::to_string(*peer_time / *our_time).substr(0, 5) + "x";
    };
    std::printf("  %8s bytes: reader %s, writer %s\n", size,
                ratio("read_through_json_document", "read_through_dispatcher").c_str(),
                ratio("write_through_json_document", "write_through_dispatcher").c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  return run_benchmarks(argc, argv, print_ratios);
}
