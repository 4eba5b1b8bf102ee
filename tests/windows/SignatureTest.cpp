// qorv.dll's engine output equals the Linux build's bit for bit: the same
// generated signals through the same AEffect calls give the same hashes as
// the reference that the Linux build wrote (QORV_LINUX_SIGNATURE, a file of
// its engine_signature's lines; scripts/windows-test.sh makes it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "EngineSignature.h"

TEST(EngineSignature, EqualsTheLinuxBuild) {
  const char* path = std::getenv("QORV_LINUX_SIGNATURE");
  if (path == nullptr || *path == 0) GTEST_SKIP() << "QORV_LINUX_SIGNATURE not set";
  std::ifstream file(path);
  ASSERT_TRUE(file) << "cannot read " << path;
  std::vector<std::string> reference;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) reference.push_back(line);
  }
  const std::vector<std::string> windows = testhost::engineSignature();
  ASSERT_EQ(windows.size(), reference.size());
  for (std::size_t i = 0; i < windows.size(); ++i) EXPECT_EQ(windows[i], reference[i]);
}

TEST(EngineSignature, IsTheSameOnEveryRun) {
  EXPECT_EQ(testhost::engineSignature(), testhost::engineSignature());
}
