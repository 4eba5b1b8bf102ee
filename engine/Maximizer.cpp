#include "Maximizer.h"

#include <cmath>

#include "Body.h"
#include "Head.h"
#include "Scan.h"

namespace qorv::engine {

void processChannel(const float* input, float* output, std::int32_t sampleFrames, float TargetGain,
                    float& lastSegmentGain, float& lastOutputSample) noexcept {
  if (sampleFrames <= 0) {
    lastSegmentGain = 1.0f;  // the body is empty
    return;
  }
  const scan::Run head = scan::firstRun(input, sampleFrames);
  const std::int32_t FirstM = head.end;
  const float CurrentGain = processBody(input, output, sampleFrames, FirstM, TargetGain);
  processHead(input, output, FirstM, head.largest, TargetGain, lastSegmentGain, lastOutputSample);
  lastSegmentGain = CurrentGain;
  // A NaN carried into the next head would switch its fold-back off and let
  // that head pass full scale; it carries as silence instead.
  const float last = output[sampleFrames - 1];
  lastOutputSample = std::isnan(last) ? 0.0f : last;
}

}  // namespace qorv::engine
