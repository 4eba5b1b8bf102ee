// Stand-in plug-ins for the renderer's tests, one library per FAKE_KIND:
// a well-behaved one that records the host's calls, a slow one for
// interruption tests, the broken kinds a host must refuse, and one shaped
// like Qorv Lookahead: Gain and Ceiling as parameters 0 and 1, and a
// latency (depending on the rate) that its output is delayed by.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "vst2/Abi.h"

#define FAKE_GOOD 0
#define FAKE_SLOW 1
#define FAKE_NO_ENTRY 2
#define FAKE_NULL 3
#define FAKE_BAD_MAGIC 4
#define FAKE_MAIN_ONLY 5
#define FAKE_LOOKAHEAD 6
#ifndef FAKE_KIND
#error "FAKE_KIND must be set"
#endif

// C linkage keeps the symbol names unmangled so dlsym can find them by plain name, and default
// visibility exports them even when the library is built with hidden symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Guards gLog and also the static copy inside fakeLog, so hold it for either.
std::mutex gLogMutex;
std::string gLog;  // calls of every instance of this library, in order

// Ends each entry with a newline, so a test can compare the whole log as text or search it for one
// complete line.
void log(const std::string& entry) {
  std::lock_guard lock(gLogMutex);
  gLog += entry;
  gLog += '\n';
}

struct Fake {
  qorv::vst2::AEffect effect{};
  qorv::vst2::audioMasterCallback host = nullptr;
  float gain = 0.0f;
  int channels = 6;
  long blocks = 0, frames = 0;
  bool dirtyInput = false, nullBuffer = false;
  float rate = 44100.0f;
  float ceiling = 50.0f / 61.0f;          // the Ceiling parameter: -1.0 dBTP
  std::vector<std::vector<float>> delay;  // per channel, `initialDelay` frames
  std::size_t delayAt = 0;
};

constexpr bool kLookahead = FAKE_KIND == FAKE_LOOKAHEAD;
// Where Gain sits: the Lookahead's first parameter, Qorv's third.
constexpr qorv::vst2::int32 kGain = kLookahead ? 0 : 2;
constexpr qorv::vst2::int32 kCeiling = kLookahead ? 1 : -1;

// Not a round number, and not the same at every rate.
qorv::vst2::int32 latencyAt(float rate) { return static_cast<qorv::vst2::int32>(rate) / 100 + 37; }

// The ceiling's amplitude, full scale when off (setting 61).
float ceilingAmplitude(float normalised) {
  const long setting = std::lround(static_cast<double>(normalised) * 61.0);
  if (setting >= 61) return 1.0f;
  return static_cast<float>(std::pow(10.0, static_cast<double>(setting - 60) / 200.0));
}

Fake* self(qorv::vst2::AEffect* e) { return static_cast<Fake*>(e->object); }

std::string arrangementText(const qorv::vst2::VstSpeakerArrangement* a) {
  std::string s = "type=" + std::to_string(a->type) + " n=" + std::to_string(a->numChannels);
  for (int i = 0; i < std::min(a->numChannels, 8); ++i)
    s += std::string(" ") + a->speakers[i].name + ":" + std::to_string(a->speakers[i].type);
  return s;
}

qorv::vst2::intptr dispatcher(qorv::vst2::AEffect* e, qorv::vst2::int32 op, qorv::vst2::int32 index,
                              qorv::vst2::intptr value, void* ptr, float opt) {
  Fake* f = self(e);
  switch (op) {
    case qorv::vst2::effOpen:
      log("open");
      return 0;
    case qorv::vst2::effClose: {
      char b[128];
      std::snprintf(b, sizeof b, "processed blocks=%ld frames=%ld%s%s", f->blocks, f->frames,
                    f->dirtyInput ? " dirty-input" : "", f->nullBuffer ? " null-buffer" : "");
      log(b);
      log("close");
      delete f;
      return 1;
    }
    case qorv::vst2::effSetSampleRate:
      log("rate " + std::to_string(static_cast<int>(opt)));
      f->rate = opt;
      return 0;
    case qorv::vst2::effSetBlockSize:
      log("block " + std::to_string(value));
      return 0;
    case qorv::vst2::effMainsChanged:
      log("mains " + std::to_string(value));
      // The latency is known once the rate is: it is announced on resume.
      if (kLookahead && value == 1) {
        e->initialDelay = latencyAt(f->rate);
        f->delay.assign(6, std::vector<float>(static_cast<std::size_t>(e->initialDelay), 0.0f));
        f->delayAt = 0;
      }
      return 0;
    case qorv::vst2::effSetSpeakerArrangement: {
      auto* in = reinterpret_cast<qorv::vst2::VstSpeakerArrangement*>(value);
      auto* out = static_cast<qorv::vst2::VstSpeakerArrangement*>(ptr);
      if (in == nullptr || out == nullptr) return 0;
      log("arrangement in " + arrangementText(in) + " out " + arrangementText(out));
      if (in->numChannels > 6 || in->numChannels != out->numChannels) return 0;
      f->channels = in->numChannels;
      return 1;
    }
    case qorv::vst2::effGetEffectName:
      std::strcpy(static_cast<char*>(ptr), kLookahead ? "Fake Lookahead" : "Fake");
      return 1;
    case qorv::vst2::effGetVendorString:
      std::strcpy(static_cast<char*>(ptr), "Tests");
      return 1;
    case qorv::vst2::effGetProductString:
      std::strcpy(static_cast<char*>(ptr), "Fake Gain");
      return 1;
    case qorv::vst2::effGetVendorVersion:
      return 7;
    case qorv::vst2::effGetPlugCategory:
      return qorv::vst2::kPlugCategEffect;
    case qorv::vst2::effGetVstVersion:
      return 2400;
    case qorv::vst2::effGetParamName:
      if (index == kGain) std::strcpy(static_cast<char*>(ptr), "Gain");
      if (index == kCeiling) std::strcpy(static_cast<char*>(ptr), "Ceiling");
      return 0;
    case qorv::vst2::effGetParamLabel:
      if (index == kGain) std::strcpy(static_cast<char*>(ptr), "dB");
      return 0;
    case qorv::vst2::effGetParamDisplay:
      if (index == kGain)
        std::snprintf(static_cast<char*>(ptr), 9, "%d",
                      static_cast<int>(static_cast<double>(f->gain) * 24.0 + 0.5));
      return 0;
    case qorv::vst2::effGetProgramNameIndexed:
      if (index < 0 || index >= e->numPrograms) return 0;
      std::snprintf(static_cast<char*>(ptr), 24, "Fake %d", static_cast<int>(index));
      return 1;
    default:
      return 0;
  }
}

void setParameter(qorv::vst2::AEffect* e, qorv::vst2::int32 index, float value) {
  char b[64];
  std::snprintf(b, sizeof b, "parameter %d %.9g", static_cast<int>(index),
                static_cast<double>(value));
  log(b);
  if (index == kGain) self(e)->gain = value;
  if (index == kCeiling) self(e)->ceiling = value;
}

float getParameter(qorv::vst2::AEffect* e, qorv::vst2::int32 index) {
  if (index == kCeiling) return self(e)->ceiling;
  return index == kGain ? self(e)->gain : 0.0f;
}

// Writes only the agreed channels, as the real plug-in does, and keeps the
// result within full scale; the gain matters so a wrong value shows.
void processReplacing(qorv::vst2::AEffect* e, float** in, float** out, qorv::vst2::int32 frames) {
  Fake* f = self(e);
  ++f->blocks;
  f->frames += frames;
  for (int ch = 0; ch < 6; ++ch) {
    if (in[ch] == nullptr || out[ch] == nullptr) {
      f->nullBuffer = true;
      return;
    }
  }
  for (int ch = f->channels; ch < 6; ++ch) {
    for (int i = 0; i < frames; ++i) f->dirtyInput |= in[ch][i] != 0.0f;
  }
  const float g = 1.0f + f->gain * 3.0f;
  const float top = kLookahead ? ceilingAmplitude(f->ceiling) : 1.0f;
  for (int ch = 0; ch < f->channels; ++ch) {
    const float gc = g * (1.0f + 0.125f * static_cast<float>(ch));  // channels stay apart
    for (int i = 0; i < frames; ++i) out[ch][i] = std::clamp(in[ch][i] * gc, -top, top);
  }
  if (kLookahead && !f->delay.empty() && !f->delay[0].empty()) {
    // Each output sample leaves `initialDelay` frames after its input came.
    const std::size_t length = f->delay[0].size();
    for (int i = 0; i < frames; ++i) {
      for (int ch = 0; ch < f->channels; ++ch) std::swap(out[ch][i], f->delay[ch][f->delayAt]);
      f->delayAt = (f->delayAt + 1) % length;
    }
  }
#if FAKE_KIND == FAKE_SLOW
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
#endif
}

[[maybe_unused]] qorv::vst2::AEffect* create(qorv::vst2::audioMasterCallback host) {
  const qorv::vst2::intptr version =
      host(nullptr, qorv::vst2::audioMasterVersion, 0, 0, nullptr, 0.0f);
  log("entry version " + std::to_string(version));
  if (version == 0) return nullptr;
#if FAKE_KIND == FAKE_BAD_MAGIC
  // A host never closes a record without the magic, so this one is not allocated.
  static Fake unclosable;
  Fake* f = &unclosable;
#else
  Fake* f = new (std::nothrow) Fake;
  if (f == nullptr) return nullptr;
#endif
  f->host = host;
  qorv::vst2::AEffect& e = f->effect;
  e.magic = FAKE_KIND == FAKE_BAD_MAGIC ? 0x12345678 : qorv::vst2::kEffectMagic;
  e.dispatcher = dispatcher;
  e.setParameter = setParameter;
  e.getParameter = getParameter;
  e.processReplacing = processReplacing;
  e.numPrograms = 2;
  e.numParams = kLookahead ? 2 : 3;
  e.numInputs = 6;
  e.numOutputs = 6;
  e.flags = qorv::vst2::effFlagsCanReplacing;
  e.ioRatio = 1.0f;
  e.object = f;
  e.uniqueID = qorv::vst2::fourCharCode('F', 'a', 'k', kLookahead ? 'L' : 'e');
  e.version = 1;
  return &e;
}

}  // namespace

// Returns a snapshot that later log calls and fakeClearLog do not change. The next fakeLog call
// overwrites it, so callers copy the text first.
FAKE_EXPORT const char* fakeLog() {
  std::lock_guard lock(gLogMutex);
  static std::string copy;
  copy = gLog;
  return copy.c_str();
}

FAKE_EXPORT void fakeClearLog() {
  std::lock_guard lock(gLogMutex);
  gLog.clear();
}

#if FAKE_KIND == FAKE_NO_ENTRY
FAKE_EXPORT int notAPlugin() { return 0; }
#elif FAKE_KIND == FAKE_NULL
FAKE_EXPORT qorv::vst2::AEffect* VSTPluginMain(qorv::vst2::audioMasterCallback) { return nullptr; }
#elif FAKE_KIND == FAKE_MAIN_ONLY
// Older hosts look for `main`; a C++ function of that name cannot return a pointer.
FAKE_EXPORT qorv::vst2::AEffect* fakeMain(qorv::vst2::audioMasterCallback host) __asm__("main");
qorv::vst2::AEffect* fakeMain(qorv::vst2::audioMasterCallback host) { return create(host); }
#else
FAKE_EXPORT qorv::vst2::AEffect* VSTPluginMain(qorv::vst2::audioMasterCallback host) {
  return create(host);
}
#endif
