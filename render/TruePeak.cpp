#include "TruePeak.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qorv::render {
namespace {

// The long filter: a Kaiser-windowed sinc cut at 0.49 of the rate, its
// transition 0.48 … 0.50 wide, 60 dB down beyond; kHalf input samples on
// each side of the point it is evaluated at, at eight points per sample.
constexpr int kPhases = 8;
constexpr int kHalf = 92;
constexpr int kTaps = 2 * kHalf;  // x[n - kHalf + 1] … x[n + kHalf]
constexpr double kCutoff = 0.49;
constexpr double kBeta = 5.65;  // 60 dB

// The cheap one: four points per sample from 12 neighbours, cut above the
// Nyquist frequency so that it does not read high content low (its images
// only make it read high, which costs time, not accuracy).
constexpr int kCheapPhases = 4;
constexpr int kCheapHalf = 6;
constexpr int kCheapTaps = 2 * kCheapHalf;
constexpr double kCheapCutoff = 0.56;
constexpr double kCheapBeta = 4.0;

// Between the cheap points the signal can rise 0.7 dB (a tone at the
// Nyquist frequency, met halfway); with the cheap filter's own error, 1.5 dB.
constexpr float kGate = 0.8414f;  // -1.5 dB

constexpr std::size_t kCompactAt = 1 << 16;

// A point n + q/4 is processed once x[n + 1 + kHalf] is there.
static_assert(TruePeak::kLag == kHalf + 1);
static_assert(TruePeak::kTail == kHalf + kCheapHalf + 4);

double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < 1e-12 * sum) break;
  }
  return sum;
}

// The interpolation kernel at distance d (input samples) from a sample.
double kernel(double d, double cutoff, double beta, double half) {
  const double r = d / half;
  if (std::abs(r) >= 1.0) return 0.0;
  const double w = besselI0(beta * std::sqrt(1.0 - r * r)) / besselI0(beta);
  const double a = 2.0 * cutoff * d;
  const double sinc = a == 0.0 ? 1.0 : std::sin(M_PI * a) / (M_PI * a);
  return 2.0 * cutoff * sinc * w;
}

struct Filters {
  // long_[p][k] weighs x[n - kHalf + 1 + k] for the point n + p / 8.
  alignas(32)
      std::array<std::array<float, kTaps>, kPhases> exact{};  // rows 16-byte aligned: 184 floats
  // cheap[k][q] weighs x[n - kCheapHalf + 1 + k] for the point n + q / 4.
  alignas(32) std::array<std::array<float, kCheapPhases>, kCheapTaps> cheap{};
  // The most any cheap point can be, per unit of the largest sample it reads.
  float cheapGain = 0.0f;

  Filters() {
    for (int p = 0; p < kPhases; ++p) {
      const double f = static_cast<double>(p) / kPhases;
      double sum = 0.0;
      std::array<double, kTaps> h{};
      for (int k = 0; k < kTaps; ++k) {
        h[k] = kernel(f - (k - kHalf + 1), kCutoff, kBeta, kHalf);
        sum += h[k];
      }
      // Unit gain at DC in every phase, so that a constant reads as itself.
      for (int k = 0; k < kTaps; ++k) exact[p][k] = static_cast<float>(h[k] / sum);
    }
    for (int q = 0; q < kCheapPhases; ++q) {
      const double f = static_cast<double>(q) / kCheapPhases;
      double sum = 0.0;
      std::array<double, kCheapTaps> h{};
      for (int k = 0; k < kCheapTaps; ++k) {
        h[k] = kernel(f - (k - kCheapHalf + 1), kCheapCutoff, kCheapBeta, kCheapHalf);
        sum += h[k];
      }
      double gain = 0.0;
      for (int k = 0; k < kCheapTaps; ++k) {
        cheap[k][q] = static_cast<float>(h[k] / sum);
        gain += std::abs(static_cast<double>(cheap[k][q]));
      }
      // A little over, for the rounding of the sums.
      cheapGain = std::max(cheapGain, static_cast<float>(gain * 1.001));
    }
  }
};

const Filters& filters() {
  static const Filters f;
  return f;
}

// Eight running sums, four at a time where SSE2 is there.
float dot(const float* a, const float* b) {
#if defined(__SSE2__)
  __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps();
  __m128 s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
  int k = 0;
  for (; k + 16 <= kTaps; k += 16) {
    s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_load_ps(a + k), _mm_loadu_ps(b + k)));
    s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_load_ps(a + k + 4), _mm_loadu_ps(b + k + 4)));
    s2 = _mm_add_ps(s2, _mm_mul_ps(_mm_load_ps(a + k + 8), _mm_loadu_ps(b + k + 8)));
    s3 = _mm_add_ps(s3, _mm_mul_ps(_mm_load_ps(a + k + 12), _mm_loadu_ps(b + k + 12)));
  }
  for (; k < kTaps; k += 4)
    s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_load_ps(a + k), _mm_loadu_ps(b + k)));
  alignas(16) float acc[4];
  _mm_store_ps(acc, _mm_add_ps(_mm_add_ps(s0, s1), _mm_add_ps(s2, s3)));
  return (acc[0] + acc[1]) + (acc[2] + acc[3]);
#else
  float acc[8] = {};
  for (int k = 0; k < kTaps; k += 8)
    for (int i = 0; i < 8; ++i) acc[i] += a[k + i] * b[k + i];
  return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
#endif
}

}  // namespace

TruePeak::TruePeak() : buffer_(kHalf, 0.0f), next_(kHalf) {
  filters();
  last_.n = next_;
}

void TruePeak::add(const float* samples, std::size_t count, std::size_t stride) {
  const std::size_t at = buffer_.size();
  buffer_.resize(at + count);
  if (stride == 1)
    std::copy_n(samples, count, buffer_.begin() + static_cast<std::ptrdiff_t>(at));
  else
    for (std::size_t i = 0; i < count; ++i) buffer_[at + i] = samples[i * stride];
  // A point n + 7/8 needs x[n + 1 + kHalf].
  if (next_ + kHalf + 2 <= buffer_.size()) processUpTo(buffer_.size() - kHalf - 1);
  if (next_ > kCompactAt) compact();
}

// Samples [next_, end): stretches too quiet to reach the gate are passed by
// on their sample peak alone, the rest four samples at a time. The last
// sample is always taken one by one, so that the cheap stream's last points
// are there for the next call (startPiece() may lower the gate before it).
void TruePeak::processUpTo(std::size_t end) {
#if defined(__SSE2__)
  const Filters& f = filters();
  constexpr std::size_t kStretch = 16;
  const __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  while (next_ + kStretch < end) {
    const float gate = static_cast<float>(piece_) * kGate;
    const float* x = buffer_.data() + next_ - kCheapHalf + 1;
    // Every cheap point of the stretch reads x[-5] … x[kStretch + 6) here.
    __m128 peak = _mm_setzero_ps();
    for (std::size_t k = 0; k < kStretch + kCheapTaps; k += 4)
      peak = _mm_max_ps(peak, _mm_and_ps(_mm_loadu_ps(x + k), signMask));
    alignas(16) float p[4];
    _mm_store_ps(p, peak);
    const float most = std::max(std::max(p[0], p[1]), std::max(p[2], p[3])) * f.cheapGain;
    if (most < gate && last_.magnitude < gate) {
      // Nothing here is a candidate; points under the gate are all alike to the tests.
      next_ += kStretch;
      before_ = 0.0f;
      last_ = {next_ - 1, 3, 0.0f};
      continue;
    }
    for (std::size_t end4 = next_ + kStretch; next_ < end4; next_ += 4) {
      const float* y = buffer_.data() + next_ - kCheapHalf + 1;
      // Phase q of samples next_ … next_ + 3, side by side: four sums in
      // registers, each with its own chain of additions.
      __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps();
      __m128 s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
#pragma GCC unroll 12
      for (int k = 0; k < kCheapTaps; ++k) {
        const __m128 v = _mm_loadu_ps(y + k);
        const float* c = f.cheap[static_cast<std::size_t>(k)].data();
        s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_set1_ps(c[0]), v));
        s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_set1_ps(c[1]), v));
        s2 = _mm_add_ps(s2, _mm_mul_ps(_mm_set1_ps(c[2]), v));
        s3 = _mm_add_ps(s3, _mm_mul_ps(_mm_set1_ps(c[3]), v));
      }
      __m128 s[kCheapPhases] = {_mm_and_ps(s0, signMask), _mm_and_ps(s1, signMask),
                                _mm_and_ps(s2, signMask), _mm_and_ps(s3, signMask)};
      const float g = static_cast<float>(piece_) * kGate;
      const __m128 top4 = _mm_max_ps(_mm_max_ps(s[0], s[1]), _mm_max_ps(s[2], s[3]));
      _MM_TRANSPOSE4_PS(s[0], s[1], s[2], s[3]);  // now s[i]: the four points of sample i
      if (_mm_movemask_ps(_mm_cmpge_ps(top4, _mm_set1_ps(g))) == 0 && last_.magnitude < g) {
        alignas(16) float m[kCheapPhases];
        _mm_store_ps(m, s[3]);
        before_ = m[2];
        last_ = {next_ + 3, 3, m[3]};
        continue;
      }
      for (int i = 0; i < 4; ++i) {
        alignas(16) float m[kCheapPhases];
        _mm_store_ps(m, s[i]);
        points(next_ + static_cast<std::size_t>(i), m);
      }
    }
  }
#endif
  while (next_ < end) process(next_++);
}

void TruePeak::process(std::size_t n) {
  const Filters& f = filters();
  alignas(16) float acc[kCheapPhases] = {};
  const float* x = buffer_.data() + n - kCheapHalf + 1;
#if defined(__SSE2__)
  // Four sums side by side: one would wait on each addition's latency.
  __m128 s[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  for (int k = 0; k < kCheapTaps; k += 4)
    for (int i = 0; i < 4; ++i)
      s[i] =
          _mm_add_ps(s[i], _mm_mul_ps(_mm_load_ps(f.cheap[k + i].data()), _mm_set1_ps(x[k + i])));
  _mm_store_ps(acc, _mm_add_ps(_mm_add_ps(s[0], s[1]), _mm_add_ps(s[2], s[3])));
#else
  for (int k = 0; k < kCheapTaps; ++k)
    for (int q = 0; q < kCheapPhases; ++q) acc[q] += f.cheap[k][q] * x[k];
#endif
  float m[kCheapPhases];
  for (int q = 0; q < kCheapPhases; ++q) m[q] = std::abs(acc[q]);
  points(n, m);
}

// The cheap stream's points of sample n, their magnitudes m: where one is a
// local maximum that could come near the peak, the long filter reads it.
void TruePeak::points(std::size_t n, const float* m) {
  const float gate = static_cast<float>(piece_) * kGate;
  // Most points are well under the peak: one predictable test passes them by
  // (the local-maximum tests below would be mispredicted half the time).
  const float top = std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
  if (std::max(top, last_.magnitude) < gate) {
    before_ = m[2];
    last_ = {n, 3, m[3]};
    return;
  }
  // Locals, not members, in the loop: stores and reloads of the members stall.
  float before = before_, last = last_.magnitude;
  for (int q = 0; q < kCheapPhases; ++q) {
    // A local maximum of the cheap stream (a plateau counts once, at its start).
    if (last > before && last >= m[q] && last >= gate) refine(last_);
    before = last;
    last = m[q];
    last_.n = n;
    last_.quarter = q;
  }
  before_ = before;
  last_.magnitude = last;
}

// The long filter at 8x over half a sample either side of the point.
void TruePeak::refine(const Point& p) {
  const Filters& f = filters();
  constexpr int kReach = 3;
  float v[2 * kReach + 1];
  const std::ptrdiff_t centre = static_cast<std::ptrdiff_t>(p.n) * kPhases + p.quarter * 2;
  auto at = [&](int r) {
    const std::ptrdiff_t u = centre + r;
    const std::ptrdiff_t n = u / kPhases;
    const int phase = static_cast<int>(u % kPhases);
    v[r + kReach] = std::abs(dot(f.exact[phase].data(), buffer_.data() + n - kHalf + 1));
  };
  // The peak is near the cheap point: climb from it to the local maximum,
  // at most kReach steps either way.
  at(-1);
  at(0);
  at(1);
  int best = kReach;
  if (v[best - 1] > v[best]) best = best - 1;
  if (v[kReach + 1] > v[best]) best = kReach + 1;
  if (best != kReach) {
    const int step = best < kReach ? -1 : 1;
    for (int r = best - kReach + step; r >= -kReach && r <= kReach; r += step) {
      at(r);
      if (!(v[r + kReach] > v[best])) break;
      best = r + kReach;
    }
  }
  double top = v[best];
  if (best > 0 && best < 2 * kReach) {
    // The vertex of the parabola through the largest value and its neighbours.
    const double a = v[best - 1], b = v[best], c = v[best + 1];
    const double curve = a - 2.0 * b + c;
    if (curve < 0.0) top = b - (c - a) * (c - a) / (8.0 * curve);
  }
  piece_ = std::max(piece_, top);
  peak_ = std::max(peak_, piece_);
}

// Only the history the filters reach back to is kept.
void TruePeak::compact() {
  const std::size_t drop = next_ - kHalf - 2;
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(drop));
  next_ -= drop;
  last_.n -= std::min(last_.n, drop);
}

double TruePeak::peak() const {
  TruePeak rest = *this;
  const std::vector<float> silence(kTail, 0.0f);
  rest.add(silence.data(), silence.size());
  return rest.peak_;
}

}  // namespace qorv::render
