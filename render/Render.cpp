#include "Render.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "Kept.h"
#include "Layout.h"
#include "Paths.h"
#include "Plot.h"

namespace qorv::render {
namespace {

// A bisection over 0 … 24 whole decibels takes five; the search below takes
// three or four, and is held to this many whatever the loudness does.
constexpr int kMaxTrials = 8;

// Each step of renderJob answers whether the job goes on; when not, r says why.
bool fail(JobResult& r, const std::string& file, std::string why) {
  r.status = JobResult::Status::Failed;
  r.errorFile = file;
  r.error = std::move(why);
  return false;
}

bool interrupted(JobResult& r) {
  r.status = JobResult::Status::Interrupted;
  return false;
}

std::string validate(const AudioInfo& info) {
  if (info.channels < 1 || info.channels > kMaxChannels) {
    std::string why = "has " + std::to_string(info.channels) + " channels; 1 to 6 are supported";
    if (info.channels > kMaxChannels) why += " (downmix it to 5.1 first)";
    return why;
  }
  // A damaged header reads as 1 Hz or as millions; no audio is there.
  if (info.sampleRate < kMinSampleRate || info.sampleRate > kMaxSampleRate)
    return "has a sample rate of " + std::to_string(info.sampleRate) + " Hz; " +
           std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate) +
           " Hz are supported";
  if (info.frames <= 0) return "holds no samples";
  return {};
}

double dbOf(double linear) { return 20.0 * std::log10(linear); }

std::string signed2(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%+.2f", x);
  return b;
}

std::string fixed2(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", x);
  return b;
}

// What one pass over the file feeds besides the plug-in.
struct Sinks {
  Meter* in = nullptr;
  Meter* out = nullptr;
  AudioWriter* writer = nullptr;
  Envelope* inEnv = nullptr;
  Envelope* outEnv = nullptr;
  KeptAudio* keep = nullptr;  // the output, kept for writing later
};

enum class PassEnd { Done, Interrupted, ReadError, WriteError, PluginError, NonFinite };

struct Pass {
  AudioReader& reader;
  const PluginLibrary& library;
  const Layout& layout;
  int rate, block, ceiling;
  bool repair;
  std::atomic<std::int64_t>& progress;
  const std::atomic<int>& stop;
  std::vector<float> inInterleaved, outInterleaved;
  std::string error;
  std::int64_t frames = 0, nonFiniteOutput = 0;
  NonFinite nonFinite;
  int latency = 0;
  std::string pluginName, ceilingText;
  bool used = false;  // a pass has read the file already
  int runs = 0;

  Pass(AudioReader& reader_, const PluginLibrary& library_, const Layout& layout_, int rate_,
       int block_, int ceiling_, bool repair_, std::atomic<std::int64_t>& progress_,
       const std::atomic<int>& stop_)
      : reader(reader_),
        library(library_),
        layout(layout_),
        rate(rate_),
        block(block_),
        ceiling(ceiling_),
        repair(repair_),
        progress(progress_),
        stop(stop_) {}

  // The output is aligned with the input: the plug-in's first `latency`
  // output frames are dropped, and once the input has ended zeros are fed
  // until its last frame has come out, so the output has the input's length.
  PassEnd run(int gainDb, const Sinks& sinks) {
    frames = nonFiniteOutput = 0;
    nonFinite = {};
    // Every pass reads the same open file from its start; a stream is read once.
    if (used && !reader.rewind()) {
      error = "cannot read the file again from its start (" + reader.error() + ")";
      return PassEnd::ReadError;
    }
    used = true;
    ++runs;
    auto instance = Instance::create(library, error);
    if (!instance) return PassEnd::PluginError;
    if (!instance->start(rate, block, layout, gainDb, error)) return PassEnd::PluginError;
    ceilingText.clear();
    if (instance->parameterIndex("Ceiling") >= 0) {
      if (!instance->setCeiling(ceiling, error)) return PassEnd::PluginError;
      ceilingText = render::ceilingText(ceiling);
    }
    pluginName = identify(*instance).name;
    latency = instance->latency();
    const std::size_t nch = layout.speakers.size();
    const std::size_t size = static_cast<std::size_t>(block) * nch;
    inInterleaved.resize(size);
    outInterleaved.resize(size);
    std::vector<const float*> inPlanar(nch), outPlanar(nch);
    for (std::size_t ch = 0; ch < nch; ++ch) {
      inPlanar[ch] = instance->input(static_cast<int>(ch));
      outPlanar[ch] = instance->output(static_cast<int>(ch));
    }
    // Input and output are metered as two streams: with a latency, a block
    // carries more of one than of the other.
    MeterPipeline inMeters(sinks.in, nullptr, nch), outMeters(nullptr, sinks.out, nch);
    std::int64_t processed = 0, written = 0;
    bool ended = false;
    for (;;) {
      if (stop.load(std::memory_order_relaxed) != 0) return PassEnd::Interrupted;
      std::int64_t n = 0;
      if (!ended) {
        n = reader.read(inInterleaved.data(), block);
        if (n < 0) {
          error = "read error (" + reader.error() + ")";
          return PassEnd::ReadError;
        }
        ended = n == 0;
      }
      if (ended) {
        n = std::min<std::int64_t>(block, frames + latency - processed);
        if (n <= 0) break;
        for (std::size_t ch = 0; ch < nch; ++ch)
          std::fill_n(instance->input(static_cast<int>(ch)), n, 0.0f);
      } else {
        // Neither the plug-in nor the meters see a non-finite sample.
        zeroNonFinite(inInterleaved.data(), n, static_cast<int>(nch), frames, nonFinite);
        if (nonFinite.count > 0 && !repair) return countNonFinite(n);
        const std::size_t count = static_cast<std::size_t>(n);
        for (std::size_t ch = 0; ch < nch; ++ch) {
          float* dst = instance->input(static_cast<int>(ch));
          for (std::size_t i = 0; i < count; ++i) dst[i] = inInterleaved[i * nch + ch];
        }
        if (sinks.in != nullptr) inMeters.add(inInterleaved.data(), nullptr, count);
        if (sinks.inEnv != nullptr) {
          for (std::size_t ch = 0; ch < nch; ++ch)
            sinks.inEnv->add(static_cast<int>(ch), frames, inPlanar[ch], n);
        }
        frames += n;
        progress.fetch_add(n, std::memory_order_relaxed);
      }
      instance->process(static_cast<int>(n));
      // Output frame `processed + i` belongs to input frame `processed + i - latency`.
      const std::int64_t skip = std::clamp<std::int64_t>(latency - processed, 0, n);
      processed += n;
      const std::int64_t kept = n - skip;
      if (kept == 0) continue;
      const std::size_t count = static_cast<std::size_t>(kept);
      for (std::size_t ch = 0; ch < nch; ++ch) {
        const float* src = outPlanar[ch] + skip;
        for (std::size_t i = 0; i < count; ++i) outInterleaved[i * nch + ch] = src[i];
      }
      // Whatever the plug-in gives, the output holds no non-finite sample.
      NonFinite fromPlugin;
      zeroNonFinite(outInterleaved.data(), kept, static_cast<int>(nch), written, fromPlugin);
      nonFiniteOutput += fromPlugin.count;
      if (sinks.out != nullptr) outMeters.add(nullptr, outInterleaved.data(), count);
      if (sinks.outEnv != nullptr) {
        for (std::size_t ch = 0; ch < nch; ++ch)
          sinks.outEnv->add(static_cast<int>(ch), written, outPlanar[ch] + skip, kept);
      }
      if (sinks.writer != nullptr && !sinks.writer->write(outInterleaved.data(), kept)) {
        error = "write error (" + sinks.writer->error() + ")";
        return PassEnd::WriteError;
      }
      if (sinks.keep != nullptr && !sinks.keep->append(outInterleaved.data(), kept)) {
        error = sinks.keep->error();
        return PassEnd::WriteError;
      }
      written += kept;
    }
    inMeters.finish();
    outMeters.finish();
    return PassEnd::Done;
  }

  // A file met to hold non-finite samples without --repair (a stream, which
  // could not be looked at first): rendering stops, the rest is only read,
  // so that the refusal can tell how many there are.
  PassEnd countNonFinite(std::int64_t n) {
    const std::size_t nch = layout.speakers.size();
    for (;;) {
      frames += n;
      progress.fetch_add(n, std::memory_order_relaxed);
      if (stop.load(std::memory_order_relaxed) != 0) return PassEnd::Interrupted;
      n = reader.read(inInterleaved.data(), block);
      if (n < 0) {
        error = "read error (" + reader.error() + ")";
        return PassEnd::ReadError;
      }
      if (n == 0) return PassEnd::NonFinite;
      zeroNonFinite(inInterleaved.data(), n, static_cast<int>(nch), frames, nonFinite);
    }
  }
};

// Trials stop short of the limit by this much: the meter reads within a few
// hundredths of a decibel of others, and a delivery is checked with those.
constexpr double kTruePeakMargin = 0.05;

// Each channel's true peak of a kept trial, read back on the meter's threads.
bool truePeakOfKept(const KeptAudio& kept, const Layout& layout, int rate, int block,
                    double& peak) {
  Meter meter(layout, rate, Meter::Scope::TruePeakOnly);
  const auto nch = layout.speakers.size();
  std::vector<float> buffer(static_cast<std::size_t>(block) * nch);
  {
    MeterPipeline meters(nullptr, &meter, nch);
    for (std::int64_t at = 0; at < kept.frames(); at += block) {
      const std::int64_t n = std::min<std::int64_t>(block, kept.frames() - at);
      if (!kept.read(at, buffer.data(), n)) return false;
      meters.add(nullptr, buffer.data(), static_cast<std::size_t>(n));
    }
    meters.finish();
  }
  peak = meter.levels().overallTruePeak;
  return true;
}

// The least whole-decibel gain whose output reaches the target, within
// -1 … 25 (the ends standing for "all reach" and "none does"). Loudness is
// nearly linear in decibels of gain over a few of them, so each next trial
// is where the line through the last two (at first, a slope of one) meets
// the target, kept inside what is still open; bisection where that has not
// narrowed it. Trials are metered for loudness; the true peak is read, from
// the kept output, only of a trial that could still be the one written (the
// loudest landing). What it lands at after the trim: the target, or less
// where 24 dB or the true-peak limit stop it.
PassEnd searchTarget(Pass& pass, const RenderSettings& settings, KeptAudio (&stores)[2],
                     int& chosen, Meter& inMeter, Envelope* inEnv, JobResult& r) {
  const double target = *settings.targetLufs;
  const double room = settings.truePeakMax - kTruePeakMargin;
  int lo = -1, hi = kMaxGainDb + 1;
  double bestLands = -std::numeric_limits<double>::infinity();
  chosen = -1;
  int lastGain = 0;
  // A maximizer's output gains a little less loudness than the gain given.
  double lastLoudness = 0.0, slope = 0.85;
  for (int trial = 0; trial < kMaxTrials && hi - lo > 1; ++trial) {
    int mid = (lo + hi) / 2;
    if (trial > 0 && std::isfinite(lastLoudness)) {
      const double guess = std::ceil(lastGain + (target - lastLoudness) / slope - 1e-6);
      // Never so far to one side that the trials left could not close the other.
      const int left = 1 << (kMaxTrials - trial - 1);
      if (std::isfinite(guess))
        mid = static_cast<int>(std::clamp(guess, static_cast<double>(std::max(lo + 1, hi - left)),
                                          static_cast<double>(std::min(hi - 1, lo + left))));
    }
    const int spare = chosen == 0 ? 1 : 0;
    stores[spare].clear();
    Meter meter(r.layout, r.input.sampleRate, Meter::Scope::LoudnessOnly);
    Sinks sinks;
    sinks.out = &meter;
    sinks.keep = &stores[spare];
    if (trial == 0) {
      sinks.in = &inMeter;
      sinks.inEnv = inEnv;
    }
    if (const PassEnd end = pass.run(mid, sinks); end != PassEnd::Done) return end;
    const double loudness = meter.levels().overallLoudness;
    r.trials.emplace_back(mid, loudness);
    if (std::isnan(loudness)) {
      r.target = TargetOutcome::Unmeasurable;
      r.gainDb = 0;
      chosen = -1;
      return PassEnd::Done;
    }
    if (trial > 0 && mid != lastGain && std::isfinite(loudness) && std::isfinite(lastLoudness)) {
      // The line through the last two; a flat or falling one says nothing.
      const double s = (loudness - lastLoudness) / (mid - lastGain);
      slope = s > 0.05 ? std::min(s, 1.5) : slope;
    }
    lastGain = mid;
    lastLoudness = loudness;
    // The trim only lowers: this is the most the trial could land at.
    const double most = std::min(loudness, target);
    if (most > bestLands + 1e-9 || (most > bestLands - 1e-9 && mid < r.gainDb)) {
      double truePeak = 0.0;
      if (!truePeakOfKept(stores[spare], r.layout, r.input.sampleRate, pass.block, truePeak)) {
        pass.error = "cannot read back the temporary file";
        return PassEnd::WriteError;
      }
      const double peakDb = truePeak > 0.0 ? dbOf(truePeak) : -200.0;
      const double trim = std::min({0.0, target - loudness, room - peakDb});
      const double lands = loudness + trim;
      // The loudest landing wins; of equals, the least gain.
      if (lands > bestLands + 1e-9 || (lands > bestLands - 1e-9 && mid < r.gainDb)) {
        bestLands = lands;
        chosen = spare;
        r.gainDb = mid;
        r.trim = std::pow(10.0, trim / 20.0);
        r.nonFiniteOutput = pass.nonFiniteOutput;
        r.shortfallLu = std::max(0.0, target - lands);
        if (r.shortfallLu < 0.005)
          r.target = TargetOutcome::Met;
        else
          r.target = room - peakDb < target - loudness ? TargetOutcome::TruePeakLimit
                                                       : TargetOutcome::GainLimit;
        r.gainReason = std::to_string(mid) + " dB gives " + fixed2(loudness) + " LUFS at " +
                       signed2(peakDb) + " dBTP; trimmed by " + fixed2(trim) + " dB";
      }
    }
    if (loudness >= target)
      hi = mid;
    else
      lo = mid;
  }
  return PassEnd::Done;
}

}  // namespace

std::string stdoutRefusal(int container) {
  struct stat st {};
  const bool regular = ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
  const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
  const bool appending = flags != -1 && (flags & O_APPEND) != 0;
  // libsndfile finishes a header by going back to the start of the file.
  if (regular && !appending && ::lseek(STDOUT_FILENO, 0, SEEK_CUR) == 0) return {};
  const std::string format = describeFormat(container);
  const std::string name = format.substr(0, format.find(','));
  if (regular) {
    // Appended, the finished header would land at the end; after earlier
    // bytes, it would overwrite them. Only a headerless file can go there.
    if (containerIsRaw(container)) return {};
    return "standard output is a file opened for appending (>>) or not at its start, where a " +
           name +
           " file's header cannot be finished; redirect with > to a file of its own, or "
           "use --type raw";
  }
  if (containerStreams(container)) return {};
  return "a " + name +
         " file cannot be streamed to a pipe (its header is written last); use --type au or "
         "--type raw, or redirect to a file";
}

// With a target the output is held to --tp-max, the delivery limit it is
// trimmed for; else --tp-warn says what it should stay under.
double truePeakLimitDb(const RenderSettings& settings) {
  return settings.targetLufs ? settings.truePeakMax : settings.truePeakWarning;
}

int passesPerFile(const RenderSettings& settings) { return settings.targetLufs ? kMaxTrials : 1; }

std::string checkInput(const std::string& path, AudioInfo& info) {
  std::string error;
  auto reader = AudioReader::open(path, error);
  if (!reader) return error;
  info = reader->info();
  return validate(info);
}

namespace {

// The steps of renderJob, in order.

// Where a pass that did not finish leaves the job: the file at fault is the
// plug-in's, the output's or else the input's.
bool passDone(PassEnd end, const Pass& pass, const Job& job, JobResult& r) {
  switch (end) {
    case PassEnd::Done:
      return true;
    case PassEnd::Interrupted:
      return interrupted(r);
    case PassEnd::PluginError:
      return fail(r, pass.library.path(), pass.error);
    case PassEnd::WriteError:
      return fail(r, job.output, pass.error);
    case PassEnd::NonFinite: {
      std::vector<std::string> names;
      for (const Speaker& s : r.layout.speakers) names.emplace_back(s.name);
      return fail(r, job.input, nonFiniteRefusal(pass.nonFinite, r.input.sampleRate, names));
    }
    case PassEnd::ReadError:
      break;
  }
  return fail(r, job.input, pass.error);
}

// The one open that every pass reads; every fact about the input comes from it.
std::unique_ptr<AudioReader> openInput(const std::string& path, JobResult& r) {
  std::string error;
  auto reader = AudioReader::open(path, error);
  if (!reader) {
    fail(r, path, error);
    return nullptr;
  }
  r.input = reader->info();
  r.promised = reader->promisedFrames();
  if (std::string why = validate(r.input); !why.empty()) {
    fail(r, path, why);
    return nullptr;
  }
  return reader;
}

// The speakers the file's channel map names, else the default order for the count.
void chooseLayout(const AudioReader& reader, const std::string& path, JobResult& r) {
  if (!reader.channelMap().empty()) {
    r.layout = layoutForChannelMap(reader.channelMap());
    r.layoutFromFile = !r.layout.speakers.empty();
    if (!r.layoutFromFile)
      r.warnings.push_back({path, "its channel map names no arrangement of " +
                                      std::to_string(r.input.channels) +
                                      " channels known here; taken in the default order"});
  }
  if (!r.layoutFromFile) r.layout = layoutFor(r.input.channels);
}

// The speakers the output's channels feed: the file's own map (kept even
// when the plug-in took the channels in the default order), else the
// layout they were taken as.
std::vector<int> outputSpeakers(const AudioReader& reader, const JobResult& r) {
  return reader.channelMap().empty() ? channelMapFor(r.layout.speakers) : reader.channelMap();
}

bool chooseOutputFormat(const Job& job, const RenderSettings& settings, const AudioReader& reader,
                        JobResult& r) {
  std::string error, note;
  r.outputFormat = outputFormat(job.output, settings.type, r.input, settings.format,
                                !reader.channelMap().empty(), error, settings.encoding, &note);
  if (r.outputFormat == 0) return fail(r, job.output, error);
  if (!note.empty()) r.notes.push_back(note);
  const ChannelPlacement placement = placeChannels(r.outputFormat, outputSpeakers(reader, r));
  if (!placement.refusal.empty()) return fail(r, job.output, placement.refusal);
  if (!placement.warning.empty()) r.warnings.push_back({job.output, placement.warning});
  return true;
}

// A target search reads the file several times, and a plot needs its length up front.
bool checkRereadable(const Job& job, const RenderSettings& settings, const AudioReader& reader,
                     JobResult& r) {
  if (settings.targetLufs && !reader.seekable())
    return fail(r, job.input,
                "--target-lufs renders the file several times to find the gain, and a pipe "
                "can be read only once; give the file's name, or redirect it with <");
  // The plot's columns are spread over the length, which a stream's header cannot tell.
  if (!job.plot.empty() && !reader.seekable())
    return fail(r, job.input,
                "--plot needs the length before the samples, which a pipe cannot tell; "
                "redirect a file to standard input instead");
  return true;
}

// A copy of standard output, or a new temporary file beside the output; -1 on failure.
int openOutput(const std::string& path, TempFile& temp, JobResult& r) {
  if (path == "-") {
    if (std::string why = stdoutRefusal(r.outputFormat); !why.empty()) {
      fail(r, path, why);
      return -1;
    }
    const int fd = ::dup(STDOUT_FILENO);
    if (fd < 0) fail(r, path, "cannot write to standard output");
    return fd;
  }
  std::string error;
  const int fd = temp.create(error);
  if (fd < 0) fail(r, path, error);
  return fd;
}

std::unique_ptr<AudioWriter> createWriter(int fd, const AudioReader& reader, Dither dither,
                                          const Encoding& encoding, const std::string& path,
                                          JobResult& r) {
  AudioInfo outInfo = r.input;
  outInfo.format = r.outputFormat;
  std::string error;
  auto writer =
      AudioWriter::create(fd, outInfo, outputSpeakers(reader, r), dither, error, encoding);
  if (!writer) fail(r, path, error);
  return writer;
}

// The pass that writes the output, metering both sides (and, for a plot,
// gathering their envelopes).
bool renderOutput(Pass& pass, AudioWriter& writer, const Job& job, PlotData& plot, JobResult& r) {
  const AudioInfo& in = r.input;
  Meter inMeter(r.layout, in.sampleRate), outMeter(r.layout, in.sampleRate);
  Sinks sinks{&inMeter, &outMeter, &writer, nullptr, nullptr};
  if (!job.plot.empty()) {
    // Everything the picture shows, gathered per column while rendering.
    const Columns columns(kPlotColumns, in.frames);
    plot.input = Envelope(in.channels, kPlotColumns, in.frames);
    plot.output = Envelope(in.channels, kPlotColumns, in.frames);
    plot.outputTruePeak = TruePeakTrace(in.channels, columns);
    plot.inputLoudness = LoudnessTrace(columns);
    plot.outputLoudness = LoudnessTrace(columns);
    sinks.inEnv = &plot.input;
    sinks.outEnv = &plot.output;
    inMeter.trace(&plot.inputLoudness, nullptr);
    outMeter.trace(&plot.outputLoudness, &plot.outputTruePeak);
  }
  if (!passDone(pass.run(r.gainDb, sinks), pass, job, r)) return false;
  if (!writer.close()) return fail(r, job.output, "write error (" + writer.error() + ")");
  r.frames = pass.frames;
  r.nonFinite = pass.nonFinite;
  r.nonFiniteOutput = pass.nonFiniteOutput;
  r.pluginName = pass.pluginName;
  r.ceiling = pass.ceilingText;
  r.latency = pass.latency;
  r.inLevels = inMeter.levels();
  r.outLevels = outMeter.levels();
  return true;
}

// The target's chosen trial, as kept, trimmed and metered on its way to
// the file; for a plot, the output's figures gathered as renderOutput does.
bool writeKept(const KeptAudio& kept, Pass& pass, AudioWriter& writer, const Job& job,
               Meter& inMeter, PlotData& plot, JobResult& r) {
  const AudioInfo& in = r.input;
  Meter outMeter(r.layout, in.sampleRate);
  const auto trim = static_cast<float>(r.trim);
  const auto nch = static_cast<std::size_t>(in.channels);
  const std::int64_t block = pass.block;
  std::vector<float> buffer(static_cast<std::size_t>(block) * nch), planar;
  if (!job.plot.empty()) {
    const Columns columns(kPlotColumns, in.frames);
    plot.output = Envelope(in.channels, kPlotColumns, in.frames);
    plot.outputTruePeak = TruePeakTrace(in.channels, columns);
    plot.outputLoudness = LoudnessTrace(columns);
    outMeter.trace(&plot.outputLoudness, &plot.outputTruePeak);
    planar.resize(static_cast<std::size_t>(block));
  }
  {
    MeterPipeline meters(nullptr, &outMeter, nch);
    for (std::int64_t at = 0; at < kept.frames(); at += block) {
      const std::int64_t n = std::min(block, kept.frames() - at);
      const std::size_t count = static_cast<std::size_t>(n) * nch;
      if (!kept.read(at, buffer.data(), n))
        return fail(r, job.output, "cannot read back the temporary file");
      for (std::size_t i = 0; i < count; ++i) buffer[i] *= trim;
      meters.add(nullptr, buffer.data(), static_cast<std::size_t>(n));
      if (!job.plot.empty()) {
        for (std::size_t ch = 0; ch < nch; ++ch) {
          for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
            planar[i] = buffer[i * nch + ch];
          plot.output.add(static_cast<int>(ch), at, planar.data(), n);
        }
      }
      if (!writer.write(buffer.data(), n))
        return fail(r, job.output, "write error (" + writer.error() + ")");
    }
    meters.finish();
  }
  if (!writer.close()) return fail(r, job.output, "write error (" + writer.error() + ")");
  r.frames = pass.frames;
  r.nonFinite = pass.nonFinite;
  r.pluginName = pass.pluginName;
  r.ceiling = pass.ceilingText;
  r.latency = pass.latency;
  r.inLevels = inMeter.levels();
  r.outLevels = outMeter.levels();
  return true;
}

// Fewer frames than the header promised: a file cut short from the
// start is rendered with a warning; one that shrank while read is not.
// A stream promises nothing: its writer, unable to go back, puts the
// largest size in the header.
bool checkLength(const AudioReader& reader, const std::string& path, JobResult& r) {
  const AudioInfo& in = r.input;
  if (r.frames < in.frames && reader.shrank())
    return fail(r, path,
                "became shorter while it was read (" + std::to_string(r.frames) + " of " +
                    std::to_string(in.frames) + " frames); nothing written");
  const std::int64_t promised = std::max(r.promised, in.frames);
  if (reader.seekable() && r.frames < promised)
    r.warnings.push_back({path, "its header promises " + std::to_string(promised) +
                                    " frames but it holds " + std::to_string(r.frames) +
                                    "; rendered " + std::to_string(r.frames)});
  return true;
}

// What the report says about the result: the target, the true peak, bad samples.
void noteOutcome(const Job& job, const RenderSettings& settings, JobResult& r) {
  if (r.target == TargetOutcome::GainLimit || r.target == TargetOutcome::TruePeakLimit)
    r.warnings.push_back({job.output, "lands at " + fixed2(r.outLevels.overallLoudness) +
                                          " LUFS, " + fixed2(r.shortfallLu) +
                                          " LU under the target of " +
                                          fixed2(*settings.targetLufs) + " LUFS: " +
                                          (r.target == TargetOutcome::GainLimit
                                               ? "24 dB, the most gain there is, does not reach it"
                                               : "more would take the true peak over --tp-max " +
                                                     signed2(settings.truePeakMax) + " dBTP")});
  if (r.target == TargetOutcome::Unmeasurable)
    r.warnings.push_back({job.input,
                          "its loudness cannot be measured (too short or an unsupported rate); "
                          "--target-lufs left the gain at 0 dB"});
  if (r.outLevels.overallTruePeak > 0.0 &&
      20.0 * std::log10(r.outLevels.overallTruePeak) > settings.truePeakWarning)
    r.warnings.push_back({job.output, "true peak " + signed2(dbOf(r.outLevels.overallTruePeak)) +
                                          " dBTP exceeds the ceiling of " +
                                          signed2(settings.truePeakWarning) + " dBTP (--tp-warn)"});
  if (r.nonFinite.count > 0) {
    std::vector<std::string> names;
    for (const Speaker& s : r.layout.speakers) names.emplace_back(s.name);
    r.notes.push_back(describeNonFinite(r.nonFinite, r.input.sampleRate, names) +
                      " replaced with 0.0 (--repair)");
  }
  if (r.nonFiniteOutput > 0)
    r.warnings.push_back({r.pluginName, "gave " + std::to_string(r.nonFiniteOutput) +
                                            " NaN or infinite output samples; written as 0.0"});
}

std::string plotSubtitle(const JobResult& r) {
  const AudioInfo& in = r.input;
  const std::string trim =
      r.trim == 1.0 ? std::string() : ", trim " + signed2(dbOf(r.trim)) + " dB";
  char sub[256];
  std::snprintf(
      sub, sizeof sub, "gain %d dB%s, %d Hz, %.3f s, loudness %s \u2192 %s LUFS", r.gainDb,
      trim.c_str(), in.sampleRate, static_cast<double>(r.frames) / in.sampleRate,
      std::isfinite(r.inLevels.overallLoudness) ? fixed2(r.inLevels.overallLoudness).c_str()
                                                : "n/a",
      std::isfinite(r.outLevels.overallLoudness) ? fixed2(r.outLevels.overallLoudness).c_str()
                                                 : "n/a");
  return sub;
}

// The figures of the picture beside what renderOutput gathered.
void completePlotData(const Job& job, const RenderSettings& settings, const JobResult& r,
                      PlotData& data) {
  data.title = baseName(job.input) + "  \u2192  " + baseName(job.output);
  data.subtitle = plotSubtitle(r);
  for (const Speaker& s : r.layout.speakers) data.channelNames.emplace_back(s.name);
  data.frames = r.input.frames > 0 ? r.input.frames : r.frames;
  data.sampleRate = r.input.sampleRate;
  data.gainDb = r.gainDb;
  data.limitDb = r.truePeakLimitDb;
  if (!r.ceiling.empty() && settings.ceiling < kCeilingOff)
    data.ceilingDb = (settings.ceiling - 60) / 10.0;
  if (settings.targetLufs) data.targetLufs = *settings.targetLufs;
  data.kind = plotKindFor(job.plot);
}

// To a temporary file, synced, so that a plot is renamed into place only when complete.
bool writePlotFile(const std::string& path, const PlotData& data, TempFile& temp, JobResult& r) {
  std::string error;
  const int fd = temp.create(error);
  if (fd < 0) return fail(r, path, error);
  const bool ok = writePlot(fd, data, error);
  const bool synced = ::fsync(fd) == 0;
  if (::close(fd) != 0 || !synced) {
    if (ok) return fail(r, path, "cannot write the plot");
  }
  if (!ok) return fail(r, path, error);
  return true;
}

// Nothing is renamed into place once a stop is asked for.
bool commitOutputs(const Job& job, TempFile& audioTemp, TempFile& plotTemp,
                   const std::atomic<int>& stop, JobResult& r) {
  if (stop.load(std::memory_order_relaxed) != 0) return interrupted(r);
  std::string error;
  if (job.output != "-" && !audioTemp.commit(error)) return fail(r, job.output, error);
  if (!job.plot.empty() && !plotTemp.commit(error)) return fail(r, job.plot, error);
  return true;
}

}  // namespace

JobResult renderJob(const PluginLibrary& library, const Job& job, const RenderSettings& settings,
                    std::atomic<std::int64_t>& progress, const std::atomic<int>& stop) {
  const auto started = std::chrono::steady_clock::now();
  JobResult r;
  const auto reader = openInput(job.input, r);
  if (!reader) return r;
  chooseLayout(*reader, job.input, r);
  if (!chooseOutputFormat(job, settings, *reader, r) || !checkRereadable(job, settings, *reader, r))
    return r;

  Pass pass(*reader, library, r.layout, r.input.sampleRate, settings.block, settings.ceiling,
            settings.repair, progress, stop);
  r.gainDb = settings.gainDb;
  r.truePeakLimitDb = truePeakLimitDb(settings);
  const std::string keepIn = job.output == "-" ? std::string(P_tmpdir) : dirName(job.output);
  KeptAudio stores[2] = {KeptAudio(keepIn, r.input.channels, r.input.frames),
                         KeptAudio(keepIn, r.input.channels, r.input.frames)};
  int chosen = -1;
  Meter inMeter(r.layout, r.input.sampleRate);
  PlotData plot;
  if (settings.targetLufs) {
    // The input is metered and gathered for the plot in the first trial only.
    if (!job.plot.empty()) {
      const Columns columns(kPlotColumns, r.input.frames);
      plot.input = Envelope(r.input.channels, kPlotColumns, r.input.frames);
      plot.inputLoudness = LoudnessTrace(columns);
      inMeter.trace(&plot.inputLoudness, nullptr);
    }
    if (!passDone(searchTarget(pass, settings, stores, chosen, inMeter,
                               job.plot.empty() ? nullptr : &plot.input, r),
                  pass, job, r))
      return r;
  }

  // The written pass.
  TempFile audioTemp(job.output == "-" ? std::string() : job.output);
  const int fd = openOutput(job.output, audioTemp, r);
  if (fd < 0) return r;
  const auto writer = createWriter(fd, *reader, settings.dither, settings.encoding, job.output, r);
  if (!writer) return r;
  const bool written = chosen >= 0 ? writeKept(stores[chosen], pass, *writer, job, inMeter, plot, r)
                                   : renderOutput(pass, *writer, job, plot, r);
  if (!written || !checkLength(*reader, job.input, r)) return r;
  r.pluginPasses = pass.runs;
  noteOutcome(job, settings, r);

  TempFile plotTemp(job.plot);
  if (!job.plot.empty()) {
    completePlotData(job, settings, r, plot);
    if (!writePlotFile(job.plot, plot, plotTemp, r)) return r;
  }
  if (!commitOutputs(job, audioTemp, plotTemp, stop, r)) return r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  r.status = JobResult::Status::Done;
  return r;
}

}  // namespace qorv::render
