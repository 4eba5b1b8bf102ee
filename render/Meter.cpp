#include "Meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "TruePeak.h"

namespace qorv::render {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each channel is filtered on its own (the momentary mode keeps the 400 ms
// its 100 ms windows are read from); the gates are applied here, to the
// blocks formed from those windows, so libebur128 does not sum every block
// again per channel, and the programme's blocks come from the channels'.
// The sample peak is read here too: libebur128's loop for it costs a tenth
// of its filter's time, eight running maxima next to nothing.
constexpr int kChannelMode = EBUR128_MODE_M;

// The largest magnitude of x[0 … count), at least `top`.
float samplePeakOf(const float* x, std::size_t count, float top) {
  constexpr std::size_t kWays = 8;
  float m[kWays];
  std::fill_n(m, kWays, top);
  std::size_t i = 0;
  for (; i + kWays <= count; i += kWays) {
    for (std::size_t k = 0; k < kWays; ++k) {
      const float a = std::abs(x[i + k]);
      m[k] = a > m[k] ? a : m[k];
    }
  }
  for (; i < count; ++i) m[0] = std::max(m[0], std::abs(x[i]));
  for (std::size_t k = 1; k < kWays; ++k) m[0] = std::max(m[0], m[k]);
  return m[0];
}

// Momentary and short-term windows in 100 ms steps, as meters update them.
constexpr std::size_t kMomentarySteps = 4, kShortTermSteps = 30;

// The loudness range takes every short-term value at 10 Hz (EBU Tech 3342),
// counted in 0.01 LU bins.
constexpr double kRangeFloor = -70.0, kRangeCeiling = 30.0, kRangeBin = 0.01;
constexpr std::size_t kRangeBins =
    static_cast<std::size_t>((kRangeCeiling - kRangeFloor) / kRangeBin) + 1;

// The gates of integrated loudness (EBU R 128, as libebur128 applies them):
// blocks at or above -70 LUFS, then those at or above a tenth of their mean energy.
constexpr double kAbsoluteGateLufs = -70.0, kRelativeGate = 0.1;

// A channel's weight in the programme (ITU-R BS.1770): surrounds count 1.41
// times, as libebur128 counts them; the LFE takes no part.
double weightOf(vst2::VstSpeakerType type) {
  switch (type) {
    case vst2::kSpeakerL:
    case vst2::kSpeakerR:
    case vst2::kSpeakerC:
    case vst2::kSpeakerM:
    case vst2::kSpeakerS:
      return 1.0;
    case vst2::kSpeakerLs:
    case vst2::kSpeakerRs:
      return 1.41;
    default:
      return 0.0;
  }
}

double energyOf(double lufs) {
  return std::isfinite(lufs) ? std::pow(10.0, (lufs + 0.691) / 10.0) : 0.0;
}
double lufsOf(double energy) {
  return energy > 0.0 ? -0.691 + 10.0 * std::log10(energy)
                      : -std::numeric_limits<double>::infinity();
}

// The mean of steps [end - count, end).
double meanOf(const std::vector<double>& steps, std::size_t end, std::size_t count) {
  double sum = 0.0;
  for (std::size_t i = end - count; i < end; ++i) sum += steps[i];
  return sum / static_cast<double>(count);
}

// Integrated loudness of 100 ms step energies: 400 ms blocks every 100 ms, gated.
double integratedOf(const std::vector<double>& steps, double scale) {
  const double absolute = energyOf(kAbsoluteGateLufs);
  double sum = 0.0;
  std::size_t count = 0;
  std::vector<double> blocks;
  if (steps.size() >= kMomentarySteps) blocks.reserve(steps.size() - kMomentarySteps + 1);
  for (std::size_t i = kMomentarySteps - 1; i < steps.size(); ++i) {
    const double e = scale * meanOf(steps, i + 1, kMomentarySteps);
    if (e < absolute) continue;
    blocks.push_back(e);
    sum += e;
    ++count;
  }
  if (count == 0) return -std::numeric_limits<double>::infinity();
  const double relative = sum / static_cast<double>(count) * kRelativeGate;
  sum = 0.0;
  count = 0;
  for (const double e : blocks) {
    if (e < relative) continue;
    sum += e;
    ++count;
  }
  return count == 0 ? -std::numeric_limits<double>::infinity()
                    : lufsOf(sum / static_cast<double>(count));
}

// The spread of the short-term loudness: from the 10th to the 95th
// percentile of the values above -70 LUFS and at most 20 LU below their mean.
double rangeOf(const std::vector<double>& steps, double scale) {
  std::vector<std::uint64_t> bins;
  double energy = 0.0;
  std::uint64_t values = 0;
  for (std::size_t end = kShortTermSteps; end <= steps.size(); ++end) {
    const double shortTerm = scale * meanOf(steps, end, kShortTermSteps);
    const double lufs = lufsOf(shortTerm);
    if (!(lufs > kRangeFloor)) continue;
    if (bins.empty()) bins.assign(kRangeBins, 0);
    const double bin = std::floor((std::min(lufs, kRangeCeiling) - kRangeFloor) / kRangeBin);
    ++bins[std::min(static_cast<std::size_t>(bin), kRangeBins - 1)];
    energy += shortTerm;
    ++values;
  }
  if (values == 0) return 0.0;
  const double gate = lufsOf(energy / static_cast<double>(values)) - 20.0;
  const auto first = static_cast<std::size_t>(std::clamp(
      std::ceil((gate - kRangeFloor) / kRangeBin), 0.0, static_cast<double>(kRangeBins)));
  std::uint64_t n = 0;
  for (std::size_t i = first; i < kRangeBins; ++i) n += bins[i];
  if (n == 0) return 0.0;
  auto percentile = [&](double p) {
    const auto rank = static_cast<std::uint64_t>(p * static_cast<double>(n - 1));
    std::uint64_t seen = 0;
    for (std::size_t i = first; i < kRangeBins; ++i) {
      seen += bins[i];
      if (seen > rank) return kRangeFloor + (static_cast<double>(i) + 0.5) * kRangeBin;
    }
    return kRangeCeiling;
  };
  return percentile(0.95) - percentile(0.10);
}

}  // namespace

struct Meter::Channel {
  ebur128_state* state = nullptr;
  double weight = 0.0;        // in the programme
  std::size_t inStep = 0;     // frames of the step begun
  std::vector<double> steps;  // energy of each whole 100 ms step, at unit weight
  std::int64_t frames = 0;    // given
  std::int64_t traced = 0;    // given to the true-peak trace
  float samplePeak = 0.0f;
  TruePeak truePeak;
  Channel() = default;
  Channel(Channel&& o) noexcept
      : state(std::exchange(o.state, nullptr)),
        weight(o.weight),
        inStep(o.inStep),
        steps(std::move(o.steps)),
        frames(o.frames),
        traced(o.traced),
        samplePeak(o.samplePeak),
        truePeak(o.truePeak) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  Channel& operator=(Channel&&) = delete;
  ~Channel() {
    if (state != nullptr) ebur128_destroy(&state);
  }
};

Meter::Meter(const Layout& layout, int sampleRate)
    : channels_(static_cast<int>(layout.speakers.size())), rate_(sampleRate) {
  channel_.reserve(static_cast<std::size_t>(channels_));
  const bool loudness = sampleRate >= kMinLoudnessRate;
  // libebur128's own step: (rate + 5) / 10 frames.
  if (loudness) stepFrames_ = (static_cast<std::size_t>(sampleRate) + 5) / 10;
  for (int ch = 0; ch < channels_; ++ch) {
    Channel& c = channel_.emplace_back();
    c.weight = weightOf(layout.speakers[static_cast<std::size_t>(ch)].type);
    // Below the loudness rates only the peaks count (the true-peak filter
    // does not depend on the rate as the loudness filter does).
    if (!loudness) continue;
    c.state = ebur128_init(1, static_cast<unsigned long>(sampleRate), kChannelMode);
    // Every channel on its own at unit weight, the LFE included: a per-channel figure.
    if (c.state != nullptr) ebur128_set_channel(c.state, 0, EBUR128_CENTER);
  }
}

Meter::~Meter() = default;

double Meter::truePeakOfLast(std::size_t ch) const { return channel_[ch].truePeak.piecePeak(); }

// Fed in pieces that end on the 100 ms steps, so that each step's energy
// can be read as it completes.
void Meter::addLoudness(Channel& c, const float* samples, std::size_t frames) {
  while (frames > 0) {
    const std::size_t n = std::min(frames, stepFrames_ - c.inStep);
    ebur128_add_frames_float(c.state, samples, n);
    samples += n;
    frames -= n;
    c.inStep += n;
    if (c.inStep < stepFrames_) break;
    c.inStep = 0;
    double lufs = 0.0;
    c.steps.push_back(
        ebur128_loudness_window(c.state, 100, &lufs) == EBUR128_SUCCESS ? energyOf(lufs) : 0.0);
  }
}

void Meter::addChannels(const float* interleaved, std::size_t frames, int first, int count) {
  const auto nch = static_cast<std::size_t>(channels_);
  // Each lane its own copy: lanes of one meter run at once.
  thread_local std::vector<float> scratch;
  scratch.resize(frames);
  const std::size_t end = count < 0 ? nch : std::min(nch, static_cast<std::size_t>(first + count));
  for (auto ch = static_cast<std::size_t>(first); ch < end; ++ch) {
    Channel& c = channel_[ch];
    float* dst = scratch.data();
    for (std::size_t i = 0; i < frames; ++i) dst[i] = interleaved[i * nch + ch];
    if (envelope_ != nullptr)
      envelope_->add(static_cast<int>(ch), c.frames, dst, static_cast<std::int64_t>(frames));
    c.frames += static_cast<std::int64_t>(frames);
    c.samplePeak = samplePeakOf(dst, frames, c.samplePeak);
    if (c.state != nullptr) addLoudness(c, dst, frames);
    if (truePeakSkipped_) continue;
    if (truePeakTrace_ == nullptr)
      c.truePeak.add(dst, frames);
    else
      traceTruePeak(ch, dst, frames);
  }
}

// In pieces whose measured points fall in one of the plot's columns, each
// piece's true peak noted in its column; at the file's end, the silence
// after it completes the last points, as it does for the whole file's figure.
void Meter::traceTruePeak(std::size_t ch, const float* samples, std::size_t frames) {
  const Columns& columns = truePeakTrace_->columns();
  std::int64_t& given = channel_[ch].traced;
  TruePeak& tp = channel_[ch].truePeak;
  auto feed = [&](const float* x, std::size_t count, std::int64_t& at) {
    for (std::size_t i = 0; i < count;) {
      const std::int64_t measured = at - TruePeak::kLag;  // the points before it are in
      const int col = columns.of(measured);
      std::size_t n = count - i;
      if (col < columns.count - 1)
        n = std::min(n, static_cast<std::size_t>(columns.end(col) + TruePeak::kLag - at));
      tp.startPiece(truePeakFloor_);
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

std::vector<double> Meter::programmeSteps() const {
  std::size_t steps = std::numeric_limits<std::size_t>::max();
  for (const Channel& c : channel_) steps = std::min(steps, c.steps.size());
  if (channel_.empty()) steps = 0;
  std::vector<double> sum(steps, 0.0);
  for (const Channel& c : channel_) {
    if (c.weight == 0.0) continue;
    for (std::size_t i = 0; i < steps; ++i) sum[i] += c.weight * c.steps[i];
  }
  return sum;
}

void Meter::traceLoudness(LoudnessTrace& trace, double gain) const {
  if (stepFrames_ == 0) return;
  const std::vector<double> steps = programmeSteps();
  const double scale = gain * gain;
  const auto step = static_cast<std::int64_t>(stepFrames_);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::size_t end = i + 1;
    const auto at = static_cast<std::int64_t>(i);
    trace.add(at * step, (at + 1) * step,
              end >= kMomentarySteps ? lufsOf(scale * meanOf(steps, end, kMomentarySteps)) : kNaN,
              end >= kShortTermSteps ? lufsOf(scale * meanOf(steps, end, kShortTermSteps)) : kNaN);
  }
}

// ---- MeterPipeline -----------------------------------------------------------

namespace {
// 4096 frames a chunk (85 ms at 48 kHz), 32 of them: a lane may fall behind
// by nearly three seconds (a lane's thread not scheduled for a while, or a
// passage that costs the true-peak meter more) before the render waits.
constexpr std::size_t kChunkFrames = 4096, kRingChunks = 32;
}  // namespace

MeterPipeline::MeterPipeline(Meter* in, Meter* out, std::size_t channels)
    : channels_(channels), chunk_(kChunkFrames) {
  for (Meter* m : {in, out}) {
    if (m == nullptr) continue;
    // A lane per channel: each is filtered and its true peak read on its own.
    for (int ch = 0; ch < m->channelCount(); ++ch) lanes_.push_back({m, m == in, ch});
  }
  if (lanes_.empty()) return;
  ring_.resize(kRingChunks);
  for (Chunk& c : ring_) {
    if (in != nullptr) c.in.resize(chunk_ * channels_);
    if (out != nullptr) c.out.resize(chunk_ * channels_);
  }
  measured_.assign(lanes_.size(), 0);
  for (std::size_t k = 0; k < lanes_.size(); ++k) {
    threads_.emplace_back([this, k] {
      const Lane lane = lanes_[k];
      for (;;) {
        {
          std::unique_lock lock(mutex_);
          ready_.wait(lock, [&] { return quit_ || published_ != measured_[k]; });
          if (published_ == measured_[k]) return;  // quit, nothing left
        }
        work(lane, k);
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
  ready_.notify_all();
  for (std::thread& t : threads_) t.join();
}

// The lane's next chunk; the chunk is only read, so lanes take it at once.
void MeterPipeline::work(const Lane& lane, std::size_t k) {
  const Chunk& c = ring_[measured_[k] % ring_.size()];
  lane.meter->addChannels(lane.input ? c.in.data() : c.out.data(), c.frames, lane.channel, 1);
  std::lock_guard lock(mutex_);
  const std::uint64_t before = slowest_;
  ++measured_[k];
  slowest_ = *std::min_element(measured_.begin(), measured_.end());
  if (slowest_ != before) taken_.notify_all();
}

// The chunk being filled goes to the lanes; the next one to fill is one
// every lane has measured.
void MeterPipeline::publish() {
  std::unique_lock lock(mutex_);
  ring_[published_ % ring_.size()].frames = staged_;
  ++published_;
  staged_ = 0;
  ready_.notify_all();
  taken_.wait(lock, [&] { return published_ - slowest_ < ring_.size(); });
}

void MeterPipeline::add(const float* in, const float* out, std::size_t frames) {
  if (lanes_.empty()) return;
  while (frames > 0) {
    // Written only here, and only while no lane may read it.
    Chunk& c = ring_[published_ % ring_.size()];
    const std::size_t n = std::min(frames, chunk_ - staged_);
    const std::size_t offset = staged_ * channels_, count = n * channels_;
    if (in != nullptr && !c.in.empty()) std::copy_n(in, count, c.in.data() + offset);
    if (out != nullptr && !c.out.empty()) std::copy_n(out, count, c.out.data() + offset);
    staged_ += n;
    frames -= n;
    if (in != nullptr) in += count;
    if (out != nullptr) out += count;
    if (staged_ == chunk_) publish();
  }
}

void MeterPipeline::finish() {
  if (lanes_.empty()) return;
  if (staged_ > 0) publish();
  std::unique_lock lock(mutex_);
  taken_.wait(lock, [&] { return slowest_ == published_; });
}

Levels Meter::levels(double gain) const {
  Levels l;
  l.rateSupported = rate_ >= kMinLoudnessRate;
  // Gating needs one whole 400 ms window.
  const std::int64_t frames = channel_.empty() ? 0 : channel_[0].frames;
  l.tooShort =
      stepFrames_ == 0 || frames < static_cast<std::int64_t>(kMomentarySteps * stepFrames_);
  const bool loud = l.rateSupported && !l.tooShort;
  const double scale = gain * gain;
  const std::vector<double> steps = loud ? programmeSteps() : std::vector<double>();
  l.overallLoudness = loud ? integratedOf(steps, scale) : kNaN;
  l.loudnessRange = kNaN;
  l.maxMomentary = l.maxShortTerm = kNaN;
  if (loud) {
    double momentary = 0.0, shortTerm = 0.0;
    for (std::size_t end = kMomentarySteps; end <= steps.size(); ++end)
      momentary = std::max(momentary, meanOf(steps, end, kMomentarySteps));
    for (std::size_t end = kShortTermSteps; end <= steps.size(); ++end)
      shortTerm = std::max(shortTerm, meanOf(steps, end, kShortTermSteps));
    l.maxMomentary = lufsOf(scale * momentary);
    if (steps.size() >= kShortTermSteps) {
      l.maxShortTerm = lufsOf(scale * shortTerm);
      l.loudnessRange = rangeOf(steps, scale);
    }
  }
  // A sample times the trim, as written, is the peak times the trim rounded
  // the same way (rounding keeps the order).
  const auto trim = static_cast<float>(gain);
  l.overallTruePeak = 0.0;
  for (const Channel& c : channel_) {
    auto peak = static_cast<double>(c.samplePeak);
    if (gain != 1.0) peak = static_cast<double>(c.samplePeak * trim);
    const double tp = c.truePeak.peak() * gain;
    l.peak.push_back(peak);
    l.truePeak.push_back(tp);
    l.loudness.push_back(loud ? integratedOf(c.steps, scale) : kNaN);
    if (peak > l.overallPeak) l.overallPeak = peak;
    if (tp > l.overallTruePeak) l.overallTruePeak = tp;
  }
  return l;
}

}  // namespace qorv::render
