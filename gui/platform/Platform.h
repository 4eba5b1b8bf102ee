// The kit's window system and drawing, behind kit types only. One private
// implementation (X11Cairo.cpp) includes X11, cairo and fontconfig.
#pragma once

#include "CTypes.h"

namespace gui {

class CBitmap;
class CFrame;

namespace platform {

struct Image;   // a drawable copy of a bitmap
struct Canvas;  // a picture to draw into
struct Window;  // a child window, its display connection and back buffer

// Null when no image can be made. whiteTransparent leaves out the bitmap's
// transparent colour.
Image* createImage(const CBitmap& bitmap, bool whiteTransparent);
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
// Destroys the window and closes the connection; null is ignored.
void destroyWindow(Window* window);
void hideWindow(Window* window);
Canvas* windowCanvas(Window* window);
// Hands the pending input events to frame; stops when the frame closes.
void pumpEvents(Window* window, CFrame& frame);
// The area the window system asked to be drawn since the last call.
CRect takeExposed(Window* window);
// Copies area of the back buffer to the window.
void present(Window* window, const CRect& area);

}  // namespace platform
}  // namespace gui
