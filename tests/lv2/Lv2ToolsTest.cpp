// Debian's lv2apply renders a file through the bundle one frame per call;
// qorv-render with blocks of one frame must give the same bits.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Support.h"

namespace qorv::render::test {
namespace {

bool sameBits(const Audio& a, const Audio& b) {
  if (a.channels.size() != b.channels.size()) return false;
  for (std::size_t ch = 0; ch < a.channels.size(); ++ch) {
    if (a.channels[ch].size() != b.channels[ch].size()) return false;
    if (std::memcmp(a.channels[ch].data(), b.channels[ch].data(),
                    a.channels[ch].size() * sizeof(float)) != 0)
      return false;
  }
  return true;
}

TEST(Lv2Apply, EqualsQorvRenderInBlocksOfOneFrame) {
  TempDir dir;
  Audio input = makeSignal(6, 48000, 30000, 0.7f, 5);
  // Float samples keep the input from being rounded to integers in the file.
  input.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  writeAudio(dir / "in.wav", input);
  // lv2apply is given only the plug-in's URI, so the search path must be set before it starts.
  setenv("LV2_PATH", QORV_LV2_DIR, 1);
  for (const char* db : {"0", "12", "24"}) {
    SCOPED_TRACE(db);
    const std::string lv2Out = dir / (std::string("lv2-") + db + ".wav");
    const std::string vstOut = dir / (std::string("vst-") + db + ".wav");
    const RunResult lv2 = run(
        {LV2APPLY_EXE, "-i", dir / "in.wav", "-o", lv2Out, "-c", "gain", db, "urn:tellvane:qorv"},
        dir.path().string());
    ASSERT_EQ(lv2.exitCode, 0) << lv2.err;
    // The same decibel text goes to both tools, and a block of 1 matches lv2apply's one frame per
    // call.
    const RunResult vst = run({QORV_RENDER_EXE, "--quiet", "--block", "1", "--gain-db", db,
                               "--plugin", QORV_PLUGIN, dir / "in.wav", vstOut},
                              dir.path().string());
    ASSERT_EQ(vst.exitCode, 0) << vst.err;
    const Audio fromLv2 = readAudio(lv2Out), fromVst = readAudio(vstOut);
    // Checked against the input first, because two outputs cut short in the same way would still
    // equal each other.
    ASSERT_EQ(fromLv2.channels.size(), 6u);
    ASSERT_EQ(fromLv2.frames(), input.frames());
    EXPECT_TRUE(sameBits(fromLv2, fromVst));
  }
}

}  // namespace
}  // namespace qorv::render::test
