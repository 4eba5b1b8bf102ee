// qorv.dll's editor at the DPI Windows reports, under wine. wine 8 takes
// the system DPI from HKCU\Control Panel\Desktop\LogPixels when a process
// starts (GetDpiForSystem, GetDpiForWindow and LOGPIXELSX all follow it),
// and its processes are DPI-aware, as hosts are. Each case sets the value,
// runs this program again as a host that opens the editor and reports what
// it saw, and puts the value back. The prefix is the run's own; ctest runs
// these cases alone (RUN_SERIAL), so no other test sees the DPI change.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "EditorHost.h"
#include "TestHost.h"

using namespace qorv::vst2;
using testhost::Host;
using testhost::HostWindow;

namespace {

const char kChildVariable[] = "QORV_DPI_CHILD";
const char kDesktopKey[] = "Control Panel\\Desktop";
const char kLogPixels[] = "LogPixels";

UINT systemDpi() {
  using ForSystem = UINT(WINAPI*)();
  const auto forSystem = reinterpret_cast<ForSystem>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForSystem")));
  return forSystem != nullptr ? forSystem() : 0;
}

// The host's side, in the child: one line of what it saw.
int reportEditor() {
  Host host;
  ERect* before = nullptr;
  if (host.dispatch(effEditGetRect, 0, 0, &before) != 1 || before == nullptr) return 2;
  const int beforeWidth = before->right - before->left;
  const int beforeHeight = before->bottom - before->top;
  HostWindow window;
  if (host.dispatch(effEditOpen, 0, 0, window.handle()) != 1) return 3;
  testhost::pumpMessages();
  ERect* after = nullptr;
  host.dispatch(effEditGetRect, 0, 0, &after);
  RECT client{};
  GetClientRect(window.child(), &client);
  std::printf("dpi %u rect %d %d open %d %d client %ld %ld resized %zu\n", systemDpi(), beforeWidth,
              beforeHeight, after->right - after->left, after->bottom - after->top, client.right,
              client.bottom, host.callCount(audioMasterSizeWindow));
  std::fflush(stdout);
  host.dispatch(effEditClose);
  testhost::pumpMessages();
  return 0;
}

// Sets LogPixels for as long as it lives; the value before (or none) comes
// back afterwards, also when a case fails.
class LogPixels {
 public:
  explicit LogPixels(DWORD dpi) {
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
      key = nullptr;
      return;
    }
    DWORD value = 0, type = 0, size = sizeof value;
    if (RegQueryValueExA(key, kLogPixels, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD)
      previous = value;
    set = RegSetValueExA(key, kLogPixels, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                         sizeof dpi) == ERROR_SUCCESS;
  }
  ~LogPixels() {
    if (key == nullptr) return;
    if (previous)
      RegSetValueExA(key, kLogPixels, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*previous),
                     sizeof *previous);
    else
      RegDeleteValueA(key, kLogPixels);
    RegCloseKey(key);
  }
  LogPixels(const LogPixels&) = delete;
  LogPixels& operator=(const LogPixels&) = delete;
  bool isSet() const { return set; }

 private:
  HKEY key = nullptr;
  std::optional<DWORD> previous;
  bool set = false;
};

// This program again, as the child host; its standard output.
std::string runChild() {
  char self[MAX_PATH];
  if (GetModuleFileNameA(nullptr, self, MAX_PATH) == 0) return {};
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return {};
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  SetEnvironmentVariableA(kChildVariable, "1");
  std::string command = std::string("\"") + self + "\"";
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  SetEnvironmentVariableA(kChildVariable, nullptr);
  CloseHandle(writeEnd);
  std::string out;
  if (started) {
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
      out.append(buffer, got);
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    if (code != 0) out += "exit " + std::to_string(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(readEnd);
  return out;
}

}  // namespace

// 96 DPI is the editor as it always was; above it, the size at DPI / 96,
// edges rounded to the nearest pixel (135 × 1.5 = 202.5 → 203).
TEST(WinDpi, TheEditorOpensAtTheSystemsDpi) {
  const struct {
    DWORD dpi;
    int width, height;
  } cases[] = {{96, 135, 215}, {144, 203, 323}, {192, 270, 430}, {288, 405, 645}};
  for (const auto& c : cases) {
    SCOPED_TRACE("LogPixels " + std::to_string(c.dpi));
    const LogPixels logPixels(c.dpi);
    ASSERT_TRUE(logPixels.isSet());
    const std::string line = runChild();
    unsigned dpi = 0;
    int rectW = 0, rectH = 0, openW = 0, openH = 0;
    long clientW = 0, clientH = 0;
    std::size_t resized = 99;
    ASSERT_EQ(std::sscanf(line.c_str(), "dpi %u rect %d %d open %d %d client %ld %ld resized %zu",
                          &dpi, &rectW, &rectH, &openW, &openH, &clientW, &clientH, &resized),
              8)
        << line;
    EXPECT_EQ(dpi, c.dpi) << "wine did not report the DPI set";
    // effEditGetRect before the window opens: hosts size theirs from it.
    EXPECT_EQ(rectW, c.width);
    EXPECT_EQ(rectH, c.height);
    EXPECT_EQ(openW, c.width);
    EXPECT_EQ(openH, c.height);
    EXPECT_EQ(clientW, c.width);
    EXPECT_EQ(clientH, c.height);
    // The window's DPI is the system's: nothing to tell the host.
    EXPECT_EQ(resized, 0u);
  }
}

int main(int argc, char** argv) {
  if (std::getenv(kChildVariable) != nullptr) return reportEditor();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
