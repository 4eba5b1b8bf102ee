// The kit's platform layer on Windows: a child window of the host's HWND,
// its class registered with the plug-in's module handle, drawing with GDI.
//
// Drawing goes to a DIB-section back buffer; the window gets copies of it,
// at the frame's redraws and whenever Windows asks for a paint. Input comes
// through the host's message loop straight to the window procedure, which
// hands it to the frame (the frame becomes known at its first idle; input
// that arrives before that waits for it).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "../CBitmap.h"
#include "../CFrame.h"
#include "ModuleHandle.h"
#include "Platform.h"

namespace qorv::gui::platform {

namespace {

constexpr int kFontCacheSize = 8;

struct CachedFont {
  const char* family = nullptr;  // the font table's own string
  int32 size = 0;
  HFONT font = nullptr;
};

}  // namespace

// A 32-bit top-down DIB section selected into a memory DC of its own.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  std::uint32_t* bits = nullptr;  // 0x00RRGGBB, rows top-down
  int32 width = 0;
  int32 height = 0;
  CachedFont fonts[kFontCacheSize];
};

struct Image {
  Canvas* pixels = nullptr;
  bool whiteTransparent = false;
};

namespace {

struct QueuedInput {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
constexpr int kQueueSize = 32;

}  // namespace

struct Window {
  HWND hwnd = nullptr;
  HWND parent = nullptr;
  Canvas* backBuffer = nullptr;
  CFrame* frame = nullptr;  // known from the first pumpEvents on
  QueuedInput queue[kQueueSize] = {};
  int queued = 0;
  bool releasingCapture = false;
  CPoint lastMouse;
};

namespace {

// ---- canvases and drawing --------------------------------------------------

COLORREF colourOf(CColor c) { return RGB(c.red, c.green, c.blue); }

Canvas* newCanvas(int32 width, int32 height) {
  if (width <= 0 || height <= 0) return nullptr;
  auto* canvas = new (std::nothrow) Canvas{};
  if (canvas == nullptr) return nullptr;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  canvas->dc = CreateCompatibleDC(nullptr);
  if (canvas->dc != nullptr)
    canvas->bitmap = CreateDIBSection(canvas->dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (canvas->bitmap == nullptr || bits == nullptr) {
    if (canvas->dc != nullptr) DeleteDC(canvas->dc);
    delete canvas;
    return nullptr;
  }
  canvas->previous = SelectObject(canvas->dc, canvas->bitmap);
  canvas->bits = static_cast<std::uint32_t*>(bits);  // zeroed: opaque black
  canvas->width = width;
  canvas->height = height;
  return canvas;
}

// clip, limited to the canvas; empty when nothing can be drawn.
CRect limit(const Canvas* canvas, const CRect& clip) {
  if (canvas == nullptr) return CRect();
  return clip.intersection(CRect(0, 0, canvas->width, canvas->height));
}

void fill(Canvas* canvas, const CRect& area, CColor color) {
  if (area.isEmpty()) return;
  HBRUSH brush = CreateSolidBrush(colourOf(color));
  if (brush == nullptr) return;
  const RECT r = {area.left, area.top, area.right, area.bottom};
  FillRect(canvas->dc, &r, brush);
  DeleteObject(brush);
}

HFONT fontFor(Canvas* canvas, const CFontDesc& desc) {
  for (CachedFont& cached : canvas->fonts) {
    if (cached.family == desc.family && cached.size == desc.size) return cached.font;
    if (cached.family == nullptr) {
      // A negative height asks for the character height (the em), which is
      // what the font table gives; GDI substitutes a metric-compatible face
      // where Arial is missing (wine: Liberation Sans).
      cached.font = CreateFontA(-desc.size, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                                ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, desc.family);
      cached.family = desc.family;
      cached.size = desc.size;
      return cached.font;
    }
  }
  return nullptr;  // more fonts than the kit's table holds
}

// ---- input -----------------------------------------------------------------

int32 modifiersNow() {
  int32 buttons = 0;
  if (GetKeyState(VK_SHIFT) < 0) buttons |= kShift;
  if (GetKeyState(VK_CONTROL) < 0) buttons |= kControl;
  if (GetKeyState(VK_MENU) < 0) buttons |= kAlt;
  return buttons;
}

// The buttons and modifiers a mouse message carries (Alt it does not carry).
int32 buttonsOf(WPARAM keys) {
  int32 buttons = 0;
  if ((keys & MK_LBUTTON) != 0) buttons |= kLButton;
  if ((keys & MK_MBUTTON) != 0) buttons |= kMButton;
  if ((keys & MK_RBUTTON) != 0) buttons |= kRButton;
  if ((keys & MK_SHIFT) != 0) buttons |= kShift;
  if ((keys & MK_CONTROL) != 0) buttons |= kControl;
  if (GetKeyState(VK_MENU) < 0) buttons |= kAlt;
  return buttons;
}

CPoint pointOf(LPARAM lParam) {
  return CPoint{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

// The kit's key for a virtual-key code. Windows itself gives the keypad's
// arrows (Num Lock off) the arrows' codes.
CVirtualKey virtualKeyOf(WPARAM vk) {
  switch (vk) {
    case VK_LEFT:
      return kKeyLeft;
    case VK_UP:
      return kKeyUp;
    case VK_RIGHT:
      return kKeyRight;
    case VK_DOWN:
      return kKeyDown;
    default:
      return kKeyNone;
  }
}

CKeyCode keyCodeOf(WPARAM vk) {
  CKeyCode key{0, virtualKeyOf(vk), modifiersNow()};
  if (key.virt == kKeyNone) {
    const UINT c = MapVirtualKeyA(static_cast<UINT>(vk), MAPVK_VK_TO_CHAR) & 0x7fffu;
    if (c >= 0x20 && c <= 0x7e)
      key.character = (key.modifiers & kShift) != 0 || c < 'A' || c > 'Z'
                          ? static_cast<int32>(c)
                          : static_cast<int32>(c - 'A' + 'a');
  }
  return key;
}

bool isInput(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_MOUSEWHEEL:
    case WM_CAPTURECHANGED:
    case WM_KEYDOWN:
    case WM_KEYUP:
      return true;
    default:
      return false;
  }
}

// Hands one input message to the frame. The frame may delete itself, and
// this window with it, inside any of its handlers (a host that closes the
// editor from a callback): nothing of w is touched after the call into the
// frame.
LRESULT deliver(Window& w, UINT message, WPARAM wParam, LPARAM lParam) {
  CFrame& frame = *w.frame;
  if (frame.isClosing()) return 0;
  switch (message) {
    case WM_LBUTTONDOWN: {
      const CPoint where = frame.fromDevice(pointOf(lParam));
      w.lastMouse = where;
      // The mouse stays with the knob while it is dragged, also outside the
      // window, until the button comes up; the keys come here from now on.
      SetCapture(w.hwnd);
      if (GetFocus() != w.hwnd) SetFocus(w.hwnd);
      frame.onMouseDown(where, buttonsOf(wParam) | kLButton);
      return 0;
    }
    case WM_MOUSEMOVE:
      w.lastMouse = frame.fromDevice(pointOf(lParam));
      frame.onMouseMoved(w.lastMouse, buttonsOf(wParam));
      return 0;
    case WM_LBUTTONUP: {
      if (GetCapture() == w.hwnd) {
        w.releasingCapture = true;
        ReleaseCapture();
        w.releasingCapture = false;
      }
      frame.onMouseUp(frame.fromDevice(pointOf(lParam)), buttonsOf(wParam));
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Taken away mid-drag (another window, a dialog): the gesture ends.
      if (!w.releasingCapture) frame.onMouseUp(w.lastMouse, modifiersNow());
      return 0;
    case WM_MOUSEWHEEL: {
      const HWND hwnd = w.hwnd;
      POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      ScreenToClient(hwnd, &p);
      const float notches =
          static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / static_cast<float>(WHEEL_DELTA);
      // Not over the knob: the host's window may scroll.
      if (!frame.onWheel(frame.fromDevice(CPoint{p.x, p.y}), notches,
                         buttonsOf(GET_KEYSTATE_WPARAM(wParam))))
        return DefWindowProcA(hwnd, message, wParam, lParam);
      return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP: {
      const CKeyCode key = keyCodeOf(wParam);
      const HWND parent = w.parent;
      const bool used = message == WM_KEYDOWN ? frame.onKeyDown(key) : frame.onKeyUp(key);
      // A key the editor has no use for goes on to the host's window.
      if (!used) PostMessageA(parent, message, wParam, lParam);
      return 0;
    }
    default:
      return 0;
  }
}

void paint(Window& w) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w.hwnd, &ps);
  if (dc != nullptr && w.backBuffer != nullptr) {
    const RECT& r = ps.rcPaint;
    BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, w.backBuffer->dc, r.left, r.top,
           SRCCOPY);
  }
  EndPaint(w.hwnd, &ps);
}

// Per-monitor DPI where Windows has it (10 1607 on): looked up at run time,
// so that the plug-in still loads where it does not.
constexpr UINT kDpiChanged = 0x02E0;
constexpr UINT kDpiChangedAfterParent = 0x02E3;

template <class Function>
Function user32Function(const char* name) {
  const HMODULE user32 = GetModuleHandleA("user32.dll");
  return user32 != nullptr ? reinterpret_cast<Function>(
                                 reinterpret_cast<void (*)()>(GetProcAddress(user32, name)))
                           : nullptr;
}

// The DPI of window (null: the system's); 0 where Windows does not tell.
UINT windowDpi(HWND window) {
  using ForWindow = UINT(WINAPI*)(HWND);
  using ForSystem = UINT(WINAPI*)();
  static const auto forWindow = user32Function<ForWindow>("GetDpiForWindow");
  static const auto forSystem = user32Function<ForSystem>("GetDpiForSystem");
  if (window != nullptr && forWindow != nullptr) {
    if (const UINT dpi = forWindow(window); dpi > 0) return dpi;
  }
  if (forSystem != nullptr) return forSystem();
  const HDC screen = GetDC(nullptr);
  if (screen == nullptr) return 0;
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 0;
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    static_cast<Window*>(create->lpCreateParams)->hwnd = hwnd;
  }
  auto* w = reinterpret_cast<Window*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (w == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the back buffer covers everything
    case WM_PAINT:
      paint(*w);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case kDpiChanged:
    case kDpiChangedAfterParent:
      // A top-level editor hears WM_DPICHANGED, an embedded one (ours) the
      // second; the frame's listener decides what the new DPI means.
      if (w->frame != nullptr) {
        const UINT dpi = message == kDpiChanged ? LOWORD(wParam) : windowDpi(hwnd);
        if (dpi > 0) w->frame->systemScaleChanged(dpi / 96.0);
      }
      return message == kDpiChanged ? 0 : DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_NCDESTROY:
      // The host may destroy its window, and this one with it, before it
      // closes the editor.
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      w->hwnd = nullptr;
      return DefWindowProcA(hwnd, message, wParam, lParam);
    default:
      break;
  }
  if (isInput(message)) {
    if (w->frame != nullptr) return deliver(*w, message, wParam, lParam);
    // Of a run of moves only the last position counts.
    if (message == WM_MOUSEMOVE && w->queued > 0 && w->queue[w->queued - 1].message == message)
      --w->queued;
    if (w->queued < kQueueSize) w->queue[w->queued++] = {message, wParam, lParam};
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// ---- the window class ------------------------------------------------------

const char kClassName[] = "QorvEditorFrame";
int classUsers = 0;  // user-interface thread only

// The class belongs to the plug-in's module (an executable that links the
// kit itself has no load hook: its own module then). It is unregistered
// with the last window, so that no class with a stale procedure outlives an
// unloaded library.
HINSTANCE classModule() {
  void* module = qorv::win::moduleHandle();
  return module != nullptr ? static_cast<HINSTANCE>(module) : GetModuleHandleA(nullptr);
}

bool useClass() {
  if (classUsers == 0) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = classModule();
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.lpszClassName = kClassName;
    if (RegisterClassA(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      return false;
  }
  ++classUsers;
  return true;
}

void releaseClass() {
  if (--classUsers == 0) UnregisterClassA(kClassName, classModule());
}

}  // namespace

// ---- resources -------------------------------------------------------------

// Resource memory stays mapped as long as the module is loaded: the span
// needs no release.
std::span<const std::uint8_t> moduleResource(std::int32_t id) noexcept {
  if (id <= 0 || id > 0xffff) return {};
  const auto module = static_cast<HMODULE>(qorv::win::moduleHandle());  // null: the executable
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(RT_BITMAP));
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return {};
  return {static_cast<const std::uint8_t*>(bytes), SizeofResource(module, found)};
}

// ---- images and canvases ---------------------------------------------------

Image* createImage(const CBitmap& bitmap, int32 drawnScale, bool whiteTransparent) {
  Canvas* pixels = newCanvas(bitmap.drawingWidth(drawnScale), bitmap.drawingHeight(drawnScale));
  if (pixels == nullptr) return nullptr;
  for (int32 y = 0; y < pixels->height; ++y)
    for (int32 x = 0; x < pixels->width; ++x) {
      const CColor c = bitmap.getPixel(x, y, drawnScale);
      pixels->bits[y * pixels->width + x] =
          (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue;
    }
  Image* image = new (std::nothrow) Image{pixels, whiteTransparent};
  if (image == nullptr) destroyCanvas(pixels);
  return image;
}

// GDI keeps no alpha: a left-out pixel stays one where the source pixel
// nearest to it was one, and a kept pixel that the filter made pure white
// is nudged off it.
Image* scaleImage(const Image* source, int32 width, int32 height) {
  const Canvas& from = *source->pixels;
  Canvas* pixels = newCanvas(width, height);
  if (pixels == nullptr) return nullptr;
  SetStretchBltMode(pixels->dc, HALFTONE);
  SetBrushOrgEx(pixels->dc, 0, 0, nullptr);
  StretchBlt(pixels->dc, 0, 0, width, height, from.dc, 0, 0, from.width, from.height, SRCCOPY);
  GdiFlush();
  if (source->whiteTransparent) {
    constexpr std::uint32_t kWhite = 0xffffff;
    for (int32 y = 0; y < height; ++y)
      for (int32 x = 0; x < width; ++x) {
        const int32 nx = static_cast<int32>((x + 0.5) * from.width / width);
        const int32 ny = static_cast<int32>((y + 0.5) * from.height / height);
        std::uint32_t& pixel = pixels->bits[y * width + x];
        if ((from.bits[ny * from.width + nx] & kWhite) == kWhite)
          pixel = kWhite;
        else if ((pixel & kWhite) == kWhite)
          pixel = 0xfeffff;
      }
  }
  Image* image = new (std::nothrow) Image{pixels, source->whiteTransparent};
  if (image == nullptr) destroyCanvas(pixels);
  return image;
}

void destroyImage(Image* image) {
  if (image == nullptr) return;
  destroyCanvas(image->pixels);
  delete image;
}

Canvas* createOffscreen(int32 width, int32 height) { return newCanvas(width, height); }

void destroyCanvas(Canvas* canvas) {
  if (canvas == nullptr) return;
  for (CachedFont& cached : canvas->fonts)
    if (cached.font != nullptr) DeleteObject(cached.font);
  SelectObject(canvas->dc, canvas->previous);
  DeleteObject(canvas->bitmap);
  DeleteDC(canvas->dc);
  delete canvas;
}

CPoint canvasSize(const Canvas* canvas) { return CPoint{canvas->width, canvas->height}; }

CColor canvasPixel(const Canvas* canvas, int32 x, int32 y) {
  if (x < 0 || y < 0 || x >= canvas->width || y >= canvas->height) return kBlackCColor;
  GdiFlush();
  const std::uint32_t pixel = canvas->bits[y * canvas->width + x];
  return CColor{static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
                static_cast<std::uint8_t>(pixel), 255};
}

// GDI has no alpha: a colour is drawn opaque, or not at all when fully
// transparent.
void fillRect(Canvas* canvas, const CRect& clip, const CRect& rect, CColor color) {
  if (color.alpha == 0) return;
  fill(canvas, limit(canvas, clip).intersection(rect), color);
}

void frameRect(Canvas* canvas, const CRect& clip, const CRect& rect, CColor color) {
  if (color.alpha == 0 || rect.isEmpty()) return;
  const CRect area = limit(canvas, clip);
  const CRect edges[] = {
      CRect(rect.left, rect.top, rect.right, rect.top + 1),
      CRect(rect.left, rect.bottom - 1, rect.right, rect.bottom),
      CRect(rect.left, rect.top, rect.left + 1, rect.bottom),
      CRect(rect.right - 1, rect.top, rect.right, rect.bottom),
  };
  for (const CRect& edge : edges) fill(canvas, area.intersection(edge), color);
}

void drawImage(Canvas* canvas, const CRect& clip, Image* image, const CRect& dest,
               const CPoint& offset) {
  if (image == nullptr || image->pixels == nullptr) return;
  const Canvas& source = *image->pixels;
  const int32 originX = dest.left - offset.x;
  const int32 originY = dest.top - offset.y;
  const CRect area =
      limit(canvas, clip)
          .intersection(CRect(originX, originY, originX + source.width, originY + source.height));
  if (area.isEmpty()) return;
  const int32 sx = area.left - originX;
  const int32 sy = area.top - originY;
  if (image->whiteTransparent) {
    TransparentBlt(canvas->dc, area.left, area.top, area.width(), area.height(), source.dc, sx, sy,
                   area.width(), area.height(), RGB(255, 255, 255));
  } else {
    BitBlt(canvas->dc, area.left, area.top, area.width(), area.height(), source.dc, sx, sy,
           SRCCOPY);
  }
}

void drawText(Canvas* canvas, const CRect& clip, const char* text, const CRect& rect,
              const CFontDesc& font, CColor color, CHoriTxtAlign align) {
  if (canvas == nullptr || color.alpha == 0) return;
  const CRect area = limit(canvas, clip);
  if (area.isEmpty()) return;
  HFONT face = fontFor(canvas, font);
  if (face == nullptr) return;
  const int saved = SaveDC(canvas->dc);
  IntersectClipRect(canvas->dc, area.left, area.top, area.right, area.bottom);
  SelectObject(canvas->dc, face);
  SetBkMode(canvas->dc, TRANSPARENT);
  SetTextColor(canvas->dc, colourOf(color));
  RECT r = {rect.left, rect.top, rect.right, rect.bottom};
  const UINT horizontal = align == kLeftText ? DT_LEFT : align == kRightText ? DT_RIGHT : DT_CENTER;
  DrawTextA(canvas->dc, text, -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | horizontal);
  RestoreDC(canvas->dc, saved);
}

// ---- windows ---------------------------------------------------------------

Window* createWindow(void* parent, int32 width, int32 height) {
  const HWND parentWindow = static_cast<HWND>(parent);
  if (parentWindow == nullptr || !IsWindow(parentWindow)) return nullptr;
  auto* w = new Window{};
  w->parent = parentWindow;
  w->backBuffer = newCanvas(width, height);
  if (w->backBuffer == nullptr) {
    delete w;
    throw std::bad_alloc();
  }
  if (!useClass()) {
    destroyCanvas(w->backBuffer);
    delete w;
    return nullptr;
  }
  CreateWindowExA(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width, height,
                  parentWindow, nullptr, classModule(), w);
  if (w->hwnd == nullptr) {
    releaseClass();
    destroyCanvas(w->backBuffer);
    delete w;
    return nullptr;
  }
  return w;
}

bool resizeWindow(Window* w, int32 width, int32 height) {
  Canvas* buffer = newCanvas(width, height);
  if (buffer == nullptr) return false;
  destroyCanvas(w->backBuffer);
  w->backBuffer = buffer;
  if (w->hwnd != nullptr)
    SetWindowPos(w->hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

double systemScale(void* parent) {
  const HWND window = static_cast<HWND>(parent);
  const UINT dpi = windowDpi(window != nullptr && IsWindow(window) ? window : nullptr);
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

void destroyWindow(Window* w) {
  if (w == nullptr) return;
  if (w->hwnd != nullptr) {
    SetWindowLongPtrA(w->hwnd, GWLP_USERDATA, 0);
    if (GetCapture() == w->hwnd) ReleaseCapture();
    // A click gave the editor the keys; they go back to the host's window.
    if (GetFocus() == w->hwnd && IsWindow(w->parent)) SetFocus(w->parent);
    DestroyWindow(w->hwnd);
  }
  releaseClass();
  destroyCanvas(w->backBuffer);
  delete w;
}

void hideWindow(Window* w) {
  if (w != nullptr && w->hwnd != nullptr) ShowWindow(w->hwnd, SW_HIDE);
}

int connectionFd(const Window*) { return -1; }

void* nativeHandle(const Window* w) { return w->hwnd; }

Canvas* windowCanvas(Window* w) { return w->backBuffer; }

void pumpEvents(Window* w, CFrame& frame) {
  w->frame = &frame;
  // Input that came before the frame was known, in its order. The frame may
  // close (and delete this window) in any handler; the Dispatch guard of its
  // idle keeps it alive until idle returns, and isClosing tells.
  const int count = w->queued;
  QueuedInput pending[kQueueSize];
  std::copy(w->queue, w->queue + count, pending);
  w->queued = 0;
  for (int i = 0; i < count && !frame.isClosing(); ++i)
    deliver(*w, pending[i].message, pending[i].wParam, pending[i].lParam);
}

// The back buffer keeps what was drawn, so Windows' paints copy from it
// directly; nothing is left for the frame to redraw.
CRect takeExposed(Window*) { return CRect(); }

void present(Window* w, const CRect& area) {
  if (w->hwnd == nullptr || area.isEmpty()) return;
  HDC dc = GetDC(w->hwnd);
  if (dc == nullptr) return;
  BitBlt(dc, area.left, area.top, area.width(), area.height(), w->backBuffer->dc, area.left,
         area.top, SRCCOPY);
  ReleaseDC(w->hwnd, dc);
}

}  // namespace qorv::gui::platform
