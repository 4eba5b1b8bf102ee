// qorv-render: audio files through a VST 2.4 plug-in, as a host runs it.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "AudioFile.h"
#include "Host.h"
#include "Layout.h"
#include "Options.h"
#include "Paths.h"
#include "Plot.h"
#include "Render.h"

using namespace qorv::render;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The signal that asked us to stop, 0 while none has. Set by the handler,
// polled by the workers once per block.
std::atomic<int> gStop{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void onSignal(int sig) {
  int expected = 0;
  gStop.compare_exchange_strong(expected, sig, std::memory_order_relaxed);
}

void installSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

[[noreturn]] void dieBySignal(int sig) {
  std::fflush(stdout);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  std::_Exit(128 + sig);
}

void complain(const std::string& file, const std::string& problem) {
  if (file.empty())
    std::fprintf(stderr, "qorv-render: %s\n", problem.c_str());
  else
    std::fprintf(stderr, "qorv-render: %s: %s\n", file.c_str(), problem.c_str());
}

std::string plotPathFor(const std::string& plot, const std::string& input, bool several) {
  if (!several) return plot;
  std::string stem = plot;
  if (stem.size() > 4 && stem.ends_with(".png")) stem.resize(stem.size() - 4);
  return stem + "-" + baseName(input) + ".png";
}

int showInfo(const std::string& pluginPath) {
  std::string error;
  auto library = PluginLibrary::load(pluginPath, error);
  if (!library) {
    complain("", error);
    return kExitFailure;
  }
  auto instance = Instance::create(*library, error);
  if (!instance) {
    complain("", error);
    return kExitFailure;
  }
  std::fputs(describePlugin(*instance, pluginPath).c_str(), stdout);
  return 0;
}

class ProgressBar {
 public:
  explicit ProgressBar(std::int64_t total) : total_(std::max<std::int64_t>(total, 1)) {}
  void draw(std::int64_t done, std::size_t filesDone, std::size_t files) {
    constexpr int kWidth = 40;
    const double f = std::min(1.0, static_cast<double>(done) / static_cast<double>(total_));
    const int fill = static_cast<int>(f * kWidth);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < fill ? '#' : '.';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%%  %zu/%zu files", bar, static_cast<int>(f * 100.0), filesDone,
                 files);
    std::fflush(stderr);
    drawn_ = true;
  }
  void clear() {
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }

 private:
  std::int64_t total_;
  bool drawn_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  captureUmask();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  ParseResult parsed = parseArguments(args);
  if (!parsed.error.empty()) {
    complain("", parsed.error);
    return kExitUsage;
  }
  const Options& o = parsed.options;
  switch (o.mode) {
    case Options::Mode::Help:
      std::fputs(usageText().c_str(), stdout);
      return 0;
    case Options::Mode::Version:
      std::printf("qorv-render %s\n", QORV_VERSION);
      return 0;
    case Options::Mode::Info:
      return showInfo(o.plugin.empty() ? executableDir() + "/qorv.so" : o.plugin);
    case Options::Mode::Render:
      break;
  }
  installSignalHandlers();
  const std::string pluginPath = o.plugin.empty() ? executableDir() + "/qorv.so" : o.plugin;

  // What the arguments ask for, checked before anything is read or written.
  const bool several = !o.outputDir.empty();
  if (several && !isDirectory(o.outputDir)) {
    complain(o.outputDir, "the output folder does not exist");
    return kExitUsage;
  }
  std::vector<Job> jobs;
  for (const std::string& input : o.inputs) {
    Job job;
    job.input = input;
    job.output = several ? o.outputDir + "/" + baseName(input) : o.output;
    if (!o.plot.empty()) job.plot = plotPathFor(o.plot, input, o.inputs.size() > 1);
    jobs.push_back(std::move(job));
  }
  for (const Job& job : jobs) {
    for (const std::string* out : {&job.output, &job.plot}) {
      if (out->empty()) continue;
      if (!several || out == &job.plot) {
        if (!isDirectory(dirName(*out))) {
          complain(*out, "the folder " + dirName(*out) + " does not exist");
          return kExitUsage;
        }
      }
      if (isDirectory(*out)) {
        complain(*out, "is a folder (several inputs go with -o DIR)");
        return kExitUsage;
      }
      for (const Job& other : jobs) {
        if (sameFile(*out, other.input)) {
          complain(*out, "is the input file " + other.input + " itself; refusing to overwrite it");
          return kExitUsage;
        }
      }
    }
    if (!job.plot.empty() && job.plot == job.output) {
      complain(job.plot, "is both the output and the plot");
      return kExitUsage;
    }
  }
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    for (std::size_t k = 0; k < i; ++k) {
      if (jobs[i].output == jobs[k].output ||
          (!jobs[i].plot.empty() && jobs[i].plot == jobs[k].plot)) {
        complain(jobs[i].output,
                 jobs[k].input + " and " + jobs[i].input + " would both be written there");
        return kExitUsage;
      }
    }
  }

  // Every input readable, of a kind we take, before any output is begun.
  for (Job& job : jobs) {
    std::string why = unreadableReason(job.input);
    std::string error;
    std::unique_ptr<AudioReader> reader;
    if (why.empty()) {
      reader = AudioReader::open(job.input, error);
      if (!reader) why = error;
    }
    if (!why.empty()) {
      complain(job.input, why);
      return kExitFailure;
    }
    job.inputInfo = reader->info();
    if (job.inputInfo.channels < 1 || job.inputInfo.channels > kMaxChannels) {
      complain(job.input,
               "has " + std::to_string(job.inputInfo.channels) + " channels; 1 to 6 are supported");
      return kExitFailure;
    }
    job.outputFormat = outputFormat(job.output, job.inputInfo, o.format, error);
    if (job.outputFormat == 0) {
      complain(job.output, error);
      return kExitUsage;
    }
  }

  // The plug-in, tried once here so that a wrong one fails before any output.
  std::string error;
  auto library = PluginLibrary::load(pluginPath, error);
  if (!library) {
    complain("", error);
    return kExitFailure;
  }
  if (auto probe = Instance::create(*library, error); !probe) {
    complain("", error);
    return kExitFailure;
  }

  const RenderSettings settings{o.gainDb, o.block};
  std::vector<JobResult> results(jobs.size());
  std::vector<std::atomic<std::int64_t>> progress(jobs.size());
  std::atomic<std::size_t> next{0}, finished{0};
  std::mutex mutex;
  std::condition_variable wake;
  auto worker = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= jobs.size() || gStop.load(std::memory_order_relaxed) != 0) break;
      results[i] = renderJob(*library, jobs[i], settings, progress[i], gStop);
      finished.fetch_add(1);
      std::lock_guard lock(mutex);
      wake.notify_all();
    }
  };
  const std::size_t threads =
      std::min<std::size_t>(jobs.size(), std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  if (gStop.load() == 0) {
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
  }

  const bool showProgress = !o.quiet && ::isatty(STDERR_FILENO) == 1;
  std::int64_t total = 0;
  for (const Job& job : jobs) total += std::max<std::int64_t>(job.inputInfo.frames, 0);
  ProgressBar bar(total);
  {
    std::unique_lock lock(mutex);
    while (finished.load() < jobs.size() && !pool.empty()) {
      wake.wait_for(lock, std::chrono::milliseconds(100));
      if (gStop.load(std::memory_order_relaxed) != 0) break;
      if (showProgress) {
        std::int64_t done = 0;
        for (const auto& p : progress) done += p.load(std::memory_order_relaxed);
        bar.draw(done, finished.load(), jobs.size());
      }
    }
  }
  for (std::thread& t : pool) t.join();
  bar.clear();

  if (const int sig = gStop.load(); sig != 0) {
    complain("", "interrupted; no unfinished output left behind");
    dieBySignal(sig);
  }

  if (!o.plot.empty()) releasePlotResources();

  int status = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const JobResult& r = results[i];
    if (r.status != JobResult::Status::Done) {
      complain(r.errorFile, r.error);
      status = kExitFailure;
    } else if (!o.quiet) {
      std::fputs(formatReport(jobs[i], r, o.gainDb).c_str(), stdout);
      if (i + 1 < jobs.size()) std::fputs("\n", stdout);
    }
  }
  return status;
}
