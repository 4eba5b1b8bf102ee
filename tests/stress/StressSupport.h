// What the host-stress tests share: a seeded random source that says its
// seed, six-channel blocks with guard zones, and a parent window for the
// editor when an X server is there.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "TestHost.h"

#if QORV_STRESS_HAVE_X11
#include <X11/Xlib.h>
#endif
#if defined(__SANITIZE_ADDRESS__) && QORV_STRESS_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#include <sanitizer/lsan_interface.h>
#define QORV_STRESS_PRELOAD_FONTCONFIG 1
#endif

namespace stress {

#if QORV_STRESS_PRELOAD_FONTCONFIG
// fontconfig keeps its configuration, loaded once per process when the
// editor's read-out first asks for a font, where LeakSanitizer cannot follow
// it (offsets, not pointers). Loading it here, out of the checker's sight,
// leaves only real leaks to report, with fast unwinding (see CMakeLists.txt).
inline const bool fontconfigLoaded = [] {
  __lsan_disable();
  const bool loaded = FcInit() != 0;
  __lsan_enable();
  return loaded;
}();
#endif

// QORV_STRESS_SEED repeats a run; otherwise every run takes a fresh seed and
// prints it, so that a failure can be replayed.
inline std::uint32_t seed(const char* test) {
  std::uint32_t value;
  if (const char* fixed = std::getenv("QORV_STRESS_SEED"))
    value = static_cast<std::uint32_t>(std::strtoul(fixed, nullptr, 0));
  else
    value = std::random_device{}();
  std::printf("[stress] %s: seed %u (QORV_STRESS_SEED=%u repeats it)\n", test, value, value);
  ::testing::Test::RecordProperty("seed", std::to_string(value));
  return value;
}

constexpr qorv::vst2::int32 kChannels = 6;
const float kFullScale = std::nextafter(1.0f, 2.0f);

// Six channels of sampleFrames samples between guard zones that the effect
// must not write; in place or with separate output buffers, which start as a
// NaN so that a sample the effect leaves unwritten shows.
class Block {
 public:
  static constexpr std::size_t kGuard = 16;
  static constexpr std::uint32_t kGuardBits = 0x7fc0beefu;
  static constexpr std::uint32_t kUnwrittenBits = 0x7fc0f00du;

  Block(qorv::vst2::int32 frames, bool inPlace)
      : frames(frames), inPlace(inPlace), n(static_cast<std::size_t>(std::max(frames, 0))) {
    for (int ch = 0; ch < kChannels; ++ch) {
      in[ch].assign(n + 2 * kGuard, std::bit_cast<float>(kGuardBits));
      out[ch].assign(n + 2 * kGuard, std::bit_cast<float>(kGuardBits));
      std::fill(out[ch].begin() + kGuard, out[ch].end() - kGuard,
                std::bit_cast<float>(kUnwrittenBits));
      inputs[ch] = in[ch].data() + kGuard;
      outputs[ch] = inPlace ? inputs[ch] : out[ch].data() + kGuard;
    }
  }

  // Material a session may carry: tones over and under full scale, noise,
  // silence, a constant, isolated clicks.
  void fill(std::mt19937& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int ch = 0; ch < kChannels; ++ch) {
      float* x = inputs[ch];
      const int kind = static_cast<int>(random() % 5);
      const double amplitude = 2.0 * unit(random);
      const double step = 0.3 * unit(random);
      const double phase = 6.3 * unit(random);
      for (std::size_t i = 0; i < n; ++i) {
        double v = 0.0;
        switch (kind) {
          case 0:
            v = amplitude * std::sin(phase + step * static_cast<double>(i));
            break;
          case 1:
            v = amplitude * (2.0 * unit(random) - 1.0);
            break;
          case 2:
            v = 0.0;
            break;
          case 3:
            v = amplitude - 1.0;
            break;
          default:
            v = random() % 97 == 0 ? amplitude : 0.01 * std::sin(step * static_cast<double>(i));
            break;
        }
        x[i] = static_cast<float>(v);
      }
    }
  }

  void process(testhost::Host& host) { host.process(inputs, outputs, frames); }

  // The zones around every channel's samples are as they were.
  bool guardsIntact() const {
    auto intact = [](float v) { return std::bit_cast<std::uint32_t>(v) == kGuardBits; };
    for (int ch = 0; ch < kChannels; ++ch)
      for (const std::vector<float>* b : {&in[ch], &out[ch]})
        if (!std::all_of(b->begin(), b->begin() + kGuard, intact) ||
            !std::all_of(b->end() - kGuard, b->end(), intact))
          return false;
    return true;
  }

  // The largest output magnitude over the channels the effect processes.
  float peak(int channels) const {
    float largest = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
      for (std::size_t i = 0; i < n; ++i) {
        const float v = std::fabs(outputs[ch][i]);
        if (!(v <= largest)) largest = v;  // a NaN wins
      }
    return largest;
  }

  std::vector<float> output(int ch) const { return {outputs[ch], outputs[ch] + n}; }

  const qorv::vst2::int32 frames;
  const bool inPlace;
  const std::size_t n;
  std::vector<float> in[kChannels];
  std::vector<float> out[kChannels];
  float* inputs[kChannels];
  float* outputs[kChannels];
};

inline bool hasEditor(const testhost::Host& host) {
  return host.effect() != nullptr && (host.effect()->flags & qorv::vst2::effFlagsHasEditor) != 0;
}

// A top-level window to hold the editor, as a host gives one to effEditOpen.
class ParentWindow {
 public:
  ParentWindow() {
#if QORV_STRESS_HAVE_X11
    if (std::getenv("DISPLAY") == nullptr) return;
    display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
#endif
  }
  ~ParentWindow() {
#if QORV_STRESS_HAVE_X11
    if (display == nullptr) return;
    XDestroyWindow(display, window);
    XCloseDisplay(display);
#endif
  }
  ParentWindow(const ParentWindow&) = delete;
  ParentWindow& operator=(const ParentWindow&) = delete;

  bool available() const { return handle() != nullptr; }
  // What effEditOpen takes on Linux: the window id in the pointer argument.
  void* handle() const {
#if QORV_STRESS_HAVE_X11
    if (display != nullptr) return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
#endif
    return nullptr;
  }
  // Lets the server handle what the editor asked of it.
  void sync() {
#if QORV_STRESS_HAVE_X11
    if (display != nullptr) XSync(display, False);
#endif
  }

 private:
#if QORV_STRESS_HAVE_X11
  Display* display = nullptr;
  Window window = 0;
#endif
};

}  // namespace stress
