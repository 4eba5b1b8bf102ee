// An EditHost of the tests' own: records every call as text and stores Gain
// but never tells the editor back, as hosts that do not echo a UI's own
// writes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "EditHost.h"

namespace edtest {

inline std::string set(float value) { return "set " + std::to_string(value); }

struct RecordingEditHost final : qorv::EditHost {
  void beginEdit() override { calls.push_back("begin"); }
  void setGain(float value) override {
    gain = value;
    calls.push_back(set(value));
  }
  void endEdit() override { calls.push_back("end"); }
  float getGain() const override { return gain; }
  void gestureIdle() override {
    ++idles;
    if (onIdle) onIdle();
  }

  float gain = 0.0f;
  std::vector<std::string> calls;
  int idles = 0;
  std::function<void()> onIdle;
};

}  // namespace edtest
