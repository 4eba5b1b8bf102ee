// A host's side of the editor on Windows: a top-level window to open the
// editor in, a message pump, and a GDI capture of what the editor drew.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace testhost {

struct Rgb {
  int red, green, blue;
  bool operator==(const Rgb&) const = default;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // rows top-down
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  Rgb& at(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

class HostWindow {
 public:
  HostWindow();
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  HWND handle() const { return window; }
  // The editor's window: the host window's only child, or null.
  HWND child() const;

  struct Received {
    UINT message;
    WPARAM wParam;
  };
  // The key and wheel messages that reached the host's window.
  static std::vector<Received>& received();

 private:
  HWND window = nullptr;
};

// Handles every message waiting for this thread, paints included.
void pumpMessages();

// Input as the system delivers it to the editor's window (x, y in its
// client pixels), then handled.
void post(HWND window, UINT message, WPARAM w, int x, int y);

// What the window shows now, read back from its device context.
Image capture(HWND window);

// A 24-bit bottom-up DIB as the bitmap resources hold it, turned into an
// image.
Image decodeDib(const unsigned char* dib);

// A bitmap resource of module, the library that carries the editor's art.
Image resourceImage(HMODULE module, int id);

// What the editor's window must show outside the read-out: the background
// opaque, the face opaque at (37, 77), the handle's non-white pixels centred
// on handle.
Image composedEditor(HMODULE module, POINT handle);

// The read-out's band in window pixels (right and bottom outside it).
constexpr RECT kReadout = {47, 142, 87, 156};
bool inReadout(int x, int y);

// The pixels outside the read-out where shown is not expected; the first
// report of them are added as test failures.
int differingPixels(const Image& shown, const Image& expected, int report = 0);

}  // namespace testhost
