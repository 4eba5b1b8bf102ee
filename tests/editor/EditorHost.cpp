/*
 * Makes one effect through the library's VSTPluginMain and plays its host. The effect's callbacks
 * land in one static function, which finds the EditorHost through the effect's user field and
 * appends a record to calls. Tests drive the effect with the forwarding methods, then read calls,
 * edits() or count(). The forwarding methods need an effect that is still held, so none of them
 * may follow close().
 */
#include "EditorHost.h"

#include <stdexcept>

#include "TestHost.h"

namespace edtest {

namespace {

// Callbacks made inside VSTPluginMain come before user is set and find their host here;
// thread_local keeps hosts built on different threads apart.
thread_local EditorHost* hostUnderConstruction = nullptr;
using EntryProc = vst::AEffect* (*)(vst::audioMasterCallback);

}  // namespace

EditorHost::EditorHost() {
  auto proc = reinterpret_cast<EntryProc>(testhost::sharedLibrary().symbol("VSTPluginMain"));
  if (proc == nullptr) throw std::runtime_error("no VSTPluginMain");
  hostUnderConstruction = this;
  fx = proc(&EditorHost::callback);
  hostUnderConstruction = nullptr;
  if (fx == nullptr) throw std::runtime_error("the plug-in made no effect");
  fx->user = this;
}

EditorHost::~EditorHost() { close(); }

void EditorHost::close() {
  if (fx == nullptr) return;
  fx->dispatcher(fx, vst::effClose, 0, 0, nullptr, 0.0f);
  // Cleared so that the destructor, after an explicit close(), does not send effClose a second
  // time.
  fx = nullptr;
}

vst::intptr EditorHost::dispatch(vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr,
                                 float opt) {
  return fx->dispatcher(fx, opcode, index, value, ptr, opt);
}

float EditorHost::getParameter(vst::int32 index) { return fx->getParameter(fx, index); }

void EditorHost::setParameter(vst::int32 index, float value) { fx->setParameter(fx, index, value); }

void EditorHost::processSilence() {
  float silence[6][64] = {};
  float* buffers[6] = {silence[0], silence[1], silence[2], silence[3], silence[4], silence[5]};
  fx->processReplacing(fx, buffers, buffers, 64);
}

std::vector<HostCall> EditorHost::edits() const {
  std::vector<HostCall> out;
  for (const HostCall& c : calls)
    if (c.opcode == vst::audioMasterBeginEdit || c.opcode == vst::audioMasterAutomate ||
        c.opcode == vst::audioMasterEndEdit)
      out.push_back(c);
  return out;
}

std::size_t EditorHost::count(vst::int32 opcode) const {
  std::size_t n = 0;
  for (const HostCall& c : calls) n += c.opcode == opcode ? 1 : 0;
  return n;
}

vst::intptr EditorHost::callback(vst::AEffect* effect, vst::int32 opcode, vst::int32 index,
                                 vst::intptr, void*, float opt) {
  EditorHost* host = effect != nullptr && effect->user != nullptr
                         ? static_cast<EditorHost*>(effect->user)
                         : hostUnderConstruction;
  if (host == nullptr) return 0;
  if (opcode == vst::audioMasterVersion) return 2400;
  // Read inside the callback, so a test can tell whether the new Gain was already stored when the
  // effect reported it.
  const float stored = effect != nullptr ? effect->getParameter(effect, 2) : -1.0f;
  host->calls.push_back({opcode, index, opt, stored});
  if (opcode == vst::audioMasterIdle && host->onIdle) host->onIdle();
  return 0;
}

}  // namespace edtest
