// One file through one plug-in instance: read, process block by block,
// measure, write to a temporary file, and rename it into place when done.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "AudioFile.h"
#include "Host.h"
#include "Meter.h"

namespace qorv::render {

struct Job {
  std::string input, output, plot;  // plot empty: none
  AudioInfo inputInfo;
  int outputFormat = 0;
};

struct JobResult {
  enum class Status { Done, Failed, Interrupted };
  Status status = Status::Failed;
  std::string error;      // Failed: the problem, without the file name
  std::string errorFile;  // the file the problem is about
  Levels input, output;
  std::int64_t frames = 0;
  std::int64_t nonFinite = 0;  // NaN or infinite input samples
};

struct RenderSettings {
  int gainDb = 12;
  int block = 512;
};

// progress counts the frames done; stop, when non-zero, ends the job at the
// next block without leaving anything behind. Safe to run on several threads
// at once, each with its own job.
JobResult renderJob(const PluginLibrary& library, const Job& job, const RenderSettings& settings,
                    std::atomic<std::int64_t>& progress, const std::atomic<int>& stop);

// The report of a finished job: peaks and loudness per channel and overall.
std::string formatReport(const Job& job, const JobResult& result, int gainDb);

}  // namespace qorv::render
