// A stand-in for a host that has a plug-in loaded, for the installer's test:
// loads the library given, says so on its output, and keeps it loaded until
// the release file appears (at most a minute).
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hold_library LIBRARY RELEASE-FILE\n");
    return 2;
  }
  HMODULE library = LoadLibraryW(argv[1]);
  if (library == nullptr) {
    std::fprintf(stderr, "hold_library: LoadLibrary error %lu\n", GetLastError());
    return 1;
  }
  std::printf("loaded\n");
  std::fflush(stdout);
  for (int i = 0; i < 1200 && GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES; ++i)
    Sleep(50);
  FreeLibrary(library);
  return 0;
}
