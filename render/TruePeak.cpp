#include "TruePeak.h"

#include <algorithm>
#include <array>
#include <cmath>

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
  alignas(32) std::array<std::array<float, kTaps>, kPhases> exact{};
  // cheap[k][q] weighs x[n - kCheapHalf + 1 + k] for the point n + q / 4.
  alignas(32) std::array<std::array<float, kCheapPhases>, kCheapTaps> cheap{};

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
      for (int k = 0; k < kCheapTaps; ++k) cheap[k][q] = static_cast<float>(h[k] / sum);
    }
  }
};

const Filters& filters() {
  static const Filters f;
  return f;
}

// Eight running sums, so that the compiler may vectorise without reordering one sum.
float dot(const float* a, const float* b) {
  float acc[8] = {};
  for (int k = 0; k < kTaps; k += 8)
    for (int i = 0; i < 8; ++i) acc[i] += a[k + i] * b[k + i];
  return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

}  // namespace

TruePeak::TruePeak() : buffer_(kHalf, 0.0f), next_(kHalf) {
  filters();
  before_.n = last_.n = next_;
}

void TruePeak::add(const float* samples, std::size_t count, std::size_t stride) {
  const std::size_t at = buffer_.size();
  buffer_.resize(at + count);
  for (std::size_t i = 0; i < count; ++i) buffer_[at + i] = samples[i * stride];
  // A point n + 7/8 needs x[n + 1 + kHalf].
  while (next_ + kHalf + 2 <= buffer_.size()) process(next_++);
  if (next_ > kCompactAt) compact();
}

void TruePeak::process(std::size_t n) {
  const Filters& f = filters();
  float acc[kCheapPhases] = {};
  const float* x = buffer_.data() + n - kCheapHalf + 1;
  for (int k = 0; k < kCheapTaps; ++k)
    for (int q = 0; q < kCheapPhases; ++q) acc[q] += f.cheap[k][q] * x[k];
  const float gate = static_cast<float>(peak_) * kGate;
  for (int q = 0; q < kCheapPhases; ++q) {
    const Point p{n, q, std::abs(acc[q])};
    // A local maximum of the cheap stream (a plateau counts once, at its start).
    if (last_.magnitude > before_.magnitude && last_.magnitude >= p.magnitude &&
        last_.magnitude >= gate)
      refine(last_);
    before_ = last_;
    last_ = p;
  }
}

// The long filter at 8x over half a sample either side of the point.
void TruePeak::refine(const Point& p) {
  const Filters& f = filters();
  constexpr int kReach = 3;
  float v[2 * kReach + 1];
  const std::ptrdiff_t centre = static_cast<std::ptrdiff_t>(p.n) * kPhases + p.quarter * 2;
  for (int r = -kReach; r <= kReach; ++r) {
    const std::ptrdiff_t u = centre + r;
    const std::ptrdiff_t n = u / kPhases;
    const int phase = static_cast<int>(u % kPhases);
    v[r + kReach] = std::abs(dot(f.exact[phase].data(), buffer_.data() + n - kHalf + 1));
  }
  int best = 0;
  for (int i = 1; i < 2 * kReach + 1; ++i)
    if (v[i] > v[best]) best = i;
  double top = v[best];
  if (best > 0 && best < 2 * kReach) {
    // The vertex of the parabola through the largest value and its neighbours.
    const double a = v[best - 1], b = v[best], c = v[best + 1];
    const double curve = a - 2.0 * b + c;
    if (curve < 0.0) top = b - (c - a) * (c - a) / (8.0 * curve);
  }
  peak_ = std::max(peak_, top);
}

// Only the history the filters reach back to is kept.
void TruePeak::compact() {
  const std::size_t drop = next_ - kHalf - 2;
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(drop));
  next_ -= drop;
  before_.n -= std::min(before_.n, drop);
  last_.n -= std::min(last_.n, drop);
}

double TruePeak::peak() const {
  TruePeak rest = *this;
  const std::vector<float> silence(kHalf + kCheapHalf + 4, 0.0f);
  rest.add(silence.data(), silence.size());
  return rest.peak_;
}

}  // namespace qorv::render
