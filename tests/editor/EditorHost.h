// A host for the editor tests: loads the built plug-in (qorv.so, or
// qorv-lookahead.so through its own test host library) like TestHost does,
// and records each callback with the value the effect held at that moment
// for the parameter it names (an automate's index, else Gain's 2).
// A test can also act when the plug-in asks for idle time.
#pragma once

#include <functional>
#include <vector>

#include "vst2/Abi.h"

namespace edtest {

struct HostCall {
  qorv::vst2::int32 opcode;
  qorv::vst2::int32 index;
  float opt;
  float storedGain;
  qorv::vst2::intptr value = 0;
};

class EditorHost {
 public:
  EditorHost();
  ~EditorHost();  // effClose
  EditorHost(const EditorHost&) = delete;
  EditorHost& operator=(const EditorHost&) = delete;

  qorv::vst2::AEffect* effect() const { return fx; }
  qorv::vst2::intptr dispatch(qorv::vst2::int32 opcode, qorv::vst2::int32 index = 0,
                              qorv::vst2::intptr value = 0, void* ptr = nullptr, float opt = 0.0f);
  float getParameter(qorv::vst2::int32 index);
  void setParameter(qorv::vst2::int32 index, float value);
  void processSilence();
  void close();

  std::vector<HostCall> calls;
  // begin / automate / end of edits, in order
  std::vector<HostCall> edits() const;
  std::size_t count(qorv::vst2::int32 opcode) const;
  std::function<void()> onIdle;
  // Whether the host says it can do "sizeWindow" and does it.
  bool offersSizeWindow = false;

 private:
  static qorv::vst2::intptr callback(qorv::vst2::AEffect* effect, qorv::vst2::int32 opcode,
                                     qorv::vst2::int32 index, qorv::vst2::intptr value, void* ptr,
                                     float opt);
  qorv::vst2::AEffect* fx = nullptr;
};

}  // namespace edtest
