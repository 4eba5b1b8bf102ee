// qorv-render: audio files through a VST 2.4 plug-in, as a host runs it.
// The run goes in four steps: plan what the arguments ask for, check it
// before anything is written, run the files in parallel, report.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "AudioFile.h"
#include "Host.h"
#include "Layout.h"
#include "NonFinite.h"
#include "Options.h"
#include "Paths.h"
#include "Plot.h"
#include "Render.h"
#include "Report.h"

using namespace qorv::render;

namespace {

// Status 1 covers what fails although the arguments made sense: no plug-in found, an unreadable
// input, a failed job, a target missed under --strict. Status 2 is for requests refused as they
// stand, and usageError returns it.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr const char* kPluginFile = "qorv.so";
constexpr const char* kLookaheadFile = "qorv-lookahead.so";

// The signal that asked us to stop, 0 while none has. Set by the handler,
// polled by the workers once per block.
std::atomic<int> gStop{0};
// The handler may interrupt a thread in the middle of an access to gStop; an atomic built on a
// lock could then deadlock.
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void onSignal(int sig) {
  int expected = 0;
  // Only the first signal is kept. If SIGTERM follows SIGINT, the exchange finds 2 instead of 0
  // and leaves it, so dieBySignal raises the SIGINT that began the stop.
  gStop.compare_exchange_strong(expected, sig, std::memory_order_relaxed);
}

void installSignalHandlers() {
  // The zeroed flags leave SA_RESTART out, so a blocking call interrupted by one of these signals
  // can return with EINTR instead of starting again.
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  // A reader of standard output that goes away, or a file-size limit
  // reached, is a write error, not a death that leaves the temporary file.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

// Ends the process by the signal itself, with its default action restored, so a parent shell sees
// an interrupted program and not an ordinary exit status.
[[noreturn]] void dieBySignal(int sig) {
  // Death by a signal skips the flush that a normal exit gives stdio.
  std::fflush(stdout);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  // Reached only if the raised signal did not end the process; SIGINT (2) then gives the customary
  // 130.
  std::_Exit(128 + sig);
}

// Goes to standard error whatever the mode, since standard output may be carrying audio or JSON.
void complain(const std::string& file, const std::string& problem) {
  if (file.empty())
    std::fprintf(stderr, "qorv-render: %s\n", problem.c_str());
  else
    std::fprintf(stderr, "qorv-render: %s: %s\n", file.c_str(), problem.c_str());
}

int usageError(const std::string& file, const std::string& problem) {
  complain(file, problem + " (see qorv-render --help)");
  return kExitUsage;
}

// ---- plan -------------------------------------------------------------------

struct Plan {
  std::string pluginPath;
  // One per input, in the order of the arguments. runJobs and report pair a job with its result by
  // this index.
  std::vector<Job> jobs;
  RenderSettings settings;
  bool several = false;  // the IN... -o DIR form
  // Set when standard output carries the audio or the JSON, which the text report would corrupt.
  bool reportToStderr = false;
  std::size_t maxWorkers = 0;  // 0: no limit of the user's
};

// With several inputs the input's base name goes in front of the extension: plot "p/a.png" and
// base name "x" give "p/a-x.png". This runs while the plan is built, before checkPlan refuses an
// unknown kind of plot, so the extension returned must never be longer than the name it is cut
// from.
std::string plotPathFor(const std::string& plot, const std::string& input, bool several) {
  if (!several) return plot;
  const std::string ext = plotExtension(plotKindFor(plot));
  std::string stem = plot;
  stem.resize(stem.size() - ext.size());
  return stem + "-" + baseName(input) + ext;
}

// The plug-in from --plugin, or the first installed one; empty and a message when none.
std::string findPlugin(const Options& o, std::string& error) {
  // A path given by the user is not looked at here; a wrong one shows when the library is loaded.
  if (!o.plugin.empty()) return o.plugin;
  const std::vector<std::string> candidates =
      pluginCandidates(o.lookahead ? kLookaheadFile : kPluginFile);
  for (const std::string& c : candidates) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts, while a folder of that name
    // is passed over. The first match wins, which makes the order of the candidates their
    // priority.
    if (::stat(c.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return c;
  }
  std::string where;
  for (const std::string& c : candidates) where += (where.empty() ? "" : ", ") + c;
  error = std::string("no ") + (o.lookahead ? "Qorv Lookahead" : "Qorv") +
          " plug-in found (looked for " + where + "); name it with --plugin PATH";
  return {};
}

// ---- check ------------------------------------------------------------------

// "-" as input or output: what standard input and output can do.
int checkStandardStreams(const Options& o, const Plan& plan) {
  const bool toStdout = !plan.several && o.output == "-";
  if (toStdout && o.json == "-")
    return usageError("", "standard output cannot take both the audio and the JSON report");
  if (toStdout) {
    if (::isatty(STDOUT_FILENO) == 1)
      return usageError("-", "standard output is a terminal; redirect it to a file or a pipe");
    // Without --type the container is the input's, known once it is read.
    if (plan.settings.type != 0) {
      // With no type set yet, checkInputs puts the same question for each named input, once its
      // format is known.
      if (std::string why = stdoutRefusal(plan.settings.type); !why.empty())
        return usageError("-", why);
    }
    // Appending to an input through a redirection would read back what is written.
    struct stat out {};
    for (const std::string& input : o.inputs) {
      struct stat in {};
      // Device and inode together identify a file under whatever path it is reached. An input that
      // cannot be examined passes here and is left to checkInputs to refuse.
      if (input != "-" && ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(input.c_str(), &in) == 0 &&
          in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        return usageError("-", "standard output is the input file " + input +
                                   " itself; refusing to overwrite it");
    }
  }
  for (const std::string& input : o.inputs) {
    if (input == "-" && plan.several)
      return usageError("-",
                        "standard input has no name to write under -o DIR; give INPUT "
                        "OUTPUT (or name a file called - as ./-)");
  }
  // A pipe is read once; a file redirected with < can be read again.
  if (o.targetLufs && ::lseek(STDIN_FILENO, 0, SEEK_CUR) < 0 &&
      std::count(o.inputs.begin(), o.inputs.end(), std::string("-")) > 0)
    return usageError("-",
                      "--target-lufs renders the input several times to find the gain, and "
                      "standard input here is a pipe that can be read only once; give the "
                      "file's name, or redirect it from a file with <");
  // Each "-" would be a separate job, and the jobs would share one stream.
  if (std::count(o.inputs.begin(), o.inputs.end(), std::string("-")) > 1)
    return usageError("-", "standard input can be read only once");
  return 0;
}

// Every file to be written: its folder there, nothing there that may not be
// replaced, no input overwritten, no two outputs on one name.
int checkOutputs(const Options& o, const Plan& plan) {
  if (plan.several && !isDirectory(o.outputDir) && !o.makeDirs)
    return usageError(o.outputDir, "the output folder does not exist (create it, or add --mkdir)");
  std::vector<std::string> extra;  // other outputs: the JSON file
  if (!o.json.empty() && o.json != "-") extra.push_back(o.json);
  for (const Job& job : plan.jobs) {
    for (const std::string* out : {&job.output, &job.plot}) {
      if (out->empty() || *out == "-") continue;
      // Under -o DIR the outputs all lie in the folder tested above, but a plot has a path of its
      // own and may lie elsewhere. With --mkdir a missing folder passes here, and main creates it
      // once every check is done.
      if ((!plan.several || out == &job.plot) && !isDirectory(dirName(*out)) && !o.makeDirs)
        return usageError(
            *out, "the folder " + dirName(*out) + " does not exist (create it, or add --mkdir)");
      if (std::string why = outputRefusal(*out); !why.empty()) return usageError(*out, why);
      // Compared with the inputs of all jobs, not just its own: jobs run in parallel, so one job's
      // output could destroy a file another is still reading.
      for (const Job& other : plan.jobs) {
        if (other.input != "-" && sameFile(*out, other.input))
          return usageError(
              *out, "is the input file " + other.input + " itself; refusing to overwrite it");
      }
      if (!o.json.empty() && *out == o.json)
        return usageError(*out, "is both an output and the JSON report");
    }
    if (!job.plot.empty() && job.plot == job.output)
      return usageError(job.plot, "is both the output and the plot");
  }
  for (const std::string& out : extra) {
    // --mkdir does not help here: main creates folders for outputs and plots only, so the report's
    // folder has to exist beforehand.
    if (!isDirectory(dirName(out)))
      return usageError(out, "the folder " + dirName(out) + " does not exist");
    if (std::string why = outputRefusal(out); !why.empty()) return usageError(out, why);
    for (const Job& job : plan.jobs) {
      if (job.input != "-" && sameFile(out, job.input))
        return usageError(out,
                          "is the input file " + job.input + " itself; refusing to overwrite it");
    }
  }
  // Takes each pair of jobs once. Under -o DIR, a/x.wav and b/x.wav both become DIR/x.wav and are
  // caught here. Empty plot names are left out of the comparison, since without --plot they would
  // all be equal.
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    for (std::size_t k = 0; k < i; ++k) {
      const Job &a = plan.jobs[i], &b = plan.jobs[k];
      if (a.output == b.output || (!a.plot.empty() && a.plot == b.plot))
        return usageError(a.output, b.input + " and " + a.input + " would both be written there");
    }
  }
  return 0;
}

// Refusals of what the arguments ask for; exit status 2, nothing touched yet.
int checkPlan(const Options& o, Plan& plan) {
  if (!o.plot.empty() && plotKindFor(o.plot) == PlotKind::None)
    return usageError(o.plot, "a plot is written as .png, .svg or .pdf; name it so");
  // Has to come before checkStandardStreams, which reads the type to decide whether standard
  // output can take it. A type of 0 means none was chosen.
  if (!o.type.empty()) plan.settings.type = containerForType(o.type);
  if (const int status = checkStandardStreams(o, plan); status != 0) return status;
  if (const int status = checkOutputs(o, plan); status != 0) return status;
  // The output type, told from the name before any file is read.
  if (plan.settings.type == 0) {
    // Under -o DIR the output names come from the inputs, so an input whose own name tells no type
    // is refused here unless --type is given.
    for (const Job& job : plan.jobs) {
      if (job.output != "-" && containerForName(job.output) == 0)
        return usageError(job.output, "the file type cannot be told from the name; name it " +
                                          acceptedExtensions() + " (or choose one with --type " +
                                          acceptedTypes() + ")");
    }
  }
  return 0;
}

// Every input readable, of a kind we take, before any output is begun. The
// render opens each file again and trusts only what that open finds.
int checkInputs(const Plan& plan, std::int64_t& totalFrames) {
  totalFrames = 0;
  for (const Job& job : plan.jobs) {
    // Its length stays out of totalFrames too, which is why ProgressBar has to cope with a total
    // that is too small or zero.
    if (job.input == "-") continue;  // read once, by the render
    AudioInfo info;
    if (std::string why = checkInput(job.input, info); !why.empty()) {
      complain(job.input, why);
      return kExitFailure;
    }
    // A streaming pass, so that a file holding NaN or infinite samples is
    // refused before anything is written. Integer samples cannot hold them.
    if (!plan.settings.repair && samplesCanBeNonFinite(info.format)) {
      // Reads the samples themselves, not just the header, so it runs only for formats that can
      // hold such values and only without --repair.
      if (std::string why = checkFinite(job.input); !why.empty()) {
        complain(job.input, why);
        return kExitFailure;
      }
    }
    std::string error;
    // Asked ahead of the render so that an impossible combination of container, format and
    // encoding is refused while nothing is written. It counts as a usage error, unlike an
    // unreadable input, because the arguments asked for it.
    const int format = outputFormat(job.output, plan.settings.type, info, plan.settings.format,
                                    false, error, plan.settings.encoding);
    if (format == 0) return usageError(job.output, error);
    if (job.output == "-") {
      if (std::string why = stdoutRefusal(format); !why.empty()) return usageError(job.output, why);
    }
    // Counts frames once per pass, to match the work the progress counters add up: 1,000,000
    // frames rendered in 3 passes add 3,000,000.
    totalFrames += info.frames * passesPerFile(plan.settings);
  }
  return 0;
}

// ---- run --------------------------------------------------------------------

class ProgressBar {
 public:
  // At least 1, since the total is 0 when standard input is the only input and draw divides by it.
  explicit ProgressBar(std::int64_t total) : total_(std::max<std::int64_t>(total, 1)) {}
  void draw(std::int64_t done, std::size_t filesDone, std::size_t files) {
    constexpr int kWidth = 40;
    // Frames from standard input are in done but not in the total, so the ratio can pass 1;
    // without the limit the bar would show more than 100 %.
    const double f = std::min(1.0, static_cast<double>(done) / static_cast<double>(total_));
    // Rounds down: a ratio of 0.5 fills 20 of the 40 places, and the last one fills only at 1.0.
    const int fill = static_cast<int>(f * kWidth);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < fill ? '#' : '.';
    bar[kWidth] = '\0';
    // The carriage return puts each drawing over the one before, and no newline is written;
    // clear() must therefore run before other text goes to the terminal.
    std::fprintf(stderr, "\r[%s] %3d%%  %zu/%zu files", bar, static_cast<int>(f * 100.0), filesDone,
                 files);
    std::fflush(stderr);
    drawn_ = true;
  }
  void clear() {
    // Returns to the start of the line and erases it. When nothing was drawn it writes nothing,
    // which keeps escape codes out of a redirected standard error.
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }

 private:
  std::int64_t total_;
  bool drawn_ = false;
};

long openDescriptors() {
  long n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d) != nullptr) ++n;
    ::closedir(d);
    n -= 3;  // ".", ".." and the folder's own descriptor
  }
  // Standard input, output and error are assumed open at the least; this is also the answer when
  // /proc cannot be read.
  return std::max(n, 3L);
}

// As many workers as cores, but no more than the open-file limit feeds: each
// holds its input, its temporary output and plot, and what cairo opens.
std::size_t workerCount(std::size_t jobs, bool plotting, std::size_t maxWorkers) {
  // Descriptors set aside for each worker; 8 more are held back for the process as a whole. With a
  // limit of 256 and 4 open, 244 are spare: 61 workers, or 30 when plotting.
  const long perWorker = plotting ? 8 : 4;
  const long spare = openFileLimit() - openDescriptors() - 8;
  // The spare count can be zero or negative under a tight limit; one worker is still started, as
  // with none no job would run.
  const long byFiles = std::max(1L, spare / perWorker);
  // hardware_concurrency may return 0 when the number is not known.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t asked = maxWorkers > 0 ? maxWorkers : cores;
  // The user's figure can lower the count but not raise it above the number of cores.
  return std::min({jobs, cores, asked, static_cast<std::size_t>(byFiles)});
}

// Workers take job numbers from a shared counter while the calling thread draws progress and
// watches for a stop. Each result is written by the one worker that took its number, into a vector
// that never changes size, so the results need no lock; they are read after the join.
std::vector<JobResult> runJobs(const PluginLibrary& library, const Plan& plan, bool showProgress,
                               std::int64_t totalFrames) {
  const std::vector<Job>& jobs = plan.jobs;
  std::vector<JobResult> results(jobs.size());
  // Created at full size because atomics cannot be moved, which growing the vector would require.
  std::vector<std::atomic<std::int64_t>> progress(jobs.size());
  std::atomic<std::size_t> next{0}, finished{0};
  std::mutex mutex;
  std::condition_variable wake;
  auto worker = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      // After a stop no further job begins, and the results of jobs not begun stay as constructed.
      // main does not report them: it ends by the signal.
      if (i >= jobs.size() || gStop.load(std::memory_order_relaxed) != 0) break;
      results[i] = renderJob(library, jobs[i], plan.settings, progress[i], gStop);
      finished.fetch_add(1);
      // The waiting thread holds this mutex from its test of finished until it sleeps. Taking it
      // after the increment keeps the notification from falling between the two, where it would be
      // missed.
      std::lock_guard lock(mutex);
      wake.notify_all();
    }
  };
  // The first job speaks for all: main gives a plot to every job or to none.
  const bool plotting = !jobs.empty() && !jobs[0].plot.empty();
  std::vector<std::thread> pool;
  // A signal during the checks has only set gStop. No thread is then started, and the empty pool
  // keeps the loop below from waiting for jobs that never finish.
  if (gStop.load() == 0) {
    for (std::size_t t = 0; t < workerCount(jobs.size(), plotting, plan.maxWorkers); ++t)
      pool.emplace_back(worker);
  }
  ProgressBar bar(totalFrames);
  {
    std::unique_lock lock(mutex);
    while (finished.load() < jobs.size() && !pool.empty()) {
      // The timeout redraws the bar while long files render, and it bounds the delay in noticing a
      // stop, because the signal handler does not notify the condition variable.
      wake.wait_for(lock, std::chrono::milliseconds(100));
      if (gStop.load(std::memory_order_relaxed) != 0) break;
      if (showProgress) {
        std::int64_t done = 0;
        for (const auto& p : progress) done += p.load(std::memory_order_relaxed);
        bar.draw(done, finished.load(), jobs.size());
      }
    }
  }
  // Needed after a stop as well: the workers refer to local variables of this function and may
  // still be leaving renderJob.
  for (std::thread& t : pool) t.join();
  bar.clear();
  return results;
}

// ---- report -----------------------------------------------------------------

bool writeJson(const std::string& path, const std::string& text, std::string& error) {
  if (path == "-") {
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0;
  }
  TempFile temp(path);
  const int fd = temp.create(error);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take fewer bytes than offered, so the loop goes on from where the last call ended.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      ::close(fd);
      error = "cannot write the JSON report";
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some write errors surface only when the data is synced or the file closed, so both must
  // succeed before commit.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    error = "cannot write the JSON report";
    return false;
  }
  return temp.commit(error);
}

// Goes through the jobs in the order of the arguments, whatever order they finished in. A failed
// job is complained about and the rest are still reported; once the status is a failure, nothing
// sets it back.
int report(const Options& o, const Plan& plan, const std::vector<JobResult>& results,
           const PluginIdentity& identity) {
  std::FILE* out = plan.reportToStderr ? stderr : stdout;
  int status = 0;
  bool first = true;
  for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
    const JobResult& r = results[i];
    if (r.status != JobResult::Status::Done) {
      complain(r.errorFile, r.error);
      status = kExitFailure;
      continue;
    }
    if (!o.quiet) {
      if (!first) std::fputs("\n", out);
      std::fputs(formatReport(plan.jobs[i], r).c_str(), out);
      first = false;
    }
    // Warnings appear even with --quiet and leave the exit status alone.
    for (const auto& w : r.warnings) complain(w.file, "warning: " + w.text);
    if (o.strict &&
        (r.target == TargetOutcome::GainLimit || r.target == TargetOutcome::TruePeakLimit)) {
      complain(plan.jobs[i].output, "the target was not met (--strict)");
      status = kExitFailure;
    }
  }
  // A summary needs at least two files; -o DIR with a single input gets only that file's report.
  if (plan.several && plan.jobs.size() > 1 && !o.quiet) {
    std::fputs("\n", out);
    std::fputs(formatSummary(plan.jobs, results).c_str(), out);
  }
  std::fflush(out);
  if (!o.json.empty()) {
    std::string error;
    // Written after failed jobs as well, with the results of all jobs handed over.
    const std::string text =
        formatJson(plan.jobs, results, plan.settings, plan.pluginPath, identity, QORV_VERSION);
    if (!writeJson(o.json, text, error)) {
      complain(o.json, error);
      status = kExitFailure;
    }
  }
  return status;
}

int showInfo(const std::string& pluginPath) {
  std::string error;
  auto library = PluginLibrary::load(pluginPath, error);
  if (!library) {
    complain("", error);
    return kExitFailure;
  }
  // Declared after the library and therefore destroyed before it, as the instance is made from
  // what the library loaded.
  auto instance = Instance::create(*library, error);
  if (!instance) {
    complain("", error);
    return kExitFailure;
  }
  std::fputs(describePlugin(*instance, pluginPath).c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  captureUmask();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  ParseResult parsed = parseArguments(args);
  if (!parsed.error.empty()) return usageError("", parsed.error);
  const Options& o = parsed.options;
  // Help and version are answered before a plug-in is looked for, so they work where none is
  // installed.
  switch (o.mode) {
    case Options::Mode::Help:
      std::fputs(usageText().c_str(), stdout);
      return 0;
    case Options::Mode::Version:
      std::printf("qorv-render %s\n", QORV_VERSION);
      return 0;
    case Options::Mode::Info:
    case Options::Mode::Render:
      break;
  }
  std::string error;
  Plan plan;
  plan.pluginPath = findPlugin(o, error);
  if (plan.pluginPath.empty()) {
    complain("", error);
    return kExitFailure;
  }
  if (o.mode == Options::Mode::Info) return showInfo(plan.pluginPath);
  // From here on a signal only sets gStop. One that arrives during the checks takes effect in
  // runJobs, which starts no workers, and main then ends by that signal.
  installSignalHandlers();

  // Plan.
  plan.several = !o.outputDir.empty();
  // Values are matched by position, so they must follow the order RenderSettings expects; two
  // numbers swapped could still compile. The type starts at 0 and checkPlan fills it in from
  // --type.
  plan.settings = {o.gainDb, o.targetLufs, o.ceiling,         o.block,       o.format,
                   0,        o.dither,     o.truePeakWarning, o.truePeakMax, o.encoding};
  plan.settings.repair = o.repair;
  plan.reportToStderr = (!plan.several && o.output == "-") || o.json == "-";
  plan.maxWorkers = static_cast<std::size_t>(o.jobs);
  for (const std::string& input : o.inputs) {
    Job job;
    job.input = input;
    job.output =
        plan.several ? (std::filesystem::path(o.outputDir) / baseName(input)).string() : o.output;
    // Goes by the number of inputs, not by plan.several: a single input under -o DIR keeps the
    // plot name exactly as given.
    if (!o.plot.empty()) job.plot = plotPathFor(o.plot, input, o.inputs.size() > 1);
    plan.jobs.push_back(std::move(job));
  }

  // Check.
  if (const int status = checkPlan(o, plan); status != 0) return status;
  std::int64_t totalFrames = 0;
  if (const int status = checkInputs(plan, totalFrames); status != 0) return status;
  // The plug-in, tried once here so that a wrong one fails before any output.
  auto library = PluginLibrary::load(plan.pluginPath, error);
  if (!library) {
    complain("", error);
    return kExitFailure;
  }
  PluginIdentity identity;
  // The probe lives only as long as this if and its else, so it is gone before the workers start.
  if (auto probe = Instance::create(*library, error); !probe) {
    complain("", error);
    return kExitFailure;
  } else {
    identity = identify(*probe);
    // --plugin can name any plug-in, so what was loaded is examined here and not its file name.
    if (o.lookahead && !identity.hasCeiling) {
      complain(plan.pluginPath, "has no Ceiling parameter; --lookahead takes Qorv Lookahead (" +
                                    std::string(kLookaheadFile) + ")");
      return kExitFailure;
    }
  }
  // Left until every refusal is past, so that a refused run creates no folders. Folders that
  // already exist are not an error to create_directories.
  if (o.makeDirs) {
    for (const Job& job : plan.jobs) {
      for (const std::string* out : {&job.output, &job.plot}) {
        if (out->empty() || *out == "-") continue;
        std::error_code ec;
        std::filesystem::create_directories(dirName(*out), ec);
        if (ec) {
          complain(dirName(*out), "cannot create the folder: " + ec.message());
          return kExitFailure;
        }
      }
    }
  }

  // Run.
  const bool showProgress = !o.quiet && ::isatty(STDERR_FILENO) == 1;
  const std::vector<JobResult> results = runJobs(*library, plan, showProgress, totalFrames);
  // Looked at after all workers are joined, so each has left renderJob before the process dies. A
  // signal that came as the last job finished counts too, and no report is printed.
  if (const int sig = gStop.load(); sig != 0) {
    complain("", "interrupted; no unfinished output left behind");
    dieBySignal(sig);
  }
  // Waits until here because the workers, which may have been plotting, have all been joined.
  if (!o.plot.empty()) releasePlotResources();

  // Report.
  return report(o, plan, results, identity);
}
