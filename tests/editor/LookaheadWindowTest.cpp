// Qorv Lookahead's editor through the built qorv-lookahead.so in a real X
// server, driven as a VST 2.4 host drives it: effEditOpen on a window of
// the test's own, effEditIdle, real input through XTest, and blocks through
// processReplacing. Needs DISPLAY; without it the tests are skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "Description.h"
#include "EditorHost.h"
#include "Instance.h"
#include "LookaheadEditor.h"
#include "LookaheadPictures.h"
#include "XWindowTest.h"

using namespace edtest;
using namespace edtest::lookahead;
using namespace qorv::vst2;

namespace {

constexpr int32 kGain = 0;
constexpr int32 kCeiling = 1;
class LookaheadWindowTest : public XWindowTest {
 protected:
  void SetUp() override {
    XWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Room for the editor at 3×.
    XMoveResizeWindow(display, parent, 20, 20, 1200, 900);
    XSync(display, False);
    ::Window child = 0;
    XTranslateCoordinates(display, parent, DefaultRootWindow(display), 0, 0, &rootX, &rootY,
                          &child);
    host = std::make_unique<EditorHost>();
    host->dispatch(effOpen);
    host->dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    host->dispatch(effSetBlockSize, 0, 512);
    host->dispatch(effMainsChanged, 0, 1);
  }

  void closeEditor() override {
    if (host != nullptr && host->effect() != nullptr) host->dispatch(effEditClose);
    host.reset();
  }

  void turn() override {
    if (host != nullptr && host->effect() != nullptr) host->dispatch(effEditIdle);
  }

  void openEditor() {
    ASSERT_EQ(host->dispatch(effEditOpen, 0, 0, parentHandle()), 1);
    ASSERT_TRUE(pumpUntil([&] { return children() == 1; }));
    settle(60);
  }

  ChildWindow editorWindow() {
    const auto windows = childWindows();
    return windows.size() == 1 ? windows[0] : ChildWindow{};
  }

  // The editor's window as the screen shows it.
  Picture editorShot() {
    const ChildWindow w = editorWindow();
    return windowPicture(display, w.id, w.width, w.height);
  }

  bool showsHandle(int centreX, float value) {
    return lookahead::showsHandle(editorShot(), centreX, value);
  }

  void dragToTheRight(int centreX) {
    lookahead::dragToTheRight(
        centreX, [&](int x, int y) { moveTo(x, y); }, [&](bool down) { button(1, down); },
        [&](int ms) { settle(ms); });
  }

  // Blocks of a 1 kHz sine at amp on every channel.
  void play(float amp, int blocks) {
    std::vector<float> in(512), out(6 * 512);
    float* ins[6];
    float* outs[6];
    for (int b = 0; b < blocks; ++b, ++block) {
      for (int i = 0; i < 512; ++i)
        in[static_cast<std::size_t>(i)] =
            amp * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 *
                                              static_cast<double>(block * 512 + i) / 48000.0));
      for (int ch = 0; ch < 6; ++ch) {
        ins[ch] = in.data();
        outs[ch] = out.data() + 512 * ch;
      }
      host->effect()->processReplacing(host->effect(), ins, outs, 512);
    }
  }

  std::unique_ptr<EditorHost> host;
  long block = 0;
};

void expectGesture(const std::vector<HostCall>& edits, int32 index) {
  ASSERT_GE(edits.size(), 3u);
  EXPECT_EQ(edits.front().opcode, audioMasterBeginEdit);
  EXPECT_EQ(edits.back().opcode, audioMasterEndEdit);
  for (std::size_t i = 0; i < edits.size(); ++i) {
    EXPECT_EQ(edits[i].index, index) << i;
    if (i == 0 || i + 1 == edits.size()) continue;
    EXPECT_EQ(edits[i].opcode, audioMasterAutomate) << i;
    EXPECT_EQ(edits[i].storedGain, edits[i].opt) << "stored before the host hears " << i;
  }
}

}  // namespace

TEST_F(LookaheadWindowTest, OpensAtItsSizeShowingTheEffectsValues) {
  host->setParameter(kGain, 1.0f);
  openEditor();
  const ChildWindow w = editorWindow();
  EXPECT_EQ(w.x, 0);
  EXPECT_EQ(w.y, 0);
  EXPECT_EQ(w.width, static_cast<unsigned>(kWidth)) << "Xvfb's scale is 1";
  EXPECT_EQ(w.height, static_cast<unsigned>(kHeight));
  ERect* rect = nullptr;
  ASSERT_EQ(host->dispatch(effEditGetRect, 0, 0, &rect), 1);
  EXPECT_EQ(rect->right - rect->left, kWidth);
  EXPECT_EQ(rect->bottom - rect->top, kHeight);
  EXPECT_TRUE(pumpUntil([&] { return showsHandle(kGainX, 1.0f); }));
  // The Ceiling's default, −1.0 dBTP: setting 50 of 61.
  EXPECT_TRUE(pumpUntil([&] { return showsHandle(kCeilingX, 50.0f / 61.0f); }));
}

TEST_F(LookaheadWindowTest, KnobDragsWriteThroughTheHostsEdits) {
  openEditor();
  struct Case {
    int centreX;
    int32 index;
  };
  for (const Case c : {Case{kGainX, kGain}, Case{kCeilingX, kCeiling}}) {
    SCOPED_TRACE(c.index);
    host->calls.clear();
    dragToTheRight(c.centreX);
    ASSERT_NO_FATAL_FAILURE(expectGesture(host->edits(), c.index));
    EXPECT_EQ(host->edits()[1].opt, 0.5f);
    EXPECT_EQ(host->getParameter(c.index), kAtRight);
    EXPECT_GT(host->count(audioMasterIdle), 0u) << "the host gets idle time during the drag";
    EXPECT_TRUE(pumpUntil([&] { return showsHandle(c.centreX, kAtRight); }));
  }
}

TEST_F(LookaheadWindowTest, HostChangesMoveTheKnobsWithoutAnEcho) {
  openEditor();
  host->calls.clear();
  host->setParameter(kGain, 0.25f);
  host->setParameter(kCeiling, 0.0f);
  EXPECT_TRUE(pumpUntil([&] { return showsHandle(kGainX, 0.25f); }));
  EXPECT_TRUE(pumpUntil([&] { return showsHandle(kCeilingX, 0.0f); }));
  EXPECT_TRUE(host->edits().empty());
}

// The core's own meters for blocks of the sine at amp, in its steady state.
qorv::MeterReading coreReading(float amp, float gain, float ceiling) {
  qorv::Instance core(qorv::lookaheadDescription());
  EXPECT_TRUE(core.prepare(48000.0, 512));
  core.setParameter(0, static_cast<double>(gain));
  core.setParameter(1, static_cast<double>(ceiling));
  core.activate(true);
  core.wantMeters(true);  // as the open editor has it
  std::vector<float> in(512), out(6 * 512);
  const float* ins[6];
  float* outs[6];
  qorv::MeterReading r;
  for (long b = 0; b < 140; ++b) {
    for (int i = 0; i < 512; ++i)
      in[static_cast<std::size_t>(i)] =
          amp * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 *
                                            static_cast<double>(b * 512 + i) / 48000.0));
    for (int ch = 0; ch < 6; ++ch) {
      ins[ch] = in.data();
      outs[ch] = out.data() + 512 * ch;
    }
    core.process(ins, outs, 512);
    r = core.takeMeter(0);
  }
  return r;
}

// A sine at −6 dBFS with Gain 12 dB: the editor shows on every channel the
// gain reduction and true peak the core measures, with the Ceiling Off
// (a true peak at full scale); a click on a meter resets its holds to what
// it shows now.
TEST_F(LookaheadWindowTest, MetersShowAKnownReductionAndAClickResetsTheHold) {
  host->setParameter(kGain, 0.5f);
  host->setParameter(kCeiling, 1.0f);
  openEditor();
  const qorv::MeterReading core = coreReading(0.5f, 0.5f, 1.0f);
  EXPECT_NEAR(core.truePeak, 1.0f, 0.02f);
  EXPECT_LT(core.reductionDb, -5.5f) << "at least the 6 dB Gain cannot give";
  play(0.5f, 120);
  // A block before every idle, so that each look the editor takes finds
  // blocks, and enough looks that the last saw the steady state only (the
  // first holds the onset).
  // A loaded machine may show the window later: until it is drawn.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
  const auto deadline = until + std::chrono::seconds(5);
  Picture p;
  do {
    play(0.5f, 1);
    turn();
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    XSync(display, False);
    if (std::chrono::steady_clock::now() >= until) p = editorShot();
  } while (std::chrono::steady_clock::now() < deadline &&
           (std::chrono::steady_clock::now() < until || barHeight(p, 5, false) < 10));
  for (int ch = 0; ch < 6; ++ch) {
    SCOPED_TRACE(ch);
    // The bar and the hold line that straddles its end.
    EXPECT_NEAR(barHeight(p, ch, true),
                qorv::editor::reductionHeight(core.reductionDb, kMeterHeight) + 1, 1);
    EXPECT_NEAR(barHeight(p, ch, false), qorv::editor::peakHeight(core.truePeak, kMeterHeight) + 1,
                1);
  }
  // Silence: the bars fall, the holds stay until the click.
  play(0.0f, 120);
  settle(80);
  p = editorShot();
  const auto holdAt = [&](const Picture& q, int ch) {
    int n = 0;
    for (int y = kMeterTop; y < kMeterTop + kMeterHeight; ++y)
      n += q.at(meterLeft(ch) + 6, y) == kHold ? 1 : 0;
    return n;
  };
  EXPECT_GT(holdAt(p, 0), 0);
  EXPECT_GT(holdAt(p, 1), 0);
  moveTo(meterLeft(0) + 12, kMeterTop + 100);
  button(1, true);
  button(1, false);
  settle(80);
  p = editorShot();
  EXPECT_EQ(holdAt(p, 0), 0) << "the clicked meter's hold is reset";
  EXPECT_GT(holdAt(p, 1), 0) << "the others keep theirs";
  EXPECT_TRUE(host->edits().empty());
}

// With a host that sizes its window, the grip in the corner resizes the
// editor from 1× to 3×, keeping the aspect; beyond the limits it stops.
TEST_F(LookaheadWindowTest, TheGripResizesWithinTheLimitsWhereTheHostSizesItsWindow) {
  host->offersSizeWindow = true;
  openEditor();
  struct Case {
    int toX, toY;  // where the pointer goes, from the grip
    unsigned width;
  };
  // A pointer that moves farther in one direction than the other takes the
  // smaller scale; 4× and ½× are bounded.
  const Case cases[] = {{kWidth * 2, kHeight * 2, 660u},
                        {kWidth * 3 / 2, kHeight * 5, 495u},
                        {kWidth * 4, kHeight * 4, 990u},
                        {kWidth / 2, kHeight / 2, 330u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const ChildWindow before = editorWindow();
    moveTo(static_cast<int>(before.width) - 4, static_cast<int>(before.height) - 4);
    button(1, true);
    moveTo(c.toX - 4, c.toY - 4);
    settle(60);
    button(1, false);
    // The pointer's place reaches the editor in the kit's pixels: within a
    // device pixel or two at the larger scales.
    ASSERT_TRUE(pumpUntil([&] {
      return std::abs(static_cast<int>(editorWindow().width) - static_cast<int>(c.width)) <= 2;
    })) << editorWindow().width;
    const ChildWindow after = editorWindow();
    EXPECT_NEAR(after.height * 330.0 / 215.0, after.width, 1.5);
    ERect* rect = nullptr;
    host->dispatch(effEditGetRect, 0, 0, &rect);
    EXPECT_EQ(static_cast<unsigned>(rect->right - rect->left), after.width);
    HostCall asked{};
    for (const HostCall& call : host->calls)
      if (call.opcode == audioMasterSizeWindow) asked = call;
    EXPECT_EQ(static_cast<unsigned>(asked.index), after.width) << "the host was asked";
    EXPECT_EQ(static_cast<unsigned>(asked.value), after.height);
  }
}

TEST_F(LookaheadWindowTest, WithoutTheHostsSizeWindowTheEditorKeepsItsSize) {
  openEditor();
  moveTo(kWidth - 4, kHeight - 4);
  button(1, true);
  moveTo(kWidth * 2, kHeight * 2);
  settle(60);
  button(1, false);
  settle(60);
  EXPECT_EQ(editorWindow().width, static_cast<unsigned>(kWidth));
  EXPECT_EQ(host->count(audioMasterSizeWindow), 0u);
}

// 200 opens and closes while another thread plays blocks: the audio thread
// never waits for the editor.
TEST_F(LookaheadWindowTest, TwoHundredOpensAndClosesWhileAudioRuns) {
  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0};
  std::thread audio([&] {
    std::vector<float> buffer(6 * 256, 0.25f);
    float* ch[6];
    for (int c = 0; c < 6; ++c) ch[c] = buffer.data() + 256 * c;
    while (!stop.load()) {
      host->effect()->processReplacing(host->effect(), ch, ch, 256);
      blocks.fetch_add(1);
    }
  });
  for (int cycle = 0; cycle < 200; ++cycle) {
    const long before = blocks.load();
    ASSERT_EQ(host->dispatch(effEditOpen, 0, 0, parentHandle()), 1);
    host->dispatch(effEditIdle);
    host->dispatch(effEditClose);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (blocks.load() == before && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_GT(blocks.load(), before) << "the audio thread stalled at cycle " << cycle;
  }
  stop.store(true);
  audio.join();
  XSync(display, False);
  EXPECT_TRUE(pumpUntil([&] { return children() == 0; }));
}
