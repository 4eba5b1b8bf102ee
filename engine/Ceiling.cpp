#include "Ceiling.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Simd.h"

// Legend. Gains are fixed point, kUnity = 1.0, so the running sum below is
// exact: it never drifts, NaN cannot enter it, and a stretch of full gains
// sums to exactly kUnity * wBox, which gives a gain of exactly 1.0.
//
// For the interval from frame n to n + 1, truepeak::intervalPeaks gives the
// peak once frame n + kAfter has arrived; r[n], the gain that brings it to
// the ceiling (kUnity where it is under), follows. Then, frame by frame:
//   m[n]  = min r[n - S - H - e .. n + S + H] (sliding minimum)
//   h[n]  = min(m[n], h[n - 1] + step)          (held gain, released)
//   g[n]  = mean h[n - S .. n + S]          (moving average, the box)
// so g[n] <= r[j] for every j within H of n: each frame's gain obeys the
// peaks beside it as well as its own, and the gain is already down, flat,
// when a peak passes. The average turns the held gain's steps into ramps of
// 2S + 1 frames: g changes by at most (1 - g) / (2S + 1) per frame and
// never exceeds 1. g[n] is known at frame n + kAfter + 2S + H = n + D. The
// minimum runs over whole blocks of kBlock gains and the current block, so
// it reaches back e < 2 kBlock frames further than it must: a slightly
// longer hold, for a minimum that costs two comparisons a frame.
//
// Release: after the hold, the gain rises in a straight line, by 1.0 in
// kReleaseSeconds (40 ms: a 2 dB reduction recovers in 8.5 ms, 6 dB in
// 20 ms). Short enough that a peak costs the music around it little
// loudness, long enough that the gain does not follow a bass wave's own
// cycles and distort it. It reaches exactly 1.0.

namespace qorv::engine {

namespace {

constexpr std::int32_t kUnity = 1 << 30;
constexpr double kReleaseSeconds = 0.040;
constexpr std::uint32_t kBlock = 8;
// The level the gains aim at, under the ceiling, for what detection and a
// changing gain may still miss.
constexpr float kAim = 0.998f;
constexpr float kEdgeWeight = 1.3f;

struct Shape {
  std::uint32_t D, S, H;
};

Shape shapeFor(double sampleRate) noexcept {
  const std::uint32_t D = CeilingChannel::delayFor(sampleRate);
  const std::uint32_t room = D - static_cast<std::uint32_t>(CeilingChannel::kAfter);
  const std::uint32_t S = (room - 1) / 2;
  return {D, S, room - 2 * S};
}

// Whole blocks enough that they and the current block (at least one
// frame of it) cover the 2S + 2H + 1 gains of the minimum.
std::uint32_t blocksFor(const Shape& s) noexcept {
  return (2 * s.S + 2 * s.H + kBlock - 1) / kBlock;
}

// The largest magnitude of x[0 .. count - 1] (no NaN among them).
float loudest(const float* x, std::int32_t count) noexcept {
  float top = 0.0f;
  std::int32_t i = 0;
#if QORV_SSE2
  __m128 v = _mm_setzero_ps();
  for (; i + 4 <= count; i += 4) v = _mm_max_ps(v, simd::magnitude(_mm_loadu_ps(x + i)));
  float lanes[4];
  _mm_storeu_ps(lanes, v);
  top = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#endif
  for (; i < count; ++i) top = std::max(top, std::fabs(x[i]));
  return top;
}

// need[i] = the gain that brings peaks[i] to aim, kUnity where it is under;
// rounded down, and under kUnity wherever the peak is over.
void required(const float* peaks, std::int32_t count, float aim, std::int32_t* need) noexcept {
  constexpr float kTop = float(kUnity - 64);  // the float below 2^30
  std::int32_t i = 0;
#if QORV_SSE2
  const __m128 a = _mm_set1_ps(aim), unity = _mm_set1_ps(float(kUnity)), top = _mm_set1_ps(kTop);
  for (; i + 4 <= count; i += 4) {
    const __m128 p = _mm_loadu_ps(peaks + i);
    const __m128 over = _mm_cmpgt_ps(p, a);
    const __m128 divisor = _mm_or_ps(_mm_and_ps(over, p), _mm_andnot_ps(over, a));
    const __m128 ratio = _mm_min_ps(_mm_mul_ps(_mm_div_ps(a, divisor), unity), top);
    const __m128i r = _mm_cvttps_epi32(ratio);
    const __m128i mask = _mm_castps_si128(over);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(need + i),
        _mm_or_si128(_mm_and_si128(mask, r), _mm_andnot_si128(mask, _mm_set1_epi32(kUnity))));
  }
#endif
  for (; i < count; ++i)
    need[i] = peaks[i] > aim
                  ? static_cast<std::int32_t>(std::min(aim / peaks[i] * float(kUnity), kTop))
                  : kUnity;
}

// The content near the Nyquist frequency around each interval: x with
// alternating signs (which shifts that band to 0 Hz) averaged twice over
// kEdgeSpan frames (a triangle: it passes the band within 1/30 of the rate
// of the Nyquist frequency and little of a tone further down), as a
// magnitude, the largest within kEdgeSpread frames. Pairwise trees, the same
// sums for every interval whatever the chunk around it.
constexpr std::int32_t kEdgeSpan = CeilingChannel::kEdgeSpan;
constexpr std::int32_t kEdgeSpread = CeilingChannel::kEdgeSpread;
constexpr std::int32_t kEdgeCount = 128;  // the most intervals per call
constexpr std::int32_t kEdgeRoom = kEdgeCount + 2 * kEdgeSpan + 2 * kEdgeSpread;
static_assert((kEdgeSpan & (kEdgeSpan - 1)) == 0 && kEdgeSpan >= 4);
static_assert((kEdgeSpread & (kEdgeSpread - 1)) == 0 && kEdgeSpread >= 1);

// to[m] = a[m] + b[m] for m < count, element by element (the same sums on
// both paths).
#if QORV_SSE2
__attribute__((target("avx2"))) std::int32_t addedAvx2(const float* a, const float* b,
                                                       std::int32_t count, float* to) noexcept {
  std::int32_t m = 0;
  for (; m + 8 <= count; m += 8)
    _mm256_storeu_ps(to + m, _mm256_add_ps(_mm256_loadu_ps(a + m), _mm256_loadu_ps(b + m)));
  return m;
}
#endif

void added(const float* a, const float* b, std::int32_t count, float* to) noexcept {
  std::int32_t m = 0;
#if QORV_SSE2
  if (simd::kAvx2) m = addedAvx2(a, b, count, to);
  for (; m + 4 <= count; m += 4)
    _mm_storeu_ps(to + m, _mm_add_ps(_mm_loadu_ps(a + m), _mm_loadu_ps(b + m)));
#endif
  for (; m < count; ++m) to[m] = a[m] + b[m];
}

// to[m] = max(a[m], b[m]) for m < count (exact on every path).
void maxed(const float* a, const float* b, std::int32_t count, float* to) noexcept {
  std::int32_t m = 0;
#if QORV_SSE2
  for (; m + 4 <= count; m += 4)
    _mm_storeu_ps(to + m, _mm_max_ps(_mm_loadu_ps(a + m), _mm_loadu_ps(b + m)));
#endif
  for (; m < count; ++m) to[m] = std::max(a[m], b[m]);
}

// out[m] = sum over j < kEdgeSpan of (-1)^j x[m + j], for m < outs.
void alternatingSums(const float* x, std::int32_t outs, float* out) noexcept {
  float d[kEdgeRoom], e[kEdgeRoom];
  std::int32_t m = 0, n = outs + kEdgeSpan - 2;
#if QORV_SSE2
  for (; m + 4 <= n; m += 4)
    _mm_storeu_ps(d + m, _mm_sub_ps(_mm_loadu_ps(x + m), _mm_loadu_ps(x + m + 1)));
#endif
  for (; m < n; ++m) d[m] = x[m] - x[m + 1];
  float* from = d;
  float* to = e;
  for (std::int32_t span = 2; span < kEdgeSpan; span *= 2) {
    n -= span;
    added(from, from + span, n, span * 2 == kEdgeSpan ? out : to);
    std::swap(from, to);
  }
}

// peaks[i] += kEdgeWeight * the content near the Nyquist frequency around
// interval i.
void withEdgeMargin(const float* x, std::int32_t count, float* peaks) noexcept {
  constexpr std::int32_t kReach = CeilingChannel::kEdgeReach;
  constexpr std::int32_t kWide = 2 * kEdgeSpread;
  float once[kEdgeRoom], twice[kEdgeRoom], top[kEdgeRoom];
  // twice[m] covers x[m - kReach .. m - kReach + 2 kEdgeSpan - 2]; the
  // largest of twice[i .. i + kWide] is centred on frame i.
  alternatingSums(x - kReach, count + kWide + kEdgeSpan - 1, once);
  alternatingSums(once, count + kWide, twice);
  std::int32_t n = count + kWide;
  for (std::int32_t m = 0; m < n; ++m) twice[m] = std::fabs(twice[m]);
  const float* from = twice;
  for (std::int32_t span = 1; span < kWide; span *= 2) {
    n -= span;
    maxed(from, from + span, n, top);
    from = top;
  }
  maxed(top, twice + kWide, count, top);
  for (std::int32_t i = 0; i < count; ++i)
    peaks[i] = peaks[i] + kEdgeWeight * (top[i] * (1.0f / float(kEdgeSpan * kEdgeSpan)));
}

// What detection reads: NaN as silence, infinities as a large finite value,
// so its sums stay finite.
void cleaned(const float* in, std::int32_t count, float* out) noexcept {
  std::int32_t i = 0;
#if QORV_SSE2
  const __m128 lo = _mm_set1_ps(-65536.0f), hi = _mm_set1_ps(65536.0f);
  for (; i + 4 <= count; i += 4) {
    const __m128 v = _mm_loadu_ps(in + i);
    const __m128 c = _mm_min_ps(_mm_max_ps(v, lo), hi);
    _mm_storeu_ps(out + i, _mm_and_ps(_mm_cmpord_ps(v, v), c));
  }
#endif
  for (; i < count; ++i) {
    const float v = in[i];
    out[i] = v == v ? std::clamp(v, -65536.0f, 65536.0f) : 0.0f;
  }
}

// out[i] = ring[(p + i) % D], ring[(p + i) % D] = in[i] for i < count <= D:
// the bare delay over at most two spans of the ring. In place it is a swap.
void delaySpan(const float* in, float* out, std::int32_t count, float* ring, std::uint32_t D,
               std::uint32_t& p) noexcept {
  const auto c = static_cast<std::uint32_t>(count);
  const std::uint32_t first = std::min(c, D - p);
  auto one = [&](const float* src, float* dst, float* slot, std::uint32_t len) {
    if (src == dst) {
      std::swap_ranges(dst, dst + len, slot);
    } else {
      std::copy_n(slot, len, dst);
      std::copy_n(src, len, slot);
    }
  };
  one(in, out, ring + p, first);
  if (first < c) one(in + first, out + first, ring, c - first);
  p += c;
  if (p >= D) p -= D;
}

// gains[i] = sums[i] / total, exactly 1.0 where the sum is the whole box's
// and never above it; answers the least.
float gainsOf(const double* sums, std::int32_t count, double total, double perTotal,
              float* gains) noexcept {
  std::int32_t i = 0;
  float least = 1.0f;
#if QORV_SSE2
  const __m128d whole = _mm_set1_pd(total), per = _mm_set1_pd(perTotal);
  const __m128 one = _mm_set1_ps(1.0f);
  __m128 low = one;
  for (; i + 4 <= count; i += 4) {
    const __m128d s0 = _mm_loadu_pd(sums + i), s1 = _mm_loadu_pd(sums + i + 2);
    const __m128 g =
        _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(s0, per)), _mm_cvtpd_ps(_mm_mul_pd(s1, per)));
    // The doubles' masks, one float lane each: lanes 0 and 2 of each half.
    const __m128 mask =
        _mm_shuffle_ps(_mm_castpd_ps(_mm_cmpeq_pd(s0, whole)),
                       _mm_castpd_ps(_mm_cmpeq_pd(s1, whole)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 v = _mm_or_ps(_mm_and_ps(mask, one), _mm_andnot_ps(mask, _mm_min_ps(g, one)));
    _mm_storeu_ps(gains + i, v);
    low = _mm_min_ps(low, v);
  }
  float lanes[4];
  _mm_storeu_ps(lanes, low);
  least = std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
#endif
  for (; i < count; ++i) {
    gains[i] = sums[i] == total ? 1.0f : std::min(static_cast<float>(sums[i] * perTotal), 1.0f);
    least = std::min(least, gains[i]);
  }
  return least;
}

// out[i] = x[i] where the gain is 1.0 (bit for bit, NaN and infinities
// too), else x[i] * gains[i] within full scale (NaN stays NaN).
void applied(const float* x, const float* gains, std::int32_t count, float* out) noexcept {
  std::int32_t i = 0;
#if QORV_SSE2
  const __m128 one = _mm_set1_ps(1.0f), lo = _mm_set1_ps(-1.0f);
  for (; i + 4 <= count; i += 4) {
    const __m128 v = _mm_loadu_ps(x + i), g = _mm_loadu_ps(gains + i);
    // max and min answer their second operand where one is NaN.
    const __m128 c = _mm_min_ps(one, _mm_max_ps(lo, _mm_mul_ps(v, g)));
    const __m128 unity = _mm_cmpeq_ps(g, one);
    _mm_storeu_ps(out + i, _mm_or_ps(_mm_and_ps(unity, v), _mm_andnot_ps(unity, c)));
  }
#endif
  for (; i < count; ++i)
    out[i] = gains[i] == 1.0f ? x[i] : std::clamp(x[i] * gains[i], -1.0f, 1.0f);
}
}  // namespace

// About 4 ms at 44.1 and 48 kHz, as long at the higher rates: the detection
// needs 99 frames, and the rest gives a ramp of 1.9 ms or more (93 frames at
// 48 kHz), smooth enough that pulling down a peak does not click and that
// the gain barely shapes the waveform it lowers (a shorter ramp let bursts
// of alternating samples through 0.6 dB over), short enough that a host's
// latency compensation barely shows and the gain stays close to each peak.
std::uint32_t CeilingChannel::delayFor(double sampleRate) noexcept {
  return sampleRate <= 48000.0 ? 192 : sampleRate <= 96000.0 ? 384 : 768;
}

std::size_t CeilingChannel::bytesFor(double sampleRate) noexcept {
  const Shape s = shapeFor(sampleRate);
  return sizeof(CeilingChannel) + s.D * sizeof(float) +
         (blocksFor(s) + 2 * s.S + 1) * sizeof(std::int32_t);
}

bool CeilingChannel::prepare(double sampleRate) {
  const Shape s = shapeFor(sampleRate);
  const std::uint32_t newBlocks = blocksFor(s), newBox = 2 * s.S + 1;
  std::unique_ptr<float[]> newRing(new (std::nothrow) float[s.D]);
  std::unique_ptr<std::int32_t[]> newMinima(new (std::nothrow) std::int32_t[newBlocks]);
  std::unique_ptr<std::int32_t[]> newBoxes(new (std::nothrow) std::int32_t[newBox]);
  if (!newRing || !newMinima || !newBoxes) return false;
  ring = std::move(newRing);
  minima = std::move(newMinima);
  box = std::move(newBoxes);
  D = s.D;
  S = s.S;
  H = s.H;
  blocks = newBlocks;
  wBox = newBox;
  step = static_cast<std::int32_t>(std::ceil(double(kUnity) / (kReleaseSeconds * sampleRate)));
  reset();
  return true;
}

void CeilingChannel::reset() noexcept {
  if (!ring) return;
  std::fill_n(ring.get(), D, 0.0f);
  std::fill_n(minima.get(), blocks, kUnity);
  std::fill_n(box.get(), wBox, kUnity);
  detect.fill(0.0f);
  pos = 0;
  frame = 0;
  blockPos = 0;
  current = kUnity;
  older = kUnity;
  boxPos = 0;
  sum = std::int64_t{kUnity} * wBox;
  held = kUnity;
  reduction = 1.0f;
}

void CeilingChannel::process(const float* input, float* output, std::int32_t n,
                             float ceiling) noexcept {
  if (!ring) return;
  const bool on = ceiling > 0.0f;
  const float aim = on ? std::min(ceiling, 1.0f) * kAim : 0.0f;
  // A 4x grid point can miss its neighbourhood's peak by at most 7.6 %
  // (cos(pi / 8), a tone at half the rate), so a grid under 0.9 of the aim
  // needs no refinement; samples whose interpolation cannot even reach that
  // need none at all.
  if (!on && held == kUnity && sum == std::int64_t{kUnity} * wBox && current == kUnity &&
      older == kUnity) {
    off(input, output, n);
    return;
  }
  const float refineAbove = aim * 0.9f;
  const float quiet = refineAbove / (truepeak::kShortGridGainBound + kEdgeWeight);
  const std::int64_t total = std::int64_t{kUnity} * wBox;
  const double perTotal = 1.0 / static_cast<double>(total);

  std::uint32_t p = pos, k = frame, oldest = blockPos, b = boxPos;
  std::int32_t least = current, before = older, h = held;
  std::int64_t s = sum;
  float lowest = 1.0f;
  float peaks[kChunk];
  for (std::int32_t at = 0; at < n; at += kChunk) {
    const std::int32_t count = std::min(kChunk, n - at);
    float* fresh = detect.data() + kHistory;
    // Detection sees NaN as silence and infinities as a large finite value,
    // so its sums stay finite; the output still carries them (NaN as NaN,
    // infinities clamped to full scale while a ceiling is on).
    cleaned(input + at, count, fresh);
    const bool listen = on && loudest(detect.data(), kHistory + count) > quiet;
    static_assert(kChunk <= kEdgeCount);
    if (listen) {
      truepeak::shortIntervalPeaks(detect.data() + kBefore, count, refineAbove, peaks);
      // The detector's band ends at the Nyquist frequency, the measure's
      // just under it: content there moves the measured peak by up to its
      // own size, either way. The margin it gets follows it, so material
      // without it (most music) keeps its loudness.
      withEdgeMargin(detect.data() + kBefore, count, peaks);
    }
    std::copy(detect.begin() + count, detect.begin() + count + kHistory, detect.begin());

    if (!listen && h == kUnity && s == total && least == kUnity && before == kUnity) {
      // Nothing to bring down and no reduction under way: the bare delay.
      delaySpan(input + at, output + at, count, ring.get(), D, p);
      k = (k + static_cast<std::uint32_t>(count)) % kBlock;
      continue;
    }
    std::int32_t need[kChunk];
    if (listen)
      required(peaks, count, aim, need);
    else
      std::fill_n(need, count, kUnity);
    // The held gain and the box's sum, frame by frame (each waits on the
    // last); the sums are whole numbers under 2^53, exact as doubles. The
    // held gain h[i] = min(m[i], h[i - 1] + step) is u[i] + i step with
    // u[i] = min(m[i] - i step, u[i - 1]): a running minimum, one
    // comparison in the chain from frame to frame instead of an addition
    // and a comparison.
    double sums[kChunk];
    std::int64_t u = std::int64_t{h} + step;  // u[-1]
    for (std::int32_t i = 0; i < count;) {
      const std::int32_t run = std::min(count - i, static_cast<std::int32_t>(kBlock - k));
      for (const std::int32_t end = i + run; i < end; ++i) {
        least = std::min(least, need[i]);
        const std::int64_t rise = std::int64_t{i} * step;
        u = std::min(u, std::int64_t{std::min(least, before)} - rise);
        h = static_cast<std::int32_t>(u + rise);
        s += h - box[b];
        box[b] = h;
        b = b + 1 == wBox ? 0 : b + 1;
        sums[i] = static_cast<double>(s);
      }
      k += static_cast<std::uint32_t>(run);
      if (k == kBlock) {
        k = 0;
        minima[oldest] = least;
        oldest = oldest + 1 == blocks ? 0 : oldest + 1;
        least = kUnity;
        before = kUnity;
        for (std::uint32_t j = 0; j < blocks; ++j) before = std::min(before, minima[j]);
      }
    }
    float gains[kChunk], delayed[kChunk];
    lowest = std::min(lowest, gainsOf(sums, count, static_cast<double>(total), perTotal, gains));
    // The delay first: in place, the input is in the ring before the output
    // overwrites it.
    delaySpan(input + at, delayed, count, ring.get(), D, p);
    applied(delayed, gains, count, output + at);
  }
  pos = p;
  frame = k;
  blockPos = oldest;
  current = least;
  older = before;
  boxPos = b;
  sum = s;
  held = h;
  reduction = lowest;
}

void CeilingChannel::off(const float* input, float* output, std::int32_t n) noexcept {
  // The detection keeps the latest input, clamped as process keeps it, so
  // a ceiling switched on sees the peaks already under way; it is read
  // before the output can overwrite it.
  const std::int32_t keep = std::min(n, kHistory);
  std::copy(detect.begin() + keep, detect.begin() + kHistory, detect.begin());
  cleaned(input + n - keep, keep, detect.data() + kHistory - keep);
  const auto d = static_cast<std::int32_t>(D);
  for (std::int32_t at = 0; at < n; at += d)
    delaySpan(input + at, output + at, std::min(d, n - at), ring.get(), D, pos);
  frame = static_cast<std::uint32_t>((frame + static_cast<std::uint32_t>(n)) % kBlock);
  reduction = 1.0f;
}

}  // namespace qorv::engine
