/*
 * Gives the editor tests a real window and a way to compare its pixels with the artwork. Messages
 * are handled only when pumpMessages runs on the test's thread, so a test pumps before it
 * captures. capture and decodeDib bring the screen and the bitmap resources into the same top-down
 * Image; composedEditor builds the expected picture from the resources, and differingPixels
 * compares the two without the read-out's text. The log of received messages is shared by all host
 * windows, so a test clears it before it counts.
 */
#include "EditorHost.h"

#include <gtest/gtest.h>

#include <cstring>

namespace testhost {

namespace {

const char kClassName[] = "QorvTestHostWindow";

LRESULT CALLBACK hostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_MOUSEWHEEL)
    HostWindow::received().push_back({message, wParam});
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

void registerClass() {
  // The static makes registration happen once per process; a second try under the same name would
  // fail.
  static const bool registered = [] {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = hostProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kClassName;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    return RegisterClassA(&windowClass) != 0;
  }();
  (void)registered;
}

}  // namespace

HostWindow::HostWindow() {
  registerClass();
  window = CreateWindowExA(0, kClassName, "Qorv test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20,
                           20, 400, 400, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  pumpMessages();
}

HostWindow::~HostWindow() {
  // Destroying the host window destroys a child still open in it as well.
  if (window != nullptr) DestroyWindow(window);
  pumpMessages();
}

HWND HostWindow::child() const { return GetWindow(window, GW_CHILD); }

std::vector<HostWindow::Received>& HostWindow::received() {
  static std::vector<Received> messages;
  return messages;
}

void pumpMessages() {
  MSG message;
  // Returns as soon as the queue is empty instead of waiting. The null window takes in messages
  // for every window of this thread, the editor's included.
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

Image capture(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  Image image;
  image.width = client.right;
  image.height = client.bottom;
  image.pixels.resize(static_cast<std::size_t>(image.width * image.height));

  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = image.width;
  // The negative height puts the top row first, as Image has it. At 32 bits a pixel the rows need
  // no padding, so the copy below can run straight through.
  info.bmiHeader.biHeight = -image.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC windowDc = GetDC(window);
  HDC memoryDc = CreateCompatibleDC(windowDc);
  HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memoryDc, bitmap);
  BitBlt(memoryDc, 0, 0, image.width, image.height, windowDc, 0, 0, SRCCOPY);
  // GDI may batch its calls; the copy must be finished before the bits are read directly.
  GdiFlush();
  const auto* bgrx = static_cast<const unsigned char*>(bits);
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = {bgrx[4 * i + 2], bgrx[4 * i + 1], bgrx[4 * i]};
  // The bitmap has to leave the device context before it can be deleted, and bits is gone with it.
  SelectObject(memoryDc, previous);
  DeleteObject(bitmap);
  DeleteDC(memoryDc);
  ReleaseDC(window, windowDc);
  return image;
}

Image decodeDib(const unsigned char* dib) {
  BITMAPINFOHEADER header;
  std::memcpy(&header, dib, sizeof header);
  Image image;
  image.width = header.biWidth;
  image.height = header.biHeight;
  image.pixels.resize(static_cast<std::size_t>(image.width * image.height));
  // Rows are padded to a multiple of 4 bytes: a width of 135 needs 405 bytes and takes 408.
  const int rowBytes = (image.width * 3 + 3) / 4 * 4;
  const unsigned char* rows = dib + header.biSize;
  for (int y = 0; y < image.height; ++y) {
    // The last row is stored first, so y = 0 reads from the end.
    const unsigned char* row = rows + (image.height - 1 - y) * rowBytes;
    for (int x = 0; x < image.width; ++x)
      image.at(x, y) = {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
  }
  return image;
}

void post(HWND window, UINT message, WPARAM w, int x, int y) {
  PostMessageA(window, message, w, MAKELPARAM(x, y));
  pumpMessages();
}

Image resourceImage(HMODULE module, int id) {
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), RT_BITMAP);
  return decodeDib(static_cast<const unsigned char*>(LockResource(LoadResource(module, found))));
}

Image composedEditor(HMODULE module, POINT handle) {
  Image image = resourceImage(module, 128);
  const Image face = resourceImage(module, 129);
  const Image dot = resourceImage(module, 130);
  for (int y = 0; y < face.height; ++y)
    for (int x = 0; x < face.width; ++x) image.at(37 + x, 77 + y) = face.at(x, y);
  const Rgb white{255, 255, 255};
  // White counts as transparent. The dot's pixel (5, 5) lands on handle: for (51, 123) its corner
  // goes to (46, 118). Image does no bounds check, so the handle must lie far enough inside.
  for (int y = 0; y < dot.height; ++y)
    for (int x = 0; x < dot.width; ++x)
      if (!(dot.at(x, y) == white)) image.at(handle.x - 5 + x, handle.y - 5 + y) = dot.at(x, y);
  return image;
}

bool inReadout(int x, int y) {
  return x >= kReadout.left && x < kReadout.right && y >= kReadout.top && y < kReadout.bottom;
}

int differingPixels(const Image& shown, const Image& expected, int report) {
  int differing = 0;
  for (int y = 0; y < shown.height; ++y)
    for (int x = 0; x < shown.width; ++x)
      if (!inReadout(x, y) && !(shown.at(x, y) == expected.at(x, y))) {
        // Every difference is counted but only the first report of them fail the test; with report
        // at 0 a caller can poll without causing failures.
        if (differing++ < report)
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << shown.at(x, y).red << ","
                        << shown.at(x, y).green << "," << shown.at(x, y).blue;
      }
  return differing;
}

}  // namespace testhost
