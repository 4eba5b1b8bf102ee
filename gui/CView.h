// A rectangle of the editor window that draws itself and may take mouse,
// wheel and key input. Coordinates are the frame's, in pixels.
#pragma once

#include "CReferenceCounter.h"
#include "CTypes.h"

namespace qorv::gui {

class CBitmap;
class CDrawContext;
class CFrame;

class CView : public CReferenceCounter {
 public:
  explicit CView(const CRect& size);
  ~CView() override;  // drops its reference to the background bitmap

  virtual void draw(CDrawContext*) {}

  // Answers true to track the mouse: the view then gets the moves and the
  // release of this button, wherever the pointer goes.
  virtual bool onMouseDown(CPoint, int32) { return false; }
  virtual void onMouseMoved(CPoint, int32) {}
  virtual void onMouseUp(CPoint, int32) {}
  // distance: +1 per notch away from the user.
  virtual bool onWheel(CPoint, float, int32) { return false; }
  virtual bool onKeyDown(const CKeyCode&) { return false; }
  virtual bool onKeyUp(const CKeyCode&) { return false; }

  // A dirty view is drawn again at the next redraw.
  virtual bool isDirty() const { return dirty; }
  virtual void setDirty(bool state = true) { dirty = state; }

  void setTransparency(bool state) { transparent = state; }
  bool getTransparency() const { return transparent; }

  // Takes a reference to the bitmap, drops the one to the previous bitmap.
  void setBackground(CBitmap* bitmap);
  CBitmap* getBackground() const { return background; }

  const CRect& getViewSize() const { return size; }
  CFrame* getFrame() const { return frame; }
  // Called by the frame that adds the view.
  void setFrame(CFrame* owner) { frame = owner; }

 protected:
  CRect size;
  CBitmap* background = nullptr;
  CFrame* frame = nullptr;

 private:
  bool dirty = false;
  bool transparent = false;
};

}  // namespace qorv::gui
