// One plug-in instance, whatever the format: the processor, the program
// bank, the current program, whether it is active, the rules for Gain and
// programs, the saved state, and the scratch memory that keeps blocks whose
// buffers cross channels exact. A format translates its host's calls into
// these.
//
// Threads. The audio thread runs blocks (BlockRunner, process). While the
// instance is active it is the only writer of the current program and the
// bank's Gains through host points; a state loaded on the main thread then
// reaches it whole through a single slot that it takes at the start of its
// next block, so a load never mixes with a program change or Gain point of
// a block. Names are the main thread's alone.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "BankState.h"
#include "Description.h"
#include "Meters.h"
#include "Parameters.h"
#include "Processor.h"
#include "Programs.h"

namespace qorv {

class LookaheadProcessor;

// A host's stream of saved bytes, written whole or not at all.
class ByteSink {
 public:
  virtual bool write(const std::uint8_t* data, std::size_t size) noexcept = 0;

 protected:
  ~ByteSink() = default;
};

class ByteSource {
 public:
  // Up to capacity bytes: the count read, 0 at the end, -1 on a failure.
  virtual std::int64_t read(std::uint8_t* data, std::size_t capacity) noexcept = 0;

 protected:
  ~ByteSource() = default;
};

// Reads one whole state from source into out; false, leaving out as it was,
// unless the source holds exactly one. readFailed tells a failing stream
// from foreign or damaged bytes.
bool readBankState(ByteSource& source, BankSnapshot& out, bool* readFailed = nullptr) noexcept;
// The same for the state of the plug-in whose path is processing.
bool readState(ByteSource& source, Processing processing, BankSnapshot& out,
               bool* readFailed = nullptr) noexcept;

// The largest block the scratch memory is sized for (1.5 MiB for six
// channels): a host that announces more gets this much, and its longer
// blocks take the in-order path.
constexpr std::uint32_t kMaxScratchFrames = 1u << 16;

class Instance {
 public:
  // Qorv's Processor, or with a Processing::Lookahead description the
  // lookahead path (which runs once prepare has a sample rate).
  explicit Instance(const Description& description = qorvDescription()) noexcept;
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  const Description& description() const noexcept { return *desc; }
  bool isLookahead() const noexcept { return lookaheadPath; }

  // ---- Activation, main thread ----
  // Sizes the scratch memory for blocks of up to maxFrames. False, keeping
  // what was there, when memory runs out; blocks then take the in-order
  // path. Never while a block runs.
  bool prepare(std::uint32_t maxFrames) noexcept;
  // The same, and the sample rate: the lookahead path allocates its engine
  // for a new rate (a fresh stream). False, keeping what was there, for a
  // rate that is not one (not finite and above 0) or when memory runs out.
  // Until the lookahead path has been prepared its blocks are silence.
  bool prepare(double sampleRate, std::uint32_t maxFrames) noexcept;
  // The prepared rate, 0 before.
  double sampleRate() const noexcept { return rate; }
  // Frames the output trails the input by at the prepared rate (at 48 kHz
  // before one is known); Qorv's is 0.
  std::uint32_t latency() const noexcept;
  // The same in milliseconds at the rate prepared (0 before prepare), as
  // editors show it.
  double latencyMs() const noexcept {
    return rate > 0.0 ? 1000.0 * static_cast<double>(latency()) / rate : 0.0;
  }
  std::uint32_t scratchFrames() const noexcept { return scratchCapacity; }
  // A new processing run: a state loaded meanwhile is taken, and with
  // freshStream the carried engine state is a new instance's.
  void activate(bool freshStream) noexcept;
  void deactivate() noexcept;
  bool isActive() const noexcept { return active.load(std::memory_order_relaxed); }

  // The channels in use, 0 … the description's largest layout. Never while
  // a block runs.
  void setChannels(std::int32_t channels) noexcept { processor.setChannelsInUse(channels); }
  std::int32_t channels() const noexcept { return processor.channelsInUse(); }

  // ---- Gain and programs ----
  // Any thread: Gain on the normalised scale, stored as given into the
  // current program and the processor (the VST 2.4 parameter's rule).
  void setGain(float value) noexcept;
  // Any thread: the Gain that plays, or on the main thread the loaded
  // state's while the audio thread has not yet taken it.
  float gain() const noexcept;
  std::int32_t gainDb() const noexcept;
  // Any thread: the program that plays, or on the main thread the loaded
  // state's while the audio thread has not yet taken it.
  std::int32_t currentProgram() const noexcept;
  // Audio thread: the program that plays, whatever waits.
  std::int32_t playingProgram() const noexcept { return current.load(std::memory_order_relaxed); }
  // Any thread: makes program current and plays its Gain; other numbers
  // change nothing and answer false.
  bool selectProgram(std::int32_t program) noexcept;
  // Main thread: a program's Gain, the loaded state's while it waits.
  float programGain(std::int32_t program) const noexcept;
  // Audio thread: a program's Gain in the bank.
  float storedGain(std::int32_t program) const noexcept;
  // The Ceiling (Qorv Lookahead's) as Gain's calls above: normalised
  // (Parameters.h), stored clamped into the current program and the live
  // value. Qorv has none: setting it changes nothing, reading it gives the
  // default.
  void setCeiling(float value) noexcept;
  float ceiling() const noexcept;
  std::int32_t ceilingSetting() const noexcept {
    return ceilingSettingOf(static_cast<double>(ceiling()));
  }
  float programCeiling(std::int32_t program) const noexcept;
  float storedCeiling(std::int32_t program) const noexcept;
  // Main thread: names as stored, and as a user sees them ("Init 1" …).
  void setProgramName(std::int32_t program, const char* name) noexcept;
  const char* programName(std::int32_t program) const noexcept;
  void displayName(std::int32_t program, char* text) const noexcept;

  // ---- Any parameter, by its index in the description's parameters ----
  // Any thread: set on the normalised scale by that parameter's rule (Gain
  // as setGain, Ceiling as setCeiling); false for no such parameter.
  bool setParameter(std::uint32_t index, double normalised) noexcept;
  // Any thread: the normalised value as stored (0 for no such parameter).
  double parameter(std::uint32_t index) const noexcept;
  // The value now as text (Parameters.h: withUnit false is VST 2.4's
  // display beside the label); empty for no such parameter.
  void parameterText(std::uint32_t index, char* text, std::size_t size,
                     bool withUnit) const noexcept;
  // The normalised value of what a user typed, or nothing.
  std::optional<double> parseParameter(std::uint32_t index, const char* text) const noexcept;

  // ---- Saved state, main thread ----
  bool saveState(ByteSink& sink) const noexcept;
  // False, changing nothing, unless the source holds exactly one state.
  // readFailed tells a failing stream from foreign or damaged bytes.
  bool loadState(ByteSource& source, bool* readFailed = nullptr) noexcept;
  // The bank as a state holds it (the loaded one while it waits).
  BankSnapshot snapshot() const noexcept;

  // ---- Audio thread ----
  // Takes a state loaded on the main thread, if one waits: the start of a
  // block calls it (BlockRunner does).
  void takeLoadedState() noexcept;
  // One engine block over the channels in use. Buffers that cross channels
  // (an output on another channel's input: a swap, every port on one
  // buffer) are read from scratch first, so the result is what separate
  // buffers give; with frames <= 0 the engine's empty-block rule applies.
  void process(const float* const* inputs, float* const* outputs, std::int32_t frames) noexcept;
  // The processor's carried state is a new instance's. Never while a block
  // runs.
  void resetStream() noexcept;
  // Audio thread, within a block: the whole-decibel Gain a point sets
  // (stored in the current program, as a Gain change always is), the
  // Ceiling setting one sets, and a program point (that program's Gain and
  // Ceiling play).
  void applyGainDb(std::int32_t db) noexcept;
  void applyCeilingSetting(std::int32_t setting) noexcept;
  void applyProgram(std::int32_t program) noexcept;

  Processor& engine() noexcept { return processor; }

  // ---- Meters (the lookahead path's), one reader ----
  // A channel's gain reduction and output true peak (Meters.h) over the
  // blocks since the last take; nothing for Qorv or a channel not played.
  // Never waits for the audio thread, nor it for the reader.
  MeterReading takeMeter(std::int32_t channel) noexcept;
  // Any thread: an editor that shows the meters wants them from its opening
  // to its closing (true, then false, once each). The audio thread measures
  // while at least one wants them, and otherwise runs as if there were none.
  void wantMeters(bool wanted) noexcept;
  bool metersWanted() const noexcept { return meterUsers.load(std::memory_order_relaxed) > 0; }

 private:
  void applySnapshotNow(const BankSnapshot& s) noexcept;
  void processLookahead(const float* const* inputs, float* const* outputs,
                        std::int32_t frames) noexcept;
  const ParameterInfo* parameterAt(std::uint32_t index) const noexcept;

  const Description* desc;
  bool lookaheadPath;
  // Gain lives in the processor for either path: its one atomic is the
  // live value every reader shares.
  Processor processor;
  // The lookahead path's engine for the prepared rate; null before.
  std::unique_ptr<LookaheadProcessor> lookahead;
  double rate = 0.0;
  // The live Ceiling; one whole store suffices, as for Gain.
  std::atomic<float> ceilingValue{ceilingOfSetting(kCeilingDefault)};
  ProgramBank programs;
  std::atomic<std::int32_t> current{0};
  std::atomic<bool> active{false};

  // The hand-over: the main thread writes the snapshot while it holds the
  // slot (Writing), the audio thread reads it while it takes it (Taking).
  enum Slot : int { Empty, Writing, Ready, Taking };
  std::atomic<int> slot{Empty};
  BankSnapshot loaded;
  // The loaded state's live Gain and current program, for readers on any
  // thread while it waits.
  std::atomic<float> loadedGain{0.0f};
  std::atomic<std::int32_t> loadedProgram{0};
  std::atomic<float> loadedCeiling{ceilingOfSetting(kCeilingDefault)};

  std::unique_ptr<float[]> scratch;
  std::uint32_t scratchCapacity = 0;
  // Written by the audio thread's blocks, taken by an editor.
  Meters meters;
  // How many editors want them; relaxed: the audio thread reads one word
  // per block, and a block more or less of metering changes nothing.
  std::atomic<std::int32_t> meterUsers{0};
};

}  // namespace qorv
