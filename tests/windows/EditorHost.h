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

// What the window shows now, read back from its device context.
Image capture(HWND window);

// A 24-bit bottom-up DIB as the bitmap resources hold it, turned into an
// image.
Image decodeDib(const unsigned char* dib);

}  // namespace testhost
