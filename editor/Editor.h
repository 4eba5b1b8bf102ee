// Qorv's editor, whatever the plug-in format: the background artwork, the
// Gain knob and the read-out of Gain in whole decibels under it, in a child
// window of the host's native window. It talks to its host only through an
// EditHost: the knob's gestures become beginEdit / setGain / endEdit, and
// gainChanged moves the knob and the read-out to getGain.
//
// Threads: everything runs on the host's user-interface thread except
// gainChanged, which any thread may call, the audio thread too: it takes no
// lock, allocates nothing and draws nothing.
#pragma once

#include <atomic>

#include "CControl.h"
#include "CFrameListener.h"
#include "CReferenceCounter.h"
#include "EditHost.h"

namespace gui {
class CBitmap;
class CFrame;
class CKnob;
class CParamDisplay;
}  // namespace gui

namespace qorv {

class Editor : public gui::CControlListener, public gui::CFrameListener {
 public:
  // The Gain knob's control tag.
  static constexpr gui::int32 kGainTag = 2;

  // Loads the background, touches no display. Throws std::bad_alloc. The
  // host outlives the editor.
  explicit Editor(EditHost& host);
  // Closes a window that is still open.
  ~Editor() override;
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // The window's fixed size, the background's: 135 × 215.
  gui::int32 getWidth() const;
  gui::int32 getHeight() const;

  // Builds the window as a child of parent at (0, 0): an X11 window id (as
  // a pointer) on Linux, an HWND on Windows; null builds a frame without a
  // window that draws only into the contexts it is given. A second open
  // replaces the first window. Answers false, with nothing left behind,
  // when there is no display, parent is not a usable window, or memory
  // runs out.
  bool open(void* parent);
  void close();
  bool isOpen() const { return frame != nullptr; }
  // Handles the window's pending input and redraws what changed. Hosts call
  // it from their idle timer (and, on X11, when the connection's file
  // descriptor is readable).
  void idle();
  // Any thread: moves the knob and the read-out to the host's getGain while
  // the window is open; tells the host nothing and draws nothing (the next
  // idle does).
  void gainChanged();
  // The X11 connection's file descriptor while a window is open, for hosts
  // that poll it; -1 otherwise (closed, no window, Windows).
  int getConnectionFd() const;
  // The editor's child window while open (an X11 window id as a pointer, or
  // an HWND), for hosts that want the UI's own widget; null otherwise.
  void* getNativeWindow() const;
  // The host's knob mode (gui::CKnobMode: 0 circular, 1 relative circular,
  // 2 linear); kept across opens.
  void setKnobMode(gui::int32 mode) { knobMode = mode; }

  // UI thread, while open (null otherwise).
  gui::CFrame* getFrame() const { return frame; }
  gui::CKnob* getKnob() const { return knob; }
  gui::CParamDisplay* getReadout() const { return readout; }
  gui::CBitmap* getBackgroundBitmap() const { return background.get(); }

  // The knob's changes and gestures.
  void valueChanged(gui::CDrawContext* context, gui::CControl* control) override;
  bool beginEdit(gui::int32 tag) override;
  bool endEdit(gui::int32 tag) override;
  void doIdleStuff() override;
  gui::int32 getKnobMode() const override { return knobMode; }

 private:
  // Moves knob and read-out to value; the caller holds a frame use.
  void show(float value);

  EditHost& host;
  gui::Owned<gui::CBitmap> background;
  // The frame holds the window's views; knob and readout point into it.
  gui::CFrame* frame = nullptr;
  gui::CKnob* knob = nullptr;
  gui::CParamDisplay* readout = nullptr;
  gui::int32 knobMode = 0;
  bool inIdle = false;
  // The frame as gainChanged sees it: published once fully built; close
  // clears it and waits until no gainChanged still uses it. Seq_cst on both
  // sides: a user announces itself before it reads the frame, close clears
  // the frame before it reads the count, so one always sees the other.
  std::atomic<gui::CFrame*> published{nullptr};
  std::atomic<int> publishedUsers{0};
};

}  // namespace qorv
