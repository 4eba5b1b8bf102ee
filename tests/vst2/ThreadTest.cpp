// Hosts change Gain from any thread while the audio thread processes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "TestHost.h"

using namespace qorv::vst2;
using testhost::Host;

TEST(Threads, GainAutomationWhileTheAudioThreadProcesses) {
  Host host;
  constexpr int frames = 256;
  std::vector<std::vector<float>> in(6, std::vector<float>(frames)),
      out(6, std::vector<float>(frames));
  // A square wave that alternates between seven samples at -0.2 and seven at 0.3.
  for (auto& channel : in)
    for (int i = 0; i < frames; ++i) channel[i] = (i / 7) % 2 ? 0.3f : -0.2f;
  float* ins[6];
  float* outs[6];
  for (int ch = 0; ch < 6; ++ch) {
    ins[ch] = in[ch].data();
    outs[ch] = out[ch].data();
  }
  std::atomic<bool> done{false};
  std::thread automation([&] {
    for (int i = 0; !done.load(); ++i) {
      // Sweeps Gain through 0 to 24 dB in whole steps, over and over.
      host.setParameter(2, static_cast<float>(i % 25) / 24.0f);
      (void)host.getParameter(2);
    }
  });
  for (int block = 0; block < 2000; ++block) host.process(ins, outs, frames);
  // Must come before the join, or the automation loop would never end.
  done = true;
  automation.join();
  // Each block overwrites the same buffers, so this checks the last block only.
  for (const auto& channel : out)
    for (float v : channel) ASSERT_LE(std::fabs(v), 1.0f + 1e-6f);
}
