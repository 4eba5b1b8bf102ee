#include "Stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Exact.h"
#include "Head.h"
#include "Kernels.h"
#include "Scan.h"
#include "Segments.h"
#include "Simd.h"

namespace qorv::engine {

// The stream is the block body run over one endless block. A segment is
// decided once the sign change that ends it has arrived (its peak scan reads
// that sample too): its scan, its samples and the falling gain into it over
// the tail of the one before come out then, exactly as processChannel does
// them over the whole stream, by the same functions. What is not final
// afterwards is the tail of the segment just decided after its peak, which
// waits for the next segment's gain: outputs before
//   settled = min(PeakPos + 1, end)
// are final (the head's, once it ends: it waits for nothing after it; and
// segment 1 has no falling gain into it, so the head's end settles it).
// Output j leaves when input j + L arrives, so the open segment must end by
// frame settled + L.
//
// The forced cut: when frame settled + L arrives and is not a sign change,
// the open segment is cut there. The piece from its first frame through
// that frame is decided as the last segment of a block body ending at that
// frame would be (its peak and regions from those samples alone), and
// finished at once (the falling gain into it comes out), but no falling gain
// ever comes out over its own tail: the next piece starts on the next frame
// with no segment before it to ramp down, its gain ramping up from the
// piece's gain like any segment's. So every output up to the cut is final
// and within full scale, and the cut depends on nothing but the input (and
// the Gain points): the same for every block pattern. A head that finds no
// sign change by frame L is cut alike, with its frames 0 .. L; the piece
// after it ramps from the head's gain. A cut comes at most once per L + 1
// frames, and never where
//   L >= F and L >= a(k+1) - settled(k-1) for every segment k
// (with settled(0) = F for segment 1), the lookahead the whole-stream result
// needs: there the output is that result, delayed, bit for bit.
//
// TargetGain is a segment's own: the one of the call in which its first
// frame arrived (the head's: the first call's).

namespace {

// The chunk per pass, and so half the buffer: room for L frames more.
std::int32_t chunkFor(std::uint32_t L) noexcept {
  return static_cast<std::int32_t>(std::max<std::uint32_t>(L, 256));
}

// The first index in from .. to - 1 whose sign differs from nonNegative's
// (x >= 0 as the segment scans tell it: a NaN is negative), or to.
std::int32_t firstSignChange(const float* x, std::int32_t from, std::int32_t to,
                             bool nonNegative) noexcept {
#if QORV_SSE2
  if (to - from >= 4) {
    const __m128 zero = _mm_setzero_ps();
    const int flip = nonNegative ? 0xf : 0x0;
    return simd::firstHit(from, to, [&](std::int32_t at) {
      return _mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(x + at), zero)) ^ flip;
    });
  }
#endif
  for (std::int32_t k = from; k < to; ++k)
    if ((x[k] >= 0.0f) != nonNegative) return k;
  return to;
}

}  // namespace

std::uint32_t streamLookahead(double sampleRate) noexcept {
  if (sampleRate <= 48000.0) return 4096;
  if (sampleRate <= 96000.0) return 8192;
  return 16384;
}

std::size_t StreamChannel::bytesFor(std::uint32_t frames, std::uint32_t kept) noexcept {
  const std::size_t buffered =
      std::size_t{frames} + 1 + kept + static_cast<std::size_t>(chunkFor(frames));
  return sizeof(StreamChannel) + sizeof(float) * buffered;
}

bool StreamChannel::prepare(std::uint32_t frames, std::uint32_t kept) {
  if (frames > kMaxLookahead || kept > kMaxLookahead) return false;
  const std::int32_t newChunk = chunkFor(frames);
  const std::int32_t newCapacity =
      static_cast<std::int32_t>(frames) + 1 + static_cast<std::int32_t>(kept) + newChunk;
  std::unique_ptr<float[]> memory(new (std::nothrow) float[static_cast<std::size_t>(newCapacity)]);
  if (!memory) return false;
  buffer = std::move(memory);
  L = frames;
  extra = kept;
  chunk = newChunk;
  capacity = newCapacity;
  reset();
  return true;
}

void StreamChannel::reset() noexcept {
  base = 0;
  received = 0;
  headPending = true;
  pending = 0;
  scanned = 1;
  settled = 0;
  pendingGain = 1.0f;
  previousGain = 1.0f;
  previousPeak = -1;
  firstSegment = false;
  openPeak = -1;
  openLargest = 0.0f;
  cuts = 0;
}

// Keeps the frames still needed, received - L - 1 on (the peak before a
// tail still open lies no earlier), and the extra outputs before them, at
// the front when the next frames would not fit.
void StreamChannel::makeRoom(std::int32_t frames) noexcept {
  if (received - base + frames <= capacity) return;
  const std::int64_t keep = std::max<std::int64_t>(0, received - L - 1 - extra);
  std::memmove(buffer.get(), buffer.get() + (keep - base),
               sizeof(float) * static_cast<std::size_t>(received - keep));
  base = keep;
}

void StreamChannel::finishHead(std::int64_t F, bool cut) noexcept {
  // The head is decided while base is 0: it ends by frame L.
  float* x = buffer.get();
  const auto count = static_cast<std::int32_t>(F);
  const scan::Run run = scan::firstRun(x, count);
  processHead(x, x, count, run.largest, pendingGain, 1.0f, 0.0f);
  headPending = false;
  firstSegment = !cut;
  previousGain = cut ? headGain(run.largest, pendingGain) : 1.0f;
  previousPeak = -1;
  pending = settled = F;
  scanned = F + 1;
  if (cut) ++cuts;
}

void StreamChannel::finishSegment(std::int32_t end, std::int32_t peak, bool cut, float TargetGain,
                                  segment::ConstantRun& run) noexcept {
  float* x = buffer.get();
  const auto at = [this](std::int64_t frame) { return static_cast<std::int32_t>(frame - base); };
  segment::Segment before;
  before.end = at(pending);
  before.CurrentGain = previousGain;
  segment::Segment s = segment::decideSegment(x, before, {end, peak}, pendingGain);
  s.PreviousM = firstSegment ? at(0) : at(pending);
  s.PreviousPeakPos = previousPeak < 0 ? -1 : at(previousPeak);
  segment::writeSegment(x, x, s, run);
  segment::finishFallingRamp(x, x, s, run);
  const std::int64_t next = base + end;
  firstSegment = false;
  previousGain = s.CurrentGain;
  previousPeak = cut ? -1 : base + s.PeakPos;
  pending = next;
  settled = cut ? next : std::min(previousPeak + 1, next);
  scanned = next + 1;
  pendingGain = TargetGain;
  if (cut) ++cuts;
}

void StreamChannel::finishQuietStretch(std::int32_t end, std::int32_t limit, float TargetGain,
                                       segment::ConstantRun& run) noexcept {
  float* x = buffer.get();
  const auto first = static_cast<std::int32_t>(pending - base);
  run.add(x, x, first, end, TargetGain);
  // Only the last segment's peak matters: a falling gain into the next one
  // comes out over its tail.
  const std::int32_t last = scan::lastSignChange(x, first, end);
  const std::int32_t peak = scan::segmentExtent(x, last, limit).peak;
  firstSegment = false;
  previousGain = TargetGain;
  previousPeak = base + (peak < 0 ? last : peak);
  pending = base + end;
  settled = std::min(previousPeak + 1, pending);
  scanned = pending + 1;
  pendingGain = TargetGain;
}

// Decides every segment the frames up to received allow, and cuts the open
// one where its lookahead runs out.
void StreamChannel::decide(float TargetGain) noexcept {
  const float* x = buffer.get();
  const auto at = [this](std::int64_t frame) { return static_cast<std::int32_t>(frame - base); };
  // Constant stretches of consecutive segments are written as one, before
  // any of them leaves.
  segment::ConstantRun run;
  // Quiet stretches take the flat gain TargetGain, which needs a plain one;
  // right after one, the segment open at its end is known not to start
  // another.
  const bool quietStretches = exact::plainGains(TargetGain, TargetGain);
  bool afterStretch = false;
  while (pending < received) {
    const std::int64_t cutAt = settled + L;
    const std::int32_t first = at(pending), limit = at(std::min(received, cutAt + 1));
    const bool cutNow = received > cutAt;
    if (headPending) {
      const std::int32_t end = firstSignChange(x, at(scanned), limit, x[0] >= 0.0f);
      if (end < limit || cutNow) {
        finishHead(base + end, end == limit);
        continue;
      }
      scanned = base + limit;
      break;
    }
    if (quietStretches && !afterStretch && previousGain == TargetGain &&
        pendingGain == TargetGain) {
      // Every segment from first up to the last boundary before a sample
      // at full scale has TargetGain, as the block body's quiet stretches;
      // none of them ends beyond limit, so none is cut.
      const std::int32_t loud = kernel::firstFullScale(x, nullptr, first, limit, TargetGain);
      const std::int32_t end = scan::lastSignChange(x, first, loud);
      if (end > first) {
        finishQuietStretch(end, limit, TargetGain, run);
        afterStretch = true;
        continue;
      }
    }
    afterStretch = false;
    // A segment seen for the first time is scanned whole at once, its peak
    // with it; one that was open already only from where its scan stopped,
    // against the peak found before (the first of the largest).
    scan::Extent extent{limit, -1};
    if (scanned == pending + 1) {
      extent = scan::segmentExtent(x, first, limit);
    } else {
      const std::int32_t from = at(scanned);
      if (from < limit)
        extent = (x[from] >= 0.0f) == (x[first] >= 0.0f) ? scan::segmentExtent(x, from, limit)
                                                         : scan::Extent{from, from};
      if (extent.peak < 0 || !(std::fabs(x[extent.peak]) > openLargest))
        extent.peak = openPeak < 0 ? -1 : at(openPeak);
    }
    if (extent.end < limit || cutNow) {
      finishSegment(extent.end, extent.peak, extent.end == limit, TargetGain, run);
      continue;
    }
    scanned = base + limit;
    openPeak = extent.peak < 0 ? -1 : base + extent.peak;
    openLargest = extent.peak < 0 ? 0.0f : std::fabs(x[extent.peak]);
    break;
  }
  run.write(buffer.get(), buffer.get());
}

void StreamChannel::process(const float* input, float* output, std::int32_t n, float TargetGain,
                            std::uint32_t delay, const Peaks* peaks) noexcept {
  if (!buffer || n <= 0) return;
  const std::int64_t behind = std::int64_t{L} + std::min(delay, extra);
  // A segment that begins on this call's first frame takes its Gain.
  if (pending >= received) pendingGain = TargetGain;
  for (std::int32_t done = 0; done < n;) {
    const std::int32_t count = std::min(n - done, chunk);
    makeRoom(count);
    // All of the chunk's input is taken before any of its output is
    // written: the two may be the same memory.
    float* in = buffer.get() + (received - base);
    if (peaks != nullptr && peaks->input != nullptr)
      peaks::copyRaising(input + done, in, count, done, peaks->inputCuts, peaks->input);
    else
      std::memcpy(in, input + done, sizeof(float) * std::size_t(count));
    const std::int64_t first = received;
    received += count;
    decide(TargetGain);
    // Frames first - behind .. received - behind - 1 leave; those before
    // frame 0 are the silence the lookahead starts with.
    float* out = output + done;
    const std::int64_t from = first - behind;
    const auto silent = static_cast<std::int32_t>(std::clamp<std::int64_t>(-from, 0, count));
    std::fill(out, out + silent, 0.0f);
    if (peaks != nullptr && peaks->output != nullptr)
      peaks::silence(silent, done, peaks->outputCuts, peaks->output);
    if (silent < count) {
      const float* kept = buffer.get() + (from + silent - base);
      if (peaks != nullptr && peaks->output != nullptr)
        peaks::copyRaising(kept, out + silent, count - silent, done + silent, peaks->outputCuts,
                           peaks->output);
      else
        std::memcpy(out + silent, kept, sizeof(float) * std::size_t(count - silent));
    }
    done += count;
  }
}

void StreamChannel::recent(float* to, std::uint32_t count) const noexcept {
  const std::int64_t from = received - L - count;
  const auto silent = static_cast<std::uint32_t>(std::clamp<std::int64_t>(-from, 0, count));
  std::fill(to, to + (buffer ? silent : count), 0.0f);
  if (buffer && silent < count)
    std::memcpy(to + silent, buffer.get() + (from + silent - base),
                sizeof(float) * std::size_t(count - silent));
}

}  // namespace qorv::engine
