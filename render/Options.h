// Command-line arguments of qorv-render: what the user asked for, or the one
// line that says why the request cannot be understood (exit status 2).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qorv::render {

enum class SampleFormat { Input, Pcm16, Pcm24, Pcm32, Float, Double };
enum class Dither { None, Tpdf };
enum class BitrateMode { Default, Constant, Average, Variable };

// How a lossy container is encoded; unset: libsndfile's defaults.
struct Encoding {
  std::optional<double> quality;  // 0 (smallest) … 1 (best)
  BitrateMode bitrateMode = BitrateMode::Default;
};

constexpr int kDefaultGainDb = 12;
constexpr int kMaxGainDb = 24;
// What a workstation's offline export uses; the engine's result depends on it.
constexpr int kDefaultBlock = 8192;
constexpr int kMaxBlock = 1 << 20;
constexpr double kDefaultTruePeakWarning = -1.0;
constexpr double kDefaultTruePeakMax = -1.0;  // the delivery limit of --target-lufs
// Qorv Lookahead's Ceiling as the plug-in counts it: settings 0 … 60 are
// −6.0 … 0.0 dBTP by tenths, 61 is off.
constexpr int kCeilingOff = 61;
constexpr int kDefaultCeiling = 50;  // −1.0 dBTP, the plug-in's own default

struct Options {
  enum class Mode { Render, Help, Version, Info };
  Mode mode = Mode::Render;
  int gainDb = kDefaultGainDb;
  bool lookahead = false;  // through qorv-lookahead.so, its latency removed
  int ceiling = kDefaultCeiling;
  std::optional<double> targetLufs;  // set: the gain is searched per file
  int block = kDefaultBlock;
  std::string plugin;  // empty: searched where it is installed
  SampleFormat format = SampleFormat::Input;
  std::string type;  // output container by name ("wav" …); empty: from the file name
  Dither dither = Dither::None;
  Encoding encoding;
  double truePeakWarning = kDefaultTruePeakWarning;  // dBTP
  double truePeakMax = kDefaultTruePeakMax;          // dBTP, with --target-lufs
  bool strict = false;  // a target that a limit kept from landing fails the file
  bool repair = false;  // NaN and infinite input samples become 0.0
  std::string plot;
  std::string json;  // "-": standard output
  bool makeDirs = false;
  bool quiet = false;
  int jobs = 0;  // files rendered at once; 0: as many as cores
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

// The Gain parameter value for whole decibels.
float gainParameterValue(int gainDb);
// The Ceiling parameter value of a setting (setting / 61, as the plug-in's steps).
float ceilingParameterValue(int setting);
// "-1.0 dBTP", or "off".
std::string ceilingText(int setting);

std::string_view formatName(SampleFormat format);

}  // namespace qorv::render
