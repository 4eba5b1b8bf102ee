// One file through plug-in instances: read, process block by block, measure,
// write to a temporary file, and rename it into place when done. Every fact
// about the file comes from the one open that renders it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AudioFile.h"
#include "Host.h"
#include "Meter.h"
#include "NonFinite.h"
#include "Options.h"

namespace qorv::render {

constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 768000;

struct Job {
  std::string input, output, plot;  // "-": standard input/output; plot empty: none
};

struct RenderSettings {
  int gainDb = kDefaultGainDb;
  std::optional<double> targetLufs;  // set: gainDb is searched
  // Set on a plug-in that has a Ceiling parameter (Qorv Lookahead).
  int ceiling = kDefaultCeiling;
  int block = kDefaultBlock;
  SampleFormat format = SampleFormat::Input;
  int type = 0;  // output container from --type; 0: from the name
  Dither dither = Dither::None;
  double truePeakWarning = kDefaultTruePeakWarning;
  double truePeakMax = kDefaultTruePeakMax;  // the target's limit, dBTP
  Encoding encoding;                         // for a lossy output
  bool repair = false;  // NaN and infinite input samples become 0.0 instead of refusing the file
};

// The true peak the output is held against: the report's, the summary's and the plot's limit.
double truePeakLimitDb(const RenderSettings& settings);

// Where a --target-lufs search ended.
// Where a --target-lufs search ended: landed, or which limit won.
enum class TargetOutcome { None, Met, GainLimit, TruePeakLimit, Unmeasurable };

struct JobResult {
  enum class Status { Done, Failed, Interrupted };
  Status status = Status::Failed;
  std::string error;      // Failed: the problem, without the file name
  std::string errorFile;  // the file the problem is about
  AudioInfo input;        // as the rendering open found it
  int outputFormat = 0;
  Layout layout;
  bool layoutFromFile = false;  // from the file's channel map
  Levels inLevels, outLevels;
  int gainDb = 0;
  std::string pluginName;  // as the plug-in names itself
  std::string ceiling;     // "-1.0 dBTP", "off"; empty: the plug-in has none
  int latency = 0;         // output frames the plug-in held back, removed
  TargetOutcome target = TargetOutcome::None;
  std::vector<std::pair<int, double>> trials;  // gain, loudness of each metered trial
  std::int64_t frames = 0;                     // rendered
  std::int64_t promised = 0;                   // what the header claimed
  NonFinite nonFinite;               // NaN or infinite input samples, replaced by 0.0 (--repair)
  std::int64_t nonFiniteOutput = 0;  // from the plug-in, written as 0.0
  double trim = 1.0;  // linear factor after the plug-in; 1.0: none (target mode: <= 1)
  double truePeakLimitDb = kDefaultTruePeakWarning;  // what the output's true peak is held to
  double seconds = 0.0;                              // time the job took
  std::string gainReason;                            // target mode: why this gain
  double shortfallLu = 0.0;                          // target mode: how far under the target
  int pluginPasses = 0;                              // renders through the plug-in
  struct Warning {
    std::string file, text;  // the file it is about; a sentence without the name
  };
  std::vector<Warning> warnings;
  std::vector<std::string> notes;
};

// Facts from a first look at an input, so that bad files fail before any
// output is begun. Empty when fine, else the problem; info filled when read.
std::string checkInput(const std::string& path, AudioInfo& info);

// progress counts the frames done (every trial render included); stop, when
// non-zero, ends the job at the next block without leaving anything behind.
// Safe to run on several threads at once, each with its own job.
JobResult renderJob(const PluginLibrary& library, const Job& job, const RenderSettings& settings,
                    std::atomic<std::int64_t>& progress, const std::atomic<int>& stop);

// Empty when standard output can take a file of the container, else why
// not: a regular file from its start takes any, a pipe only one written
// front to back, a file appended to only one without a header.
std::string stdoutRefusal(int container);

// The number of passes over a file: one, or the trials of a target search and the written one.
int passesPerFile(const RenderSettings& settings);

}  // namespace qorv::render
