#include "Render.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Kept.h"
#include "Layout.h"
#include "Paths.h"
#include "Plot.h"

namespace qorv::render {
namespace {

// A bisection over 0 … 24 whole decibels takes five; the search below takes
// one or two, and is held to this many whatever the loudness does (two
// rounds of two, then a bisection of what is left).
constexpr int kMaxTrials = 9;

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

// What one plug-in instance's output feeds in a pass.
struct Sinks {
  Meter* out = nullptr;
  AudioWriter* writer = nullptr;
  Envelope* outEnv = nullptr;
  KeptAudio* keep = nullptr;  // the output, kept for writing later
};

enum class PassEnd { Done, Interrupted, ReadError, WriteError, PluginError, NonFinite };

// One plug-in instance at one gain, and where its output goes.
struct Lane {
  std::unique_ptr<Instance> instance;
  Sinks sinks;
  std::vector<const float*> outPlanar;
  std::unique_ptr<MeterPipeline> meters;
  std::vector<float> interleaved;  // its output, as the sinks take it
  std::int64_t nonFiniteOutput = 0;
  PassEnd end = PassEnd::Done;
  std::string error;
};

// One block of a pass, as every lane takes it.
struct Block {
  const float* in = nullptr;  // interleaved input; null: zeros (the input has ended)
  std::int64_t frames = 0;    // fed to the plug-in
  std::int64_t skip = 0;      // of its output, still the plug-in's latency
  std::int64_t written = 0;   // output frames delivered before this block
};

// The lanes of a pass with more than one, each on a thread of its own while
// the caller reads the next block: the instances of a round run at once
// instead of one after the other on the reading thread.
class Crew {
 public:
  template <typename Work>
  Crew(std::size_t lanes, Work work) {
    for (std::size_t k = 0; k < lanes; ++k) {
      threads_.emplace_back([this, k, work] {
        std::uint64_t seen = 0;
        for (;;) {
          Block b;
          {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
            if (generation_ == seen) return;
            seen = generation_;
            b = block_;
          }
          work(k, b);
          std::lock_guard lock(mutex_);
          if (--busy_ == 0) idle_.notify_all();
        }
      });
    }
  }
  ~Crew() {
    wait();
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  // Every lane takes b; the previous block must be done (wait()).
  void start(const Block& b) {
    {
      std::lock_guard lock(mutex_);
      block_ = b;
      busy_ = threads_.size();
      ++generation_;
    }
    wake_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return busy_ == 0; });
  }

 private:
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  Block block_;
  std::uint64_t generation_ = 0;
  std::size_t busy_ = 0;
  bool quit_ = false;
};

struct Pass {
  AudioReader& reader;
  const PluginLibrary& library;
  const Layout& layout;
  int rate, block, ceiling;
  bool repair;
  std::atomic<std::int64_t>& progress;
  const std::atomic<int>& stop;
  std::vector<float> inInterleaved[2], scratch;
  std::string error;
  std::int64_t frames = 0;
  std::vector<std::int64_t> nonFiniteOutput;  // per gain of the last pass
  NonFinite nonFinite;
  int latency = 0;
  std::string pluginName, ceilingText;
  bool used = false;  // a pass has read the file already
  int runs = 0;       // renders through the plug-in, each gain of a pass one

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

  // Whether the plug-in has a Ceiling (Qorv Lookahead), asked of an instance of its own.
  bool pluginHasCeiling() {
    std::string why;
    const auto instance = Instance::create(library, why);
    return instance && instance->parameterIndex("Ceiling") >= 0;
  }

  PassEnd startLane(Lane& lane, int gainDb) {
    lane.instance = Instance::create(library, error);
    if (!lane.instance) return PassEnd::PluginError;
    Instance& instance = *lane.instance;
    if (!instance.start(rate, block, layout, gainDb, error)) return PassEnd::PluginError;
    ceilingText.clear();
    if (instance.parameterIndex("Ceiling") >= 0) {
      if (!instance.setCeiling(ceiling, error)) return PassEnd::PluginError;
      ceilingText = render::ceilingText(ceiling);
    }
    pluginName = identify(instance).name;
    latency = instance.latency();
    for (std::size_t ch = 0; ch < layout.speakers.size(); ++ch)
      lane.outPlanar.push_back(instance.output(static_cast<int>(ch)));
    lane.interleaved.resize(static_cast<std::size_t>(block) * layout.speakers.size());
    return PassEnd::Done;
  }

  // One read of the file through an instance per gain, each output to its
  // own sinks (gains may be none: the input alone is measured). The output
  // is aligned with the input: the plug-in's first `latency` output frames
  // are dropped, and once the input has ended zeros are fed until its last
  // frame has come out, so the output has the input's length.
  PassEnd run(const std::vector<int>& gains, const std::vector<Sinks>& outs, Meter* in,
              Envelope* inEnv) {
    frames = 0;
    nonFinite = {};
    nonFiniteOutput.assign(gains.size(), 0);
    // Every pass reads the same open file from its start; a stream is read once.
    if (used && !reader.rewind()) {
      error = "cannot read the file again from its start (" + reader.error() + ")";
      return PassEnd::ReadError;
    }
    used = true;
    const std::size_t nch = layout.speakers.size();
    std::vector<Lane> lanes(gains.size());
    for (std::size_t k = 0; k < gains.size(); ++k) {
      ++runs;
      if (const PassEnd end = startLane(lanes[k], gains[k]); end != PassEnd::Done) return end;
      lanes[k].sinks = outs[k];
      // Input and output are metered as two streams: with a latency, a block
      // carries more of one than of the other.
      if (outs[k].out != nullptr)
        lanes[k].meters = std::make_unique<MeterPipeline>(nullptr, outs[k].out, nch);
    }
    if (gains.empty()) latency = 0;
    const std::size_t size = static_cast<std::size_t>(block) * nch;
    for (std::vector<float>& b : inInterleaved) b.resize(size);
    scratch.resize(static_cast<std::size_t>(block));
    MeterPipeline inMeters(in, nullptr, nch);
    // Declared after what the lanes use, so that it is gone before them.
    std::unique_ptr<Crew> crew;
    if (lanes.size() > 1)
      crew = std::make_unique<Crew>(
          lanes.size(), [this, &lanes](std::size_t k, const Block& b) { runLane(lanes[k], b); });
    // The lanes' ends once they have taken a block: the first trouble wins.
    auto ended = [&]() {
      if (crew) crew->wait();
      for (Lane& lane : lanes) {
        if (lane.end != PassEnd::Done) {
          error = lane.error;
          return lane.end;
        }
      }
      return PassEnd::Done;
    };
    std::int64_t processed = 0, written = 0;
    bool inputEnded = false;
    int buffer = 0;
    for (;;) {
      if (stop.load(std::memory_order_relaxed) != 0) return PassEnd::Interrupted;
      // Read while the lanes process the block before (the other buffer).
      float* const data = inInterleaved[buffer].data();
      Block b;
      std::int64_t n = 0;
      if (!inputEnded) {
        n = reader.read(data, block);
        if (n < 0) {
          error = "read error (" + reader.error() + ")";
          return PassEnd::ReadError;
        }
        inputEnded = n == 0;
      }
      if (inputEnded) {
        n = std::min<std::int64_t>(block, frames + latency - processed);
        if (n <= 0 || lanes.empty()) break;
      } else {
        // Neither the plug-in nor the meters see a non-finite sample.
        zeroNonFinite(data, n, static_cast<int>(nch), frames, nonFinite);
        if (nonFinite.count > 0 && !repair) {
          if (const PassEnd end = ended(); end != PassEnd::Done) return end;
          return countNonFinite(n);
        }
        const std::size_t count = static_cast<std::size_t>(n);
        if (in != nullptr) inMeters.add(data, nullptr, count);
        if (inEnv != nullptr) {
          // One channel at a time, as the plug-in takes them.
          for (std::size_t ch = 0; ch < nch; ++ch) {
            for (std::size_t i = 0; i < count; ++i) scratch[i] = data[i * nch + ch];
            inEnv->add(static_cast<int>(ch), frames, scratch.data(), n);
          }
        }
        frames += n;
        progress.fetch_add(n * static_cast<std::int64_t>(std::max<std::size_t>(lanes.size(), 1)),
                           std::memory_order_relaxed);
        b.in = data;
      }
      if (lanes.empty()) continue;
      // Output frame `processed + i` belongs to input frame `processed + i - latency`.
      b.frames = n;
      b.skip = std::clamp<std::int64_t>(latency - processed, 0, n);
      b.written = written;
      processed += n;
      written += n - b.skip;
      if (const PassEnd end = ended(); end != PassEnd::Done) return end;
      if (crew) {
        crew->start(b);
        buffer ^= 1;
      } else {
        for (Lane& lane : lanes) runLane(lane, b);
      }
    }
    if (const PassEnd end = ended(); end != PassEnd::Done) return end;
    for (std::size_t k = 0; k < lanes.size(); ++k) nonFiniteOutput[k] = lanes[k].nonFiniteOutput;
    inMeters.finish();
    for (Lane& lane : lanes) {
      if (lane.meters) lane.meters->finish();
    }
    return PassEnd::Done;
  }

  // One block through one lane's instance, its output delivered.
  void runLane(Lane& lane, const Block& b) {
    if (lane.end != PassEnd::Done) return;
    const std::size_t nch = layout.speakers.size();
    const auto count = static_cast<std::size_t>(b.frames);
    for (std::size_t ch = 0; ch < nch; ++ch) {
      float* dst = lane.instance->input(static_cast<int>(ch));
      if (b.in == nullptr) {
        std::fill_n(dst, count, 0.0f);
      } else {
        for (std::size_t i = 0; i < count; ++i) dst[i] = b.in[i * nch + ch];
      }
    }
    lane.instance->process(static_cast<int>(b.frames));
    if (b.frames > b.skip) lane.end = deliver(lane, b.skip, b.frames - b.skip, b.written);
  }

  // Frames [skip, skip + kept) of the lane's last block, as output frames from `written` on.
  PassEnd deliver(Lane& lane, std::int64_t skip, std::int64_t kept, std::int64_t written) {
    const std::size_t nch = layout.speakers.size();
    const std::size_t count = static_cast<std::size_t>(kept);
    const Sinks& sinks = lane.sinks;
    // Straight into what is kept, where it is kept in memory: one copy less.
    float* const inPlace = sinks.keep != nullptr ? sinks.keep->space(kept) : nullptr;
    float* const out = inPlace != nullptr ? inPlace : lane.interleaved.data();
    for (std::size_t ch = 0; ch < nch; ++ch) {
      const float* src = lane.outPlanar[ch] + skip;
      for (std::size_t i = 0; i < count; ++i) out[i * nch + ch] = src[i];
    }
    // Whatever the plug-in gives, the output holds no non-finite sample.
    NonFinite fromPlugin;
    zeroNonFinite(out, kept, static_cast<int>(nch), written, fromPlugin);
    lane.nonFiniteOutput += fromPlugin.count;
    if (lane.meters) lane.meters->add(nullptr, out, count);
    if (sinks.outEnv != nullptr) {
      for (std::size_t ch = 0; ch < nch; ++ch)
        sinks.outEnv->add(static_cast<int>(ch), written, lane.outPlanar[ch] + skip, kept);
    }
    if (sinks.writer != nullptr && !sinks.writer->write(out, kept)) {
      lane.error = "write error (" + sinks.writer->error() + ")";
      return PassEnd::WriteError;
    }
    if (inPlace != nullptr) {
      sinks.keep->appended(kept);
    } else if (sinks.keep != nullptr && !sinks.keep->append(out, kept)) {
      lane.error = sinks.keep->error();
      return PassEnd::WriteError;
    }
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
      n = reader.read(inInterleaved[0].data(), block);
      if (n < 0) {
        error = "read error (" + reader.error() + ")";
        return PassEnd::ReadError;
      }
      if (n == 0) return PassEnd::NonFinite;
      zeroNonFinite(inInterleaved[0].data(), n, static_cast<int>(nch), frames, nonFinite);
    }
  }
};

// Trials stop short of the limit by this much: the meter reads within a few
// hundredths of a decibel of others, and a delivery is checked with those.
constexpr double kTruePeakMargin = 0.05;

// Landed: this close under the target (the trim is aimed at it exactly).
constexpr double kLanded = 0.005;

// Outputs kept at once by a search: the best so far and a round's two trials.
constexpr int kStores = 3;

// The search's rounds that render two gains side by side; the rest bisect.
constexpr int kPairRounds = 2;

// One trial of a search, metered for every figure (the true peak included),
// so the one chosen needs no pass more: its figures after the trim follow
// from the meter's energies and peaks.
struct Trial {
  int gain = 0;
  std::unique_ptr<Meter> meter;
  std::unique_ptr<TruePeakTrace> truePeak;  // for the plot
  int store = -1;
  std::int64_t nonFiniteOutput = 0;
  bool proof = false;  // metered for its loudness only, not kept
};

// Where the plug-in holds the input's true peak as the gain raises it: at
// Qorv Lookahead's ceiling, else at full scale plus the input's own
// overshoot of its samples.
double heldPeakDb(const Levels& input, double ceilingDb) {
  if (!std::isnan(ceilingDb)) return ceilingDb;
  if (!(input.overallPeak > 0.0 && input.overallTruePeak > 0.0)) return 0.0;
  return std::max(0.0, dbOf(input.overallTruePeak) - dbOf(input.overallPeak));
}

// The trim the line expects at gain g: what the true peak, risen by the
// gain up to where the plug-in holds it, passes the room under --tp-max by.
double trimExpected(const Levels& input, double room, double ceilingDb, int gain) {
  if (!(input.overallTruePeak > 0.0)) return 0.0;
  const double peak = std::min(dbOf(input.overallTruePeak) + gain, heldPeakDb(input, ceilingDb));
  return std::max(0.0, peak - room);
}

// Where the first round aims: the least gain at which the input, given the
// whole gain, would land. Its loudness rises by the gain; so does its true
// peak until the plug-in holds it; beyond the room the trim takes back what
// the peak passes. Held at full scale only the samples are: as the
// limiting deepens, the true peak goes on rising and the loudness gains
// less than the gain given, so the guess is raised by one there (the pair
// then starts at the line instead of ending at it). A guess only aims: the
// search settles what lands.
double firstGuess(double target, const Levels& input, double room, double ceilingDb) {
  const double need = target - input.overallLoudness - kLanded;  // by loudness alone
  if (!(input.overallTruePeak > 0.0)) return std::ceil(need);
  const double held = heldPeakDb(input, ceilingDb);
  if (dbOf(input.overallTruePeak) + std::ceil(need) <= room || held <= room) return std::ceil(need);
  return std::ceil(need + held - room) + (std::isnan(ceilingDb) ? 1.0 : 0.0);
}

// What a search leaves for the written pass.
struct Chosen {
  Trial trial;  // meter null: none chosen (the gain is rendered as usual)
};

// The least whole-decibel gain whose output lands on the target once trimmed
// (loud enough, and its true peak leaving room for the trim), within 0 … 24,
// and of the trials the one landing loudest. The maximizer only lowers the
// gain where a segment would pass full scale, so a gain g gives at most the
// input's loudness plus g: the least gain that could land is where that
// line meets the target, and the first round
// renders it and the gain below side by side in one read of the file, which
// settles the search wherever the maximizer has not yet begun to limit.
// Later rounds aim along the line of the landings of the nearest trials on
// either side (the pair again), then bisect, so the trials are bounded whatever the
// loudness does. What it lands at after the trim: the target, or less where
// 24 dB or the true-peak limit stop it.
PassEnd searchTarget(Pass& pass, const RenderSettings& settings, KeptAudio (&stores)[kStores],
                     const Levels& input, bool plotting, Chosen& chosen, JobResult& r) {
  const double target = *settings.targetLufs;
  const double room = settings.truePeakMax - kTruePeakMargin;
  if (std::isnan(input.overallLoudness)) {
    r.target = TargetOutcome::Unmeasurable;
    r.gainDb = 0;
    return PassEnd::Done;
  }
  // Qorv Lookahead's ceiling holds the true peak; NaN: the samples are held at full scale.
  double ceilingDb = std::numeric_limits<double>::quiet_NaN();
  if (settings.ceiling < kCeilingOff && pass.pluginHasCeiling())
    ceilingDb = (settings.ceiling - 60) / 10.0;
  const double first = firstGuess(target, input, room, ceilingDb);
  int lo = -1, hi = kMaxGainDb + 1;  // the greatest gain short of the target, the least reaching
  std::vector<std::pair<int, double>> known;  // gain, where it lands
  double bestLands = -std::numeric_limits<double>::infinity();
  auto loudnessAt = [&](int gain) {
    for (const auto& [g, l] : known)
      if (g == gain) return l;
    return std::numeric_limits<double>::quiet_NaN();
  };
  int again = -1;  // a gain shown only as a proof that is to be rendered as a trial
  for (int round = 0; (hi - lo > 1 || again >= 0) && static_cast<int>(r.trials.size()) < kMaxTrials;
       ++round) {
    // At least the gain the input's loudness needs.
    const double bound = std::ceil(target - input.overallLoudness - kLanded);
    double guess = first;
    if (round > 0) {
      const double below = loudnessAt(lo), above = loudnessAt(hi);
      double slope = 0.85;  // a maximizer's output gains a little less than the gain given
      if (known.size() >= 2) {
        const auto& [g1, l1] = known[known.size() - 2];
        const auto& [g2, l2] = known.back();
        if (g1 != g2 && std::isfinite(l1) && std::isfinite(l2)) {
          const double s = (l2 - l1) / (g2 - g1);
          if (s > 0.05) slope = std::min(s, 1.5);
        }
      }
      if (std::isfinite(below) && std::isfinite(above) && above > below)
        guess = lo + std::ceil((target - below) / (above - below) * (hi - lo) - 1e-6);
      else if (std::isfinite(below))
        guess = lo + std::ceil((target - below) / slope - 1e-6);
      else if (std::isfinite(above))
        guess = hi - std::floor((above - target) / slope + 1e-6);
      guess = std::max(guess, bound);
    }
    int g = static_cast<int>(
        std::clamp(std::isfinite(guess) ? guess : double(hi - 1), double(lo + 1), double(hi - 1)));
    std::vector<int> gains;
    bool proof = false;  // the lower of the pair only shows that it falls short
    if (again >= 0) {
      gains = {again};
      again = -1;
    } else if (round >= kPairRounds) {
      g = (lo + hi) / 2;
      gains = {g};
    } else if (g - 1 > lo && g < kMaxGainDb && g > 0) {
      // Either end alone when the line says 0 dB is enough or 24 dB is not.
      gains = {g - 1, g};
      // Where the line expects (almost) no trim at the upper gain, the
      // lower one gives at most the input's loudness plus that gain, short
      // of the target, and cannot land above the upper: it is rendered only
      // to show so, neither kept nor read for its true peak. Should it
      // reach the target or the best landing all the same, it is rendered
      // again as a trial that can be written.
      constexpr double kSmallTrim = 0.5;
      proof = round == 0 && trimExpected(input, room, ceilingDb, g) < kSmallTrim;
    } else {
      gains = {g};
    }
    std::vector<Trial> trials(gains.size());
    std::vector<Sinks> sinks(gains.size());
    int next = 0;
    for (std::size_t k = 0; k < gains.size(); ++k) {
      Trial& t = trials[k];
      t.gain = gains[k];
      t.meter = std::make_unique<Meter>(r.layout, r.input.sampleRate);
      sinks[k].out = t.meter.get();
      if (proof && k == 0) {
        t.proof = true;
        t.meter->skipTruePeak();
        continue;
      }
      if (plotting) {
        t.truePeak = std::make_unique<TruePeakTrace>(r.input.channels,
                                                     Columns(kPlotColumns, r.input.frames));
        t.meter->traceTruePeak(t.truePeak.get());
      }
      while (next == chosen.trial.store) ++next;
      t.store = next++;
      stores[t.store].clear();
      sinks[k].keep = &stores[t.store];
    }
    if (const PassEnd end = pass.run(gains, sinks, nullptr, nullptr); end != PassEnd::Done)
      return end;
    for (std::size_t k = 0; k < trials.size(); ++k) {
      Trial& t = trials[k];
      t.nonFiniteOutput = pass.nonFiniteOutput[k];
      const Levels out = t.meter->levels();
      const double loudness = out.overallLoudness;
      r.trials.emplace_back(t.gain, loudness);
      if (std::isnan(loudness)) {
        r.target = TargetOutcome::Unmeasurable;
        r.gainDb = 0;
        chosen.trial = {};
        return PassEnd::Done;
      }
      if (t.proof) continue;  // once the others are in, below
      const double peakDb = out.overallTruePeak > 0.0 ? dbOf(out.overallTruePeak) : -200.0;
      const double trim = std::min({0.0, target - loudness, room - peakDb});
      const double lands = loudness + trim;
      known.emplace_back(t.gain, lands);
      if (target - lands < kLanded)
        hi = std::min(hi, t.gain);
      else
        lo = std::max(lo, t.gain);
      // The loudest landing wins; of equals, the least gain.
      if (lands > bestLands + 1e-9 || (lands > bestLands - 1e-9 && t.gain < r.gainDb)) {
        bestLands = lands;
        r.gainDb = t.gain;
        r.trim = std::pow(10.0, trim / 20.0);
        r.shortfallLu = std::max(0.0, target - lands);
        if (r.shortfallLu < kLanded)
          r.target = TargetOutcome::Met;
        else
          r.target = room - peakDb < target - loudness ? TargetOutcome::TruePeakLimit
                                                       : TargetOutcome::GainLimit;
        r.gainReason = std::to_string(t.gain) + " dB gives " + fixed2(loudness) + " LUFS at " +
                       signed2(peakDb) + " dBTP; trimmed by " + fixed2(trim) + " dB";
        chosen.trial = std::move(t);
      }
    }
    // Its loudness is as far as a trim could take it: short of the target
    // and of the best, it is short whatever its true peak.
    for (const Trial& t : trials) {
      if (!t.proof) continue;
      const double loudness = t.meter->levels().overallLoudness;
      if (target - loudness >= kLanded && loudness <= bestLands + 1e-9) {
        known.emplace_back(t.gain, loudness);
        lo = std::max(lo, t.gain);
      } else {
        again = t.gain;
      }
    }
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

// With a target the output is held to --tp-max, the delivery limit it is
// trimmed for; else --tp-warn says what it should stay under.
double truePeakLimitDb(const RenderSettings& settings) {
  return settings.targetLufs ? settings.truePeakMax : settings.truePeakWarning;
}

// An upper bound in target mode: five trials and the written pass make 6, but a search may settle
// after four trials, or stop after one whose loudness is NaN.
int passesPerFile(const RenderSettings& settings) {
  // The target's trials and the read that measures the input first.
  return settings.targetLufs ? kMaxTrials + 1 : 1;
}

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
  Sinks sinks{&outMeter, &writer, nullptr, nullptr};
  if (!job.plot.empty()) {
    // Everything the picture shows, gathered per column while rendering.
    const Columns columns(kPlotColumns, in.frames);
    plot.input = Envelope(in.channels, kPlotColumns, in.frames);
    plot.output = Envelope(in.channels, kPlotColumns, in.frames);
    plot.outputTruePeak = TruePeakTrace(in.channels, columns);
    // The meters' lanes gather the envelopes, off the render's thread.
    inMeter.traceEnvelope(&plot.input);
    outMeter.traceEnvelope(&plot.output);
    // Only columns that may go over the limit are read closely.
    outMeter.traceTruePeak(&plot.outputTruePeak, std::isfinite(r.truePeakLimitDb)
                                                     ? std::pow(10.0, r.truePeakLimitDb / 20.0)
                                                     : 0.0);
  }
  if (!passDone(pass.run({r.gainDb}, {sinks}, &inMeter, nullptr), pass, job, r)) return false;
  if (!writer.close()) return fail(r, job.output, "write error (" + writer.error() + ")");
  if (!job.plot.empty()) {
    const Columns columns(kPlotColumns, in.frames);
    plot.inputLoudness = LoudnessTrace(columns);
    plot.outputLoudness = LoudnessTrace(columns);
    inMeter.traceLoudness(plot.inputLoudness);
    outMeter.traceLoudness(plot.outputLoudness);
  }
  r.frames = pass.frames;
  r.nonFinite = pass.nonFinite;
  r.nonFiniteOutput = pass.nonFiniteOutput.at(0);
  r.pluginName = pass.pluginName;
  r.ceiling = pass.ceilingText;
  r.latency = pass.latency;
  r.inLevels = inMeter.levels();
  r.outLevels = outMeter.levels();
  return true;
}

// The target's chosen trial, as kept, trimmed on its way to the file. Its
// figures are the trial's meter's at the trim: no meter reads it again.
bool writeKept(const KeptAudio& kept, const Trial& trial, AudioWriter& writer, const Job& job,
               int block, PlotData& plot, JobResult& r) {
  const AudioInfo& in = r.input;
  const auto trim = static_cast<float>(r.trim);
  const auto nch = static_cast<std::size_t>(in.channels);
  std::vector<float> buffer(static_cast<std::size_t>(block) * nch), planar;
  if (!job.plot.empty()) {
    const Columns columns(kPlotColumns, in.frames);
    plot.output = Envelope(in.channels, kPlotColumns, in.frames);
    plot.outputTruePeak = TruePeakTrace(in.channels, columns);
    for (int ch = 0; ch < in.channels; ++ch) {
      for (int col = 0; col < columns.count; ++col)
        plot.outputTruePeak.note(ch, col, trial.truePeak->at(ch, col) * static_cast<double>(trim));
    }
    plot.outputLoudness = LoudnessTrace(columns);
    trial.meter->traceLoudness(plot.outputLoudness, static_cast<double>(trim));
    planar.resize(static_cast<std::size_t>(block));
  }
  // A thread reads, trims and encodes while this one writes what it has
  // encoded: blocks go through a few slots in order.
  constexpr std::size_t kSlots = 4;
  AudioWriter::Encoded slots[kSlots];
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t encoded = 0, done = 0;  // blocks so far
  bool readFailed = false, finished = false, abandon = false;
  std::thread encoder([&] {
    std::size_t k = 0;
    for (std::int64_t at = 0; at < kept.frames(); at += block, ++k) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return abandon || k - done < kSlots; });
        if (abandon) break;
      }
      const std::int64_t n = std::min<std::int64_t>(block, kept.frames() - at);
      const std::size_t count = static_cast<std::size_t>(n) * nch;
      if (!kept.read(at, buffer.data(), n)) {
        std::lock_guard lock(mutex);
        readFailed = true;
        break;
      }
      if (trim != 1.0f) {
        for (std::size_t i = 0; i < count; ++i) buffer[i] *= trim;
      }
      if (!job.plot.empty()) {
        for (std::size_t ch = 0; ch < nch; ++ch) {
          for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
            planar[i] = buffer[i * nch + ch];
          plot.output.add(static_cast<int>(ch), at, planar.data(), n);
        }
      }
      writer.encode(buffer.data(), n, slots[k % kSlots]);
      std::lock_guard lock(mutex);
      ++encoded;
      changed.notify_all();
    }
    std::lock_guard lock(mutex);
    finished = true;
    changed.notify_all();
  });
  bool writeFailed = false;
  for (std::size_t k = 0;; ++k) {
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return encoded > k || finished; });
      if (encoded <= k) break;
    }
    if (!writer.writeEncoded(slots[k % kSlots])) {
      writeFailed = true;
      break;
    }
    std::lock_guard lock(mutex);
    ++done;
    changed.notify_all();
  }
  {
    std::lock_guard lock(mutex);
    abandon = true;
    changed.notify_all();
  }
  encoder.join();
  if (writeFailed) return fail(r, job.output, "write error (" + writer.error() + ")");
  if (readFailed) return fail(r, job.output, "cannot read back the temporary file");
  if (!writer.close()) return fail(r, job.output, "write error (" + writer.error() + ")");
  r.outLevels = trial.meter->levels(static_cast<double>(trim));
  r.nonFiniteOutput = trial.nonFiniteOutput;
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
  // What is kept in memory at once stays within the one limit.
  constexpr std::size_t kEach = KeptAudio::kDefaultMemoryLimit / kStores;
  KeptAudio stores[kStores] = {KeptAudio(keepIn, r.input.channels, r.input.frames, kEach),
                               KeptAudio(keepIn, r.input.channels, r.input.frames, kEach),
                               KeptAudio(keepIn, r.input.channels, r.input.frames, kEach)};
  Chosen chosen;
  PlotData plot;
  if (settings.targetLufs) {
    // The first trial's store gets its pages while the input is measured,
    // which leaves CPUs to spare; the round's lane would wait for them. (A
    // second store's, often unused, cost the input's meters more than the
    // round gained: measured.)
    std::jthread preparing([&stores] { stores[0].prepare(); });
    // The input first, alone: its loudness aims the first trials, and its
    // figures (and the plot's) are the report's.
    Meter inMeter(r.layout, r.input.sampleRate);
    if (!job.plot.empty()) plot.input = Envelope(r.input.channels, kPlotColumns, r.input.frames);
    if (!passDone(pass.run({}, {}, &inMeter, job.plot.empty() ? nullptr : &plot.input), pass, job,
                  r))
      return r;
    r.inLevels = inMeter.levels();
    if (!job.plot.empty()) {
      plot.inputLoudness = LoudnessTrace(Columns(kPlotColumns, r.input.frames));
      inMeter.traceLoudness(plot.inputLoudness);
    }
    preparing.join();
    if (!passDone(searchTarget(pass, settings, stores, r.inLevels, !job.plot.empty(), chosen, r),
                  pass, job, r))
      return r;
  }

  // The written pass.
  TempFile audioTemp(job.output == "-" ? std::string() : job.output);
  const int fd = openOutput(job.output, audioTemp, r);
  if (fd < 0) return r;
  const auto writer = createWriter(fd, *reader, settings.dither, settings.encoding, job.output, r);
  if (!writer) return r;
  bool written = false;
  if (chosen.trial.meter) {
    written =
        writeKept(stores[chosen.trial.store], chosen.trial, *writer, job, pass.block, plot, r);
    r.frames = pass.frames;
    r.nonFinite = pass.nonFinite;
    r.pluginName = pass.pluginName;
    r.ceiling = pass.ceilingText;
    r.latency = pass.latency;
  } else {
    written = renderOutput(pass, *writer, job, plot, r);
  }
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
