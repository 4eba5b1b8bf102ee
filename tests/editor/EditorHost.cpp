/*
 * Drives the plug-in through its exported entry point and its table of function pointers, as a
 * real host does. The constructor creates the effect and stores this object in its user field.
 * From then on callback finds its EditorHost there and appends what the plug-in asks to calls,
 * which edits and count filter afterwards. Closing clears the effect pointer, so a test may close
 * early and the destructor then does nothing; the forwarding methods need an effect that is still
 * open.
 */
#include "EditorHost.h"

#include <cstring>
#include <stdexcept>

#include "TestHost.h"

namespace edtest {

namespace {

// Callbacks made while the entry point runs come before user is set, so callback falls back to
// this pointer. It is per thread, so hosts built on two threads do not mix.
thread_local EditorHost* hostUnderConstruction = nullptr;
using EntryProc = qorv::vst2::AEffect* (*)(qorv::vst2::audioMasterCallback);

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
  fx->dispatcher(fx, qorv::vst2::effClose, 0, 0, nullptr, 0.0f);
  fx = nullptr;
}

qorv::vst2::intptr EditorHost::dispatch(qorv::vst2::int32 opcode, qorv::vst2::int32 index,
                                        qorv::vst2::intptr value, void* ptr, float opt) {
  return fx->dispatcher(fx, opcode, index, value, ptr, opt);
}

float EditorHost::getParameter(qorv::vst2::int32 index) { return fx->getParameter(fx, index); }

void EditorHost::setParameter(qorv::vst2::int32 index, float value) {
  fx->setParameter(fx, index, value);
}

void EditorHost::processSilence() {
  // Six channels of 64 samples, passed as both input and output, so the effect works in place.
  float silence[6][64] = {};
  float* buffers[6] = {silence[0], silence[1], silence[2], silence[3], silence[4], silence[5]};
  fx->processReplacing(fx, buffers, buffers, 64);
}

std::vector<HostCall> EditorHost::edits() const {
  std::vector<HostCall> out;
  for (const HostCall& c : calls)
    if (c.opcode == qorv::vst2::audioMasterBeginEdit ||
        c.opcode == qorv::vst2::audioMasterAutomate || c.opcode == qorv::vst2::audioMasterEndEdit)
      out.push_back(c);
  return out;
}

std::size_t EditorHost::count(qorv::vst2::int32 opcode) const {
  std::size_t n = 0;
  for (const HostCall& c : calls) n += c.opcode == opcode ? 1 : 0;
  return n;
}

qorv::vst2::intptr EditorHost::callback(qorv::vst2::AEffect* effect, qorv::vst2::int32 opcode,
                                        qorv::vst2::int32 index, qorv::vst2::intptr value,
                                        void* ptr, float opt) {
  EditorHost* host = effect != nullptr && effect->user != nullptr
                         ? static_cast<EditorHost*>(effect->user)
                         : hostUnderConstruction;
  if (host == nullptr) return 0;
  if (opcode == qorv::vst2::audioMasterVersion) return 2400;
  // Automate carries its parameter in index; other opcodes may use index differently, so Gain is
  // read for them. Without an effect, stored is -1.
  const qorv::vst2::int32 named = opcode == qorv::vst2::audioMasterAutomate ? index : 2;
  const float stored = effect != nullptr ? effect->getParameter(effect, named) : -1.0f;
  host->calls.push_back({opcode, index, opt, stored, value});
  if (opcode == qorv::vst2::audioMasterIdle && host->onIdle) host->onIdle();
  if (opcode == qorv::vst2::audioMasterCanDo && ptr != nullptr)
    return host->offersSizeWindow && std::strcmp(static_cast<const char*>(ptr), "sizeWindow") == 0;
  if (opcode == qorv::vst2::audioMasterSizeWindow) return host->offersSizeWindow ? 1 : 0;
  return 0;
}

}  // namespace edtest
