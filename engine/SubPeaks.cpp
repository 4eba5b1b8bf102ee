#include "SubPeaks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Exact.h"
#include "PeakGain.h"
#include "Scan.h"

namespace qorv {

// Each side's search measures the samples against a sequence of up to 18
// thresholds (two passes) and stops at the first iteration that shows a
// region. Read as conditions on the samples, an iteration at level m shows a
// left region exactly when, before the peak, a rise above m is followed by a
// dip below m, and the sample before the peak is above m; a right region
// when, after the peak, a dip below m is followed by a rise above m, and the
// sample after the peak is not below m (the exceptions are spelled out
// below). One pass over each side finds every such rise-then-dip (or
// dip-then-rise) and the levels it spans; the first iteration in search
// order among them is the one the per-threshold scans would stop at. Where
// no sample lies near a level, a cheaper sweep sees only which multiple of
// |p| / 8 each sample lies between (the bucket pass below).
namespace {

// For every clipped peak value a pass runs at most 5 iterations (s = +1)
// and 13 (s = -1); the bound only guards the storage.
constexpr int kMaxLevels = 24;

// Every level lies within a few float steps of a multiple k |p| / 8,
// k = 0 .. 8: it is p / 2 plus at most 13 float additions of p / 8. In
// units of |p| / 8 a magnitude w lies next to level bucket k when it is near
// k; a span of magnitudes (lo, hi) can hold a level of bucket k only if
// lo < k + kMargin and hi > k - kMargin. The margin is far wider than every
// rounding involved; it only lets a few spans through to the exact test.
constexpr float kMargin = 1.0f / 256.0f;
// Scaled magnitudes are capped here, above every level (8 and less), so that
// nothing overflows and spans entirely above every level are passed over.
constexpr float kTop = 9.5f;
constexpr int kBuckets = 12;

struct Levels {
  float level[kMaxLevels];  // |Threshold| of every iteration, in search order
  int count = 0;
  // below[b]: the iterations whose level lies in a bucket under b (a
  // shared table, or own[] for unusual pass lengths).
  const std::uint32_t* below = nullptr;
  std::uint32_t own[kBuckets];
  // For the general search: iterations ordered by level, and back.
  int byLevel[kMaxLevels];
  int rank[kMaxLevels];
  float sorted[kMaxLevels];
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

// below[] for a first pass of n1 and a second of n2 iterations: iteration k
// of the first pass sits next to (4 + k) |p| / 8, of the second next to
// |4 - k| |p| / 8.
struct BucketMasks {
  std::uint32_t below[kBuckets];
};
constexpr BucketMasks bucketMasks(int n1, int n2) {
  BucketMasks m{};
  std::uint32_t in[kBuckets] = {};
  for (int k = 0; k < n1 + n2; ++k) {
    const int b = k < n1 ? 4 + k : (k - n1 > 4 ? k - n1 - 4 : 4 - (k - n1));
    in[b < kBuckets ? b : kBuckets - 1] |= 1u << k;
  }
  for (int b = 1; b < kBuckets; ++b) m.below[b] = m.below[b - 1] | in[b - 1];
  return m;
}
// Every clipped peak value gives 4 or 5 first-pass and 12 or 13 second-pass
// iterations.
constexpr BucketMasks kMasks[2][2] = {{bucketMasks(4, 12), bucketMasks(4, 13)},
                                      {bucketMasks(5, 12), bucketMasks(5, 13)}};

void makeLevels(Levels& L, float p) noexcept {
  const float limit = std::fabs(p);
  if (limit >= 0x1p-100f) {
    // p / 2 and p / 8 are floats then, so each double sum of two floats
    // rounded to float is their float sum. Both passes' chains at once.
    const float q = p * 0.125f, half = p * 0.5f;
    float up = half, down = half;
    bool inRange = true;
    for (int k = 0; k < 4; ++k) {
      L.level[k] = std::fabs(up);
      L.level[5 + k] = std::fabs(down);
      inRange = inRange && std::fabs(up) < limit;
      up = up + q;
      down = down - q;
    }
    const int n1 = std::fabs(up) < limit ? 5 : 4;
    L.level[4] = std::fabs(up);
    for (int k = 4; k < 12; ++k) {
      L.level[5 + k] = std::fabs(down);
      inRange = inRange && std::fabs(down) < limit;
      down = down - q;
    }
    const int n2 = std::fabs(down) < limit ? 13 : 12;
    L.level[17] = std::fabs(down);
    const bool closed =
        !(n1 == 5 && std::fabs(up + q) < limit) && !(n2 == 13 && std::fabs(down - q) < limit);
    if (inRange && closed) {
      // The second pass was stored from index 5 on; close the gap of a
      // four-iteration first pass.
      if (n1 == 4)
        for (int k = 0; k < n2; ++k) L.level[4 + k] = L.level[5 + k];
      L.count = n1 + n2;
      std::fill(L.level + L.count, L.level + kMaxLevels, 0.0f);
      L.below = kMasks[n1 - 4][n2 - 12].below;
      return;
    }
  }
  // Far outside the values a clipped peak takes: the literal loops.
  L.count = 0;
  addPass(L, p, 1.0);
  const int firstPass = L.count;
  addPass(L, p, -1.0);
  std::uint32_t in[kBuckets] = {};
  for (int k = 0; k < L.count; ++k) {
    const int b = k < firstPass ? 4 + k : std::abs(4 - (k - firstPass));
    in[std::min(b, kBuckets - 1)] |= 1u << k;
  }
  L.own[0] = 0;
  for (int b = 1; b < kBuckets; ++b) L.own[b] = L.own[b - 1] | in[b - 1];
  L.below = L.own;
  std::fill(L.level + L.count, L.level + kMaxLevels, 0.0f);
}

void sortLevels(Levels& L) noexcept {
  for (int k = 0; k < L.count; ++k) {
    int at = k;
    while (at > 0 && L.level[L.byLevel[at - 1]] > L.level[k]) {
      L.byLevel[at] = L.byLevel[at - 1];
      --at;
    }
    L.byLevel[at] = k;
  }
  for (int r = 0; r < L.count; ++r) {
    L.rank[L.byLevel[r]] = r;
    L.sorted[r] = L.level[L.byLevel[r]];
  }
}

// The levels, computed when a side first needs them.
class LazyLevels {
 public:
  explicit LazyLevels(float p) noexcept : p_(p) {}
  const Levels& get() noexcept {
    if (!ready_) {
      makeLevels(L_, p_);
      ready_ = true;
    }
    return L_;
  }
  const Levels& sorted() noexcept {
    get();
    if (!sorted_) {
      sortLevels(L_);
      sorted_ = true;
    }
    return L_;
  }

 private:
  float p_;
  bool ready_ = false, sorted_ = false;
  Levels L_;
};

// ---- The general search: any samples, NaNs and ties included. -------------
//
// Per iteration it needs the first and the last index beyond the level on
// one side; both move monotonically with the level, so it resolves levels in
// level order, each scan starting where the previous level's answer lies.

// The first index in from .. to - 1 above each level, for levels taken from
// the lowest up (a higher level's first lies no earlier), on demand.
class FirstAboveRising {
 public:
  FirstAboveRising(const float* x, std::int32_t from, std::int32_t to, const Levels& L) noexcept
      : x_(x), to_(to), j_(from), L_(L) {}
  std::int32_t at(int rank) noexcept {
    while (next_ <= rank) {
      j_ = scan::firstAbove(x_, j_, to_, L_.sorted[next_]);
      do answer_[next_++] = j_;
      while (next_ < L_.count && (j_ == to_ || std::fabs(x_[j_]) > L_.sorted[next_]));
    }
    return answer_[rank];
  }

 private:
  const float* x_;
  std::int32_t to_, j_;
  const Levels& L_;
  int next_ = 0;
  std::int32_t answer_[kMaxLevels];
};

// The last index in from .. to - 1 below each level, for levels taken from
// the highest down (a lower level's last lies no later); from - 1 if none.
class LastBelowFalling {
 public:
  LastBelowFalling(const float* x, std::int32_t from, std::int32_t to, const Levels& L) noexcept
      : x_(x), from_(from), j_(to - 1), L_(L), next_(L.count - 1) {}
  std::int32_t at(int rank) noexcept {
    while (next_ >= rank) {
      j_ = scan::lastBelow(x_, from_, j_ + 1, L_.sorted[next_]);
      do answer_[next_--] = j_;
      while (next_ >= 0 && (j_ < from_ || std::fabs(x_[j_]) < L_.sorted[next_]));
    }
    return answer_[rank];
  }

 private:
  const float* x_;
  std::int32_t from_, j_;
  const Levels& L_;
  int next_;
  std::int32_t answer_[kMaxLevels];
};

// A region's sub-peak: the first sample of largest magnitude, or, when its
// position is not asked for, only that magnitude clipped (the gain takes
// the magnitude alone) with the region's first index as the mark.
inline void regionPeak(const float* x, std::int32_t from, std::int32_t to, bool positions,
                       std::int32_t& pos, float& value) noexcept {
  if (positions) {
    pos = scan::firstLargest(x, from, to);
    value = exact::clipUnit(x[pos]);
  } else {
    pos = from;
    value = exact::clipUnit(scan::largestMagnitude(x, from, to));
  }
}

// Left side i .. P - 1: a region at a level needs LSubBegin (the first j in
// i + 1 .. P - 1 above it, else i) < LSubEnd (the last j in i .. P - 1
// below it, else i) < P - 1, and a non-zero sample in i .. LSubEnd - 1.
void searchLeft(const float* x, std::int32_t i, std::int32_t P, const Levels& L, bool positions,
                SubPeaks& s) noexcept {
  FirstAboveRising begin(x, i + 1, P, L);
  LastBelowFalling end(x, i, P, L);
  std::int32_t firstNonZero = -1;  // found when first needed
  for (int k = 0; k < L.count; ++k) {
    const int r = L.rank[k];
    std::int32_t LSubEnd = end.at(r);
    if (LSubEnd < i) LSubEnd = i;
    if (!(LSubEnd < P - 1) || !(i < LSubEnd)) continue;
    std::int32_t LSubBegin = begin.at(r);
    if (LSubBegin == P) LSubBegin = i;
    if (!(LSubBegin < LSubEnd)) continue;
    // A rise above the level lies inside the region; without one, the
    // region may hold only zeros (or NaNs), and then the iterations go on.
    if (LSubBegin == i) {
      if (firstNonZero < 0) firstNonZero = scan::firstAbove(x, i, P, 0.0f);
      if (firstNonZero >= LSubEnd) continue;
    }
    s.LSubEnd = LSubEnd;
    regionPeak(x, i, LSubEnd, positions, s.LSubPeakPos, s.LSubPeakVal);
    return;
  }
}

// ---- The one-pass search. ---------------------------------------------------

// What one side's pass collects: the iterations whose level some span holds.
struct Spans {
  const float* x;
  float scale;
  LazyLevels& levels;
  float end = 0.0f;  // |x[P - 1]| (left) or |x[P + 1]| (right)
  bool right = false;
  bool ready = false;
  std::uint32_t relevant = 0;  // iterations the side's end sample allows
  std::uint32_t found = 0;     // iterations whose level a span holds
  // Iterations that could still change the answer, the earliest relevant
  // iteration found: relevant, not found, and before every one found.
  std::uint32_t useful = ~0u;

  const Levels& get() noexcept {
    const Levels& L = levels.get();
    if (!ready) {
      // Left: the sample before the peak above the level; right: the sample
      // after it not below (a NaN is not below).
#if defined(__SSE2__)
      const __m128 E = _mm_set1_ps(end);
      for (int k = 0; k < kMaxLevels; k += 4) {
        const __m128 level = _mm_loadu_ps(L.level + k);
        const int bits = _mm_movemask_ps(right ? _mm_cmpnlt_ps(E, level) : _mm_cmplt_ps(level, E));
        relevant |= static_cast<std::uint32_t>(bits) << k;
      }
      relevant &= (1u << L.count) - 1u;
#else
      for (int k = 0; k < L.count; ++k) {
        const bool allowed = right ? !(end < L.level[k]) : L.level[k] < end;
        if (allowed) relevant |= 1u << k;
      }
#endif
      useful = relevant;
      ready = true;
    }
    return L;
  }

  // Whether spans reaching from bucket lo up to bucket hi could still
  // change the answer.
  bool worth(int loBucket, int hiBucket) noexcept {
    const Levels& L = get();
    return (L.below[hiBucket] & ~L.below[loBucket] & useful) != 0;
  }

  // The span between magnitudes lo and hi, with their buckets: mark the
  // levels it holds.
  void consider(float lo, float hi, int loBucket, int hiBucket) noexcept {
    const Levels& L = get();
    std::uint32_t open = L.below[hiBucket] & ~L.below[loBucket] & useful;
    while (open != 0) {
      const int k = __builtin_ctz(open);
      open &= open - 1;
      if (lo < L.level[k] && L.level[k] < hi) found |= 1u << k;
    }
    const std::uint32_t shown = found & relevant;
    useful = relevant & ~found & (shown != 0 ? (shown & (0u - shown)) - 1u : ~0u);
  }

  // Nothing further can change the answer.
  bool settled() const noexcept { return ready && useful == 0; }
};

inline int bucketDown(float scaled) noexcept {
  return static_cast<int>(std::min(scaled, kTop) + (1.0f - kMargin));
}
inline int bucketUp(float scaled) noexcept {
  return static_cast<int>(std::min(scaled, kTop) + (1.0f + kMargin));
}

#if defined(__SSE2__)
inline __m128 shiftIn(__m128 v, __m128 first) noexcept {
  return _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)), first);
}
#endif

// Left, i .. P - 1, for |x[P - 1]| a number equal to no level: an iteration
// at level m shows a region exactly when m < |x[P - 1]| and some j1 < j2 in
// i + 1 .. P - 2 have |x[j1]| > m > |x[j2]|. (Then LSubBegin <= j1 < j2 <=
// LSubEnd < P - 1, and x[LSubBegin] is a non-zero sample of the region.)
// Each j2, the dip, is held against the largest magnitude before it.
//
// Right, P .. e - 1: an iteration at level m shows a region exactly when
// |x[P + 1]| is not below m and some j1 < j2 in P + 2 .. e - 1 have
// |x[j1]| < m < |x[j2]|. (Then RSubBegin <= j1 < j2 <= RSubEnd.) Each j2,
// the rise, is held against the smallest magnitude before it.
//
// The samples from .. to - 1 (i + 1 .. P - 2 or P + 2 .. e - 1); NaNs take
// part in nothing.
template <bool left>
void spanSweep(std::int32_t from, std::int32_t to, Spans& S) noexcept {
  const float* x = S.x;
  constexpr float kNone = 1e30f;
  // The extreme magnitude in from .. j - 1 (left: none yet is -1).
  float before = left ? -1.0f : kNone;
  std::int32_t j = from;
#if defined(__SSE2__)
  const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 scale = _mm_set1_ps(S.scale), top = _mm_set1_ps(kTop);
  const __m128 up = _mm_set1_ps(1.0f + kMargin), down = _mm_set1_ps(1.0f - kMargin);
  // What changes no running extreme: 0 for a maximum, kNone for a minimum.
  const __m128 neutral = _mm_set1_ps(left ? 0.0f : kNone);
  auto extreme = [](__m128 a, __m128 b) { return left ? _mm_max_ps(a, b) : _mm_min_ps(a, b); };
  __m128 carry = _mm_set1_ps(before);
  for (; j + 4 <= to; j += 4) {
    const __m128 v = _mm_loadu_ps(x + j);
    const __m128 number = _mm_cmpord_ps(v, v);
    // A NaN lane holds the neutral value.
    const __m128 a =
        _mm_or_ps(_mm_and_ps(number, _mm_and_ps(v, sign)), _mm_andnot_ps(number, neutral));
    // The running extreme over the lanes, then the extreme before each lane.
    __m128 m = extreme(a, shiftIn(a, neutral));
    m = extreme(m, _mm_movelh_ps(neutral, m));
    m = extreme(m, carry);
    const __m128 prior = shiftIn(m, carry);
    carry = _mm_shuffle_ps(m, m, 0xff);
    const __m128 dip = left ? a : prior, rise = left ? prior : a;
    const __m128i lo = _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(_mm_mul_ps(dip, scale), top), down));
    const __m128i hi = _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(_mm_mul_ps(rise, scale), top), up));
    int lanes = _mm_movemask_ps(_mm_and_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(hi, lo)), number));
    if (lanes == 0) continue;
    alignas(16) float dipLane[4], riseLane[4];
    alignas(16) std::int32_t loLane[4], hiLane[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(loLane), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(hiLane), hi);
    // The buckets all the lanes' spans reach.
    const int loMin = std::min(std::min(loLane[0], loLane[1]), std::min(loLane[2], loLane[3]));
    const int hiMax = std::max(std::max(hiLane[0], hiLane[1]), std::max(hiLane[2], hiLane[3]));
    if (!S.worth(loMin, hiMax)) continue;
    _mm_store_ps(dipLane, dip);
    _mm_store_ps(riseLane, rise);
    while (lanes != 0) {
      const int lane = __builtin_ctz(static_cast<unsigned>(lanes));
      lanes &= lanes - 1;
      S.consider(dipLane[lane], riseLane[lane], loLane[lane], hiLane[lane]);
    }
    if (S.settled()) return;
  }
  before = _mm_cvtss_f32(carry);
#endif
  for (; j < to; ++j) {
    const float a = std::fabs(x[j]);
    if (!(a == a)) continue;
    if (!left || before >= 0.0f) {
      const float dip = left ? a : before, rise = left ? before : a;
      const int lo = bucketDown(dip * S.scale), hi = bucketUp(rise * S.scale);
      if (hi > lo) {
        S.consider(dip, rise, lo, hi);
        if (S.settled()) return;
      }
    }
    if (left ? a > before : a < before) before = a;
  }
}

// ---- The bucket pass: the common case in one branch-free sweep. ----------
//
// Away from every level, a magnitude w (in units of |p| / 8) relates to all
// the levels of bucket k alike: above them when w > k, below when w < k. So
// with c(w), the number of integers 0 .. 8 below w, a rise above and a later
// dip below (left) covers buckets c(dip) .. c(rise) - 1, and a dip and a
// later rise (right) buckets c(dip) .. c(rise) - 1. A sample within kNear of
// an integer, or a NaN, is left to the exact searches above.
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
#if defined(__SSE2__)
  if (to - from >= 4) {
    const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 S = _mm_set1_ps(scale), cap = _mm_set1_ps(kCap);
    // 127 + c(w) is the exponent field of the float 2^c(w).
    const __m128 down = _mm_set1_ps(128.0f - kNear), up = _mm_set1_ps(128.0f + kNear);
    const __m128i one = _mm_set1_epi32(1);
    // Buckets some earlier sample lies above (left) or below (right).
    __m128i carry = _mm_setzero_si128(), found = _mm_setzero_si128(), near = found;
    auto step = [&](__m128 v, __m128i valid) {
      const __m128 w = _mm_mul_ps(_mm_and_ps(v, sign), S);
      // minps yields its second operand when either is a NaN: a NaN gives
      // the two roundings INT_MIN and 136, which differ like those of a
      // magnitude near an integer.
      const __m128i e = _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(cap, w), down));
      const __m128i e2 = _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(w, cap), up));
      near = _mm_or_si128(near, _mm_and_si128(_mm_xor_si128(e, e2), valid));
      // Bits 0 .. c(w) - 1: the buckets below the sample.
      const __m128i below =
          _mm_sub_epi32(_mm_cvttps_epi32(_mm_castsi128_ps(_mm_slli_epi32(e, 23))), one);
      const __m128i mark =
          _mm_and_si128(left ? below : _mm_xor_si128(below, _mm_set1_epi32(-1)), valid);
      // What the samples before each lane marked.
      __m128i prior = _mm_slli_si128(mark, 4);
      prior = _mm_or_si128(prior, _mm_slli_si128(prior, 4));
      prior = _mm_or_si128(_mm_or_si128(prior, _mm_slli_si128(prior, 8)), carry);
      carry = _mm_shuffle_epi32(_mm_or_si128(prior, mark), 0xff);
      const __m128i spans = left ? _mm_andnot_si128(below, prior) : _mm_and_si128(below, prior);
      found = _mm_or_si128(found, _mm_and_si128(spans, valid));
    };
    const __m128i all = _mm_set1_epi32(-1);
    std::int32_t j = from;
    for (; j + 4 <= to; j += 4) step(_mm_loadu_ps(x + j), all);
    // The last four again, only the lanes not yet seen taking part (none
    // when the loop ended at to: cheaper than a branch on it).
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    step(_mm_loadu_ps(x + to - 4), _mm_cmpgt_epi32(lane, _mm_set1_epi32(j - (to - 4) - 1)));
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
// climbs through buckets it has seen. 0 when only the exact search can tell
// (bucket 8, whose level not every peak has, or bucket 0).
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

// The left search: by the bucket sweep when no sample lies near a level,
// else by the one pass, unless |x[P - 1]| is a NaN or equals a level: then
// LSubBegin may stay at i, and the general search decides.
void leftRegion(const float* x, std::int32_t i, std::int32_t P, float p, float scale,
                LazyLevels& levels, bool positions, SubPeaks& s) noexcept {
  const float end = std::fabs(x[P - 1]);
  if (const int cEnd = bucketCount(end, scale); cEnd >= 0 && bucketed(p)) {
    // Only levels below |x[P - 1]| can show a region.
    const BucketSpans b = bucketSpans<true>(x, i + 1, P - 1, scale);
    const std::uint32_t hits = b.found & ((1u << cEnd) - 1u);
    if (!b.exact && hits == 0) return;
    if (const float level = b.exact ? 0.0f : firstLevel(hits, p); level > 0.0f) {
      s.LSubEnd = scan::lastBelow(x, i, P - 1, level);
      regionPeak(x, i, s.LSubEnd, positions, s.LSubPeakPos, s.LSubPeakVal);
      return;
    }
  }
  bool general = !(end == end);
  const float w = end * scale;
  if (!general &&
      std::fabs(w - static_cast<float>(static_cast<int>(std::min(w, kTop) + 0.5f))) < kMargin) {
    const Levels& L = levels.get();
    for (int k = 0; k < L.count; ++k) general = general || L.level[k] == end;
  }
  if (general) {
    searchLeft(x, i, P, levels.sorted(), positions, s);
    return;
  }
  Spans S{x, scale, levels};
  S.end = end;
  spanSweep<true>(i + 1, P - 1, S);
  const std::uint32_t shown = S.found & S.relevant;
  if (shown == 0) return;
  const float level = levels.get().level[__builtin_ctz(shown)];
  s.LSubEnd = scan::lastBelow(x, i, P - 1, level);
  regionPeak(x, i, s.LSubEnd, positions, s.LSubPeakPos, s.LSubPeakVal);
}

// The right search: by the bucket sweep when no sample lies near a level,
// else by the one pass.
void rightRegion(const float* x, std::int32_t P, std::int32_t e, float p, float scale,
                 LazyLevels& levels, bool positions, SubPeaks& s) noexcept {
  // Only levels that |x[P + 1]| is not below can show a region (a NaN is
  // below none).
  const float next = std::fabs(x[P + 1]);
  if (const int cEnd = next == next ? bucketCount(next, scale) : 9; cEnd >= 0 && bucketed(p)) {
    const BucketSpans b = bucketSpans<false>(x, P + 2, e, scale);
    const std::uint32_t hits = b.found & ((1u << cEnd) - 1u);
    if (!b.exact && hits == 0) return;
    if (const float level = b.exact ? 0.0f : firstLevel(hits, p); level > 0.0f) {
      s.RSubBegin = scan::firstBelow(x, P + 2, e, level);
      regionPeak(x, s.RSubBegin, e, positions, s.RSubPeakPos, s.RSubPeakVal);
      return;
    }
  }
  Spans S{x, scale, levels};
  S.end = std::fabs(x[P + 1]);
  S.right = true;
  spanSweep<false>(P + 2, e, S);
  const std::uint32_t shown = S.found & S.relevant;
  if (shown == 0) return;
  const float level = levels.get().level[__builtin_ctz(shown)];
  s.RSubBegin = scan::firstBelow(x, P + 2, e, level);
  regionPeak(x, s.RSubBegin, e, positions, s.RSubPeakPos, s.RSubPeakVal);
}

}  // namespace

SubPeaks findSubPeaks(const float* x, std::int32_t first, std::int32_t end, std::int32_t PeakPos,
                      float PeakVal, bool searchLeft, bool searchRight, bool positions) noexcept {
  SubPeaks s;
  // A region needs a rise and a dip: three samples before the peak, or three
  // after it within the segment.
  const bool left = searchLeft && PeakPos - first >= 3;
  const bool right = searchRight && end - PeakPos >= 4;
  if (!(left || right) || !(PeakVal != 0.0f)) return s;
  const float scale = 8.0f / std::fabs(PeakVal);  // magnitudes in units of |p| / 8
  LazyLevels levels(PeakVal);
  if (left) leftRegion(x, first, PeakPos, PeakVal, scale, levels, positions, s);
  if (right) rightRegion(x, PeakPos, end, PeakVal, scale, levels, positions, s);
  return s;
}

void setRegionGains(SubPeaks& s, float TargetGain) noexcept {
  s.LSubRealGain = peakGain(s.LSubPeakVal, TargetGain);
  s.RSubRealGain = peakGain(s.RSubPeakVal, TargetGain);
}

}  // namespace qorv
