// Qorv Lookahead's editor, whatever the plug-in format: in Qorv's visual
// language (its knob artwork, white read-outs on a dark face, drawn with
// the kit's primitives around it) the Gain knob and read-out, the Ceiling
// knob and its read-out in dBTP or Off, the latency in milliseconds, and
// six meters, L R C LFE Ls Rs, each with the gain reduction falling from its
// top and the output's true peak rising from its foot, both with a hold
// that a click on the meter resets. It talks to its host only through a
// LookaheadEditHost.
//
// Threads: the host's user-interface thread, except parameterChanged, which
// any thread may call: two relaxed stores, no lock, no drawing.
#pragma once

#include <array>
#include <chrono>
#include <memory>

#include "CFrameListener.h"
#include "CTypes.h"
#include "CView.h"
#include "EditHost.h"

namespace qorv::gui {
class CFrame;
class CKnob;
class CParamDisplay;
}  // namespace qorv::gui

namespace qorv::editor {

class MeterView;

class LookaheadEditor {
 public:
  static constexpr gui::int32 kGainTag = 2;
  static constexpr gui::int32 kCeilingTag = 3;
  static constexpr gui::int32 kBaseWidth = 330;
  static constexpr gui::int32 kBaseHeight = 215;
  static constexpr int kMeters = 6;
  // The meters' redraw period: about 30 frames a second.
  static constexpr std::chrono::milliseconds kMeterPeriod{33};

  explicit LookaheadEditor(LookaheadEditHost& host);
  ~LookaheadEditor();
  LookaheadEditor(const LookaheadEditor&) = delete;
  LookaheadEditor& operator=(const LookaheadEditor&) = delete;

  // The window's size in device pixels, and at scale 1.
  gui::int32 getWidth() const;
  gui::int32 getHeight() const;
  static constexpr gui::int32 getBaseWidth() { return kBaseWidth; }
  static constexpr gui::int32 getBaseHeight() { return kBaseHeight; }

  // The host's scale or the user's resize, 1 … 3 (gui::acceptScale);
  // refused (false) otherwise. An open window takes it at once.
  bool setScale(double scale);
  double getScale() const;
  // The size a host or user asks for, kept to the aspect ratio and the
  // limits: the scale whose size fits in width × height, bounded.
  static double scaleForSize(gui::int32 width, gui::int32 height);

  // A grip in the bottom-right corner that resizes the editor itself, kept
  // to the aspect ratio and 1 … 3x, for hosts whose user has no window edge
  // of the host's to drag (VST 2.4's sizeWindow); each new size reaches the
  // host through editorResized. Off by default; taken at the next open.
  void setResizeGrip(bool on);

  // As Qorv's editor: a child of parent (null: a frame without a window).
  bool open(void* parent);
  void close();
  bool isOpen() const;
  // The window's input and redraws; every kMeterPeriod also the meters.
  void idle();
  // Takes the meters now and marks them for the next redraw.
  void refreshMeters();
  // Any thread: the knobs and read-outs follow the host's values.
  void parameterChanged();
  int getConnectionFd() const;
  void* getNativeWindow() const;

  // UI thread, while open (null otherwise).
  gui::CFrame* getFrame() const;
  gui::CKnob* getGainKnob() const;
  gui::CKnob* getCeilingKnob() const;
  MeterView* getMeter(int channel) const;
  // The grip's rectangle in the kit's pixels (empty without one).
  static gui::CRect gripArea();

 private:
  class Core;
  class Grip;
  std::unique_ptr<Core> core;
};

// One channel's meter: gain reduction 0 … kReductionRange dB falling from
// the top in the left half, true peak kPeakFloor … 0 dBTP rising from the
// foot in the right half, each with a hold line; a click resets the holds.
constexpr float kReductionRange = 24.0f;
constexpr float kPeakFloor = -48.0f;
// Bar heights in kit pixels for a meter height.
gui::int32 reductionHeight(float reductionDb, gui::int32 height);
gui::int32 peakHeight(float truePeak, gui::int32 height);

class MeterView final : public gui::CView {
 public:
  explicit MeterView(const gui::CRect& size) : CView(size) {}
  void show(const EditMeter& m);
  void resetHold();
  const EditMeter& shown() const { return now; }
  const EditMeter& held() const { return hold; }

  void draw(gui::CDrawContext* context) override;
  bool onMouseDown(gui::CPoint where, gui::int32 buttons) override;

 private:
  EditMeter now;
  EditMeter hold;
};

}  // namespace qorv::editor
