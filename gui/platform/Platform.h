// The kit's window system, drawing and module resources, behind kit types
// only. Each build compiles one implementation: X11Cairo.cpp (X11 through
// xcb, cairo, fontconfig) or Win32Gdi.cpp (user32 and GDI).
#pragma once

#include <cstdint>
#include <span>

#include "CTypes.h"

namespace qorv::gui {

class CBitmap;
class CFrame;

namespace platform {

struct Image;   // a drawable copy of a bitmap
struct Canvas;  // a picture to draw into
struct Window;  // a child window, its display connection and back buffer

// The module's own bitmap resource id (a DIB without file header), empty
// when it has none: qorv.dll's RT_BITMAP resources on Windows; nothing on
// X11, where a shared object has no resources and installs a table instead
// (setModuleResources). Any thread.
std::span<const std::uint8_t> moduleResource(std::int32_t id) noexcept;

// The bitmap's drawing at drawnScale (see CBitmap); null when no image can
// be made. whiteTransparent leaves out the bitmap's transparent colour.
Image* createImage(const CBitmap& bitmap, int32 drawnScale, bool whiteTransparent);
// A copy of image at width × height pixels through a smooth filter (cairo's
// GOOD, GDI's HALFTONE), leaving out what image leaves out; null when none
// can be made.
Image* scaleImage(const Image* image, int32 width, int32 height);
void destroyImage(Image* image);

// Offscreen pictures, opaque black at first; null when none can be made.
Canvas* createOffscreen(int32 width, int32 height);
void destroyCanvas(Canvas* canvas);
CPoint canvasSize(const Canvas* canvas);
CColor canvasPixel(const Canvas* canvas, int32 x, int32 y);

// Drawing: nothing reaches outside clip.
void fillRect(Canvas* canvas, const CRect& clip, const CRect& rect, CColor color);
void frameRect(Canvas* canvas, const CRect& clip, const CRect& rect, CColor color);
void drawImage(Canvas* canvas, const CRect& clip, Image* image, const CRect& dest,
               const CPoint& offset);
void drawText(Canvas* canvas, const CRect& clip, const char* text, const CRect& rect,
              const CFontDesc& font, CColor color, CHoriTxtAlign align);

// Opens a display connection of its own (from DISPLAY), creates a mapped
// child window of parent at (0, 0) and a back buffer of its size. Null when
// there is no display or parent is not a window of it; throws std::bad_alloc
// when out of memory. Never touches the host's own connection.
Window* createWindow(void* parent, int32 width, int32 height);
// Gives the window and its back buffer a new size (the buffer's pixels are
// lost); false, with the old back buffer kept, when none can be made.
bool resizeWindow(Window* window, int32 width, int32 height);
// The window system's scale (see gui::systemScale), not yet bounded.
double systemScale(void* parent);
// Destroys the window and closes the connection; null is ignored.
void destroyWindow(Window* window);
void hideWindow(Window* window);
// The display connection's file descriptor, -1 when events do not come
// through one (Windows: the host's message loop).
int connectionFd(const Window* window);
// The child window itself as the host's window system names it: the X11
// window id (as a pointer) or the HWND; null once the window is gone.
void* nativeHandle(const Window* window);
Canvas* windowCanvas(Window* window);
// Hands the pending input events to frame; stops when the frame closes.
void pumpEvents(Window* window, CFrame& frame);
// The area the window system asked to be drawn since the last call.
CRect takeExposed(Window* window);
// Copies area of the back buffer to the window.
void present(Window* window, const CRect& area);

}  // namespace platform
}  // namespace qorv::gui
