/*
 * Renders one audio file through the plug-in and reports how that went. renderJob opens and checks
 * the input, settles layout and output format, and builds one Pass over the open file. In target
 * mode searchGain runs that Pass repeatedly with only a loudness meter attached; the last run adds
 * the writer, both meters and, for a plot, the envelopes. The pointers in Sinks decide which of
 * this work a pass does. Named outputs are built in temporary files, which take their final names
 * only after the written pass, the plot and a last look at the stop flag.
 */
#include "Render.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Layout.h"
#include "Paths.h"
#include "Plot.h"

namespace qorv::render {
namespace {

// The distance of 26 between -1 and 25 shrinks to at most 13, 7, 4, 2 and 1 in five halvings. A
// wider gain range needs more trials, or the loop would end with the gap still open.
constexpr int kMaxTrials = 5;  // a bisection over 0 … 24 whole decibels

JobResult& failed(JobResult& r, const std::string& file, std::string why) {
  r.status = JobResult::Status::Failed;
  r.errorFile = file;
  r.error = std::move(why);
  return r;
}

// Gives the rest of a sentence about the file, or an empty string when it passes. renderJob calls
// it before it picks a layout or divides by the rate, as both rely on these limits.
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
  // A null pointer switches that piece of work off: a search trial sets only out, the written pass
  // sets both meters and the writer. inEnv and outEnv must be set together, since run() tests only
  // inEnv before it uses both.
  Meter* in = nullptr;
  Meter* out = nullptr;
  AudioWriter* writer = nullptr;
  Envelope* inEnv = nullptr;
  Envelope* outEnv = nullptr;
};

enum class PassEnd { Done, Interrupted, ReadError, WriteError, PluginError };

// Holds what lasts across the passes over one file. What the references name must outlive it, and
// the layout must be final before the first run. renderJob fills the fields by position, so adding
// or moving one means changing that list too.
struct Pass {
  AudioReader& reader;
  const PluginLibrary& library;
  const Layout& layout;
  int rate, block;
  std::atomic<std::int64_t>& progress;
  const std::atomic<int>& stop;
  std::vector<float> inInterleaved, outInterleaved;
  std::string error;
  std::int64_t frames = 0, nonFinite = 0;
  bool used = false;  // a pass has read the file already

  // Creates a new plug-in instance for each call, so a trial does not continue with the instance
  // of the one before. frames and nonFinite restart at zero, while progress keeps growing over the
  // passes. The meters may be read only after Done, since the other ends return before
  // meters.finish().
  PassEnd run(int gainDb, const Sinks& sinks) {
    frames = nonFinite = 0;
    // Every pass reads the same open file from its start; a stream is read once.
    if (used && !reader.rewind()) {
      error = "cannot read the file again from its start (" + reader.error() + ")";
      return PassEnd::ReadError;
    }
    used = true;
    auto instance = Instance::create(library, error);
    if (!instance) return PassEnd::PluginError;
    if (!instance->start(rate, block, layout, gainDb, error)) return PassEnd::PluginError;
    const std::size_t nch = layout.speakers.size();
    const std::size_t size = static_cast<std::size_t>(block) * nch;
    inInterleaved.resize(size);
    outInterleaved.resize(size);
    // Fetched once after start() and used for every block, so the instance's buffers must stay in
    // place during the pass.
    std::vector<const float*> inPlanar(nch), outPlanar(nch);
    for (std::size_t ch = 0; ch < nch; ++ch) {
      inPlanar[ch] = instance->input(static_cast<int>(ch));
      outPlanar[ch] = instance->output(static_cast<int>(ch));
    }
    MeterPipeline meters(sinks.in, sinks.out, nch);
    for (;;) {
      // Looked at once per block, so a stop waits for the block in hand. Relaxed order is enough,
      // because nothing else is read here on the strength of the flag.
      if (stop.load(std::memory_order_relaxed) != 0) return PassEnd::Interrupted;
      const std::int64_t n = reader.read(inInterleaved.data(), block);
      if (n < 0) {
        error = "read error (" + reader.error() + ")";
        return PassEnd::ReadError;
      }
      if (n == 0) break;
      const std::size_t count = static_cast<std::size_t>(n);
      for (std::size_t ch = 0; ch < nch; ++ch) {
        float* dst = instance->input(static_cast<int>(ch));
        for (std::size_t i = 0; i < count; ++i) {
          // Interleaved samples of one frame lie side by side: with 2 channels, frame 3 of channel
          // 1 is at 3 * 2 + 1 = 7. NaN and infinite samples are counted but still passed on to the
          // plug-in.
          const float x = inInterleaved[i * nch + ch];
          if (!std::isfinite(x)) ++nonFinite;
          dst[i] = x;
        }
      }
      instance->process(static_cast<int>(n));
      for (std::size_t ch = 0; ch < nch; ++ch) {
        const float* src = outPlanar[ch];
        for (std::size_t i = 0; i < count; ++i) outInterleaved[i * nch + ch] = src[i];
      }
      meters.add(sinks.in != nullptr ? inInterleaved.data() : nullptr,
                 sinks.out != nullptr ? outInterleaved.data() : nullptr, count);
      // frames still excludes this block, which makes it the position of the block's first sample.
      // Adding n before this step would shift the envelopes by a block.
      if (sinks.inEnv != nullptr) {
        for (std::size_t ch = 0; ch < nch; ++ch) {
          sinks.inEnv->add(static_cast<int>(ch), frames, inPlanar[ch], n);
          sinks.outEnv->add(static_cast<int>(ch), frames, outPlanar[ch], n);
        }
      }
      if (sinks.writer != nullptr && !sinks.writer->write(outInterleaved.data(), n)) {
        error = "write error (" + sinks.writer->error() + ")";
        return PassEnd::WriteError;
      }
      frames += n;
      progress.fetch_add(n, std::memory_order_relaxed);
    }
    meters.finish();
    return PassEnd::Done;
  }
};

// The largest whole-decibel gain whose output stays at or below the target.
// Loudness grows with the gain, so a bisection over -1 … 25 (the two ends
// standing for "none fits" and "all fit") settles it in five trials.
PassEnd searchGain(Pass& pass, double target, const std::string& file, JobResult& r) {
  // lo is the highest gain found to fit, hi the lowest found too loud. If 7 dB fits and 8 dB does
  // not, the trials are 12, 5, 8, 6 and 7. If nothing fits, 12, 5, 2 and 0 settle it in four.
  int lo = -1, hi = kMaxGainDb + 1;
  double loLoudness = 0.0, hiLoudness = 0.0;
  for (int trial = 0; trial < kMaxTrials && hi - lo > 1; ++trial) {
    const int mid = (lo + hi) / 2;
    Meter meter(r.layout, r.input.sampleRate, Meter::Scope::LoudnessOnly);
    Sinks sinks;
    sinks.out = &meter;
    if (const PassEnd end = pass.run(mid, sinks); end != PassEnd::Done) return end;
    const double loudness = meter.levels().overallLoudness;
    r.trials.emplace_back(mid, loudness);
    // NaN compares false with any target, so without this test it would count as too loud and
    // drive the search down to AboveAtZero.
    if (std::isnan(loudness)) {
      r.target = TargetOutcome::Unmeasurable;
      r.gainDb = 0;
      return PassEnd::Done;
    }
    // Landing exactly on the target fits. A loudness of minus infinity fits in each trial, so the
    // search then climbs through 12, 18, 21 and 23 to 24.
    if (loudness <= target) {
      lo = mid;
      loLoudness = loudness;
    } else {
      hi = mid;
      hiLoudness = loudness;
    }
  }
  // lo never moved, so the last trial was at 0 dB and hiLoudness is the loudness at that gain.
  if (lo < 0) {
    r.gainDb = 0;
    r.target = TargetOutcome::AboveAtZero;
    r.warnings.push_back({file, "even 0 dB gives " + fixed2(hiLoudness) +
                                    " LUFS, above the target of " + fixed2(target) +
                                    " LUFS; rendered at 0 dB"});
    r.gainReason = "0 dB is the least gain there is";
  } else {
    r.gainDb = lo;
    // When lo has reached the maximum, hi is still the untried end at 25, so there is no loudness
    // of a next step to quote below.
    r.target = lo == kMaxGainDb ? TargetOutcome::BelowAtMax : TargetOutcome::Met;
    r.gainReason = std::to_string(lo) + " dB gives " + fixed2(loLoudness) + " LUFS";
    if (hi <= kMaxGainDb)
      r.gainReason += ", " + std::to_string(hi) + " dB would give " + fixed2(hiLoudness) +
                      " LUFS, above the target of " + fixed2(target);
    else
      r.gainReason += ", and 24 dB is the most there is";
  }
  return PassEnd::Done;
}

}  // namespace

std::string stdoutRefusal(int container) {
  struct stat st {};
  const bool regular = ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
  const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
  // The flag is needed besides the offset: an empty file opened with >> also stands at 0, yet each
  // write to it goes to its end. Moving by 0 from the current position only reads the offset, and
  // it fails on a pipe. The offset test also means this must run before any output is written.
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

// An upper bound in target mode: five trials and the written pass make 6, but a search may settle
// after four trials, or stop after one whose loudness is NaN.
int passesPerFile(const RenderSettings& settings) {
  return settings.targetLufs ? kMaxTrials + 1 : 1;
}

std::string checkInput(const std::string& path, AudioInfo& info) {
  std::string error;
  auto reader = AudioReader::open(path, error);
  if (!reader) return error;
  info = reader->info();
  return validate(info);
}

JobResult renderJob(const PluginLibrary& library, const Job& job, const RenderSettings& settings,
                    std::atomic<std::int64_t>& progress, const std::atomic<int>& stop) {
  const auto started = std::chrono::steady_clock::now();
  // The status starts as Failed and becomes Done only in the last step, so an early return cannot
  // pass for success.
  JobResult r;
  std::string error;
  auto reader = AudioReader::open(job.input, error);
  if (!reader) return failed(r, job.input, error);
  r.input = reader->info();
  r.promised = reader->promisedFrames();
  if (std::string why = validate(r.input); !why.empty()) return failed(r, job.input, why);
  const AudioInfo& in = r.input;

  // A map that names no known arrangement leaves layoutFromFile false; the layout then comes from
  // the channel count and the map is not handed to the writer. This must be settled before
  // outputFormat(), which takes the flag.
  if (!reader->channelMap().empty()) {
    r.layout = layoutForChannelMap(reader->channelMap());
    r.layoutFromFile = !r.layout.speakers.empty();
    if (!r.layoutFromFile)
      r.warnings.push_back({job.input, "its channel map names no arrangement of " +
                                           std::to_string(in.channels) +
                                           " channels known here; taken in the default order"});
  }
  if (!r.layoutFromFile) r.layout = layoutFor(in.channels);

  r.outputFormat =
      outputFormat(job.output, settings.type, in, settings.format, r.layoutFromFile, error);
  if (r.outputFormat == 0) return failed(r, job.output, error);
  if (settings.targetLufs && !reader->seekable())
    return failed(r, job.input,
                  "--target-lufs reads a file several times; standard input cannot be");
  // The plot's columns are spread over the length, which a stream's header cannot tell.
  if (!job.plot.empty() && !reader->seekable())
    return failed(r, job.input,
                  "--plot needs the length before the samples, which a pipe cannot tell; "
                  "redirect a file to standard input instead");

  Pass pass{*reader, library, r.layout, in.sampleRate, settings.block, progress, stop, {}, {},
            {},      0,       0,        false};
  // Turns the end of a pass into a result that blames the right file: the library, the output or
  // the input. Callers use it only for ends other than Done.
  auto ended = [&](PassEnd end) -> JobResult& {
    switch (end) {
      case PassEnd::Interrupted:
        r.status = JobResult::Status::Interrupted;
        return r;
      case PassEnd::PluginError:
        return failed(r, library.path(), pass.error);
      case PassEnd::WriteError:
        return failed(r, job.output, pass.error);
      case PassEnd::ReadError:
      case PassEnd::Done:
        break;
    }
    return failed(r, job.input, pass.error);
  };

  r.gainDb = settings.gainDb;
  // The search replaces r.gainDb, with 0 when the loudness is unmeasurable, and the written pass
  // takes its gain from there.
  if (settings.targetLufs) {
    if (const PassEnd end = searchGain(pass, *settings.targetLufs, job.input, r);
        end != PassEnd::Done)
      return ended(end);
  }

  // The written pass.
  const bool toStdout = job.output == "-";
  if (toStdout) {
    if (std::string why = stdoutRefusal(r.outputFormat); !why.empty())
      return failed(r, job.output, why);
  }
  TempFile audioTemp(toStdout ? std::string() : job.output);
  int fd = -1;
  if (toStdout) {
    fd = ::dup(STDOUT_FILENO);
    if (fd < 0) return failed(r, job.output, "cannot write to standard output");
  } else {
    fd = audioTemp.create(error);
    if (fd < 0) return failed(r, job.output, error);
  }
  AudioInfo outInfo = in;
  outInfo.format = r.outputFormat;
  const std::vector<int> map = r.layoutFromFile ? reader->channelMap() : std::vector<int>{};
  auto writer = AudioWriter::create(fd, outInfo, map, settings.dither, error);
  if (!writer) return failed(r, job.output, error);

  Meter inMeter(r.layout, in.sampleRate), outMeter(r.layout, in.sampleRate);
  const bool plotting = !job.plot.empty();
  Envelope inEnv, outEnv;
  Sinks sinks{&inMeter, &outMeter, writer.get(), nullptr, nullptr};
  if (plotting) {
    inEnv = Envelope(in.channels, kPlotColumns, in.frames);
    outEnv = Envelope(in.channels, kPlotColumns, in.frames);
    sinks.inEnv = &inEnv;
    sinks.outEnv = &outEnv;
  }
  if (const PassEnd end = pass.run(r.gainDb, sinks); end != PassEnd::Done) return ended(end);
  // Closing may still have to write, so a failure here must keep the file from being committed.
  if (!writer->close()) return failed(r, job.output, "write error (" + writer->error() + ")");
  r.frames = pass.frames;
  r.nonFinite = pass.nonFinite;
  r.inLevels = inMeter.levels();
  r.outLevels = outMeter.levels();

  // Fewer frames than the header promised: a file cut short from the
  // start is rendered with a warning; one that shrank while read is not.
  // A stream promises nothing: its writer, unable to go back, puts the
  // largest size in the header.
  if (r.frames < in.frames && reader->shrank())
    return failed(r, job.input,
                  "became shorter while it was read (" + std::to_string(r.frames) + " of " +
                      std::to_string(in.frames) + " frames); nothing written");
  // Takes the larger of the two claims. If the header promised 96000 frames and 48000 were there
  // from the start, the 48000 are rendered with a warning; a file that shrank has already returned
  // above.
  const std::int64_t promised = std::max(r.promised, in.frames);
  if (reader->seekable() && r.frames < promised)
    r.warnings.push_back({job.input, "its header promises " + std::to_string(promised) +
                                         " frames but it holds " + std::to_string(r.frames) +
                                         "; rendered " + std::to_string(r.frames)});

  if (r.target == TargetOutcome::BelowAtMax)
    r.notes.push_back("even 24 dB stays below the target (" + fixed2(r.outLevels.overallLoudness) +
                      " LUFS); rendered at 24 dB");
  if (r.target == TargetOutcome::Unmeasurable)
    r.warnings.push_back({job.input,
                          "its loudness cannot be measured (too short or an unsupported rate); "
                          "--target-lufs left the gain at 0 dB"});
  // The first test keeps zero away from log10. A true peak of 1.12 is 20 * log10(1.12), about
  // +0.98 dBTP, and would exceed a ceiling of -1.
  if (r.outLevels.overallTruePeak > 0.0 &&
      20.0 * std::log10(r.outLevels.overallTruePeak) > settings.truePeakWarning)
    r.warnings.push_back({job.output, "true peak " + signed2(dbOf(r.outLevels.overallTruePeak)) +
                                          " dBTP exceeds the ceiling of " +
                                          signed2(settings.truePeakWarning) + " dBTP (--tp-warn)"});
  if (r.nonFinite > 0)
    r.warnings.push_back(
        {job.input, "holds " + std::to_string(r.nonFinite) + " NaN or infinite samples"});

  // Declared outside the block below because its commit has to wait for the last look at stop.
  TempFile plotTemp(job.plot);
  if (plotting) {
    PlotData data;
    data.title = baseName(job.input) + "  \u2192  " + baseName(job.output);
    char sub[256];
    // The strings behind c_str() are temporaries that live until this call is complete, so the
    // call must stay one expression.
    std::snprintf(
        sub, sizeof sub, "gain %d dB, %d Hz, %.3f s, loudness %s \u2192 %s LUFS", r.gainDb,
        in.sampleRate, static_cast<double>(r.frames) / in.sampleRate,
        std::isfinite(r.inLevels.overallLoudness) ? fixed2(r.inLevels.overallLoudness).c_str()
                                                  : "n/a",
        std::isfinite(r.outLevels.overallLoudness) ? fixed2(r.outLevels.overallLoudness).c_str()
                                                   : "n/a");
    data.subtitle = sub;
    for (const Speaker& s : r.layout.speakers) data.channelNames.emplace_back(s.name);
    data.input = std::move(inEnv);
    data.output = std::move(outEnv);
    // The same total that the envelopes were spread over, so that length and columns agree even
    // when fewer frames were rendered.
    data.frames = in.frames > 0 ? in.frames : r.frames;
    data.sampleRate = in.sampleRate;
    data.kind = plotKindFor(job.plot);
    const int plotFd = plotTemp.create(error);
    if (plotFd < 0) return failed(r, job.plot, error);
    const bool ok = writePlot(plotFd, data, error);
    const bool synced = ::fsync(plotFd) == 0;
    // writePlot leaves the descriptor open, so it is closed here whether or not the drawing
    // worked. If the drawing failed, its own message is reported below in place of this general
    // one.
    if (::close(plotFd) != 0 || !synced) {
      if (ok) return failed(r, job.plot, "cannot write the plot");
    }
    if (!ok) return failed(r, job.plot, error);
  }

  // The stop may have come after the last block was read, for instance while the plot was drawn.
  // Beyond this point the files take their final names.
  if (stop.load(std::memory_order_relaxed) != 0) {
    r.status = JobResult::Status::Interrupted;
    return r;
  }
  if (!toStdout && !audioTemp.commit(error)) return failed(r, job.output, error);
  if (plotting && !plotTemp.commit(error)) return failed(r, job.plot, error);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  r.status = JobResult::Status::Done;
  return r;
}

}  // namespace qorv::render
