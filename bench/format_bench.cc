// Throughput of the formatter on real code and on texts that keep one
// handler busy, in bytes of input per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>

#include "corpus.h"

namespace ondrel::bench {
namespace {

// Counts what the formatter writes, so that the output costs nothing.
class CountSink final : public Sink {
 public:
  bool write(const char*, std::size_t n) override {
    bytes += n;
    return true;
  }
  std::size_t bytes = 0;
};

constexpr std::size_t kMiB = 1024 * 1024;

void run_stream(benchmark::State& state, const std::string& text,
                const Settings& settings = Settings{}) {
  if (text.empty()) {
    state.SkipWithError("no input on this machine");
    return;
  }
  std::string report;
  std::size_t out = 0;
  for (auto _ : state) {
    MemorySource in(text);
    CountSink sink;
    Status s = format_stream(in, sink, settings, report);
    if (s != Status::ok) {
      state.SkipWithError("the formatter stopped early");
      return;
    }
    out = sink.bytes;
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["output_MB"] = static_cast<double>(out) / 1e6;
}

// Each input is built once, on first use.
const std::string& input(const std::string& name) {
  static std::map<std::string, std::string> made;
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  static const std::map<std::string, std::function<std::string()>> makers = {
      {"c", [] { return c_corpus(16 * kMiB); }},
      {"c_1MB", [] { return input("c").substr(0, kMiB); }},
      {"c_10x", [] { return grow_to(input("c"), 10 * input("c").size()); }},
      {"java", [] { return java_corpus(16 * kMiB); }},
      {"cxx", [] { return cxx_corpus(16 * kMiB); }},
      // 100 MB, as one large file: the JDK's modules, and the C++ headers
      // (about 11 MB) over and over.
      {"jdk_100MB", [] { return java_corpus(100 * kMiB, true); }},
      {"cxx_100MB", [] { return grow_to(input("cxx"), 100 * kMiB); }},
      {"proc", [] { return proc_corpus(ONDREL_SOURCE_DIR "/examples", 4 * kMiB); }},
      {"long_comments", [] { return long_comments(4 * kMiB); }},
      {"long_literals", [] { return long_literals(4 * kMiB); }},
      {"short_lines", [] { return short_lines(4 * kMiB); }},
      {"deep_nesting", [] { return deep_nesting(4 * kMiB); }},
      {"sql_statements", [] { return sql_statements(4 * kMiB); }},
  };
  return made[name] = makers.at(name)();
}

// The same on several threads: the counter `again` is the share of chunks
// after the first whose output from a guessed start was not taken whole,
// `own` the share of their bytes that the run in order formatted itself.
void run_parallel(benchmark::State& state, const std::string& text, int threads) {
  if (text.empty()) {
    state.SkipWithError("no input on this machine");
    return;
  }
  std::string report;
  ParallelCount count;
  for (auto _ : state) {
    MemorySource in(text);
    CountSink sink;
    count = {};
    Status s = format_stream(in, sink, Settings{}, report, nullptr, Parallel{threads}, &count);
    if (s != Status::ok) {
      state.SkipWithError("the formatter stopped early");
      return;
    }
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["chunks"] = static_cast<double>(count.chunks);
  state.counters["again"] =
      count.chunks ? static_cast<double>(count.again) / static_cast<double>(count.chunks) : 0;
  state.counters["own"] =
      count.bytes ? static_cast<double>(count.own) / static_cast<double>(count.bytes) : 0;
}

void BM_FormatString(benchmark::State& state) {
  const std::string& text = input("c");
  for (auto _ : state) {
    Result r = format(text);
    benchmark::DoNotOptimize(r.text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

}  // namespace
}  // namespace ondrel::bench

int main(int argc, char** argv) {
  using namespace ondrel::bench;
  for (const char* name : {"c", "java", "proc", "long_comments", "long_literals", "short_lines",
                           "deep_nesting", "sql_statements", "c_1MB", "c_10x"}) {
    std::string n = name;
    benchmark::RegisterBenchmark(("format_stream/" + n).c_str(),
                                 [n](benchmark::State& s) { run_stream(s, input(n)); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
  }
  // ondrel-tree's output settings: no blanks at line ends, the file's own
  // line ends, literals of any length.
  ondrel::Settings tree;
  tree.trim_blanks = tree.own_line_ends = tree.any_length = true;
  for (const char* name : {"c", "java", "proc", "long_literals", "short_lines"}) {
    std::string n = name;
    benchmark::RegisterBenchmark(("format_stream_tree/" + n).c_str(),
                                 [n, tree](benchmark::State& s) { run_stream(s, input(n), tree); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
  }
  benchmark::RegisterBenchmark("format/c", BM_FormatString)->Unit(benchmark::kMillisecond);
  for (const char* name : {"c", "cxx", "java", "proc", "jdk_100MB", "cxx_100MB"}) {
    std::string n = name;
    for (int threads : {1, 4, 8, 16}) {
      benchmark::RegisterBenchmark(
          ("parallel/" + n + "/" + std::to_string(threads)).c_str(),
          [n, threads](benchmark::State& s) { run_parallel(s, input(n), threads); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->MinTime(0.5);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
