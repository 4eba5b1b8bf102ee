// A host for the editor tests: loads the built qorv.so like TestHost does,
// and records each callback with the Gain the effect held at that moment.
// A test can also act when the plug-in asks for idle time.
#pragma once

#include <functional>
#include <vector>

#include "Abi.h"

namespace edtest {

struct HostCall {
  vst::int32 opcode;
  vst::int32 index;
  float opt;
  float storedGain;
};

class EditorHost {
 public:
  EditorHost();
  ~EditorHost();  // effClose
  EditorHost(const EditorHost&) = delete;
  EditorHost& operator=(const EditorHost&) = delete;

  vst::AEffect* effect() const { return fx; }
  vst::intptr dispatch(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0,
                       void* ptr = nullptr, float opt = 0.0f);
  float getParameter(vst::int32 index);
  void setParameter(vst::int32 index, float value);
  void processSilence();
  void close();

  std::vector<HostCall> calls;
  // begin / automate / end of edits, in order
  std::vector<HostCall> edits() const;
  std::size_t count(vst::int32 opcode) const;
  std::function<void()> onIdle;

 private:
  static vst::intptr callback(vst::AEffect* effect, vst::int32 opcode, vst::int32 index,
                              vst::intptr value, void* ptr, float opt);
  vst::AEffect* fx = nullptr;
};

}  // namespace edtest
