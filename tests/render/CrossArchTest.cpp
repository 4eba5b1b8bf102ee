// The same renders from two builds for two machines (x86-64 and aarch64):
// the engine's arithmetic is exact, so the samples must agree to the bit.
// The cross build runs this under emulation with the other build's
// qorv-render beside its own. Samples are compared, not file bytes: the
// PEAK chunk of a float WAV carries the time it was written.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "Signals.h"
#include "Support.h"

namespace qorv::render::test {
namespace {

constexpr int kRate = 48000;
constexpr std::size_t kFrames = 72000;  // 1.5 s: two blocks of 65536 and a part
constexpr int kChannels = 6;

enum class Input { Tones, Program, Noise, Demo };

struct Case {
  const char* name;
  Input input;
  int gainDb;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// Float WAV in and out: the engine's output reaches the file unrounded.
constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// Six sines of unrelated periods, from the bass up, each below full scale.
Audio tones() {
  Audio a;
  a.sampleRate = kRate;
  a.format = kFloatWav;
  a.channels.resize(kChannels);
  const double hz[kChannels] = {41.0, 97.0, 440.0, 1234.5, 5000.0, 15111.0};
  for (int c = 0; c < kChannels; ++c) {
    a.channels[c].resize(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i)
      a.channels[c][i] =
          static_cast<float>((0.3 + 0.1 * c) * std::sin(2.0 * std::numbers::pi * hz[c] *
                                                        static_cast<double>(i) / kRate));
  }
  return a;
}

// The engine tests' material, a different draw for each channel.
Audio material(qorv::test::Signal kind) {
  Audio a;
  a.sampleRate = kRate;
  a.format = kFloatWav;
  std::mt19937 rng(2024);
  for (int c = 0; c < kChannels; ++c)
    a.channels.push_back(qorv::test::makeSignal(kind, kFrames, rng));
  return a;
}

std::string makeInput(Input input, const TempDir& dir) {
  const std::string path = dir / "in.wav";
  switch (input) {
    case Input::Tones:
      writeAudio(path, tones());
      break;
    case Input::Program:
      writeAudio(path, material(qorv::test::Signal::Program));
      break;
    case Input::Noise:
      writeAudio(path, material(qorv::test::Signal::Noise));
      break;
    case Input::Demo: {
      const RunResult r = run({QORV_DEMO_SIGNAL_EXE, path, "1.5"}, dir.path().string());
      EXPECT_EQ(r.exitCode, 0) << r.err;
      break;
    }
  }
  return path;
}

// Where the first sample differs, or "" when every one is the same to the bit.
std::string firstDifference(const Audio& a, const Audio& b) {
  if (a.channels.size() != b.channels.size()) return "channel counts differ";
  for (std::size_t c = 0; c < a.channels.size(); ++c) {
    if (a.channels[c].size() != b.channels[c].size()) return "lengths differ";
    for (std::size_t i = 0; i < a.channels[c].size(); ++i)
      if (std::bit_cast<std::uint32_t>(a.channels[c][i]) !=
          std::bit_cast<std::uint32_t>(b.channels[c][i]))
        return "channel " + std::to_string(c) + " frame " + std::to_string(i) + ": " +
               std::to_string(a.channels[c][i]) + " vs " + std::to_string(b.channels[c][i]);
  }
  return "";
}

class CrossArch : public ::testing::TestWithParam<Case> {};

// Qorv at each block size, then Qorv Lookahead (which no block size changes).
TEST_P(CrossArch, BothMachinesRenderTheSameSamples) {
  const Case& c = GetParam();
  TempDir dir;
  const std::string in = makeInput(c.input, dir);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::string gain = std::to_string(c.gainDb);
  const auto render = [&](const char* exe, const std::string& out,
                          std::vector<std::string> options) {
    std::vector<std::string> argv{exe, "-q", "--gain-db", gain};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(in);
    argv.push_back(out);
    const RunResult r = run(argv, dir.path().string());
    EXPECT_EQ(r.exitCode, 0) << exe << ": " << r.err;
    return readAudio(out);
  };
  std::vector<std::vector<std::string>> runs;
  for (const int block : {1, 64, 441, 4096, 65536})
    runs.push_back({"--block", std::to_string(block)});
  runs.push_back({"--lookahead"});
  for (const auto& options : runs) {
    std::string what;
    for (const auto& o : options) what += " " + o;
    SCOPED_TRACE(what);
    const Audio here = render(QORV_RENDER_EXE, dir / "here.wav", options);
    const Audio there = render(QORV_OTHER_RENDER_EXE, dir / "there.wav", options);
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_EQ(here.frames(), kFrames);
    EXPECT_EQ(firstDifference(here, there), "");
  }
}

constexpr Case kCases[] = {
    {"tones_0", Input::Tones, 0},       {"tones_6", Input::Tones, 6},
    {"tones_12", Input::Tones, 12},     {"tones_24", Input::Tones, 24},
    {"program_0", Input::Program, 0},   {"program_6", Input::Program, 6},
    {"program_12", Input::Program, 12}, {"program_24", Input::Program, 24},
    {"noise_0", Input::Noise, 0},       {"noise_6", Input::Noise, 6},
    {"noise_12", Input::Noise, 12},     {"noise_24", Input::Noise, 24},
    {"demo_0", Input::Demo, 0},         {"demo_6", Input::Demo, 6},
    {"demo_12", Input::Demo, 12},       {"demo_24", Input::Demo, 24},
};

INSTANTIATE_TEST_SUITE_P(Renders, CrossArch, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorv::render::test
