#include "Meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "TruePeak.h"

namespace qorv::render {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The histogram keeps memory fixed however long the file is. The
// programme's momentary, short-term and range figures are taken from its
// 100 ms steps here, so it needs no more of libebur128.
constexpr int kProgrammeMode = EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM;
// True peak is TruePeak's: libebur128's 4x interpolator reads limited masters low.
constexpr int kChannelMode = EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM | EBUR128_MODE_SAMPLE_PEAK;

// Momentary and short-term windows in 100 ms steps, as meters update them.
constexpr std::size_t kMomentarySteps = 4, kShortTermSteps = 30;

// The loudness range takes every short-term value at 10 Hz (EBU Tech 3342),
// kept as a histogram of 0.01 LU bins so that memory stays fixed.
constexpr double kRangeFloor = -70.0, kRangeCeiling = 30.0, kRangeBin = 0.01;
constexpr std::size_t kRangeBins =
    static_cast<std::size_t>((kRangeCeiling - kRangeFloor) / kRangeBin) + 1;

int ebur128Channel(vst2::VstSpeakerType type) {
  switch (type) {
    case vst2::kSpeakerL:
      return EBUR128_LEFT;
    case vst2::kSpeakerR:
      return EBUR128_RIGHT;
    case vst2::kSpeakerC:
    case vst2::kSpeakerM:
      return EBUR128_CENTER;
    case vst2::kSpeakerLs:
      return EBUR128_LEFT_SURROUND;
    case vst2::kSpeakerRs:
      return EBUR128_RIGHT_SURROUND;
    case vst2::kSpeakerS:
      return EBUR128_Mp180;
    default:
      return EBUR128_UNUSED;  // the LFE takes no part in loudness
  }
}

double loudnessOf(ebur128_state* st) {
  if (st == nullptr) return kNaN;
  double lufs = 0.0;
  if (ebur128_loudness_global(st, &lufs) != EBUR128_SUCCESS) return kNaN;
  return lufs;
}

double energyOf(double lufs) {
  return std::isfinite(lufs) ? std::pow(10.0, (lufs + 0.691) / 10.0) : 0.0;
}
double lufsOf(double energy) {
  return energy > 0.0 ? -0.691 + 10.0 * std::log10(energy)
                      : -std::numeric_limits<double>::infinity();
}

}  // namespace

struct Meter::States {
  ebur128_state* overall = nullptr;
  std::vector<ebur128_state*> single;
  std::vector<TruePeak> truePeaks;  // beside each of `single`
  // The programme's energy in each 100 ms step: the last 30 of them, their
  // sums over the momentary and short-term windows, and the largest sums.
  std::size_t stepFrames = 0, inStep = 0, steps = 0;
  std::deque<double> recent;
  double maxMomentary = 0.0, maxShortTerm = 0.0;
  std::vector<std::uint64_t> shortTermBins;  // values above the absolute gate
  double shortTermEnergy = 0.0;              // their sum, for the relative gate
  std::uint64_t shortTermCount = 0;
  std::int64_t frames = 0;
  // Per channel, the frames given to addChannels: each channel's lane runs
  // on a thread of its own and touches only its own count.
  std::vector<std::int64_t> channelFrames;
  ~States() {
    if (overall != nullptr) ebur128_destroy(&overall);
    for (auto*& st : single) {
      if (st != nullptr) ebur128_destroy(&st);
    }
  }
};

Meter::Meter(const Layout& layout, int sampleRate, Scope scope)
    : states_(std::make_unique<States>()),
      channels_(static_cast<int>(layout.speakers.size())),
      rate_(sampleRate),
      scope_(scope) {
  states_->channelFrames.assign(static_cast<std::size_t>(channels_), 0);
  if (scope == Scope::TruePeakOnly) {
    states_->truePeaks.resize(static_cast<std::size_t>(channels_));
    return;
  }
  if (sampleRate < kMinLoudnessRate) {
    // Peaks still count: per-channel states for them alone (the true-peak
    // filter does not depend on the rate as the loudness filter does).
    if (scope == Scope::Full) {
      for (int ch = 0; ch < channels_; ++ch)
        states_->single.push_back(ebur128_init(
            1, static_cast<unsigned long>(std::max(sampleRate, 1)), EBUR128_MODE_SAMPLE_PEAK));
      states_->truePeaks.resize(states_->single.size());
    }
    return;
  }
  const auto rate = static_cast<unsigned long>(sampleRate);
  states_->overall = ebur128_init(static_cast<unsigned>(channels_), rate, kProgrammeMode);
  if (states_->overall != nullptr) {
    for (int ch = 0; ch < channels_; ++ch)
      ebur128_set_channel(states_->overall, static_cast<unsigned>(ch),
                          ebur128Channel(layout.speakers[static_cast<std::size_t>(ch)].type));
  }
  // libebur128's own step: (rate + 5) / 10 frames.
  states_->stepFrames = (static_cast<std::size_t>(sampleRate) + 5) / 10;
  if (scope == Scope::LoudnessOnly) return;
  if (scope == Scope::LoudnessAndTruePeak) {
    states_->truePeaks.resize(static_cast<std::size_t>(channels_));
    return;
  }
  for (int ch = 0; ch < channels_; ++ch) {
    // Every channel on its own at unit weight, the LFE included: a per-channel figure.
    ebur128_state* st = ebur128_init(1, rate, kChannelMode);
    if (st != nullptr) ebur128_set_channel(st, 0, EBUR128_CENTER);
    states_->single.push_back(st);
  }
  states_->truePeaks.resize(states_->single.size());
}

Meter::~Meter() = default;

bool Meter::hasChannels() const { return !states_->truePeaks.empty(); }

void Meter::trace(LoudnessTrace* loudness, TruePeakTrace* truePeak) {
  if (scope_ != Scope::Full) return;
  loudnessTrace_ = loudness;
  truePeakTrace_ = truePeak;
}

double Meter::truePeakOfLast(std::size_t ch) const { return states_->truePeaks[ch].piecePeak(); }

void Meter::addProgramme(const float* interleaved, std::size_t frames) {
  States& s = *states_;
  s.frames += static_cast<std::int64_t>(frames);
  if (s.overall == nullptr || frames == 0) return;
  if (scope_ != Scope::Full) {
    ebur128_add_frames_float(s.overall, interleaved, frames);
    return;
  }
  // Fed in pieces that end on the 100 ms steps, so that each step's energy
  // can be read as it completes.
  const auto nch = static_cast<std::size_t>(channels_);
  while (frames > 0) {
    const std::size_t n = std::min(frames, s.stepFrames - s.inStep);
    ebur128_add_frames_float(s.overall, interleaved, n);
    interleaved += n * nch;
    frames -= n;
    s.inStep += n;
    if (s.inStep < s.stepFrames) break;
    s.inStep = 0;
    double lufs = 0.0;
    const double e =
        ebur128_loudness_window(s.overall, 100, &lufs) == EBUR128_SUCCESS ? energyOf(lufs) : 0.0;
    s.recent.push_back(e);
    if (s.recent.size() > kShortTermSteps) s.recent.pop_front();
    ++s.steps;
    auto meanOfLast = [&](std::size_t count) {
      double sum = 0.0;
      for (std::size_t i = s.recent.size() - count; i < s.recent.size(); ++i) sum += s.recent[i];
      return sum / static_cast<double>(count);
    };
    if (s.steps >= kMomentarySteps)
      s.maxMomentary = std::max(s.maxMomentary, meanOfLast(kMomentarySteps));
    if (loudnessTrace_ != nullptr)
      loudnessTrace_->add(static_cast<std::int64_t>((s.steps - 1) * s.stepFrames),
                          static_cast<std::int64_t>(s.steps * s.stepFrames),
                          s.steps >= kMomentarySteps ? lufsOf(meanOfLast(kMomentarySteps)) : kNaN,
                          s.steps >= kShortTermSteps ? lufsOf(meanOfLast(kShortTermSteps)) : kNaN);
    if (s.steps >= kShortTermSteps) {
      const double shortTerm = meanOfLast(kShortTermSteps);
      s.maxShortTerm = std::max(s.maxShortTerm, shortTerm);
      const double lufs = lufsOf(shortTerm);
      if (lufs > kRangeFloor) {
        if (s.shortTermBins.empty()) s.shortTermBins.assign(kRangeBins, 0);
        const double bin = std::floor((std::min(lufs, kRangeCeiling) - kRangeFloor) / kRangeBin);
        ++s.shortTermBins[std::min(static_cast<std::size_t>(bin), kRangeBins - 1)];
        s.shortTermEnergy += shortTerm;
        ++s.shortTermCount;
      }
    }
  }
}

void Meter::addChannels(const float* interleaved, std::size_t frames, int first, int count) {
  const auto nch = static_cast<std::size_t>(channels_);
  // Each lane its own copy: lanes of one meter run at once.
  thread_local std::vector<float> scratch;
  scratch.resize(frames);
  const std::size_t end =
      count < 0 ? states_->truePeaks.size()
                : std::min(states_->truePeaks.size(), static_cast<std::size_t>(first + count));
  for (auto ch = static_cast<std::size_t>(first); ch < end; ++ch) {
    float* dst = scratch.data();
    for (std::size_t i = 0; i < frames; ++i) dst[i] = interleaved[i * nch + ch];
    if (ch < states_->single.size() && states_->single[ch] != nullptr)
      ebur128_add_frames_float(states_->single[ch], dst, frames);
    if (truePeakTrace_ == nullptr)
      states_->truePeaks[ch].add(dst, frames);
    else
      traceTruePeak(ch, dst, frames);
  }
}

// In pieces whose measured points fall in one of the plot's columns, each
// piece's true peak noted in its column; at the file's end, the silence
// after it completes the last points, as it does for the whole file's figure.
void Meter::traceTruePeak(std::size_t ch, const float* samples, std::size_t frames) {
  const Columns& columns = truePeakTrace_->columns();
  std::int64_t& given = states_->channelFrames[ch];
  TruePeak& tp = states_->truePeaks[ch];
  auto feed = [&](const float* x, std::size_t count, std::int64_t& at) {
    for (std::size_t i = 0; i < count;) {
      const std::int64_t measured = at - TruePeak::kLag;  // the points before it are in
      const int col = columns.of(measured);
      std::size_t n = count - i;
      if (col < columns.count - 1)
        n = std::min(n, static_cast<std::size_t>(columns.end(col) + TruePeak::kLag - at));
      tp.startPiece();
      tp.add(x + i, n);
      if (at + static_cast<std::int64_t>(n) > TruePeak::kLag)
        truePeakTrace_->note(static_cast<int>(ch), col, truePeakOfLast(ch));
      i += n;
      at += static_cast<std::int64_t>(n);
    }
  };
  const bool ending = given < columns.total;
  feed(samples, frames, given);
  if (ending && given >= columns.total) {
    // The silence is only for the plot: the meter goes on as it was.
    const TruePeak before = tp;
    const std::vector<float> silence(TruePeak::kTail, 0.0f);
    std::int64_t at = given;
    feed(silence.data(), silence.size(), at);
    tp = before;
  }
}

// ---- MeterPipeline -----------------------------------------------------------

MeterPipeline::MeterPipeline(Meter* in, Meter* out, std::size_t channels)
    : channels_(channels), chunk_(16384) {
  for (Meter* m : {in, out}) {
    if (m == nullptr) continue;
    lanes_.push_back({m, true, m == in, -1});
    // A lane per channel: the true peak is the costliest figure.
    if (m->hasChannels()) {
      for (int ch = 0; ch < m->channelCount(); ++ch) lanes_.push_back({m, false, m == in, ch});
    }
  }
  stageIn_.resize(chunk_ * channels_);
  stageOut_.resize(chunk_ * channels_);
  workIn_.resize(chunk_ * channels_);
  workOut_.resize(chunk_ * channels_);
  for (const Lane& lane : lanes_) {
    threads_.emplace_back([this, lane] {
      std::uint64_t seen = 0;
      for (;;) {
        {
          std::unique_lock lock(mutex_);
          wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
          if (generation_ == seen) return;  // quit, nothing left
          seen = generation_;
        }
        work(lane);
        std::lock_guard lock(mutex_);
        if (--busy_ == 0) idle_.notify_all();
      }
    });
  }
}

MeterPipeline::~MeterPipeline() {
  finish();
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void MeterPipeline::work(const Lane& lane) {
  const float* data = lane.input ? workIn_.data() : workOut_.data();
  if (lane.programme)
    lane.meter->addProgramme(data, working_);
  else
    lane.meter->addChannels(data, working_, lane.channel, 1);
}

void MeterPipeline::dispatch() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return busy_ == 0; });
  std::swap(stageIn_, workIn_);
  std::swap(stageOut_, workOut_);
  working_ = staged_;
  staged_ = 0;
  busy_ = lanes_.size();
  ++generation_;
  wake_.notify_all();
}

void MeterPipeline::add(const float* in, const float* out, std::size_t frames) {
  while (frames > 0) {
    const std::size_t n = std::min(frames, chunk_ - staged_);
    const std::size_t offset = staged_ * channels_, count = n * channels_;
    if (in != nullptr) std::copy_n(in, count, stageIn_.data() + offset);
    if (out != nullptr) std::copy_n(out, count, stageOut_.data() + offset);
    staged_ += n;
    frames -= n;
    if (in != nullptr) in += count;
    if (out != nullptr) out += count;
    if (staged_ == chunk_) dispatch();
  }
}

void MeterPipeline::finish() {
  if (staged_ > 0 && !lanes_.empty()) dispatch();
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return busy_ == 0; });
}

// The spread of the short-term loudness: from the 10th to the 95th
// percentile of the values at most 20 LU below their mean.
double Meter::range() const {
  const States& s = *states_;
  if (s.shortTermCount == 0) return 0.0;
  const double gate = lufsOf(s.shortTermEnergy / static_cast<double>(s.shortTermCount)) - 20.0;
  const auto first = static_cast<std::size_t>(std::clamp(
      std::ceil((gate - kRangeFloor) / kRangeBin), 0.0, static_cast<double>(kRangeBins)));
  std::uint64_t n = 0;
  for (std::size_t i = first; i < kRangeBins; ++i) n += s.shortTermBins[i];
  if (n == 0) return 0.0;
  auto percentile = [&](double p) {
    const auto rank = static_cast<std::uint64_t>(p * static_cast<double>(n - 1));
    std::uint64_t seen = 0;
    for (std::size_t i = first; i < kRangeBins; ++i) {
      seen += s.shortTermBins[i];
      if (seen > rank) return kRangeFloor + (static_cast<double>(i) + 0.5) * kRangeBin;
    }
    return kRangeCeiling;
  };
  return percentile(0.95) - percentile(0.10);
}

Levels Meter::levels() const {
  const States& s = *states_;
  Levels l;
  l.rateSupported = rate_ >= kMinLoudnessRate;
  // Gating needs one whole 400 ms window.
  l.tooShort = s.frames < static_cast<std::int64_t>(kMomentarySteps *
                                                    std::max<std::size_t>(s.stepFrames, 1)) ||
               s.stepFrames == 0;
  const bool loud = l.rateSupported && !l.tooShort;
  l.overallLoudness = loud ? loudnessOf(s.overall) : kNaN;
  l.loudnessRange = kNaN;
  l.maxMomentary = loud && scope_ == Scope::Full ? lufsOf(s.maxMomentary) : kNaN;
  l.maxShortTerm =
      loud && scope_ == Scope::Full && s.steps >= kShortTermSteps ? lufsOf(s.maxShortTerm) : kNaN;
  if (loud && scope_ == Scope::Full && s.steps >= kShortTermSteps) l.loudnessRange = range();
  l.overallTruePeak = 0.0;
  for (std::size_t ch = 0; ch < s.truePeaks.size(); ++ch) {
    ebur128_state* st = ch < s.single.size() ? s.single[ch] : nullptr;
    double peak = kNaN;
    if (st != nullptr && ebur128_sample_peak(st, 0, &peak) != EBUR128_SUCCESS) peak = kNaN;
    const double tp = s.truePeaks[ch].peak();
    l.peak.push_back(peak);
    l.truePeak.push_back(tp);
    l.loudness.push_back(loud ? loudnessOf(st) : kNaN);
    if (peak > l.overallPeak) l.overallPeak = peak;
    if (tp > l.overallTruePeak) l.overallTruePeak = tp;
  }
  return l;
}

}  // namespace qorv::render
