// A slow, literal maximizer written step by step from the rules, with no
// regard for speed. The engine must match it bit for bit.
#pragma once

#include <cstdint>
#include <vector>

namespace qorv::reference {

float dbToLinear(float x);
float clip(float x, float lo, float hi);
float hermite(float t, float p0, float m0, float p1, float m1);

// What the searches of one segment found, for tests that look inside.
struct SegmentTrace {
  std::int32_t first = 0;  // the segment's first index
  std::int32_t end = 0;    // CurrentM
  std::int32_t PeakPos = 0;
  float PeakVal = 0.0f;
  float CurrentGain = 0.0f;
  std::int32_t LSubPeakPos = 0, LSubBegin = 0, LSubEnd = 0;
  float LSubPeakVal = 0.0f, LSubRealGain = 0.0f;
  std::int32_t RSubPeakPos = 0, RSubBegin = 0, RSubEnd = 0;
  float RSubPeakVal = 0.0f, RSubRealGain = 0.0f;
};

// One channel's block; the same contract as qorv::engine::processChannel.
void processChannel(const float* input, float* output, std::int32_t sampleFrames, float TargetGain,
                    float& lastSegmentGain, float& lastOutputSample,
                    std::vector<SegmentTrace>* trace = nullptr);

}  // namespace qorv::reference
