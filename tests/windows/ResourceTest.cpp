// qorv.dll's bitmap resources as the GUI kit finds them through the module
// handle: exactly ids 128-130 (and their 2× and 3× drawings, 1128-1130 and
// 2128-2130) of type RT_BITMAP in US English, each the generated artwork
// file without its 14-byte file header.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestHost.h"

namespace {

constexpr WORD kUsEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
// MAKELANGID puts the sublanguage above the ten bits of the primary language: (1 << 10) | 9 =
// 1033.
static_assert(kUsEnglish == 1033);

// Expected values for one resource. imageSize is the header's biSizeImage; resourceSize adds the
// 40-byte info header to it, so 87722 becomes 87762 for id 128.
struct Bitmap {
  int id;
  const char* file;
  LONG width;
  LONG height;
  DWORD imageSize;
  DWORD resourceSize;
};

// Ids ascend, with 1000 added for each further scale while width and height grow in proportion.
const Bitmap kBitmaps[] = {
    {128, "bg128.bmp", 135, 215, 87722, 87762},     {129, "knob129.bmp", 60, 60, 10802, 10842},
    {130, "handle130.bmp", 10, 10, 322, 362},       {1128, "bg1128.bmp", 270, 430, 349162, 349202},
    {1129, "knob1129.bmp", 120, 120, 43202, 43242}, {1130, "handle1130.bmp", 20, 20, 1202, 1242},
    {2128, "bg2128.bmp", 405, 645, 784322, 784362}, {2129, "knob2129.bmp", 180, 180, 97202, 97242},
    {2130, "handle2130.bmp", 30, 30, 2762, 2802},
};

// The handle a host's LoadLibrary gives, which is the instance handle that
// the load hook records (ModuleHandleTest).
HMODULE plugin() {
  // GetModuleHandleA finds only modules that are already loaded, so this call comes first. The
  // handle it returns carries no reference of its own and must not be passed to FreeLibrary.
  testhost::sharedLibrary();
  return GetModuleHandleA(testhost::pluginPath().c_str());
}

// The artwork files are copied beside the test executable.
std::vector<unsigned char> readArtwork(const char* name) {
  std::string path = testhost::pluginPath();
  // Keeps the last separator. With no separator, npos + 1 wraps to 0 and the whole string goes,
  // which leaves a path relative to the working directory.
  path.erase(path.find_last_of("\\/") + 1);
  std::ifstream file(path + name, std::ios::binary);
  // A file that can't be opened yields an empty vector, which the caller's size check catches.
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

template <typename T>
BOOL CALLBACK collect(HMODULE, LPCSTR, LPSTR name, LONG_PTR list) {
  // An integer id arrives in the pointer's own value, so the pointer is converted and never
  // dereferenced. The list argument carries the address of the caller's vector, whose element type
  // must be T.
  reinterpret_cast<std::vector<T>*>(list)->push_back(
      static_cast<T>(reinterpret_cast<ULONG_PTR>(name)));
  return TRUE;
}

}  // namespace

TEST(Resources, ExactlyTheThreeBitmapsAtThreeScalesInUsEnglish) {
  std::vector<ULONG_PTR> types;
  EnumResourceTypesA(
      plugin(),
      [](HMODULE, LPSTR type, LONG_PTR list) -> BOOL {
        reinterpret_cast<std::vector<ULONG_PTR>*>(list)->push_back(
            reinterpret_cast<ULONG_PTR>(type));
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&types));
  // Comparing the whole vector also rejects additional types, such as a version or manifest
  // resource.
  EXPECT_EQ(types, (std::vector<ULONG_PTR>{reinterpret_cast<ULONG_PTR>(RT_BITMAP)}));

  std::vector<int> ids;
  EnumResourceNamesA(plugin(), RT_BITMAP, collect<int>, reinterpret_cast<LONG_PTR>(&ids));
  EXPECT_EQ(ids, (std::vector<int>{128, 129, 130, 1128, 1129, 1130, 2128, 2129, 2130}));

  for (const Bitmap& b : kBitmaps) {
    SCOPED_TRACE(b.id);
    std::vector<WORD> languages;
    EnumResourceLanguagesA(
        plugin(), RT_BITMAP, MAKEINTRESOURCEA(b.id),
        [](HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR list) -> BOOL {
          reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
          return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&languages));
    // An id without resources leaves the vector empty and fails here too.
    EXPECT_EQ(languages, (std::vector<WORD>{kUsEnglish}));
  }
}

TEST(Resources, EachIsTheArtworkWithoutItsFileHeader) {
  for (const Bitmap& b : kBitmaps) {
    SCOPED_TRACE(b.id);
    HRSRC found = FindResourceExA(plugin(), RT_BITMAP, MAKEINTRESOURCEA(b.id), kUsEnglish);
    ASSERT_NE(found, nullptr);
    // A lookup without a language must reach the same entry. The two functions take type and name
    // in opposite orders.
    EXPECT_EQ(found, FindResourceA(plugin(), MAKEINTRESOURCEA(b.id), RT_BITMAP));
    // Fatal on mismatch, because the reads and the memcmp below rely on this length.
    ASSERT_EQ(SizeofResource(plugin(), found), b.resourceSize);
    HGLOBAL loaded = LoadResource(plugin(), found);
    ASSERT_NE(loaded, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(LockResource(loaded));
    ASSERT_NE(bytes, nullptr);

    BITMAPINFOHEADER header;
    std::memcpy(&header, bytes, sizeof header);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, b.width);
    EXPECT_EQ(header.biHeight, b.height);  // positive: rows bottom-up
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(header.biSizeImage, b.imageSize);
    EXPECT_EQ(header.biXPelsPerMeter, 3779);
    EXPECT_EQ(header.biYPelsPerMeter, 3779);
    EXPECT_EQ(header.biClrUsed, 0u);
    EXPECT_EQ(header.biClrImportant, 0u);
    // Rows are padded to a multiple of 4 bytes: 135 pixels take 405 bytes, padded to 408, and 408
    // * 215 + 2 = 87722.
    const DWORD rowBytes = (static_cast<DWORD>(b.width) * 3 + 3) / 4 * 4;
    EXPECT_EQ(header.biSizeImage, rowBytes * static_cast<DWORD>(b.height) + 2);
    EXPECT_EQ(bytes[b.resourceSize - 2], 0);
    EXPECT_EQ(bytes[b.resourceSize - 1], 0);

    const std::vector<unsigned char> file = readArtwork(b.file);
    // Must stop the test on a mismatch, since file[0] and the comparison from offset 14 need the
    // full length.
    ASSERT_EQ(file.size(), b.resourceSize + 14u) << b.file;
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(std::memcmp(file.data() + 14, bytes, b.resourceSize), 0);
  }
}

TEST(Resources, WindowsLoadsThemAsBitmaps) {
  for (const Bitmap& b : kBitmaps) {
    SCOPED_TRACE(b.id);
    // Zero sizes without LR_DEFAULTSIZE keep the resource's own dimensions, and
    // LR_CREATEDIBSECTION keeps its 24 bits instead of converting to the display's format.
    HANDLE image =
        LoadImageA(plugin(), MAKEINTRESOURCEA(b.id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    ASSERT_NE(image, nullptr);
    BITMAP info;
    ASSERT_EQ(GetObjectA(image, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, b.width);
    EXPECT_EQ(info.bmHeight, b.height);
    EXPECT_EQ(info.bmBitsPixel, 24);
    // The image was loaded without LR_SHARED, so the caller owns it.
    DeleteObject(image);
  }
}
