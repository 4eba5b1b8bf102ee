// The three threads a host uses at once: the audio thread processes blocks of
// changing sizes, an automation thread moves Gain and switches programs, and
// the user-interface thread keeps the editor open and idles it (when there is
// an X server and an editor). ThreadSanitizer runs this one.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "StressSupport.h"
#include "TestHost.h"

using namespace qorv::vst2;
using stress::Block;
using stress::ParentWindow;
using testhost::Host;

TEST(HostStressThreads, GainAutomationWhileTheAudioThreadProcessesAndTheEditorIsOpen) {
  const std::uint32_t seed = stress::seed("threads");
  ParentWindow parent;
  Host host;
  ASSERT_NE(host.effect(), nullptr);
  const bool withEditor = parent.available() && stress::hasEditor(host);

  std::atomic<bool> done{false};
  std::atomic<bool> editorOpen{false};
  long changes = 0;
  long programChanges = 0;
  long idles = 0;

  std::thread ui([&] {
    if (!withEditor) return;
    editorOpen = host.dispatch(effEditOpen, 0, 0, parent.handle()) == 1;
    parent.sync();
    while (!done.load()) {
      host.dispatch(effEditIdle);
      char display[kVstMaxParamStrLen + 1];
      host.dispatch(effGetParamDisplay, 2, 0, display);
      ++idles;
    }
    host.dispatch(effEditClose);
    parent.sync();
  });
  std::thread automation([&] {
    std::mt19937 random(seed + 1);
    while (!done.load()) {
      host.setParameter(2, static_cast<float>(random() % 1001) / 1000.0f);
      (void)host.getParameter(2);
      ++changes;
      if (random() % 64 == 0) {
        host.dispatch(effSetProgram, 0, static_cast<intptr>(random() % 16));
        ++programChanges;
      }
    }
  });

  std::mt19937 random(seed);
  long blocks = 0;
  long samples = 0;
  float peak = 0.0f;
  for (; blocks < 1500; ++blocks) {
    static constexpr int32 kSizes[] = {0, 1, 7, 64, 127, 512, 1021, 8192};
    const int32 frames =
        random() % 2 ? kSizes[random() % std::size(kSizes)] : static_cast<int32>(random() % 2048);
    Block block(frames, random() % 2 == 0);
    block.fill(random);
    block.process(host);
    samples += frames;
    ASSERT_TRUE(block.guardsIntact());
    const float blockPeak = block.peak(stress::kChannels);
    if (!(blockPeak <= peak)) peak = blockPeak;  // a NaN wins
  }
  done = true;
  automation.join();
  ui.join();
  if (withEditor) {
    EXPECT_TRUE(editorOpen.load());
  }
  std::printf(
      "[stress] %ld blocks (%ld samples per channel) on the audio thread, %ld Gain changes and "
      "%ld program changes from the automation thread, %s\n",
      blocks, samples, changes, programChanges,
      withEditor ? (std::to_string(idles) + " editor idles on the UI thread").c_str()
                 : "no editor (no X server or no editor in this build)");
  EXPECT_LE(peak, stress::kFullScale);
}
