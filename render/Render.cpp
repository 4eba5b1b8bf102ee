#include "Render.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "Layout.h"
#include "Paths.h"
#include "Plot.h"

namespace qorv::render {
namespace {

JobResult failed(JobResult& r, const std::string& file, std::string why) {
  r.status = JobResult::Status::Failed;
  r.errorFile = file;
  r.error = std::move(why);
  return r;
}

std::string dbfs(double peak) {
  if (std::isnan(peak)) return "n/a";
  if (peak <= 0.0) return "-inf";
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", 20.0 * std::log10(peak));
  return b;
}

std::string lufs(double l) {
  if (std::isnan(l)) return "n/a";
  if (std::isinf(l)) return l < 0 ? "-inf" : "inf";
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", l);
  return b;
}

std::string lengthText(std::int64_t frames, int rate) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f s", rate > 0 ? static_cast<double>(frames) / rate : 0.0);
  return b;
}

}  // namespace

JobResult renderJob(const PluginLibrary& library, const Job& job, const RenderSettings& settings,
                    std::atomic<std::int64_t>& progress, const std::atomic<int>& stop) {
  JobResult r;
  std::string error;
  auto reader = AudioReader::open(job.input, error);
  if (!reader) return failed(r, job.input, error);
  const AudioInfo& in = reader->info();
  const int channels = in.channels;
  const Layout layout = layoutFor(channels);

  auto instance = Instance::create(library, error);
  if (!instance) return failed(r, library.path(), error);
  if (!instance->start(in.sampleRate, settings.block, channels, settings.gainDb, error))
    return failed(r, library.path(), error);

  TempFile audioTemp(job.output);
  const int fd = audioTemp.create(error);
  if (fd < 0) return failed(r, job.output, error);
  AudioInfo outInfo = in;
  outInfo.format = job.outputFormat;
  auto writer = AudioWriter::create(fd, outInfo, reader->channelMap(), error);
  if (!writer) return failed(r, job.output, error);

  Meter inMeter(layout, in.sampleRate), outMeter(layout, in.sampleRate);
  const bool plotting = !job.plot.empty();
  Envelope inEnv, outEnv;
  if (plotting) {
    inEnv = Envelope(channels, kPlotColumns, in.frames);
    outEnv = Envelope(channels, kPlotColumns, in.frames);
  }

  const std::size_t block = static_cast<std::size_t>(settings.block);
  const std::size_t nch = static_cast<std::size_t>(channels);
  std::vector<float> inInterleaved(block * nch), outInterleaved(block * nch);
  std::vector<const float*> inPlanar(nch), outPlanar(nch);
  for (int ch = 0; ch < channels; ++ch) {
    inPlanar[static_cast<std::size_t>(ch)] = instance->input(ch);
    outPlanar[static_cast<std::size_t>(ch)] = instance->output(ch);
  }

  std::int64_t done = 0;
  for (;;) {
    if (stop.load(std::memory_order_relaxed) != 0) {
      r.status = JobResult::Status::Interrupted;
      return r;  // the temporary file goes with audioTemp
    }
    const std::int64_t n = reader->read(inInterleaved.data(), settings.block);
    if (n < 0) return failed(r, job.input, "read error (" + reader->error() + ")");
    if (n == 0) break;
    const std::size_t frames = static_cast<std::size_t>(n);
    for (std::size_t ch = 0; ch < nch; ++ch) {
      float* dst = instance->input(static_cast<int>(ch));
      for (std::size_t i = 0; i < frames; ++i) {
        const float x = inInterleaved[i * nch + ch];
        if (!std::isfinite(x)) ++r.nonFinite;
        dst[i] = x;
      }
    }
    instance->process(static_cast<int>(n));
    for (std::size_t ch = 0; ch < nch; ++ch) {
      const float* src = outPlanar[ch];
      for (std::size_t i = 0; i < frames; ++i) outInterleaved[i * nch + ch] = src[i];
    }
    inMeter.add(inInterleaved.data(), inPlanar.data(), frames);
    outMeter.add(outInterleaved.data(), outPlanar.data(), frames);
    if (plotting) {
      for (int ch = 0; ch < channels; ++ch) {
        inEnv.add(ch, done, inPlanar[static_cast<std::size_t>(ch)], n);
        outEnv.add(ch, done, outPlanar[static_cast<std::size_t>(ch)], n);
      }
    }
    if (!writer->write(outInterleaved.data(), n))
      return failed(r, job.output, "write error (" + writer->error() + ")");
    done += n;
    progress.fetch_add(n, std::memory_order_relaxed);
  }
  instance.reset();  // effMainsChanged 0, effClose
  if (!writer->close()) return failed(r, job.output, "write error (" + writer->error() + ")");

  r.frames = done;
  r.input = inMeter.levels();
  r.output = outMeter.levels();

  TempFile plotTemp(job.plot);
  if (plotting) {
    PlotData data;
    data.title = baseName(job.input) + "  \u2192  " + baseName(job.output);
    char sub[256];
    std::snprintf(sub, sizeof sub, "gain %d dB, %d Hz, %s, loudness %s \u2192 %s LUFS",
                  settings.gainDb, in.sampleRate, lengthText(done, in.sampleRate).c_str(),
                  lufs(r.input.overallLoudness).c_str(), lufs(r.output.overallLoudness).c_str());
    data.subtitle = sub;
    for (const Speaker& s : layout.speakers) data.channelNames.emplace_back(s.name);
    data.input = std::move(inEnv);
    data.output = std::move(outEnv);
    data.frames = in.frames > 0 ? in.frames : done;
    data.sampleRate = in.sampleRate;
    const int plotFd = plotTemp.create(error);
    if (plotFd < 0) return failed(r, job.plot, error);
    const bool ok = writePlot(plotFd, data, error);
    const bool synced = ::fsync(plotFd) == 0;
    if (::close(plotFd) != 0 || !synced) {
      if (ok) return failed(r, job.plot, "cannot write the plot");
    }
    if (!ok) return failed(r, job.plot, error);
  }

  if (stop.load(std::memory_order_relaxed) != 0) {
    r.status = JobResult::Status::Interrupted;
    return r;
  }
  if (!audioTemp.commit(error)) return failed(r, job.output, error);
  if (plotting && !plotTemp.commit(error)) return failed(r, job.plot, error);
  r.status = JobResult::Status::Done;
  return r;
}

std::string formatReport(const Job& job, const JobResult& r, int gainDb) {
  const AudioInfo& in = job.inputInfo;
  const Layout layout = layoutFor(in.channels);
  std::string out;
  char line[512];
  std::snprintf(line, sizeof line, "%s -> %s\n", job.input.c_str(), job.output.c_str());
  out += line;
  std::snprintf(line, sizeof line, "  %d ch, %d Hz, %s, %s -> %s, gain %d dB\n", in.channels,
                in.sampleRate, lengthText(r.frames, in.sampleRate).c_str(),
                describeFormat(in.format).c_str(), describeFormat(job.outputFormat).c_str(),
                gainDb);
  out += line;
  std::snprintf(line, sizeof line, "  %-8s %12s %12s %12s %12s\n", "channel", "peak in", "peak out",
                "LUFS in", "LUFS out");
  out += line;
  std::snprintf(line, sizeof line, "  %-8s %12s %12s %12s %12s\n", "", "(dBFS)", "(dBFS)", "", "");
  out += line;
  for (std::size_t ch = 0; ch < layout.speakers.size(); ++ch) {
    std::snprintf(line, sizeof line, "  %-8s %12s %12s %12s %12s\n",
                  std::string(layout.speakers[ch].name).c_str(), dbfs(r.input.peak[ch]).c_str(),
                  dbfs(r.output.peak[ch]).c_str(), lufs(r.input.loudness[ch]).c_str(),
                  lufs(r.output.loudness[ch]).c_str());
    out += line;
  }
  std::snprintf(line, sizeof line, "  %-8s %12s %12s %12s %12s\n", "overall",
                dbfs(r.input.overallPeak).c_str(), dbfs(r.output.overallPeak).c_str(),
                lufs(r.input.overallLoudness).c_str(), lufs(r.output.overallLoudness).c_str());
  out += line;
  const double gain = r.output.overallLoudness - r.input.overallLoudness;
  if (std::isfinite(gain)) {
    std::snprintf(line, sizeof line, "  loudness gain: %+.2f dB\n", gain);
  } else {
    std::snprintf(line, sizeof line, "  loudness gain: n/a (too short or silent to measure)\n");
  }
  out += line;
  if (!job.plot.empty()) out += "  plot: " + job.plot + "\n";
  if (r.nonFinite > 0) {
    std::snprintf(line, sizeof line, "  warning: the input holds %lld NaN or infinite samples\n",
                  static_cast<long long>(r.nonFinite));
    out += line;
  }
  return out;
}

}  // namespace qorv::render
