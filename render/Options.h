// Command-line arguments of qorv-render: what the user asked for, or the one
// line that says why the request cannot be understood (exit status 2).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qorv::render {

enum class SampleFormat { Input, Pcm16, Pcm24, Pcm32, Float, Double };

constexpr int kDefaultGainDb = 12;
constexpr int kMaxGainDb = 24;
constexpr int kDefaultBlock = 512;
constexpr int kMaxBlock = 1 << 20;

struct Options {
  enum class Mode { Render, Help, Version, Info };
  Mode mode = Mode::Render;
  int gainDb = kDefaultGainDb;
  int block = kDefaultBlock;
  std::string plugin;  // empty: the qorv.so beside the executable
  SampleFormat format = SampleFormat::Input;
  std::string plot;
  bool quiet = false;
  std::vector<std::string> inputs;
  std::string output;     // the INPUT OUTPUT form
  std::string outputDir;  // the IN... -o DIR form
};

struct ParseResult {
  Options options;
  std::string error;  // empty when the arguments are usable
};

// args excludes the program name.
ParseResult parseArguments(std::span<const std::string_view> args);

std::string usageText();

// The Gain parameter value for whole decibels, and the plug-in's own rule
// back to decibels (value widened, times 24, plus 0.5, truncated).
float gainParameterValue(int gainDb);
int gainDbOf(float value);

std::string_view formatName(SampleFormat format);

}  // namespace qorv::render
