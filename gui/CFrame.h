// The editor window: a child window of the host's window at (0, 0), or, with
// no host window, a frame that draws only into the contexts it is given.
// It holds the views, draws them over its background bitmap in the order
// added, and hands them the window's input. Its size and the views' are in
// the kit's pixels; the window is that size times the frame's scale, in
// device pixels, and its input arrives in the kit's pixels. User-interface
// thread only.
#pragma once

#include <memory>
#include <vector>

#include "CFrameListener.h"
#include "CView.h"

namespace qorv::gui {

namespace platform {
struct Window;
}

class CFrame : public CView {
 public:
  // Opens a display connection and creates and maps the child window of
  // systemWindow (an X11 window id or an HWND, as a pointer); null gives a
  // frame without a window. isValid() tells whether that worked. The
  // listener, which may be null, outlives the frame. scale is one that
  // acceptScale gave.
  CFrame(const CRect& size, void* systemWindow, CFrameListener* listener, double scale = 1.0);
  // Ends a gesture under way, releases the views and the background,
  // destroys the window and closes the display connection.
  ~CFrame() override;

  // Deletes the frame now, or, when called from inside the frame's own
  // event handling (a host that closes the editor from a callback), ends a
  // gesture under way, hides it and lets its listener go now, and deletes
  // it once that handling has returned.
  static void destroy(CFrame* frame);
  struct Destroyer {
    void operator()(CFrame* frame) const { destroy(frame); }
  };
  // A frame being built: destroyed on any way out unless released.
  using Owner = std::unique_ptr<CFrame, Destroyer>;

  // False when there is a host window but no usable display or window.
  bool isValid() const { return systemWindow == nullptr || window != nullptr; }
  bool hasWindow() const { return window != nullptr; }
  CFrameListener* getListener() const { return listener; }
  // The file descriptor of the window's display connection, for hosts that
  // call idle when it is readable; -1 without one (no window, Windows).
  int getConnectionFd() const;
  // The frame's own child window (X11 window id as a pointer, or HWND);
  // null without one.
  void* getNativeWindow() const;

  // Takes over the caller's reference: the frame releases the view. Throws
  // std::bad_alloc, leaving the reference with the caller, when full.
  void addView(CView* view);
  template <class T>
  void addView(Owned<T>&& view) {
    addView(view.get());
    static_cast<void>(view.release());
  }
  int32 getNbViews() const { return static_cast<int32>(views.size()); }
  CView* getView(int32 index) const;

  // Draws at another scale (acceptScale's rules; false for a refused one):
  // the window takes the new size at once, and is drawn anew. False, with
  // the window as it was, when no back buffer of that size can be made.
  bool setScale(double scale);
  double getScale() const { return scale; }
  // The window's size in device pixels.
  int32 getDeviceWidth() const;
  int32 getDeviceHeight() const;
  // A window's device pixel in the kit's pixels.
  CPoint fromDevice(CPoint device) const;
  // The window system's scale for this window changed (Windows: a move to a
  // screen of another DPI): the listener hears of it.
  void systemScaleChanged(double scale);

  // Everything, into any context, at that context's scale.
  void draw(CDrawContext* context) override;
  // Handles the window's pending events, then redraws what changed.
  void idle();
  // Redraws the views that changed (and what the window system asked for)
  // at once.
  void update();

  // Input in frame coordinates: the window's events arrive here.
  bool onMouseDown(CPoint where, int32 buttons) override;
  void onMouseMoved(CPoint where, int32 buttons) override;
  void onMouseUp(CPoint where, int32 buttons) override;
  bool onWheel(CPoint where, float distance, int32 buttons) override;
  bool onKeyDown(const CKeyCode& key) override;
  bool onKeyUp(const CKeyCode& key) override;

  bool isClosing() const { return deleteRequested; }

 private:
  class Dispatch;
  CView* viewAt(CPoint where) const;
  void drawArea(CDrawContext* context, const CRect& area);
  void endTracking(int32 buttons);

  void* systemWindow;
  CFrameListener* listener;
  double scale;
  platform::Window* window = nullptr;
  CDrawContext* windowContext = nullptr;
  std::vector<CView*> views;
  CView* mouseView = nullptr;
  CPoint lastMouse;
  bool drawnOnce = false;
  int32 dispatchDepth = 0;
  bool deleteRequested = false;
};

}  // namespace qorv::gui
