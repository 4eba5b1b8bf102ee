// Gestures from the editor on the main thread, on their way to the host as
// output events of the next process or flush call: a fixed ring, one
// producer and one consumer at a time, no locks, no allocation.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "Gesture.h"

namespace qorv::clap {

struct Edit {
  enum Kind : std::uint8_t { Begin, Value, End } kind;
  std::int32_t db;  // Value only
};

class EditQueue {
 public:
  static constexpr std::uint32_t kCapacity = 256;

  // Producer. A begin or a value is refused while fewer than two slots are
  // free, so that the end of an open gesture always fits; a gesture whose
  // begin was refused is dropped whole. The knob brackets a wheel or arrow
  // step as a gesture even during a drag: a host knows one gesture per
  // parameter at a time, so a nested pair only counts, and its values
  // belong to the outer gesture.
  void begin() noexcept {
    if (gestures.begin()) gestureOpen = push({Edit::Begin, 0}, 2);
  }
  void value(std::int32_t db) noexcept {
    if (gestureOpen) push({Edit::Value, db}, 2);
  }
  void end() noexcept {
    if (!gestures.end()) return;
    if (gestureOpen) push({Edit::End, 0}, 1);
    gestureOpen = false;
  }

  // Consumer: the oldest edit, left in place until pop().
  // The consumer may move between threads from call to call (process on
  // the audio thread, flush on the main thread), hence acquire on tail too.
  const Edit* front() const noexcept {
    const std::uint32_t t = tail.load(std::memory_order_acquire);
    if (t == head.load(std::memory_order_acquire)) return nullptr;
    return &ring[t % kCapacity];
  }
  void pop() noexcept {
    tail.store(tail.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }

 private:
  bool push(Edit e, std::uint32_t needFree) noexcept {
    const std::uint32_t h = head.load(std::memory_order_relaxed);
    const std::uint32_t used = h - tail.load(std::memory_order_acquire);
    if (kCapacity - used < needFree) return false;
    ring[h % kCapacity] = e;
    head.store(h + 1, std::memory_order_release);
    return true;
  }

  std::array<Edit, kCapacity> ring{};
  std::atomic<std::uint32_t> head{0};
  std::atomic<std::uint32_t> tail{0};
  // The producer's own: the begins not yet ended, and whether the outermost
  // begin went out.
  GestureDepth gestures;
  bool gestureOpen = false;
};

}  // namespace qorv::clap
