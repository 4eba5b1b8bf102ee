#include "Meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qorv::render {
namespace {

// The histogram keeps memory fixed however long the file is.
constexpr int kOverallMode = EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM;
constexpr int kChannelMode = EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM | EBUR128_MODE_SAMPLE_PEAK;

int ebur128Channel(vst::VstSpeakerType type) {
  switch (type) {
    case vst::kSpeakerL:
      return EBUR128_LEFT;
    case vst::kSpeakerR:
      return EBUR128_RIGHT;
    case vst::kSpeakerC:
    case vst::kSpeakerM:
      return EBUR128_CENTER;
    case vst::kSpeakerLs:
      return EBUR128_LEFT_SURROUND;
    case vst::kSpeakerRs:
      return EBUR128_RIGHT_SURROUND;
    default:
      return EBUR128_UNUSED;  // Lfe takes no part in loudness
  }
}

double loudnessOf(ebur128_state* st) {
  if (st == nullptr) return std::numeric_limits<double>::quiet_NaN();
  double lufs = 0.0;
  if (ebur128_loudness_global(st, &lufs) != EBUR128_SUCCESS)
    return std::numeric_limits<double>::quiet_NaN();
  return lufs;
}

}  // namespace

struct Meter::States {
  ebur128_state* overall = nullptr;
  std::vector<ebur128_state*> single;
  ~States() {
    if (overall != nullptr) ebur128_destroy(&overall);
    for (auto*& st : single) {
      if (st != nullptr) ebur128_destroy(&st);
    }
  }
};

Meter::Meter(const Layout& layout, int sampleRate)
    : states_(std::make_unique<States>()), channels_(static_cast<int>(layout.speakers.size())) {
  const auto rate = static_cast<unsigned long>(std::max(sampleRate, 1));
  states_->overall = ebur128_init(static_cast<unsigned>(channels_), rate, kOverallMode);
  if (states_->overall != nullptr) {
    for (int ch = 0; ch < channels_; ++ch)
      ebur128_set_channel(states_->overall, static_cast<unsigned>(ch),
                          ebur128Channel(layout.speakers[static_cast<std::size_t>(ch)].type));
  }
  for (int ch = 0; ch < channels_; ++ch) {
    // Every channel on its own at unit weight, the Lfe included: a per-channel figure.
    ebur128_state* st = ebur128_init(1, rate, kChannelMode);
    if (st != nullptr) ebur128_set_channel(st, 0, EBUR128_CENTER);
    states_->single.push_back(st);
  }
}

Meter::~Meter() = default;

void Meter::add(const float* interleaved, const float* const* planar, std::size_t frames) {
  if (frames == 0) return;
  if (states_->overall != nullptr) ebur128_add_frames_float(states_->overall, interleaved, frames);
  for (int ch = 0; ch < channels_; ++ch) {
    if (auto* st = states_->single[static_cast<std::size_t>(ch)])
      ebur128_add_frames_float(st, planar[ch], frames);
  }
}

Levels Meter::levels() const {
  Levels levels;
  levels.overallLoudness = loudnessOf(states_->overall);
  for (auto* st : states_->single) {
    double peak = std::numeric_limits<double>::quiet_NaN();
    if (st != nullptr && ebur128_sample_peak(st, 0, &peak) != EBUR128_SUCCESS)
      peak = std::numeric_limits<double>::quiet_NaN();
    levels.peak.push_back(peak);
    levels.loudness.push_back(loudnessOf(st));
    if (peak > levels.overallPeak) levels.overallPeak = peak;
  }
  return levels;
}

}  // namespace qorv::render
