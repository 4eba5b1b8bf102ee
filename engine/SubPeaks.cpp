#include "SubPeaks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Exact.h"
#include "PeakGain.h"
#include "Scan.h"
#include "Simd.h"

namespace qorv::engine {

// Short names, as in the rules the searches follow: i is the segment's
// first index, P its peak PeakPos, p the clipped peak value PeakVal, e the
// segment's end CurrentM.
//
// Each side's search measures the samples against a sequence of up to 18
// thresholds (two passes) and stops at the first iteration that shows a
// region. Two ways give that iteration:
// - the bucket sweep, for the common case: one branch-free pass that sees
//   only which multiple of |p| / 8 each sample lies next to (every level
//   lies next to one), and so cannot tell a sample near a level;
// - the general search, for everything else (samples near a level, NaNs,
//   ties, unusual peaks): the iterations' own conditions, with each crossing
//   found by a scan that resumes where the previous level's left off.
namespace {

// For every clipped peak value a pass runs at most 5 iterations (s = +1)
// and 13 (s = -1); the bound only guards the storage.
constexpr int kMaxLevels = 24;

// |Threshold| of every iteration in search order, and the same levels in
// ascending order with each iteration's rank among them.
struct Levels {
  float level[kMaxLevels];
  int count = 0;
  float sorted[kMaxLevels];
  int rank[kMaxLevels];
};

// The literal loop of one pass.
void addPass(Levels& L, float p, double step) noexcept {
  const float limit = std::fabs(p);
  float Threshold = static_cast<float>(static_cast<double>(p) / 2.0);
  while (std::fabs(Threshold) < limit && L.count < kMaxLevels) {
    L.level[L.count++] = std::fabs(Threshold);
    Threshold =
        static_cast<float>(static_cast<double>(Threshold) + step * static_cast<double>(p) / 8.0);
  }
}

Levels makeLevels(float p) noexcept {
  Levels L;
  addPass(L, p, 1.0);
  addPass(L, p, -1.0);
  int byLevel[kMaxLevels];
  for (int k = 0; k < L.count; ++k) {
    int at = k;
    while (at > 0 && L.level[byLevel[at - 1]] > L.level[k]) {
      byLevel[at] = byLevel[at - 1];
      --at;
    }
    byLevel[at] = k;
  }
  for (int r = 0; r < L.count; ++r) {
    L.rank[byLevel[r]] = r;
    L.sorted[r] = L.level[byLevel[r]];
  }
  return L;
}

// The region's gain from its sub-peak: the largest magnitude in from .. to - 1,
// clipped (the gain needs the magnitude alone).
float regionGain(const float* x, std::int32_t from, std::int32_t to, float TargetGain) noexcept {
  return peakGain(exact::clipUnit(scan::largestMagnitude(x, from, to)), TargetGain);
}

// ---- The general search: any samples, NaNs and ties included. -------------

// The first (or last) index in from .. to - 1 whose magnitude passes the test
// against each level, for the levels taken in the order in which the answer
// only moves on: for Above the first index moves later and the last earlier
// as the level rises, for Below as it falls. So the levels are resolved in
// that order, each scan resuming at the previous answer, and every answer is
// kept for its rank. No index: to (first) or from - 1 (last).
template <scan::Test test, bool firstIndex>
class Crossings {
 public:
  Crossings(const float* x, std::int32_t from, std::int32_t to, const Levels& L) noexcept
      : x_(x),
        from_(from),
        to_(to),
        none_(firstIndex ? to : from - 1),
        j_(firstIndex ? from : to - 1),
        L_(L),
        next_(kRising ? 0 : L.count - 1) {}

  std::int32_t at(int rank) noexcept {
    while (kRising ? next_ <= rank : next_ >= rank) {
      const float level = L_.sorted[next_];
      j_ = firstIndex ? scan::first<test>(x_, j_, to_, level)
                      : scan::last<test>(x_, from_, j_ + 1, level);
      // The same index answers the following levels too while it passes them.
      do {
        answer_[next_] = j_;
        next_ += kRising ? 1 : -1;
      } while ((kRising ? next_ < L_.count : next_ >= 0) &&
               (j_ == none_ || scan::passes<test>(x_[j_], L_.sorted[next_])));
    }
    return answer_[rank];
  }

 private:
  static constexpr bool kRising = test == scan::Test::Above;
  const float* x_;
  std::int32_t from_, to_, none_, j_;
  const Levels& L_;
  int next_;
  std::int32_t answer_[kMaxLevels];
};

// Left side i .. P - 1: a region at a level needs LSubBegin (the first j in
// i + 1 .. P - 1 above it, else i) < LSubEnd (the last j in i .. P - 1
// below it, else i) < P - 1, and a non-zero sample in i .. LSubEnd - 1.
Region generalLeft(const float* x, std::int32_t i, std::int32_t P, float p,
                   float TargetGain) noexcept {
  const Levels L = makeLevels(p);
  Crossings<scan::Test::Above, true> begin(x, i + 1, P, L);
  Crossings<scan::Test::Below, false> end(x, i, P, L);
  std::int32_t firstNonZero = -1;  // found when first needed
  for (int k = 0; k < L.count; ++k) {
    const int r = L.rank[k];
    const std::int32_t LSubEnd = std::max(end.at(r), i);
    if (!(i < LSubEnd && LSubEnd < P - 1)) continue;
    std::int32_t LSubBegin = begin.at(r);
    if (LSubBegin == P) LSubBegin = i;
    if (!(LSubBegin < LSubEnd)) continue;
    // A rise above the level lies inside the region; without one, the
    // region may hold only zeros (or NaNs), and then the iterations go on.
    if (LSubBegin == i) {
      if (firstNonZero < 0) firstNonZero = scan::firstAbove(x, i, P, 0.0f);
      if (firstNonZero >= LSubEnd) continue;
    }
    return {LSubEnd, regionGain(x, i, LSubEnd, TargetGain)};
  }
  return {i, TargetGain};
}

// Right side P .. e - 1: a region at a level needs RSubBegin (the first j in
// P + 1 .. e - 1 below it, else P) > P + 1 and RSubEnd (the last j in
// P .. e - 1 above it, else P) > RSubBegin. Its sub-peak is the largest of
// RSubBegin .. e - 1, and RSubEnd is there, so it is not zero.
Region generalRight(const float* x, std::int32_t P, std::int32_t e, float p,
                    float TargetGain) noexcept {
  const Levels L = makeLevels(p);
  Crossings<scan::Test::Below, true> begin(x, P + 1, e, L);
  Crossings<scan::Test::Above, false> end(x, P, e, L);
  for (int k = 0; k < L.count; ++k) {
    const int r = L.rank[k];
    std::int32_t RSubBegin = begin.at(r);
    if (RSubBegin == e) RSubBegin = P;
    if (!(RSubBegin > P + 1)) continue;
    if (!(end.at(r) > RSubBegin)) continue;
    return {RSubBegin + 1, regionGain(x, RSubBegin, e, TargetGain)};
  }
  return {e, TargetGain};
}

// ---- The bucket sweep: the common case in one branch-free pass. ----------
//
// Samples are measured in units of |p| / 8, where every level lies within
// 2^-17 of a whole number k = 0 .. 8 (it is p / 2 plus at most 13 float
// additions of p / 8). Away from every level, a magnitude w relates to all
// the levels of bucket k alike: above them when w > k, below when w < k. So
// with c(w), the number of integers 0 .. 8 below w, a rise above and a later
// dip below (left) covers buckets c(dip) .. c(rise) - 1, and a dip and a
// later rise (right) buckets c(dip) .. c(rise) - 1. A sample within kNear of
// an integer, or a NaN, is left to the general search.
constexpr float kNear = 1.0f / 4096.0f;  // the levels lie within 2^-17 of k
constexpr float kCap = 8.5f;             // above every level, far from an integer

struct BucketSpans {
  std::uint32_t found = 0;  // bit k: some span covers bucket k
  bool exact = false;       // a sample lies too near a level to tell
};

// c(w) for a magnitude that is no nearer than kNear to an integer; -1 when
// it is (or is a NaN).
inline int bucketCount(float a, float scale) noexcept {
  const float w = std::min(a * scale, kCap);
  if (!(w == w)) return -1;
  const int down = static_cast<int>(w + (1.0f - kNear));
  return down == static_cast<int>(w + (1.0f + kNear)) ? down : -1;
}

// The samples from .. to - 1 of one side: left, a rise above some buckets
// and a later dip below them; right, a dip below and a later rise above.
template <bool left>
BucketSpans bucketSpans(const float* x, std::int32_t from, std::int32_t to, float scale) noexcept {
  BucketSpans r;
#if QORV_SSE2
  if (to - from >= 4) {
    const __m128 S = _mm_set1_ps(scale), cap = _mm_set1_ps(kCap);
    // 127 + c(w) is the exponent field of the float 2^c(w).
    const __m128 down = _mm_set1_ps(128.0f - kNear), up = _mm_set1_ps(128.0f + kNear);
    const __m128i one = _mm_set1_epi32(1), all = _mm_set1_epi32(-1);
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    // Buckets some earlier sample lies above (left) or below (right).
    __m128i carry = _mm_setzero_si128(), found = _mm_setzero_si128(), near = found;
    std::int32_t seen = from;  // samples before it have taken part
    simd::eachFour(from, to, [&](std::int32_t at) {
      // Spans depend on the order of the samples: in the last four, only
      // the lanes not yet seen take part (all of them when at == seen).
      const __m128i valid = at == seen ? all : _mm_cmpgt_epi32(lane, _mm_set1_epi32(seen - at - 1));
      seen = at + 4;
      const __m128 w = _mm_mul_ps(simd::magnitude(_mm_loadu_ps(x + at)), S);
      // minps yields its second operand when either is a NaN: a NaN gives
      // the two roundings INT_MIN and 136, which differ like those of a
      // magnitude near an integer.
      const __m128i e = _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(cap, w), down));
      const __m128i e2 = _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(w, cap), up));
      near = _mm_or_si128(near, _mm_and_si128(_mm_xor_si128(e, e2), valid));
      // Bits 0 .. c(w) - 1: the buckets below the sample.
      const __m128i below =
          _mm_sub_epi32(_mm_cvttps_epi32(_mm_castsi128_ps(_mm_slli_epi32(e, 23))), one);
      const __m128i mark = _mm_and_si128(left ? below : _mm_xor_si128(below, all), valid);
      // What the samples before each lane marked.
      __m128i prior = _mm_slli_si128(mark, 4);
      prior = _mm_or_si128(prior, _mm_slli_si128(prior, 4));
      prior = _mm_or_si128(_mm_or_si128(prior, _mm_slli_si128(prior, 8)), carry);
      carry = _mm_shuffle_epi32(_mm_or_si128(prior, mark), 0xff);
      const __m128i spans = left ? _mm_andnot_si128(below, prior) : _mm_and_si128(below, prior);
      found = _mm_or_si128(found, _mm_and_si128(spans, valid));
    });
    found = _mm_or_si128(found, _mm_shuffle_epi32(found, 0x4e));
    found = _mm_or_si128(found, _mm_shuffle_epi32(found, 0xb1));
    r.found = static_cast<std::uint32_t>(_mm_cvtsi128_si32(found)) & 0x1ffu;
    r.exact = _mm_movemask_epi8(_mm_cmpeq_epi32(near, _mm_setzero_si128())) != 0xffff;
    return r;
  }
#endif
  // Buckets some earlier sample lies above (left) or below (right).
  std::uint32_t seen = 0;
  for (std::int32_t j = from; j < to; ++j) {
    const int c = bucketCount(std::fabs(x[j]), scale);
    if (c < 0) {
      r.exact = true;
      return r;
    }
    const std::uint32_t below = (1u << c) - 1u;
    r.found |= left ? seen & ~below : seen & below;
    seen |= left ? below : 0x1ffu & ~below;
  }
  return r;
}

// Peaks for which the levels lie next to the multiples of |p| / 8 and the
// float chain p / 2 +- p / 8 gives them (p / 2 and p / 8 are floats then).
inline bool bucketed(float p) noexcept { return std::fabs(p) >= 0x1p-100f; }

// The level of the first iteration in search order whose bucket is in hits
// (found and allowed by the side's end sample): the first pass climbs
// through buckets 4 .. 7 (8), the second falls through 4 .. 0 and then
// climbs through buckets it has seen. 0 when only the general search can
// tell (bucket 8, whose level not every peak has, or bucket 0).
inline float firstLevel(std::uint32_t hits, float p) noexcept {
  const float q = p * 0.125f, half = p * 0.5f;
  const float up1 = half + q, up2 = up1 + q, down1 = half - q, down2 = down1 - q;
  const float level[9] = {0.0f, down2 - q, down2, down1, half, up1, up2, up2 + q, 0.0f};
  // Selected without branches: which bucket it is varies from side to side.
  const std::uint32_t upper = hits & 0xf0u, lower = hits & 0x0eu;
  const int k = upper != 0             ? __builtin_ctz(upper | 0x100u)
                : (hits & 0x100u) != 0 ? 8
                : lower != 0           ? 31 - __builtin_clz(lower | 1u)
                                       : 0;
  return std::fabs(level[k]);
}

}  // namespace

// Only levels below |x[P - 1]| can show a region, by the bucket sweep over
// i + 1 .. P - 2; when that sample lies near a level (or is a NaN),
// LSubBegin may stay at i, and the general search decides.
Region detail::searchLeft(const float* x, std::int32_t i, std::int32_t P, float p,
                          float TargetGain) noexcept {
  const Region none{i, TargetGain};
  const float scale = 8.0f / std::fabs(p);
  if (const int cEnd = bucketCount(std::fabs(x[P - 1]), scale); cEnd >= 0 && bucketed(p)) {
    const BucketSpans b = bucketSpans<true>(x, i + 1, P - 1, scale);
    const std::uint32_t hits = b.found & ((1u << cEnd) - 1u);
    if (!b.exact && hits == 0) return none;
    if (const float level = b.exact ? 0.0f : firstLevel(hits, p); level > 0.0f) {
      const std::int32_t LSubEnd = scan::lastBelow(x, i, P - 1, level);
      return {LSubEnd, regionGain(x, i, LSubEnd, TargetGain)};
    }
  }
  return generalLeft(x, i, P, p, TargetGain);
}

// Only levels that |x[P + 1]| is not below can show a region, by the
// bucket sweep over P + 2 .. e - 1. A sample there as loud as the peak, as
// smooth material has, lies near bucket 8, whose levels the sweep never
// settles (firstLevel leaves them to the general search): like one above 8
// or a NaN (below no level), it allows every bucket. (On the left a sample
// at a bucket-8 level lets a region form without a rise, so there it goes
// to the general search.)
Region detail::searchRight(const float* x, std::int32_t P, std::int32_t e, float p,
                           float TargetGain) noexcept {
  const Region none{e, TargetGain};
  const float scale = 8.0f / std::fabs(p);
  const float next = std::fabs(x[P + 1]);
  const int cEnd = next * scale < 8.0f - kNear ? bucketCount(next, scale) : 9;
  if (cEnd >= 0 && bucketed(p)) {
    const BucketSpans b = bucketSpans<false>(x, P + 2, e, scale);
    const std::uint32_t hits = b.found & ((1u << cEnd) - 1u);
    if (!b.exact && hits == 0) return none;
    if (const float level = b.exact ? 0.0f : firstLevel(hits, p); level > 0.0f) {
      const std::int32_t RSubBegin = scan::firstBelow(x, P + 2, e, level);
      return {RSubBegin + 1, regionGain(x, RSubBegin, e, TargetGain)};
    }
  }
  return generalRight(x, P, e, p, TargetGain);
}

}  // namespace qorv::engine
