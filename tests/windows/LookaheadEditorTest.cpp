// Qorv Lookahead's editor in qorv-lookahead.dll under wine, as a VST 2.4
// host drives it: effEditGetRect, effEditOpen in a window of the test's own,
// idle calls while blocks run (the meters' refresh), effEditClose.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EditorHost.h"
#include "TestHost.h"

using namespace qorv::vst2;
using testhost::Host;
using testhost::HostWindow;

namespace {

// The editor's size at scale 1 (editor/LookaheadEditor.h); wine's default
// DPI is 96.
constexpr int kWidth = 330, kHeight = 215;

// Blocks of a loud sine on every channel, so that the meters have readings.
void play(Host& host, int blocks, long& frame) {
  constexpr int kFrames = 256;
  std::vector<float> in(kFrames), out(6 * kFrames);
  float* ins[6];
  float* outs[6];
  for (int b = 0; b < blocks; ++b) {
    for (int i = 0; i < kFrames; ++i, ++frame)
      in[static_cast<std::size_t>(i)] = 0.9f * static_cast<float>(std::sin(0.13 * frame));
    for (int ch = 0; ch < 6; ++ch) {
      ins[ch] = in.data();
      outs[ch] = out.data() + kFrames * ch;
    }
    host.process(ins, outs, kFrames);
  }
}

TEST(WinLookaheadEditor, OpensAtItsSizeRunsItsMetersAndCloses) {
  Host host;
  ASSERT_NE(host.effect(), nullptr);
  EXPECT_NE(host.effect()->flags & effFlagsHasEditor, 0);
  host.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
  host.dispatch(effSetBlockSize, 0, 256);
  host.dispatch(effMainsChanged, 0, 1);
  host.setParameter(0, 0.5f);  // Gain 12 dB: the meters show a reduction

  ERect* rect = nullptr;
  ASSERT_EQ(host.dispatch(effEditGetRect, 0, 0, &rect), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->right - rect->left, kWidth);
  EXPECT_EQ(rect->bottom - rect->top, kHeight);

  HostWindow window;
  ASSERT_EQ(host.dispatch(effEditOpen, 0, 0, window.handle()), 1);
  const HWND editor = window.child();
  ASSERT_NE(editor, nullptr);
  RECT client{};
  ASSERT_TRUE(GetClientRect(editor, &client));
  EXPECT_EQ(client.right - client.left, kWidth);
  EXPECT_EQ(client.bottom - client.top, kHeight);

  // The meters refresh from idle about 30 times a second while blocks run.
  long frame = 0;
  for (int turn = 0; turn < 40; ++turn) {
    play(host, 8, frame);
    host.dispatch(effEditIdle);
    testhost::pumpMessages();
    Sleep(10);
  }
  const testhost::Image shown = testhost::capture(editor);
  EXPECT_EQ(shown.width, kWidth);
  EXPECT_EQ(shown.height, kHeight);
  // The first meter's reduction bar (the kit's orange) below its top.
  int orange = 0;
  for (int y = 30; y < 180; ++y)
    orange += shown.at(175 + 6, y) == testhost::Rgb{236, 148, 42} ? 1 : 0;
  EXPECT_GT(orange, 10) << "the meter shows the Gain's reduction";

  host.dispatch(effEditClose);
  testhost::pumpMessages();
  EXPECT_EQ(window.child(), nullptr) << "the editor's window is gone";
  // Opened again after closing, and blocks still run afterwards.
  ASSERT_EQ(host.dispatch(effEditOpen, 0, 0, window.handle()), 1);
  host.dispatch(effEditIdle);
  host.dispatch(effEditClose);
  testhost::pumpMessages();
  play(host, 4, frame);
}

}  // namespace
