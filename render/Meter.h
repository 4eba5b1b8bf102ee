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
  enum class Scope {
    Full,                 // every figure above
    LoudnessOnly,         // the programme's integrated loudness alone, for trial renders
    LoudnessAndTruePeak,  // that and each channel's true peak
    TruePeakOnly,         // each channel's true peak alone, for a target's chosen trial
  };
  Meter(const Layout& layout, int sampleRate, Scope scope = Scope::Full);
  ~Meter();
  Meter(const Meter&) = delete;
  Meter& operator=(const Meter&) = delete;

  // Every frame goes to both, which may run on two threads at once: the
  // programme's figures, and those of each channel on its own.
  void addProgramme(const float* interleaved, std::size_t frames);
  // Channels [first, first + count) of each frame; count -1: all from first.
  void addChannels(const float* interleaved, std::size_t frames, int first = 0, int count = -1);
  int channelCount() const { return channels_; }
  bool hasChannels() const;
  Levels levels() const;
  // Figures over time for the plot, filled as frames are added (either may
  // be null; a LoudnessOnly meter fills neither). Set before the first frame.
  void trace(LoudnessTrace* loudness, TruePeakTrace* truePeak);

 private:
  double range() const;
  // The true peak of the piece channel ch was last given (TruePeak.h: the
  // points it completed): the plot's per-column figure.
  double truePeakOfLast(std::size_t ch) const;
  void traceTruePeak(std::size_t ch, const float* samples, std::size_t frames);
  LoudnessTrace* loudnessTrace_ = nullptr;
  TruePeakTrace* truePeakTrace_ = nullptr;
  struct States;
  std::unique_ptr<States> states_;
  int channels_;
  int rate_;
  Scope scope_;
};

// Meters fed on helper threads, one per half of each meter, so that
// measuring overlaps with rendering: the caller's frames are gathered into
// chunks and measured while the next chunk is gathered.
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
    bool programme, input;
    int channel;  // for a channels lane: the one it measures
  };
  void dispatch();
  void work(const Lane& lane);

  std::size_t channels_, chunk_;
  std::vector<Lane> lanes_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::vector<float> stageIn_, stageOut_, workIn_, workOut_;
  std::size_t staged_ = 0, working_ = 0;
  std::uint64_t generation_ = 0;
  std::size_t busy_ = 0;
  bool quit_ = false;
};

}  // namespace qorv::render
