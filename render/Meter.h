// Peaks and loudness (EBU R 128) of a stream of blocks: sample and true peak
// and integrated loudness per channel; for the programme also the loudness
// range and the largest momentary and short-term loudness. Meter.cpp is the
// only place that knows libebur128.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Layout.h"
#include "Trace.h"

namespace qorv::render {

// Below this rate the K-weighting filter's shelf (1.68 kHz) lies beyond the
// Nyquist frequency and loudness figures are meaningless.
constexpr int kMinLoudnessRate = 8000;

// Figures are NaN where they cannot be measured (rate not supported, too
// short for the window); loudness is -inf for silence.
struct Levels {
  std::vector<double> peak;      // per channel, linear full scale
  std::vector<double> truePeak;  // per channel, linear (TruePeak.h: the band it reads)
  std::vector<double> loudness;  // per channel, LUFS, each at unit weight
  double overallPeak = 0.0;
  double overallTruePeak = 0.0;
  double overallLoudness = 0.0;  // weighted by the layout (LFE left out)
  double loudnessRange = 0.0;    // LU
  double maxMomentary = 0.0;     // LUFS, 400 ms windows
  double maxShortTerm = 0.0;     // LUFS, 3 s windows
  bool rateSupported = true;
  bool tooShort = false;  // shorter than one 400 ms window
};

class Meter {
 public:
  Meter(const Layout& layout, int sampleRate);
  ~Meter();
  Meter(const Meter&) = delete;
  Meter& operator=(const Meter&) = delete;

  // Channels [first, first + count) of each frame; count -1: all from
  // first. Each channel is measured on its own (libebur128 filters it, and
  // its energy is noted every 100 ms), so lanes given different channels of
  // one meter may run at once; the programme's figures are formed from the
  // channels' energies when asked for.
  void addChannels(const float* interleaved, std::size_t frames, int first = 0, int count = -1);
  int channelCount() const { return channels_; }
  // The figures of the frames given, as they would read for those frames
  // times `gain` (a linear trim after the plug-in): every energy times
  // gain squared and the gates applied again, so a block the trim takes
  // under the absolute gate is left out as it would be; peaks times gain.
  Levels levels(double gain = 1.0) const;
  // The programme's momentary and short-term loudness over time, for the plot.
  void traceLoudness(LoudnessTrace& trace, double gain = 1.0) const;
  // Each channel's true peak per plot column, filled as frames are added
  // (null: none). Set before the first frame. Columns that stay under
  // `floor` (linear; the limit the plot marks) may read lower than their
  // peak, and cost less; those that reach it and the largest of them read
  // as without it.
  void traceTruePeak(TruePeakTrace* truePeak, double floor = 0.0) {
    truePeakTrace_ = truePeak;
    truePeakFloor_ = floor;
  }
  // Each channel's smallest and largest sample per plot column, gathered
  // where the channel is measured (off the render's thread in a
  // MeterPipeline). Null: none. Set before the first frame.
  void traceEnvelope(Envelope* envelope) { envelope_ = envelope; }
  // Loudness and sample peak only, the true peak left unmeasured (it reads
  // 0): for a figure only its loudness decides. Set before the first frame.
  void skipTruePeak() { truePeakSkipped_ = true; }

 private:
  struct Channel;
  // The programme's energy in each 100 ms step: the channels' weighted sum.
  std::vector<double> programmeSteps() const;
  // The true peak of the piece channel ch was last given (TruePeak.h: the
  // points it completed): the plot's per-column figure.
  double truePeakOfLast(std::size_t ch) const;
  void traceTruePeak(std::size_t ch, const float* samples, std::size_t frames);
  void addLoudness(Channel& c, const float* samples, std::size_t frames);
  TruePeakTrace* truePeakTrace_ = nullptr;
  double truePeakFloor_ = 0.0;
  Envelope* envelope_ = nullptr;
  bool truePeakSkipped_ = false;
  std::vector<Channel> channel_;
  std::size_t stepFrames_ = 0;  // libebur128's 100 ms; 0: loudness is not measured
  int channels_;
  int rate_;
};

// Meters fed on helper threads, one per channel of each meter, so that
// measuring overlaps with rendering: the caller's frames are gathered into
// chunks, and each lane measures the chunks at its own pace from a ring of
// them. The caller waits only when the ring is full (the meters fall
// behind by all of it) and in finish().
class MeterPipeline {
 public:
  // Either meter may be null. Interleaved frames of `channels` channels.
  MeterPipeline(Meter* in, Meter* out, std::size_t channels);
  ~MeterPipeline();
  MeterPipeline(const MeterPipeline&) = delete;
  MeterPipeline& operator=(const MeterPipeline&) = delete;

  void add(const float* in, const float* out, std::size_t frames);
  // Every frame given is measured when this returns.
  void finish();

 private:
  struct Lane {
    Meter* meter;
    bool input;
    int channel;  // the one it measures
  };
  struct Chunk {
    std::vector<float> in, out;
    std::size_t frames = 0;
  };
  void publish();
  void work(const Lane& lane, std::size_t k);

  std::size_t channels_, chunk_;
  std::vector<Lane> lanes_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable ready_, taken_;
  std::vector<Chunk> ring_;
  std::uint64_t published_ = 0;          // chunks given to the lanes
  std::vector<std::uint64_t> measured_;  // per lane, chunks it has measured
  std::uint64_t slowest_ = 0;            // the fewest any lane has measured
  std::size_t staged_ = 0;               // frames in the chunk being filled
  bool quit_ = false;
};

}  // namespace qorv::render
