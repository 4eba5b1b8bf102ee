/*
 * Builds a window of two knobs, their read-outs and six meters, and ties it to a host object. A
 * knob change goes through the listener to the host and to the matching read-out; host values come
 * back through show, and idle pulls meter values at most once per meter period. The listener
 * object keeps the shared state, including the scale, which outlasts a closed window. The frame
 * owns the views, so the pointers to them may be used only between open and close. Layout is in
 * unscaled kit pixels; the scale turns it into device pixels.
 */
#include "LookaheadEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "Artwork.h"
#include "CBitmap.h"
#include "CDrawContext.h"
#include "CFrame.h"
#include "CKnob.h"
#include "CParamDisplay.h"
#include "FormatGainDb.h"
#include "Resources.h"
#include "Scale.h"

namespace qorv::editor {

namespace {

// The kit finds the knob's bitmaps by resource id, whichever editor a
// binary links.
const struct ArtworkInstaller {
  ArtworkInstaller() { gui::setModuleResources(artwork()); }
} installArtwork;

constexpr gui::CColor kFace{38, 40, 46, 255};
constexpr gui::CColor kWell{18, 19, 22, 255};
constexpr gui::CColor kText{255, 255, 255, 255};
constexpr gui::CColor kReduction{236, 148, 42, 255};
constexpr gui::CColor kPeak{92, 200, 112, 255};
constexpr gui::CColor kOver{230, 60, 50, 255};
constexpr gui::CColor kHold{255, 255, 255, 255};
constexpr const char* kLabels[LookaheadEditor::kMeters] = {"L", "R", "C", "LFE", "Ls", "Rs"};

// The Ceiling's settings as the core counts them (Parameters.h): 0 … 60 are
// −6.0 … 0.0 dBTP, 61 is Off.
constexpr float kCeilingSteps = 61.0f;

void formatCeiling(float value, char* text) {
  // Rounds to the nearest setting: 0.5 gives 30.5, hence 31, shown as (31 - 60) / 10 = -2.9 dBTP.
  // The clamp keeps values outside 0 … 1 on the two end settings.
  const long s = std::clamp(std::lround(static_cast<double>(value * kCeilingSteps)), 0L, 61L);
  if (s == 61)
    std::snprintf(text, 8, "Off");
  else
    std::snprintf(text, 16, "%.1f dBTP", static_cast<double>(s - 60) / 10.0);
}

// The face: a dark panel with the titles, the latency and the labels.
class Face final : public gui::CView {
 public:
  Face(const gui::CRect& size, LookaheadEditHost& h) : CView(size), host(h) {}
  void draw(gui::CDrawContext* c) override {
    c->setFillColor(kFace);
    c->fillRect(size);
    c->setFontColor(kText);
    c->setFont(gui::kNormalFontSmall);
    c->drawString("Qorv Lookahead", gui::CRect(5, 4, 165, 20));
    c->drawString("Gain", gui::CRect(5, 26, 85, 40));
    c->drawString("Ceiling", gui::CRect(85, 26, 165, 40));
    char text[48];
    std::snprintf(text, sizeof text, "Latency %.1f ms", host.getLatencyMs());
    c->drawString(text, gui::CRect(5, 180, 165, 196));
    c->setFont(gui::kNormalFontVerySmall);
    for (int ch = 0; ch < LookaheadEditor::kMeters; ++ch) {
      // The same columns as the meters in open, 25 apart and 24 wide, so channel 3 starts at 250
      // in both; change them together.
      const gui::int32 x = 175 + 25 * ch;
      c->drawString(kLabels[ch], gui::CRect(x, 184, x + 24, 198));
    }
  }

 private:
  LookaheadEditHost& host;
};

}  // namespace

// Reductions are negative decibels, so the sign is turned first: -6 dB in a height of 150 is 6 /
// 24 of it, 37.5, rounded to 38. Positive values give 0, and anything beyond the range fills the
// meter.
gui::int32 reductionHeight(float reductionDb, gui::int32 height) {
  const float depth = std::clamp(-reductionDb, 0.0f, kReductionRange);
  return static_cast<gui::int32>(
      std::lround(static_cast<double>(depth / kReductionRange) * height));
}

gui::int32 peakHeight(float truePeak, gui::int32 height) {
  // Written as a negation so that NaN also ends here, along with zero and negative peaks, before
  // the logarithm.
  if (!(truePeak > 0.0f)) return 0;
  const double db = 20.0 * std::log10(static_cast<double>(truePeak));
  // Maps the floor to 0 and 0 dB to 1: a peak of 0.5 is about -6.02 dB, so 41.98 / 48 = 0.875,
  // which is 131 pixels of 150.
  const double f = std::clamp(
      (db - static_cast<double>(kPeakFloor)) / -static_cast<double>(kPeakFloor), 0.0, 1.0);
  return static_cast<gui::int32>(std::lround(f * height));
}

void MeterView::show(const EditMeter& m) {
  now = m;
  // The deepest reduction is the smallest number, hence min here and max for the peak.
  hold.reductionDb = std::min(hold.reductionDb, m.reductionDb);
  hold.truePeak = std::max(hold.truePeak, m.truePeak);
  setDirty(true);
}

void MeterView::resetHold() {
  // The hold restarts from the values on display, not from zero, so the lines drop to the ends of
  // the present bars.
  hold = now;
  setDirty(true);
}

bool MeterView::onMouseDown(gui::CPoint, gui::int32) {
  resetHold();
  return false;
}

void MeterView::draw(gui::CDrawContext* c) {
  const gui::int32 h = size.height();
  // In a meter 24 wide the middle is at 12, and the one-pixel margins leave two bars 10 wide.
  const gui::int32 mid = size.left + size.width() / 2;
  c->setFillColor(kWell);
  c->fillRect(size);
  const gui::int32 r = reductionHeight(now.reductionDb, h);
  c->setFillColor(kReduction);
  if (r > 0) c->fillRect(gui::CRect(size.left + 1, size.top, mid - 1, size.top + r));
  const gui::int32 p = peakHeight(now.truePeak, h);
  // A peak of exactly 1.0 still counts as within full scale; only above it does the bar change
  // colour.
  c->setFillColor(now.truePeak > 1.0f ? kOver : kPeak);
  if (p > 0) c->fillRect(gui::CRect(mid + 1, size.bottom - p, size.right - 1, size.bottom));
  c->setFillColor(kHold);
  const gui::int32 rh = reductionHeight(hold.reductionDb, h);
  // A hold line is two pixels thick, one on either side of the held bar's end.
  if (rh > 0) c->fillRect(gui::CRect(size.left + 1, size.top + rh - 1, mid - 1, size.top + rh + 1));
  const gui::int32 ph = peakHeight(hold.truePeak, h);
  if (ph > 0)
    c->fillRect(gui::CRect(mid + 1, size.bottom - ph - 1, size.right - 1, size.bottom - ph + 1));
  setDirty(false);
}

// The frame's and the knobs' listener.
class LookaheadEditor::Core final : public gui::CControlListener, public gui::CFrameListener {
 public:
  explicit Core(LookaheadEditHost& h) : host(h) {}

  void valueChanged(gui::CDrawContext*, gui::CControl* control) override {
    const float v = control->getValue();
    if (control->getTag() == kGainTag) {
      host.setGain(v);
      // The knob exists before its read-out while open builds the window, so the read-out may
      // still be null.
      if (gainReadout != nullptr) gainReadout->setValue(v);
    } else if (control->getTag() == kCeilingTag) {
      host.setCeiling(v);
      if (ceilingReadout != nullptr) ceilingReadout->setValue(v);
    }
    control->setDirty(true);
  }
  bool beginEdit(gui::int32 tag) override {
    if (tag == kGainTag)
      host.beginEdit();
    else if (tag == kCeilingTag)
      host.beginCeilingEdit();
    else
      return false;
    return true;
  }
  bool endEdit(gui::int32 tag) override {
    if (tag == kGainTag)
      host.endEdit();
    else if (tag == kCeilingTag)
      host.endCeilingEdit();
    else
      return false;
    return true;
  }
  void doIdleStuff() override {
    // The frame is stored only when open has finished, so this can be null; the host's gesture
    // work runs either way.
    if (frame != nullptr) frame->update();
    host.gestureIdle();
  }
  gui::int32 getKnobMode() const override { return 0; }

  // Uses all four pointers unchecked: call it only once open has built every control.
  void show() {
    const float g = host.getGain();
    const float c = host.getCeiling();
    gainKnob->setValue(g);
    gainReadout->setValue(g);
    ceilingKnob->setValue(c);
    ceilingReadout->setValue(c);
  }

  LookaheadEditHost& host;
  // 0.0 means not chosen yet; getScale or open then fills it in from the system.
  double scale = 0.0;
  gui::CFrame* frame = nullptr;
  gui::CKnob* gainKnob = nullptr;
  gui::CKnob* ceilingKnob = nullptr;
  gui::CParamDisplay* gainReadout = nullptr;
  gui::CParamDisplay* ceilingReadout = nullptr;
  std::array<MeterView*, kMeters> meters{};
  // Set last in open and cleared first in close, so parameterChanged does not start on a window
  // half built or being taken down.
  std::atomic<bool> open{false};
  bool grip = false;
  std::chrono::steady_clock::time_point lastMeters{};
};

// Drags in device pixels: the pointer's place in the window is the kit's
// point times the scale, whatever the scale became during the drag.
class LookaheadEditor::Grip final : public gui::CView {
 public:
  Grip(const gui::CRect& size, LookaheadEditor& e) : CView(size), editor(e) {}
  void draw(gui::CDrawContext* c) override {
    c->setFillColor(kHold);
    for (gui::int32 i = 0; i < 3; ++i) {
      // Three strokes stepping left by 4 and getting shorter: 10, 6 and 2 pixels high.
      const gui::int32 x = size.right - 3 - 4 * i;
      c->fillRect(gui::CRect(x, size.bottom - 3 - 4 * (2 - i), x + 2, size.bottom - 1));
    }
    setDirty(false);
  }
  bool onMouseDown(gui::CPoint where, gui::int32) override {
    const double s = editor.getScale();
    startX = where.x * s;
    startY = where.y * s;
    startWidth = editor.getWidth();
    startHeight = editor.getHeight();
    return true;
  }
  void onMouseMoved(gui::CPoint where, gui::int32) override {
    const double s = editor.getScale();
    // Measured from the start of the drag, not from the last move, so rounding does not add up. At
    // scale 1, 165 pixels right and none down asks for 495 x 215, which scaleForSize answers with
    // 1: both directions must grow.
    const auto w = static_cast<gui::int32>(std::lround(startWidth + where.x * s - startX));
    const auto h = static_cast<gui::int32>(std::lround(startHeight + where.y * s - startY));
    const double next = scaleForSize(w, h);
    // Once a limit is reached further moves change nothing, and a refused scale leaves the size as
    // it was; the host hears of neither.
    if (std::abs(next - s) < 1e-9 || !editor.setScale(next)) return;
    editor.core->host.editorResized(editor.getWidth(), editor.getHeight());
  }

 private:
  LookaheadEditor& editor;
  double startX = 0.0, startY = 0.0;
  gui::int32 startWidth = 0, startHeight = 0;
};

gui::CRect LookaheadEditor::gripArea() {
  return gui::CRect(kBaseWidth - 14, kBaseHeight - 14, kBaseWidth, kBaseHeight);
}

void LookaheadEditor::setResizeGrip(bool on) { core->grip = on; }

LookaheadEditor::LookaheadEditor(LookaheadEditHost& host) : core(std::make_unique<Core>(host)) {}

LookaheadEditor::~LookaheadEditor() { close(); }

double LookaheadEditor::getScale() const {
  // Settles the scale even in a const call. Asking for a size before open therefore fixes it here,
  // without a parent window, and open keeps it.
  if (core->scale == 0.0) core->scale = gui::systemScale(nullptr);
  return core->scale;
}

gui::int32 LookaheadEditor::getWidth() const { return gui::toDevice(kBaseWidth, getScale()); }
gui::int32 LookaheadEditor::getHeight() const { return gui::toDevice(kBaseHeight, getScale()); }

bool LookaheadEditor::setScale(double scale) {
  const std::optional<double> accepted = gui::acceptScale(scale);
  if (!accepted) return false;
  // The frame goes first: if it refuses, the stored scale still matches what the window shows.
  if (core->frame != nullptr && !core->frame->setScale(*accepted)) return false;
  core->scale = *accepted;
  return true;
}

double LookaheadEditor::scaleForSize(gui::int32 width, gui::int32 height) {
  // The tighter side decides: 660 x 300 gives min(2, 300 / 215), about 1.4, so the whole editor
  // fits the size asked for.
  const double s =
      std::min(static_cast<double>(width) / kBaseWidth, static_cast<double>(height) / kBaseHeight);
  return std::clamp(s, gui::kMinScale, gui::kMaxScale);
}

bool LookaheadEditor::open(void* parent) {
  close();
  Core& c = *core;
  try {
    const auto face = gui::Owned<gui::CBitmap>::make(kKnobFaceBitmapId);
    const auto handle = gui::Owned<gui::CBitmap>::make(kKnobHandleBitmapId);
    if (c.scale == 0.0) c.scale = gui::systemScale(parent);
    // Until the release below, this local owner destroys the frame and the views added to it on a
    // return or an exception.
    gui::CFrame::Owner frame(
        new gui::CFrame(gui::CRect(0, 0, kBaseWidth, kBaseHeight), parent, &c, c.scale));
    if (!frame->isValid()) return false;
    frame->addView(gui::Owned<Face>::make(gui::CRect(0, 0, kBaseWidth, kBaseHeight), c.host));
    const gui::int32 w = face->getWidth();
    const auto knob = [&](gui::int32 tag, gui::int32 centre, float wheel) {
      auto k = gui::Owned<gui::CKnob>::make(gui::CRect(centre - w / 2, 42, centre + w / 2, 42 + w),
                                            &c, tag, face.get(), handle.get(), gui::CPoint{0, 0});
      k->setWheelInc(wheel);
      // The plain pointer is taken before the move, which leaves k empty.
      gui::CKnob* raw = k.get();
      frame->addView(std::move(k));
      return raw;
    };
    const auto readout = [&](gui::int32 centre, gui::CParamDisplay::StringConvert convert) {
      // No listener is given, so a read-out reports no changes; its text comes from the convert
      // function.
      auto r = gui::Owned<gui::CParamDisplay>::make(
          gui::CRect(centre - 38, 46 + w, centre + 38, 60 + w), nullptr, 1);
      r->setFont(gui::kNormalFontSmall);
      r->setFontColor(kText);
      r->setTextTransparency(true);
      r->setTransparency(true);
      r->setStringConvert(convert);
      gui::CParamDisplay* raw = r.get();
      frame->addView(std::move(r));
      return raw;
    };
    // A wheel notch: one decibel of Gain, one tenth of Ceiling.
    c.gainKnob = knob(kGainTag, 45, 1.0f / 24.0f);
    c.gainReadout = readout(45, formatGainDb);
    c.ceilingKnob = knob(kCeilingTag, 125, 1.0f / kCeilingSteps);
    c.ceilingReadout = readout(125, formatCeiling);
    for (int ch = 0; ch < kMeters; ++ch) {
      const gui::int32 x = 175 + 25 * ch;
      auto m = gui::Owned<MeterView>::make(gui::CRect(x, 30, x + 24, 180));
      c.meters[static_cast<std::size_t>(ch)] = m.get();
      frame->addView(std::move(m));
    }
    if (c.grip) frame->addView(gui::Owned<Grip>::make(gripArea(), *this));
    // The controls take the host's values before the window counts as open.
    c.show();
    // Ownership passes to the plain pointer only after the last step that may throw; close
    // destroys it from then on.
    c.frame = frame.release();
  } catch (const std::bad_alloc&) {
    c.frame = nullptr;
    return false;
  }
  c.open.store(true);
  c.lastMeters = std::chrono::steady_clock::now();
  return true;
}

void LookaheadEditor::close() {
  Core& c = *core;
  // Order matters: the flag goes first, then the pointers into the frame, and the frame last. It
  // also runs with no window open, from open and the destructor.
  c.open.store(false);
  c.gainKnob = c.ceilingKnob = nullptr;
  c.gainReadout = c.ceilingReadout = nullptr;
  c.meters = {};
  gui::CFrame::destroy(std::exchange(c.frame, nullptr));
}

bool LookaheadEditor::isOpen() const { return core->frame != nullptr; }

void LookaheadEditor::idle() {
  if (core->frame == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - core->lastMeters >= kMeterPeriod) {
    // Counts from now rather than adding a period, so a late idle causes one refresh, not a burst
    // to catch up.
    core->lastMeters = now;
    refreshMeters();
  }
  core->frame->idle();
}

void LookaheadEditor::refreshMeters() {
  for (int ch = 0; ch < kMeters; ++ch) {
    MeterView* m = core->meters[static_cast<std::size_t>(ch)];
    // Without a window the pointers are null and the host's meters are not taken.
    if (m != nullptr) m->show(core->host.takeMeter(ch));
  }
}

// Moves the controls only: the host hears nothing back.
void LookaheadEditor::parameterChanged() {
  if (core->open.load()) core->show();
}

int LookaheadEditor::getConnectionFd() const {
  return core->frame != nullptr ? core->frame->getConnectionFd() : -1;
}
void* LookaheadEditor::getNativeWindow() const {
  return core->frame != nullptr ? core->frame->getNativeWindow() : nullptr;
}
gui::CFrame* LookaheadEditor::getFrame() const { return core->frame; }
gui::CKnob* LookaheadEditor::getGainKnob() const { return core->gainKnob; }
gui::CKnob* LookaheadEditor::getCeilingKnob() const { return core->ceilingKnob; }
MeterView* LookaheadEditor::getMeter(int channel) const {
  // Null for a channel out of range, and also while closed, since close clears the array.
  return channel >= 0 && channel < kMeters ? core->meters[static_cast<std::size_t>(channel)]
                                           : nullptr;
}

}  // namespace qorv::editor
