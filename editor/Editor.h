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

namespace qorv::gui {
class CBitmap;
class CFrame;
class CKnob;
class CParamDisplay;
}  // namespace qorv::gui

namespace qorv::editor {

class Editor {
 public:
  // The Gain knob's control tag.
  static constexpr gui::int32 kGainTag = 2;

  // Loads the background, touches no display. Throws std::bad_alloc. The
  // host outlives the editor.
  explicit Editor(EditHost& host);
  // Closes a window that is still open; a gesture under way ends through the
  // host, which must still be whole. A host may delete the editor from
  // inside any call the editor makes to it: the host hears nothing more,
  // and what the editor and the kit still have on the stack finishes first.
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // The window's size in device pixels: the background's 135 × 215 at
  // the scale.
  gui::int32 getWidth() const;
  gui::int32 getHeight() const;
  // The size at scale 1.
  gui::int32 getBaseWidth() const;
  gui::int32 getBaseHeight() const;

  // The host's scale (CLAP set_scale, VST 3's content scale, LV2's
  // ui:scaleFactor), bounded to gui::kMinScale … gui::kMaxScale; NaN,
  // infinities, zero and negative values are refused (false) and the
  // scale stays. An open window takes the new size at once; the host sizes
  // its own. From the first host scale on, the system's is not followed.
  bool setScale(double scale);
  // The scale the editor draws at: the host's, else the system's
  // (gui::systemScale, read when the window opens and the first time it
  // is asked for).
  double getScale() const;

  // Builds the window as a child of parent at (0, 0): an X11 window id (as
  // a pointer) on Linux, an HWND on Windows; null builds a frame without a
  // window that draws only into the contexts it is given. A second open
  // replaces the first window. Answers false, with nothing left behind,
  // when there is no display, parent is not a usable window, or memory
  // runs out.
  bool open(void* parent);
  // Also ends a gesture under way through the host.
  void close();
  bool isOpen() const;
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
  void setKnobMode(gui::int32 mode);

  // UI thread, while open (null otherwise).
  gui::CFrame* getFrame() const;
  gui::CKnob* getKnob() const;
  gui::CParamDisplay* getReadout() const;
  gui::CBitmap* getBackgroundBitmap() const;

  // What the kit's controls call: the knob's changes and gestures.
  void valueChanged(gui::CDrawContext* context, gui::CControl* control);
  bool beginEdit(gui::int32 tag);
  bool endEdit(gui::int32 tag);
  void doIdleStuff();
  gui::int32 getKnobMode() const;

 private:
  // The window, the controls and the gesture state: the kit's listener. It
  // lives apart so that it can outlive the editor while one of its calls
  // is still on the stack.
  class Core;
  Core* core;
};

}  // namespace qorv::editor
