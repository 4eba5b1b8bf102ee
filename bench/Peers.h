// The true-peak limiters a Linux user has, as the peer comparison sets them
// up: 48 kHz stereo, +12 dB of drive into a -1 dBTP ceiling, each in its
// true-peak mode where it has one. Neither has a 5.1 variant.
#pragma once

#include <vector>

#include "PeerHost.h"

namespace bench {

struct PeerSetup {
  const char* name;
  const char* uri;
  std::vector<Control> controls;
};

// LSP takes linear gains: +12 dB is 10^(12/20), -1 dB is 10^(-1/20). Its
// Gain boost would lift the output back to 0 dBFS, so it is off. Its
// Automatic level regulation, on by default, turns the input down ahead of
// the limiter, undoing most of the drive; the main rows have it off.
inline std::vector<Control> lsp(float oversampling, bool levelRegulation) {
  return {{"enabled", 1.0f},
          {"g_in", 3.98107171f},
          {"g_out", 1.0f},
          {"th", 0.891250938f},
          {"boost", 0.0f},
          {"ovs", oversampling},
          {"alr", levelRegulation ? 1.0f : 0.0f}};
}

inline const std::vector<PeerSetup>& peerSetups() {
  static const std::vector<PeerSetup> setups = {
      {"x42-dpl",
       "http://gareus.org/oss/lv2/dpl#stereo",
       {{"enable", 1.0f}, {"gain", 12.0f}, {"threshold", -1.0f}, {"truepeak", 1.0f}}},
      {"LSP Limiter x8",  // Oversampling "Full x8(3L)", its closest to a true-peak mode
       "http://lsp-plug.in/plugins/lv2/limiter_stereo", lsp(20.0f, false)},
      {"LSP Limiter x1",  // without oversampling, its default
       "http://lsp-plug.in/plugins/lv2/limiter_stereo", lsp(0.0f, false)},
      {"LSP Limiter x8 ALR",  // with its default Automatic level regulation
       "http://lsp-plug.in/plugins/lv2/limiter_stereo", lsp(20.0f, true)},
  };
  return setups;
}

}  // namespace bench
