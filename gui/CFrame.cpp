/*
 * Connects a platform window to a list of views: events come in through idle, go to the view
 * concerned, and whatever changed is then redrawn into the back buffer and presented. A view that
 * accepts a press is kept as the mouse view and gets the moves and the release until the gesture
 * ends. Event handlers hold a Dispatch, so a listener or view may destroy the frame from inside a
 * call; the deletion then waits for the outermost handler. Handlers therefore check
 * deleteRequested again after calling out.
 */
#include "CFrame.h"

#include <algorithm>

#include "CBitmap.h"
#include "CDrawContext.h"
#include "Scale.h"
#include "platform/Platform.h"

namespace qorv::gui {

// Marks the frame busy while one of its event handlers runs, so that a
// destroy() from inside waits until the outermost handler has returned.
class CFrame::Dispatch {
 public:
  explicit Dispatch(CFrame& f) : frame(f) { ++frame.dispatchDepth; }
  ~Dispatch() {
    // Handlers nest: idle makes the depth 1 and a press it pumps makes it 2, so the delete happens
    // when idle returns. The guard is the first local of each handler, hence destroyed last, and
    // nothing may touch the frame after it.
    if (--frame.dispatchDepth == 0 && frame.deleteRequested) delete &frame;
  }
  Dispatch(const Dispatch&) = delete;
  Dispatch& operator=(const Dispatch&) = delete;

 private:
  CFrame& frame;
};

CFrame::CFrame(const CRect& rect, void* parent, CFrameListener* frameListener, double frameScale)
    : CView(rect), systemWindow(parent), listener(frameListener), scale(frameScale) {
  if (parent == nullptr) return;
  // X refuses windows of no size; a frame without artwork still gets one.
  window = platform::createWindow(parent, getDeviceWidth(), getDeviceHeight());
  if (window == nullptr) return;
  traceWindow("opened", getDeviceWidth(), getDeviceHeight(), scale);
  // The destructor does not run for a constructor that throws, so the window has to be released
  // here.
  try {
    windowContext = new CDrawContext(platform::windowCanvas(window));
    windowContext->setScale(scale);
  } catch (...) {
    platform::destroyWindow(window);
    window = nullptr;
    throw;
  }
}

int32 CFrame::getDeviceWidth() const { return std::max(toDevice(size.width(), scale), 1); }
int32 CFrame::getDeviceHeight() const { return std::max(toDevice(size.height(), scale), 1); }

CPoint CFrame::fromDevice(CPoint device) const { return toLogical(device, scale); }

bool CFrame::setScale(double requested) {
  const std::optional<double> accepted = acceptScale(requested);
  if (!accepted) return false;
  if (*accepted == scale) return true;
  // The window is resized before scale is stored, so that a failure leaves the frame and its
  // window at the old scale.
  if (window != nullptr &&
      !platform::resizeWindow(window, std::max(toDevice(size.width(), *accepted), 1),
                              std::max(toDevice(size.height(), *accepted), 1)))
    return false;
  scale = *accepted;
  if (window == nullptr) return true;
  traceWindow("resized", getDeviceWidth(), getDeviceHeight(), scale);
  // The old back buffer is gone: the context draws into the new one.
  windowContext->setCanvas(platform::windowCanvas(window));
  windowContext->setScale(scale);
  // Makes the next update redraw the whole frame, as the new buffer holds none of the earlier
  // drawing.
  drawnOnce = false;
  return true;
}

void CFrame::systemScaleChanged(double newScale) {
  // The listener may call setScale or destroy from inside this call; the guard keeps the frame
  // alive until it returns.
  Dispatch busy(*this);
  if (!deleteRequested && listener != nullptr) listener->systemScaleChanged(newScale);
}

CFrame::~CFrame() {
  // Comes first because the tracking view still needs the frame, and its listener if there is one,
  // to close its gesture. After a deferred destroy the mouse view is already null and this does
  // nothing.
  endTracking(0);
  for (auto view = views.rbegin(); view != views.rend(); ++view) (*view)->forget();
  views.clear();
  // The context draws into the window's canvas, so it goes before the window.
  delete windowContext;
  platform::destroyWindow(window);
}

void CFrame::destroy(CFrame* frame) {
  if (frame == nullptr) return;
  if (frame->dispatchDepth == 0) {
    delete frame;
    return;
  }
  // Set before endTracking, so that controls already see closing() as true: the release can still
  // send endEdit, but no further valueChanged.
  frame->deleteRequested = true;
  if (frame->window != nullptr) platform::hideWindow(frame->window);
  // The gesture ends now, while the listener is certainly there: whoever
  // destroys the frame may delete the listener before the handling returns,
  // so that nothing reaches it from here on.
  frame->endTracking(0);
  frame->listener = nullptr;
}

int CFrame::getConnectionFd() const {
  return window != nullptr ? platform::connectionFd(window) : -1;
}

void* CFrame::getNativeWindow() const {
  return window != nullptr ? platform::nativeHandle(window) : nullptr;
}

void CFrame::addView(CView* view) {
  if (view == nullptr) return;
  // This may throw, so it comes before the view is touched: on failure the view has no link to the
  // frame and its reference stays with the caller.
  views.push_back(view);
  view->setFrame(this);
  view->setDirty(true);
}

CView* CFrame::getView(int32 index) const {
  if (index < 0 || index >= getNbViews()) return nullptr;
  return views[static_cast<std::size_t>(index)];
}

CView* CFrame::viewAt(CPoint where) const {
  // Searched backwards because drawArea paints in the order added: where views overlap, the last
  // one is on top and gets the input.
  for (auto view = views.rbegin(); view != views.rend(); ++view)
    if ((*view)->getViewSize().pointInside(where)) return *view;
  return nullptr;
}

void CFrame::drawArea(CDrawContext* context, const CRect& area) {
  const CRect saved = context->getClipRect();
  context->setClipRect(saved.intersection(area));
  if (background != nullptr) background->draw(context, CRect(0, 0, size.width(), size.height()));
  for (CView* view : views) {
    // A view that merely overlaps area is drawn in full, and the clip limits what reaches the
    // canvas.
    if (!view->getViewSize().rectOverlap(area)) continue;
    view->draw(context);
    view->setDirty(false);
  }
  context->setClipRect(saved);
}

void CFrame::draw(CDrawContext* context) {
  if (context == nullptr) return;
  drawArea(context, CRect(0, 0, size.width(), size.height()));
}

void CFrame::update() {
  if (window == nullptr || deleteRequested) return;
  const CRect whole(0, 0, size.width(), size.height());
  // Collects what the window system exposed, then adds the full rectangle of each dirty view. A
  // control also counts as dirty when its value differs from the one last drawn, which is how a
  // setValue from another thread reaches the screen.
  CRect area = toLogical(platform::takeExposed(window), scale);
  if (!drawnOnce || CView::isDirty()) area = whole;
  for (CView* view : views)
    if (view->isDirty()) area.unite(view->getViewSize());
  area = area.intersection(whole);
  if (area.isEmpty()) return;
  drawArea(windowContext, area);
  drawnOnce = true;
  CView::setDirty(false);
  platform::present(
      window, toDevice(area, scale).intersection(CRect(0, 0, getDeviceWidth(), getDeviceHeight())));
}

void CFrame::idle() {
  Dispatch busy(*this);
  if (window == nullptr || deleteRequested) return;
  // The pumped events may request the frame's deletion; update checks for that itself.
  platform::pumpEvents(window, *this);
  update();
}

bool CFrame::onMouseDown(CPoint where, int32 buttons) {
  Dispatch busy(*this);
  // While one view tracks the mouse, a further press is refused, so two gestures cannot overlap.
  if (mouseView != nullptr || deleteRequested) return false;
  CView* view = viewAt(where);
  if (view == nullptr) return false;
  lastMouse = where;
  if (!view->onMouseDown(where, buttons)) return false;
  // Set only once the view has accepted the press. A view that answers false, as a knob does after
  // a Ctrl-click, gets no moves and no release.
  mouseView = view;
  // Destroyed from inside the view's press: its gesture ends as destroy
  // ends one, not later from the destructor.
  if (deleteRequested) endTracking(buttons);
  if (!deleteRequested && listener != nullptr) listener->doIdleStuff();
  return true;
}

void CFrame::onMouseMoved(CPoint where, int32 buttons) {
  Dispatch busy(*this);
  if (mouseView == nullptr || deleteRequested) return;
  lastMouse = where;
  // Goes to the view that took the press, even when the pointer has left its rectangle.
  mouseView->onMouseMoved(where, buttons);
  if (!deleteRequested && listener != nullptr) listener->doIdleStuff();
}

void CFrame::onMouseUp(CPoint where, int32 buttons) {
  Dispatch busy(*this);
  lastMouse = where;
  endTracking(buttons);
}

void CFrame::endTracking(int32 buttons) {
  CView* view = mouseView;
  if (view == nullptr) return;
  // Cleared before the call, because onMouseUp may lead to destroy, which calls endTracking again;
  // it then finds no view and the release is sent once.
  mouseView = nullptr;
  view->onMouseUp(lastMouse, buttons);
}

bool CFrame::onWheel(CPoint where, float distance, int32 buttons) {
  Dispatch busy(*this);
  if (deleteRequested) return false;
  CView* view = viewAt(where);
  return view != nullptr && view->onWheel(where, distance, buttons);
}

bool CFrame::onKeyDown(const CKeyCode& key) {
  Dispatch busy(*this);
  if (deleteRequested) return false;
  // Keys are offered from the topmost view down until one takes them; the pointer's position plays
  // no part.
  for (auto view = views.rbegin(); view != views.rend(); ++view)
    if ((*view)->onKeyDown(key)) return true;
  return false;
}

bool CFrame::onKeyUp(const CKeyCode& key) {
  Dispatch busy(*this);
  if (deleteRequested) return false;
  for (auto view = views.rbegin(); view != views.rend(); ++view)
    if ((*view)->onKeyUp(key)) return true;
  return false;
}

}  // namespace qorv::gui
