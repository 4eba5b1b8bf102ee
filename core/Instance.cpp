#include "Instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#include "GainDb.h"
#include "LookaheadProcessor.h"

namespace qorv {

namespace {

// Whether some channel's output is another channel's input: written in any
// order, one channel would read what another wrote. Every block asks, so the
// comparisons run without early exits the predictor would have to learn.
bool buffersCross(const float* const* inputs, float* const* outputs, std::int32_t count) noexcept {
  bool cross = false;
  for (std::int32_t ch = 0; ch < count; ++ch) {
    const float* out = outputs[ch];
    for (std::int32_t other = 0; other < count; ++other)
      cross |= (other != ch) & (out != nullptr) & (inputs[other] == out);
  }
  return cross;
}

}  // namespace

// The rate hosts most often run at, for a latency asked before prepare.
constexpr double kUsualRate = 48000.0;

Instance::Instance(const Description& description) noexcept
    : desc(&description), lookaheadPath(description.processing == Processing::Lookahead) {
  processor.setChannelsInUse(static_cast<std::int32_t>(desc->maxChannels()));
  processor.setGain(programs[0].gain.load(std::memory_order_relaxed));
}

Instance::~Instance() = default;

bool Instance::prepare(std::uint32_t maxFrames) noexcept {
  const std::uint32_t frames = std::min(maxFrames, kMaxScratchFrames);
  if (frames <= scratchCapacity) return true;
  std::unique_ptr<float[]> bigger(
      new (std::nothrow) float[static_cast<std::size_t>(frames) * kMaxChannels]);
  if (!bigger) return false;
  scratch = std::move(bigger);
  scratchCapacity = frames;
  return true;
}

bool Instance::prepare(double sampleRate, std::uint32_t maxFrames) noexcept {
  if (!(std::isfinite(sampleRate) && sampleRate > 0.0)) return false;
  // The lookahead path always has scratch, so crossed buffers of any
  // length go through it in pieces.
  if (!prepare(lookaheadPath ? std::max(maxFrames, 1u) : maxFrames)) return false;
  if (lookaheadPath && (lookahead == nullptr || lookahead->sampleRate() != sampleRate)) {
    auto fresh = LookaheadProcessor::create(sampleRate);
    if (!fresh) return false;
    lookahead = std::move(fresh);
  }
  rate = sampleRate;
  return true;
}

std::uint32_t Instance::latency() const noexcept {
  if (lookahead != nullptr) return lookahead->latency();
  return desc->latencyAt(rate > 0.0 ? rate : kUsualRate);
}

void Instance::activate(bool freshStream) noexcept {
  takeLoadedState();
  if (freshStream) resetStream();
  active.store(true);
}

void Instance::resetStream() noexcept {
  processor.resetState();
  if (lookahead != nullptr) lookahead->reset();
}

void Instance::deactivate() noexcept {
  active.store(false);
  // No block runs now: a state still waiting is taken here.
  takeLoadedState();
}

// ---- Gain and programs ----

void Instance::setGain(float value) noexcept {
  programs[current.load(std::memory_order_relaxed)].gain.store(value, std::memory_order_relaxed);
  processor.setGain(value);
}

float Instance::gain() const noexcept {
  if (slot.load(std::memory_order_acquire) != Empty)
    return loadedGain.load(std::memory_order_relaxed);
  return processor.getGain();
}

std::int32_t Instance::gainDb() const noexcept { return gainDbOf(gain()); }

std::int32_t Instance::currentProgram() const noexcept {
  if (slot.load(std::memory_order_acquire) != Empty)
    return loadedProgram.load(std::memory_order_relaxed);
  return current.load(std::memory_order_relaxed);
}

bool Instance::selectProgram(std::int32_t program) noexcept {
  if (!ProgramBank::isProgram(program)) return false;
  current.store(program, std::memory_order_relaxed);
  setGain(programs[program].gain.load(std::memory_order_relaxed));
  ceilingValue.store(programs[program].ceiling.load(std::memory_order_relaxed),
                     std::memory_order_relaxed);
  return true;
}

void Instance::setCeiling(float value) noexcept {
  if (!lookaheadPath) return;
  const float v = ceilingValueOf(static_cast<double>(value));
  programs[current.load(std::memory_order_relaxed)].ceiling.store(v, std::memory_order_relaxed);
  ceilingValue.store(v, std::memory_order_relaxed);
}

float Instance::ceiling() const noexcept {
  if (slot.load(std::memory_order_acquire) != Empty)
    return loadedCeiling.load(std::memory_order_relaxed);
  return ceilingValue.load(std::memory_order_relaxed);
}

float Instance::programCeiling(std::int32_t program) const noexcept {
  if (!ProgramBank::isProgram(program)) return ceilingOfSetting(kCeilingDefault);
  if (slot.load(std::memory_order_acquire) != Empty)
    return loaded.ceilings[static_cast<std::size_t>(program)];
  return programs[program].ceiling.load(std::memory_order_relaxed);
}

float Instance::storedCeiling(std::int32_t program) const noexcept {
  return ProgramBank::isProgram(program) ? programs[program].ceiling.load(std::memory_order_relaxed)
                                         : ceilingOfSetting(kCeilingDefault);
}

// ---- Any parameter ----

const ParameterInfo* Instance::parameterAt(std::uint32_t index) const noexcept {
  return index < desc->parameters.size() ? &desc->parameters[index] : nullptr;
}

bool Instance::setParameter(std::uint32_t index, double normalised) noexcept {
  const ParameterInfo* info = parameterAt(index);
  if (info == nullptr) return false;
  if (info->kind == ParameterKind::Ceiling)
    setCeiling(static_cast<float>(normalised));
  else
    setGain(static_cast<float>(normalised));
  return true;
}

double Instance::parameter(std::uint32_t index) const noexcept {
  const ParameterInfo* info = parameterAt(index);
  if (info == nullptr) return 0.0;
  return static_cast<double>(info->kind == ParameterKind::Ceiling ? ceiling() : gain());
}

void Instance::parameterText(std::uint32_t index, char* text, std::size_t size,
                             bool withUnit) const noexcept {
  const ParameterInfo* info = parameterAt(index);
  if (info != nullptr)
    formatParameterText(*info, parameter(index), text, size, withUnit);
  else if (text != nullptr && size > 0)
    text[0] = 0;
}

std::optional<double> Instance::parseParameter(std::uint32_t index,
                                               const char* text) const noexcept {
  const ParameterInfo* info = parameterAt(index);
  if (info == nullptr) return std::nullopt;
  return parseParameterText(*info, text);
}

float Instance::programGain(std::int32_t program) const noexcept {
  if (!ProgramBank::isProgram(program)) return 0.0f;
  if (slot.load(std::memory_order_acquire) != Empty)
    return loaded.gains[static_cast<std::size_t>(program)];
  return programs[program].gain.load(std::memory_order_relaxed);
}

float Instance::storedGain(std::int32_t program) const noexcept {
  return ProgramBank::isProgram(program) ? programs[program].gain.load(std::memory_order_relaxed)
                                         : 0.0f;
}

void Instance::setProgramName(std::int32_t program, const char* name) noexcept {
  if (ProgramBank::isProgram(program)) programs.setName(program, name);
}

const char* Instance::programName(std::int32_t program) const noexcept {
  return ProgramBank::isProgram(program) ? programs[program].name : "";
}

void Instance::displayName(std::int32_t program, char* text) const noexcept {
  if (ProgramBank::isProgram(program))
    programs.displayName(program, text);
  else
    text[0] = 0;
}

// ---- Saved state ----

BankSnapshot Instance::snapshot() const noexcept {
  if (slot.load(std::memory_order_acquire) != Empty) return loaded;
  BankSnapshot s = takeSnapshot(programs, current.load(std::memory_order_relaxed), processor);
  // The current program's Gain from the bank, not the processor: a program
  // change on the audio thread meanwhile cannot hand the old program the
  // new one's Gain.
  s.gains[static_cast<std::size_t>(s.current)] =
      programs[s.current].gain.load(std::memory_order_relaxed);
  return s;
}

bool Instance::saveState(ByteSink& sink) const noexcept {
  std::array<std::uint8_t, kMaxStateSize> bytes{};
  const std::size_t size = encodeState(desc->processing, snapshot(), bytes);
  return sink.write(bytes.data(), size);
}

bool readBankState(ByteSource& source, BankSnapshot& out, bool* readFailed) noexcept {
  return readState(source, Processing::Maximizer, out, readFailed);
}

bool readState(ByteSource& source, Processing processing, BankSnapshot& out,
               bool* readFailed) noexcept {
  const std::size_t size = stateSizeOf(processing);
  // One byte more than a state holds tells a longer stream apart.
  std::array<std::uint8_t, kMaxStateSize + 1> storage{};
  const std::span bytes(storage.data(), size + 1);
  std::size_t total = 0;
  bool failed = false;
  while (total < bytes.size()) {
    const std::int64_t n = source.read(bytes.data() + total, bytes.size() - total);
    if (n < 0 || static_cast<std::uint64_t>(n) > bytes.size() - total) failed = true;
    if (n <= 0 || failed) break;
    total += static_cast<std::size_t>(n);
  }
  if (readFailed != nullptr) *readFailed = failed;
  return !failed && total == size && decodeState(processing, std::span(bytes.data(), size), out);
}

bool Instance::loadState(ByteSource& source, bool* readFailed) noexcept {
  BankSnapshot s;
  if (!readState(source, desc->processing, s, readFailed)) return false;
  // Names are the main thread's: they change at once.
  for (std::int32_t i = 0; i < kNumPrograms; ++i)
    programs.setName(i, s.names[static_cast<std::size_t>(i)].data());
  if (!active.load()) {
    applySnapshotNow(s);
    return true;
  }
  // Wait while the audio thread copies a slot out (a few stores); then own
  // it, so that it never reads a half-written snapshot.
  for (;;) {
    int seen = slot.load(std::memory_order_acquire);
    if (seen == Taking) {
      std::this_thread::yield();
      continue;
    }
    if (slot.compare_exchange_weak(seen, Writing, std::memory_order_acquire)) break;
  }
  loaded = s;
  loadedGain.store(s.gains[static_cast<std::size_t>(s.current)], std::memory_order_relaxed);
  loadedProgram.store(s.current, std::memory_order_relaxed);
  loadedCeiling.store(s.ceilings[static_cast<std::size_t>(s.current)], std::memory_order_relaxed);
  slot.store(Ready, std::memory_order_release);
  return true;
}

void Instance::applySnapshotNow(const BankSnapshot& s) noexcept {
  current.store(s.current, std::memory_order_relaxed);
  for (std::int32_t i = 0; i < kNumPrograms; ++i) {
    const auto k = static_cast<std::size_t>(i);
    programs[i].gain.store(s.gains[k], std::memory_order_relaxed);
    programs[i].ceiling.store(s.ceilings[k], std::memory_order_relaxed);
  }
  processor.setGain(s.gains[static_cast<std::size_t>(s.current)]);
  ceilingValue.store(s.ceilings[static_cast<std::size_t>(s.current)], std::memory_order_relaxed);
}

// ---- Audio thread ----

void Instance::takeLoadedState() noexcept {
  // A plain load first: the exchange locks the bus, and almost no block
  // finds a state waiting.
  if (slot.load(std::memory_order_relaxed) != Ready) return;
  int expected = Ready;
  if (!slot.compare_exchange_strong(expected, Taking, std::memory_order_acquire)) return;
  applySnapshotNow(loaded);
  slot.store(Empty, std::memory_order_release);
}

MeterReading Instance::takeMeter(std::int32_t channel) noexcept { return meters.take(channel); }

void Instance::wantMeters(bool wanted) noexcept {
  meterUsers.fetch_add(wanted ? 1 : -1, std::memory_order_relaxed);
}

void Instance::applyGainDb(std::int32_t db) noexcept { setGain(gainOfDb(db)); }

void Instance::applyCeilingSetting(std::int32_t setting) noexcept {
  setCeiling(ceilingOfSetting(std::clamp(setting, std::int32_t{0}, kCeilingOff)));
}

void Instance::applyProgram(std::int32_t program) noexcept { selectProgram(program); }

void Instance::process(const float* const* inputs, float* const* outputs,
                       std::int32_t frames) noexcept {
  if (lookaheadPath) {
    processLookahead(inputs, outputs, frames);
    return;
  }
  const std::int32_t count = processor.channelsInUse();
  if (frames <= 0 || inputs == nullptr || outputs == nullptr) {
    processor.process(inputs, outputs, count, frames);
    return;
  }
  // The common block: no output on another channel's input, so the
  // processor need not look for an order of its own.
  if (!buffersCross(inputs, outputs, count)) {
    processor.processSeparate(inputs, outputs, count, frames);
    return;
  }
  if (static_cast<std::uint32_t>(frames) > scratchCapacity) {
    // Longer blocks than announced (VST 2.4 hosts that never send a block
    // size, LV2 hosts without buffer-size options) keep the processor's
    // own order, exact for every layout but a cycle.
    processor.process(inputs, outputs, count, frames);
    return;
  }
  std::array<const float*, kMaxChannels> copies{};
  for (std::int32_t ch = 0; ch < count; ++ch) {
    if (inputs[ch] == nullptr) continue;
    float* copy = scratch.get() + static_cast<std::size_t>(ch) * scratchCapacity;
    std::memcpy(copy, inputs[ch], static_cast<std::size_t>(frames) * sizeof(float));
    copies[static_cast<std::size_t>(ch)] = copy;
  }
  processor.process(copies.data(), outputs, count, frames);
}

void Instance::processLookahead(const float* const* inputs, float* const* outputs,
                                std::int32_t frames) noexcept {
  const std::int32_t count = processor.channelsInUse();
  if (frames <= 0 || inputs == nullptr || outputs == nullptr) return;
  const auto n = static_cast<std::size_t>(frames);
  if (lookahead == nullptr || scratchCapacity == 0) {
    // Not prepared: silence rather than whatever the host's buffers held.
    for (std::int32_t ch = 0; ch < count; ++ch)
      if (outputs[ch] != nullptr) std::memset(outputs[ch], 0, n * sizeof(float));
    return;
  }
  const float TargetGain = targetGainOf(processor.getGain());
  const float limit = ceilingLinearOf(
      ceilingSettingOf(static_cast<double>(ceilingValue.load(std::memory_order_relaxed))));
  Meters* const metered = metersWanted() ? &meters : nullptr;
  if (!buffersCross(inputs, outputs, count)) {
    lookahead->process(inputs, outputs, count, frames, TargetGain, limit, metered);
    return;
  }
  // The stream's result does not depend on where a block is cut, so crossed
  // buffers go through scratch a piece at a time, each read before any
  // output of its frames is written.
  for (std::size_t at = 0; at < n;) {
    const std::size_t piece = std::min<std::size_t>(n - at, scratchCapacity);
    std::array<const float*, kMaxChannels> copies{};
    std::array<float*, kMaxChannels> outs{};
    for (std::int32_t ch = 0; ch < count; ++ch) {
      const auto k = static_cast<std::size_t>(ch);
      if (outputs[ch] != nullptr) outs[k] = outputs[ch] + at;
      if (inputs[ch] == nullptr) continue;
      float* copy = scratch.get() + k * scratchCapacity;
      std::memcpy(copy, inputs[ch] + at, piece * sizeof(float));
      copies[k] = copy;
    }
    lookahead->process(copies.data(), outs.data(), count, static_cast<std::int32_t>(piece),
                       TargetGain, limit, metered);
    at += piece;
  }
}

}  // namespace qorv
