// qorv-render's --target-lufs against a plain render of the same file at the
// gain the target chose, both through renderJob as qorv-render runs them.
//
// TargetAgainstPlain/TARGET/LOOKAHEAD: two minutes of the demo's 5.1 (24-bit,
// 48 kHz), to -23, -16, -14 and -9 LUFS, through Qorv or Qorv Lookahead. The
// target is run once to learn its gain, then target and plain in turn (which
// goes first alternates, so neither always finds the caches warm), kRepeats
// times each; the counters are their medians: wall and process CPU seconds
// (every thread's) and target over plain. The files are written where a sync
// costs nothing when there is such a place (/dev/shm): what is compared is
// the work, not the disk's mood. Pin it (taskset) and compare wall_ratio and
// cpu_ratio; the delivery goal is wall_ratio <= 1.5.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "render/Host.h"
#include "render/Render.h"

namespace {

namespace r = qorv::render;

constexpr int kRepeats = 7;
constexpr int kSeconds = 120;

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A folder of the run's own, with the demo file in it; removed at exit.
struct Folder {
  std::filesystem::path path, input;
  Folder() {
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                           ? "/dev/shm"
                                           : std::filesystem::temp_directory_path();
    std::string name = (base / "qorv-target-bench-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) return;
    path = name;
    input = path / "in.wav";
    const std::string command = std::string(QORV_DEMO_SIGNAL_EXE) + " '" + input.string() + "' " +
                                std::to_string(kSeconds) + " >/dev/null";
    if (std::system(command.c_str()) != 0) input.clear();
  }
  ~Folder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

struct Run {
  double wall = 0.0, cpu = 0.0;
  r::JobResult result;
};

Run timed(const r::PluginLibrary& library, const r::Job& job, const r::RenderSettings& settings) {
  std::atomic<std::int64_t> progress{0};
  const std::atomic<int> stop{0};
  Run run;
  const double cpu0 = processCpuSeconds();
  const auto wall0 = std::chrono::steady_clock::now();
  run.result = r::renderJob(library, job, settings, progress, stop);
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  run.cpu = processCpuSeconds() - cpu0;
  return run;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void TargetAgainstPlain(benchmark::State& state) {
  static const Folder folder;
  const auto target = static_cast<double>(state.range(0));
  const bool lookahead = state.range(1) != 0;
  std::string error;
  const auto library =
      folder.input.empty()
          ? nullptr
          : r::PluginLibrary::load(lookahead ? QORV_LOOKAHEAD_PLUGIN : QORV_PLUGIN, error);
  if (!library) {
    state.SkipWithError(folder.input.empty() ? "cannot make the input" : error.c_str());
    return;
  }
  const r::Job job{folder.input.string(), (folder.path / "out.wav").string(), {}};
  r::RenderSettings targeted;
  targeted.targetLufs = target;
  const Run first = timed(*library, job, targeted);
  if (first.result.status != r::JobResult::Status::Done) {
    state.SkipWithError(first.result.error.c_str());
    return;
  }
  r::RenderSettings plain;
  plain.gainDb = first.result.gainDb;
  std::vector<double> targetWall, targetCpu, plainWall, plainCpu;
  for (auto _ : state) {
    for (int i = 0; i < kRepeats; ++i) {
      Run t, p;
      if (i % 2 == 0) {
        t = timed(*library, job, targeted);
        p = timed(*library, job, plain);
      } else {
        p = timed(*library, job, plain);
        t = timed(*library, job, targeted);
      }
      targetWall.push_back(t.wall);
      targetCpu.push_back(t.cpu);
      plainWall.push_back(p.wall);
      plainCpu.push_back(p.cpu);
    }
    state.SetIterationTime(median(targetWall));
  }
  state.counters["gain_db"] = first.result.gainDb;
  state.counters["trials"] = static_cast<double>(first.result.trials.size());
  state.counters["target_wall_s"] = median(targetWall);
  state.counters["plain_wall_s"] = median(plainWall);
  state.counters["target_cpu_s"] = median(targetCpu);
  state.counters["plain_cpu_s"] = median(plainCpu);
  state.counters["wall_ratio"] = median(targetWall) / median(plainWall);
  state.counters["cpu_ratio"] = median(targetCpu) / median(plainCpu);
}

}  // namespace

BENCHMARK(TargetAgainstPlain)
    ->ArgNames({"lufs", "lookahead"})
    ->ArgsProduct({{-23, -16, -14, -9}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
