#include "TruePeak.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QORV_TRUE_PEAK_AVX2 1
#endif

namespace qorv::render {
namespace {

// The long filter: a Kaiser-windowed sinc cut at 0.49 of the rate, its
// transition 0.485 … 0.495 (as narrow as sox's, which a burst at the Nyquist
// frequency tells apart from a wider one), 60 dB down beyond; kHalf input samples on
// each side of the point it is evaluated at, at eight points per sample.
constexpr int kPhases = 8;
constexpr int kHalf = 184;
constexpr int kTaps = 2 * kHalf;  // x[n - kHalf + 1] … x[n + kHalf]
constexpr double kCutoff = 0.49;
constexpr double kBeta = 5.65;  // 60 dB

// Where the Nyquist band holds little, local maxima are read with a filter
// half as long (its transition 0.48 … 0.50): the two differ only there.
constexpr int kNearHalf = 92;
constexpr int kNearTaps = 2 * kNearHalf;

// The cheap one: four points per sample from 12 neighbours, cut above the
// Nyquist frequency so that it does not read high content low.
constexpr int kCheapPhases = 4;
constexpr int kCheapHalf = 6;
constexpr int kCheapTaps = 2 * kCheapHalf;
constexpr double kCheapCutoff = 0.56;
constexpr double kCheapBeta = 4.0;

// What the cheap stream can read low below the Nyquist band, where both
// filters pass the signal: 0.5 dB (Qorv's outputs at 12 dB: within 0.4). A local maximum's parabola
// stands for the points between, within 0.1 dB (0.07 for a tone at the Nyquist frequency met
// halfway); and it is at most 1.125 times the largest of the three points it passes through.
constexpr float kCheapError = 1.0593f;  // +0.5 dB
constexpr float kVertexMost = 1.125f;
constexpr float kVertexError = 1.0116f;  // +0.1 dB
// Where the Nyquist band's bound is this large a part of what could be
// there, every point is read with the long filter.
constexpr float kEveryPoint = 0.3f;

// Samples are taken kStretch at a time; the Nyquist detector's maxima are
// kept per kStretch samples of the buffer (its indices kStretch-aligned).
constexpr std::size_t kStretch = 16;
constexpr std::size_t kHistory = 208;  // >= kHalf + kCheapHalf, a multiple of kStretch
constexpr std::size_t kCompactAt = 1 << 16;

// The detector at sample n reads x[n - 5] … x[n + 6], as the cheap filter does.
constexpr std::size_t kDetectorAfter = kCheapHalf;
// The bound at the points of samples [n, n + count) takes the detector's
// readings of every sample the long filter reads from there, and of the
// samples whose own readings reach those: from n - 98 to n + count + 97.
constexpr std::size_t kBoundReach = kHalf + kCheapHalf;
static_assert(TruePeak::kLag == static_cast<std::int64_t>(kBoundReach + kStretch + kDetectorAfter));
static_assert(TruePeak::kTail == static_cast<std::size_t>(TruePeak::kLag) + kHalf + 1);
static_assert(kHistory % kStretch == 0 && kHistory >= kBoundReach + 1);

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
  // exact[p][k] weighs x[n - kHalf + 1 + k] for the point n + p / 8.
  alignas(32) std::array<std::array<float, kTaps>, kPhases> exact{};  // rows 32-byte aligned
  // near[p][k] the same for the shorter filter, over x[n - kNearHalf + 1 + k].
  alignas(32) std::array<std::array<float, kNearTaps>, kPhases> near{};
  // cheap[q][k] weighs x[n - kCheapHalf + 1 + k] for the point n + q / 4.
  std::array<std::array<float, kCheapTaps>, kCheapPhases> cheap{};
  // The same folded, both filters being symmetric: phase 0 about x[n],
  // phase 2 about n + 1/2, phases 1 and 3 each other's mirror image.
  // s[j] = x[j] + x[11 - j], d[j] = x[j] - x[11 - j] (from x[n - 5]):
  // phase 2 = sum half2[j] s[j]; phase 1 = sum sum13[j] s[j] + diff13[j] d[j],
  // phase 3 the same with diff13 negated; phase 0 = zero0 x[5] + sum half0[j] (x[5 - j] + x[5 +
  // j]).
  std::array<float, 6> half2{}, sum13{}, diff13{}, half0{};
  float zero0 = 0.0f;
  // The Nyquist band's detector: (-1)^j w[j] over x[n - 5 + j], w a
  // triangle, unit gain at the Nyquist frequency (0.98 at 0.49, 0.55 at
  // 0.45, 0.26 at 0.40); folded as d[j] above.
  std::array<float, 6> detector{};
  // The most any cheap point can be, per unit of the largest sample it reads.
  float cheapGain = 0.0f;
  // The most the cheap stream can differ from the long filter at its
  // points, per unit of the largest sample either reads (sum of |difference|).
  float cheapDifference = 0.0f;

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
      std::array<double, kNearTaps> g{};
      double nearSum = 0.0;
      for (int k = 0; k < kNearTaps; ++k) {
        g[k] = kernel(f - (k - kNearHalf + 1), kCutoff, kBeta, kNearHalf);
        nearSum += g[k];
      }
      for (int k = 0; k < kNearTaps; ++k) near[p][k] = static_cast<float>(g[k] / nearSum);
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
        cheap[q][k] = static_cast<float>(h[k] / sum);
        gain += std::abs(static_cast<double>(cheap[q][k]));
      }
      // A little over, for the rounding of the sums.
      cheapGain = std::max(cheapGain, static_cast<float>(gain * 1.001));
      // Against the long filter at the same point: x[n - kHalf + 1 + k] there.
      double difference = 0.0;
      for (int k = 0; k < kTaps; ++k) {
        const int c = k - (kHalf - kCheapHalf);
        const double h = c >= 0 && c < kCheapTaps ? static_cast<double>(cheap[q][c]) : 0.0;
        difference += std::abs(static_cast<double>(exact[2 * q][k]) - h);
      }
      cheapDifference = std::max(cheapDifference, static_cast<float>(difference * 1.001));
    }
    for (int j = 0; j < 6; ++j) {
      half2[j] = 0.5f * (cheap[2][j] + cheap[2][11 - j]);
      sum13[j] = 0.5f * (cheap[1][j] + cheap[1][11 - j]);
      diff13[j] = 0.5f * (cheap[1][j] - cheap[1][11 - j]);
    }
    zero0 = cheap[0][5];
    for (int j = 1; j < 6; ++j) half0[j] = 0.5f * (cheap[0][5 - j] + cheap[0][5 + j]);
    double total = 0.0;
    for (int j = 0; j < 12; ++j) total += std::min(j + 1, 12 - j);
    for (int j = 0; j < 6; ++j)
      detector[j] = static_cast<float>((j % 2 == 0 ? 1.0 : -1.0) * (j + 1) / total);
  }
};

const Filters& filters() {
  static const Filters f;
  return f;
}

// ---- The kernels, in plain C++ (which the compiler takes four at a time
// with SSE2) and with AVX2 where the processor has it.

// The cheap stream's magnitudes at the 4 x kStretch points of samples
// x[5] … x[5 + kStretch) (x starts five samples before the first):
// m[q * kStretch + i]. Returns the largest.
float cheapPlain(const float* x, float* m) {
  const Filters& f = filters();
  float top = 0.0f;
  for (int q = 0; q < kCheapPhases; ++q) {
    float acc[kStretch] = {};
    for (int k = 0; k < kCheapTaps; ++k)
      for (std::size_t i = 0; i < kStretch; ++i) acc[i] += f.cheap[q][k] * x[i + k];
    for (std::size_t i = 0; i < kStretch; ++i) {
      m[q * kStretch + i] = std::abs(acc[i]);
      top = std::max(top, m[q * kStretch + i]);
    }
  }
  return top;
}

// The detector's largest magnitude over samples x[5] … x[5 + kStretch).
float detectorPlain(const float* x) {
  const Filters& f = filters();
  float acc[kStretch] = {};
  for (int j = 0; j < 6; ++j)
    for (std::size_t i = 0; i < kStretch; ++i) acc[i] += f.detector[j] * (x[i + j] - x[i + 11 - j]);
  float top = 0.0f;
  for (float a : acc) top = std::max(top, std::abs(a));
  return top;
}

// A filter's row `h` over x[0 … taps), in eight running sums (taps a multiple of 8).
float dotPlain(const float* h, const float* x, int taps) {
  float acc[8] = {};
  for (int k = 0; k < taps; k += 8)
    for (int i = 0; i < 8; ++i) acc[i] += h[k + i] * x[k + i];
  return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

float sampleMaxPlain(const float* x, std::size_t count) {
  float top = 0.0f;
  for (std::size_t i = 0; i < count; ++i) top = std::max(top, std::abs(x[i]));
  return top;
}

// The local maxima of the cheap stream among the points of a whole stretch
// (m as cheap() leaves it), each point between its neighbours in time:
// (i, q) follows (i, q - 1), and (i, 0) follows (i - 1, 3) or, for i = 0,
// the point before the stretch (`last`). The last point, (kStretch - 1, 3),
// waits for the next stretch's first. Bit i * 4 + q is set where the
// maximum's parabola, read as points() reads it, could reach `gate`; its
// vertex is left in vertex[q * kStretch + i].
std::uint64_t scanPlain(const float* m, float last, float gate, float nyquist, float* vertex) {
  std::uint64_t found = 0;
  for (int q = 0; q < kCheapPhases; ++q) {
    for (std::size_t i = 0; i < kStretch; ++i) {
      if (q == kCheapPhases - 1 && i == kStretch - 1) break;
      const float a = q > 0 ? m[(q - 1) * kStretch + i] : i > 0 ? m[3 * kStretch + i - 1] : last;
      const float b = m[q * kStretch + i];
      const float c = q < kCheapPhases - 1 ? m[(q + 1) * kStretch + i] : m[i + 1];
      if (!(b > a && b >= c)) continue;
      const float curve = a - 2.0f * b + c;
      const float v = curve < 0.0f ? b - (c - a) * (c - a) / (8.0f * curve) : b;
      vertex[q * kStretch + i] = v;
      if (v * kVertexError * kCheapError + nyquist >= gate)
        found |= std::uint64_t{1} << (i * 4 + q);
    }
  }
  return found;
}

#if defined(QORV_TRUE_PEAK_AVX2)
#define QORV_AVX2 __attribute__((target("avx2")))

QORV_AVX2 inline __m256 abs8(__m256 v) {
  return _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
}
QORV_AVX2 inline float top8(__m256 v) {
  __m128 m = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  m = _mm_max_ps(m, _mm_movehl_ps(m, m));
  m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
  return _mm_cvtss_f32(m);
}

// Eight samples side by side, the filters folded (12 taps in six sums and
// differences); separate multiplies and additions, as everywhere here.
QORV_AVX2 float cheapAvx2(const float* x, float* m) {
  const Filters& f = filters();
  __m256 top = _mm256_setzero_ps();
  for (std::size_t i = 0; i < kStretch; i += 8) {
    __m256 v[kCheapTaps];
    for (int k = 0; k < kCheapTaps; ++k) v[k] = _mm256_loadu_ps(x + i + k);
    __m256 p0 = _mm256_mul_ps(_mm256_set1_ps(f.zero0), v[5]);
    __m256 p2 = _mm256_setzero_ps(), s13 = _mm256_setzero_ps(), d13 = _mm256_setzero_ps();
    for (int j = 0; j < 6; ++j) {
      const __m256 s = _mm256_add_ps(v[j], v[11 - j]);
      const __m256 d = _mm256_sub_ps(v[j], v[11 - j]);
      p2 = _mm256_add_ps(p2, _mm256_mul_ps(_mm256_set1_ps(f.half2[j]), s));
      s13 = _mm256_add_ps(s13, _mm256_mul_ps(_mm256_set1_ps(f.sum13[j]), s));
      d13 = _mm256_add_ps(d13, _mm256_mul_ps(_mm256_set1_ps(f.diff13[j]), d));
    }
    for (int j = 1; j < 6; ++j)
      p0 = _mm256_add_ps(
          p0, _mm256_mul_ps(_mm256_set1_ps(f.half0[j]), _mm256_add_ps(v[5 - j], v[5 + j])));
    const __m256 p[kCheapPhases] = {abs8(p0), abs8(_mm256_add_ps(s13, d13)), abs8(p2),
                                    abs8(_mm256_sub_ps(s13, d13))};
    for (int q = 0; q < kCheapPhases; ++q) {
      _mm256_storeu_ps(m + q * kStretch + i, p[q]);
      top = _mm256_max_ps(top, p[q]);
    }
  }
  return top8(top);
}

QORV_AVX2 float detectorAvx2(const float* x) {
  const Filters& f = filters();
  __m256 top = _mm256_setzero_ps();
  for (std::size_t i = 0; i < kStretch; i += 8) {
    __m256 acc = _mm256_setzero_ps();
    for (int j = 0; j < 6; ++j)
      acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(f.detector[j]),
                                             _mm256_sub_ps(_mm256_loadu_ps(x + i + j),
                                                           _mm256_loadu_ps(x + i + 11 - j))));
    top = _mm256_max_ps(top, abs8(acc));
  }
  return top8(top);
}

QORV_AVX2 float dotAvx2(const float* h, const float* x, int taps) {
  __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
  __m256 s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
  int k = 0;
  for (; k + 32 <= taps; k += 32) {
    s0 = _mm256_add_ps(s0, _mm256_mul_ps(_mm256_load_ps(h + k), _mm256_loadu_ps(x + k)));
    s1 = _mm256_add_ps(s1, _mm256_mul_ps(_mm256_load_ps(h + k + 8), _mm256_loadu_ps(x + k + 8)));
    s2 = _mm256_add_ps(s2, _mm256_mul_ps(_mm256_load_ps(h + k + 16), _mm256_loadu_ps(x + k + 16)));
    s3 = _mm256_add_ps(s3, _mm256_mul_ps(_mm256_load_ps(h + k + 24), _mm256_loadu_ps(x + k + 24)));
  }
  for (; k < taps; k += 8)
    s0 = _mm256_add_ps(s0, _mm256_mul_ps(_mm256_load_ps(h + k), _mm256_loadu_ps(x + k)));
  const __m256 s = _mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3));
  __m128 r = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
  r = _mm_add_ps(r, _mm_movehl_ps(r, r));
  r = _mm_add_ss(r, _mm_shuffle_ps(r, r, 1));
  return _mm_cvtss_f32(r);
}

// scanPlain, eight points of a phase at a time.
QORV_AVX2 std::uint64_t scanAvx2(const float* m, float last, float gate, float nyquist,
                                 float* vertex) {
  // The points before row 0's and after row 3's, in arrays of their own.
  alignas(32) float before0[kStretch], after3[kStretch];
  before0[0] = last;
  std::copy_n(m + 3 * kStretch, kStretch - 1, before0 + 1);
  std::copy_n(m + 1, kStretch - 1, after3);
  after3[kStretch - 1] = 0.0f;
  const __m256 two = _mm256_set1_ps(2.0f), eight = _mm256_set1_ps(8.0f);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 ve = _mm256_set1_ps(kVertexError), ce = _mm256_set1_ps(kCheapError);
  const __m256 ny = _mm256_set1_ps(nyquist), g = _mm256_set1_ps(gate);
  std::uint64_t rows[kCheapPhases] = {};
  for (int q = 0; q < kCheapPhases; ++q) {
    const float* prev = q > 0 ? m + (q - 1) * kStretch : before0;
    const float* next = q < kCheapPhases - 1 ? m + (q + 1) * kStretch : after3;
    for (std::size_t i = 0; i < kStretch; i += 8) {
      const __m256 a = _mm256_load_ps(prev + i);
      const __m256 b = _mm256_load_ps(m + q * kStretch + i);
      const __m256 c = _mm256_load_ps(next + i);
      const __m256 peak =
          _mm256_and_ps(_mm256_cmp_ps(b, a, _CMP_GT_OQ), _mm256_cmp_ps(b, c, _CMP_GE_OQ));
      if (_mm256_movemask_ps(peak) == 0) continue;
      const __m256 curve = _mm256_add_ps(_mm256_sub_ps(a, _mm256_mul_ps(two, b)), c);
      const __m256 d = _mm256_sub_ps(c, a);
      const __m256 bent =
          _mm256_sub_ps(b, _mm256_div_ps(_mm256_mul_ps(d, d), _mm256_mul_ps(eight, curve)));
      const __m256 v = _mm256_blendv_ps(b, bent, _mm256_cmp_ps(curve, zero, _CMP_LT_OQ));
      _mm256_store_ps(vertex + q * kStretch + i, v);
      const __m256 reach =
          _mm256_cmp_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(v, ve), ce), ny), g, _CMP_GE_OQ);
      rows[q] |= static_cast<std::uint64_t>(_mm256_movemask_ps(_mm256_and_ps(peak, reach))) << i;
    }
  }
  rows[kCheapPhases - 1] &= ~(std::uint64_t{1} << (kStretch - 1));
  // Bit i * 4 + q: point order in time.
  std::uint64_t found = 0;
  for (int q = 0; q < kCheapPhases; ++q) {
    for (std::uint64_t r = rows[q]; r != 0; r &= r - 1)
      found |= std::uint64_t{1} << (static_cast<unsigned>(__builtin_ctzll(r)) * 4 +
                                    static_cast<unsigned>(q));
  }
  return found;
}

QORV_AVX2 float sampleMaxAvx2(const float* x, std::size_t count) {
  __m256 top = _mm256_setzero_ps();
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) top = _mm256_max_ps(top, abs8(_mm256_loadu_ps(x + i)));
  float t = top8(top);
  for (; i < count; ++i) t = std::max(t, std::abs(x[i]));
  return t;
}
#endif

struct Kernels {
  float (*cheap)(const float*, float*) = cheapPlain;
  float (*detector)(const float*) = detectorPlain;
  float (*dot)(const float*, const float*, int) = dotPlain;
  float (*sampleMax)(const float*, std::size_t) = sampleMaxPlain;
  std::uint64_t (*scan)(const float*, float, float, float, float*) = scanPlain;
  Kernels() {
#if defined(QORV_TRUE_PEAK_AVX2)
    if (__builtin_cpu_supports("avx2")) {
      cheap = cheapAvx2;
      detector = detectorAvx2;
      dot = dotAvx2;
      sampleMax = sampleMaxAvx2;
      scan = scanAvx2;
    }
#endif
  }
};

const Kernels& kernels() {
  static const Kernels k;
  return k;
}

}  // namespace

TruePeak::TruePeak() : buffer_(kHistory, 0.0f), next_(kHistory), nyquist_(kHistory / kStretch) {
  filters();
  kernels();
  last_.n = next_;
}

void TruePeak::add(const float* samples, std::size_t count, std::size_t stride) {
  const std::size_t at = buffer_.size();
  buffer_.resize(at + count);
  if (stride == 1)
    std::copy_n(samples, count, buffer_.begin() + static_cast<std::ptrdiff_t>(at));
  else
    for (std::size_t i = 0; i < count; ++i) buffer_[at + i] = samples[i * stride];
  // The detector over every block of kStretch samples whose readings are all there.
  const Kernels& k = kernels();
  for (std::size_t b = nyquist_.size(); (b + 1) * kStretch + kDetectorAfter <= buffer_.size(); ++b)
    nyquist_.push_back(k.detector(buffer_.data() + b * kStretch - (kCheapHalf - 1)));
  // Sample n is taken once x[n + kLag] is there.
  const auto lag = static_cast<std::size_t>(kLag);
  if (buffer_.size() > next_ + lag) processUpTo(buffer_.size() - lag);
  if (next_ > kCompactAt) compact();
}

// How far the cheap stream can be off at the points of samples [n, n + count)
// for what the Nyquist band holds: the band's largest reading anywhere the
// long filter reaches from there, times the filters' largest difference.
double TruePeak::nyquistBound(std::size_t n, std::size_t count) const {
  const std::size_t first = (n - kBoundReach) / kStretch;
  const std::size_t last = (n + count - 1 + kBoundReach) / kStretch;
  // The readings are magnitudes: their largest is the largest magnitude, read eight at a time.
  const float top = kernels().sampleMax(nyquist_.data() + first, last - first + 1);
  return static_cast<double>(top * filters().cheapDifference);
}

// Samples [next_, end), kStretch at a time where the stretch is whole: a
// stretch too quiet to reach the piece's peak is passed by on its sample
// peak alone. The last ones one by one, so that exactly the samples before
// `end` are taken (startPiece() may lower the gate before the next).
void TruePeak::processUpTo(std::size_t end) {
  while (next_ < end) {
    const std::size_t count = std::min(kStretch, end - next_);
    stretch(next_, count);
    next_ += count;
  }
}

void TruePeak::stretch(std::size_t n, std::size_t count) {
  const Filters& f = filters();
  const Kernels& k = kernels();
  const auto gate = static_cast<float>(threshold());
  const auto nyquist = static_cast<float>(nyquistBound(n, count));
  const float* x = buffer_.data() + n - (kCheapHalf - 1);
  const float loudest = k.sampleMax(x, count + kCheapTaps - 1) * f.cheapGain;
  const bool silent = loudest == 0.0f && nyquist == 0.0f;
  if ((loudest * kVertexMost * kCheapError + nyquist < gate || silent) &&
      last_.magnitude * kVertexMost * kCheapError + nyquist < gate) {
    before_ = 0.0f;
    last_ = {n + count - 1, 3, 0.0f};
    return;
  }
  alignas(32) float m[kCheapPhases * kStretch];
  const float top = count == kStretch ? k.cheap(x, m) : 0.0f;
  if (count < kStretch) {
    // A short stretch: its points one sample at a time.
    const std::vector<float> padded = [&] {
      std::vector<float> v(x, x + count + kCheapTaps - 1);
      v.resize(kStretch + kCheapTaps - 1, 0.0f);
      return v;
    }();
    cheapPlain(padded.data(), m);
  }
  const float could = std::max(top, last_.magnitude) * kVertexMost * kCheapError + nyquist;
  if (count == kStretch && could < gate) {
    before_ = m[2 * kStretch + kStretch - 1];
    last_ = {n + kStretch - 1, 3, m[3 * kStretch + kStretch - 1]};
    return;
  }
  if (nyquist > 0.0f && nyquist >= kEveryPoint * could) everyPoint(n, count);
  if (count < kStretch) {
    for (std::size_t i = 0; i < count; ++i) points(n + i, m + i, kStretch, nyquist);
    return;
  }
  // The point before the stretch is a maximum when the first one is lower.
  const float first = m[0];
  if (last_.magnitude > before_ && last_.magnitude >= first) {
    const float curve = before_ - 2.0f * last_.magnitude + first;
    const float vertex =
        curve < 0.0f ? last_.magnitude - (first - before_) * (first - before_) / (8.0f * curve)
                     : last_.magnitude;
    if (vertex * kVertexError * kCheapError + nyquist >= gate) refine(last_);
  }
  // Then the maxima within it, in time order, each against the gate as the
  // refinements before it have raised it.
  alignas(32) float vertex[kCheapPhases * kStretch];
  for (std::uint64_t found = k.scan(m, last_.magnitude, gate, nyquist, vertex); found != 0;
       found &= found - 1) {
    const auto bit = static_cast<std::size_t>(__builtin_ctzll(found));
    const std::size_t i = bit / 4;
    const int q = static_cast<int>(bit % 4);
    if (vertex[static_cast<std::size_t>(q) * kStretch + i] * kVertexError * kCheapError + nyquist >=
        static_cast<float>(threshold()))
      refine({n + i, q, 0.0f});
  }
  before_ = m[2 * kStretch + kStretch - 1];
  last_ = {n + kStretch - 1, 3, m[3 * kStretch + kStretch - 1]};
}

// The cheap stream's points of sample n, their magnitudes m[0], m[step], …:
// where one is a local maximum whose parabola could top the piece's peak,
// the long filter reads it.
void TruePeak::points(std::size_t n, const float* m, std::size_t step, float nyquist) {
  const auto gate = static_cast<float>(threshold());
  const float mq[kCheapPhases] = {m[0], m[step], m[2 * step], m[3 * step]};
  const float top = std::max(std::max(mq[0], mq[1]), std::max(mq[2], mq[3]));
  if (std::max(top, last_.magnitude) * kVertexMost * kCheapError + nyquist < gate) {
    before_ = mq[2];
    last_ = {n, 3, mq[3]};
    return;
  }
  float before = before_, last = last_.magnitude;
  for (int q = 0; q < kCheapPhases; ++q) {
    // A local maximum of the cheap stream (a plateau counts once, at its start).
    if (last > before && last >= mq[q]) {
      const float curve = before - 2.0f * last + mq[q];
      const float vertex =
          curve < 0.0f ? last - (mq[q] - before) * (mq[q] - before) / (8.0f * curve) : last;
      if (vertex * kVertexError * kCheapError + nyquist >= gate) refine(last_);
    }
    before = last;
    last = mq[q];
    last_.n = n;
    last_.quarter = q;
  }
  before_ = before;
  last_.magnitude = last;
}

// The shorter long filter at 8x over half a sample either side of the point.
void TruePeak::refine(const Point& p) {
  const Filters& f = filters();
  const Kernels& k = kernels();
  constexpr int kReach = 3;
  float v[2 * kReach + 1];
  const std::ptrdiff_t centre = static_cast<std::ptrdiff_t>(p.n) * kPhases + p.quarter * 2;
  auto at = [&](int r) {
    const std::ptrdiff_t u = centre + r;
    const std::ptrdiff_t n = u / kPhases;
    const int phase = static_cast<int>(u % kPhases);
    v[r + kReach] =
        std::abs(k.dot(f.near[phase].data(), buffer_.data() + n - kNearHalf + 1, kNearTaps));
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

// The long filter at all eight points of each sample of [n, n + count),
// and one point either side; a parabola at each local maximum.
void TruePeak::everyPoint(std::size_t n, std::size_t count) {
  const Filters& f = filters();
  const Kernels& k = kernels();
  std::array<float, kPhases * kStretch + 2> v{};
  const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(n) * kPhases - 1;
  const std::size_t points = count * kPhases + 2;
  for (std::size_t i = 0; i < points; ++i) {
    const std::ptrdiff_t u = first + static_cast<std::ptrdiff_t>(i);
    const std::ptrdiff_t s = u / kPhases;
    v[i] = std::abs(k.dot(f.exact[static_cast<std::size_t>(u % kPhases)].data(),
                          buffer_.data() + s - kHalf + 1, kTaps));
  }
  double top = piece_;
  const double floor = threshold();
  for (std::size_t i = 1; i + 1 < points; ++i) {
    const double a = v[i - 1], b = v[i], c = v[i + 1];
    if (!(b >= a && b >= c) || b * 1.125 < std::max(top, floor)) continue;
    const double curve = a - 2.0 * b + c;
    top = std::max(top, curve < 0.0 ? b - (c - a) * (c - a) / (8.0 * curve) : b);
  }
  piece_ = top;
  peak_ = std::max(peak_, piece_);
}

// Only the history the filters and the bound reach back to is kept, whole stretches of it.
void TruePeak::compact() {
  const std::size_t drop = (next_ - kHistory) / kStretch * kStretch;
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(drop));
  nyquist_.erase(nyquist_.begin(), nyquist_.begin() + static_cast<std::ptrdiff_t>(drop / kStretch));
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
