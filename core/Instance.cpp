#include "Instance.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "GainDb.h"

namespace qorv {

namespace {

// Whether some channel's output is another channel's input: written in any
// order, one channel would read what another wrote.
bool buffersCross(const float* const* inputs, float* const* outputs, std::int32_t count) noexcept {
  for (std::int32_t ch = 0; ch < count; ++ch) {
    if (outputs[ch] == nullptr) continue;
    for (std::int32_t other = 0; other < count; ++other)
      if (other != ch && inputs[other] == outputs[ch]) return true;
  }
  return false;
}

}  // namespace

Instance::Instance(const Description& description) noexcept : desc(&description) {
  processor.setChannelsInUse(static_cast<std::int32_t>(desc->maxChannels()));
  processor.setGain(programs[0].gain.load(std::memory_order_relaxed));
}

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

void Instance::activate(bool freshStream) noexcept {
  takeLoadedState();
  if (freshStream) processor.resetState();
  active.store(true);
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
  return true;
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
  const auto bytes = encodeBankState(snapshot());
  return sink.write(bytes.data(), bytes.size());
}

bool readBankState(ByteSource& source, BankSnapshot& out, bool* readFailed) noexcept {
  // One byte more than a state holds tells a longer stream apart.
  std::array<std::uint8_t, kBankStateSize + 1> bytes{};
  std::size_t total = 0;
  bool failed = false;
  while (total < bytes.size()) {
    const std::int64_t n = source.read(bytes.data() + total, bytes.size() - total);
    if (n < 0 || static_cast<std::uint64_t>(n) > bytes.size() - total) failed = true;
    if (n <= 0 || failed) break;
    total += static_cast<std::size_t>(n);
  }
  if (readFailed != nullptr) *readFailed = failed;
  return !failed && total == kBankStateSize &&
         decodeBankState(std::span(bytes.data(), kBankStateSize), out);
}

bool Instance::loadState(ByteSource& source, bool* readFailed) noexcept {
  BankSnapshot s;
  if (!readBankState(source, s, readFailed)) return false;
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
  slot.store(Ready, std::memory_order_release);
  return true;
}

void Instance::applySnapshotNow(const BankSnapshot& s) noexcept {
  current.store(s.current, std::memory_order_relaxed);
  for (std::int32_t i = 0; i < kNumPrograms; ++i)
    programs[i].gain.store(s.gains[static_cast<std::size_t>(i)], std::memory_order_relaxed);
  processor.setGain(s.gains[static_cast<std::size_t>(s.current)]);
}

// ---- Audio thread ----

void Instance::takeLoadedState() noexcept {
  int expected = Ready;
  if (!slot.compare_exchange_strong(expected, Taking, std::memory_order_acquire)) return;
  applySnapshotNow(loaded);
  slot.store(Empty, std::memory_order_release);
}

void Instance::applyGainDb(std::int32_t db) noexcept { setGain(gainOfDb(db)); }

void Instance::applyProgram(std::int32_t program) noexcept { selectProgram(program); }

void Instance::process(const float* const* inputs, float* const* outputs,
                       std::int32_t frames) noexcept {
  const std::int32_t count = processor.channelsInUse();
  if (frames <= 0 || inputs == nullptr || outputs == nullptr ||
      static_cast<std::uint32_t>(frames) > scratchCapacity ||
      !buffersCross(inputs, outputs, count)) {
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

}  // namespace qorv
