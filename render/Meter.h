// Sample peaks and integrated loudness (EBU R 128) of a stream of blocks.
// Meter.cpp is the only place that knows libebur128.
#pragma once

#include <memory>
#include <vector>

#include "Layout.h"

namespace qorv::render {

struct Levels {
  std::vector<double> peak;      // per channel, linear full scale
  std::vector<double> loudness;  // per channel, LUFS; -inf when silent or too short
  double overallPeak = 0.0;
  double overallLoudness = 0.0;  // weighted by the layout (Lfe left out); NaN if unmeasured
};

class Meter {
 public:
  Meter(const Layout& layout, int sampleRate);
  ~Meter();
  Meter(const Meter&) = delete;
  Meter& operator=(const Meter&) = delete;

  // The same frames twice: interleaved for the whole programme, one buffer
  // per channel for the channels on their own.
  void add(const float* interleaved, const float* const* planar, std::size_t frames);
  Levels levels() const;

 private:
  struct States;
  std::unique_ptr<States> states_;
  int channels_;
};

}  // namespace qorv::render
