// What a run tells: the report of each file as text, every figure as one
// JSON document, and the summary table of a batch.
#pragma once

#include <string>
#include <vector>

#include "Host.h"
#include "Render.h"

namespace qorv::render {

// The human report of a finished job: peaks, true peaks and loudness per
// channel and overall, loudness range, largest momentary and short-term
// loudness, the gain and why, the time taken.
std::string formatReport(const Job& job, const JobResult& result);

// One line per file: name, loudness in and out, true peak out, warnings.
std::string formatSummary(const std::vector<Job>& jobs, const std::vector<JobResult>& results);

// Every figure of every file; numbers as numbers, null where unmeasured.
std::string formatJson(const std::vector<Job>& jobs, const std::vector<JobResult>& results,
                       const RenderSettings& settings, const std::string& pluginPath,
                       const PluginIdentity& plugin, const std::string& version);

}  // namespace qorv::render
