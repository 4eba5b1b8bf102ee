/*
 * Synthesizes 48 kHz test channels frame by frame from sines, noise and decaying hits. The plain
 * tones go straight to float and may exceed full scale, while the two programmes are built in
 * double and then scaled as a whole to a set peak. Noise comes from generators with fixed seeds,
 * so the same arguments repeat the same signal. Filters and the bass phase carry over from frame
 * to frame, so frames must be made in order from the first.
 */
#include "StreamMaterial.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace qorv::test::material {

namespace {

constexpr double kRate = 48000.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

std::vector<float> toPeak(const std::vector<double>& v, double peakDb) {
  double peak = 0.0;
  for (double x : v) peak = std::max(peak, std::abs(x));
  // A channel that peaks at 2.0 with peakDb -6 gets g = 0.501 / 2.0, about 0.25. Silence gets 0,
  // which avoids dividing by zero.
  const double g = peak > 0.0 ? std::pow(10.0, peakDb / 20.0) / peak : 0.0;
  std::vector<float> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = static_cast<float>(v[i] * g);
  return out;
}

// A decaying hit every `period` seconds, louder on the beat, its pitch
// dropping to freq.
double hits(double t, double period, double freq, double decay) {
  // With t = 1.3 and period 0.5, k is 2 and local is 0.3 s into that hit, which is not a multiple
  // of four and so plays at 0.55.
  const double k = std::floor(t / period);
  const double local = t - k * period;
  const double accent = (static_cast<long>(k) % 4 == 0) ? 1.0 : 0.55;
  // The pitch starts at 1.6 times freq, so a 90 Hz hit begins at 144 Hz and settles within about a
  // tenth of a second.
  const double pitch = freq * (1.0 + 0.6 * std::exp(-local * 40.0));
  return accent * std::exp(-local * decay) * std::sin(kTwoPi * pitch * local);
}

}  // namespace

std::vector<float> tone(double freq, double amplitude, double phase, std::size_t n) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i)
    x[i] = static_cast<float>(amplitude * std::sin(kTwoPi * freq * double(i) / kRate + phase));
  return x;
}

std::vector<float> twoTones(double f1, double a1, double f2, double a2, std::size_t n) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    x[i] = static_cast<float>(a1 * std::sin(kTwoPi * f1 * t) + a2 * std::sin(kTwoPi * f2 * t));
  }
  return x;
}

std::vector<float> demo(int ch, double seconds) {
  const auto n = static_cast<std::size_t>(seconds * kRate);
  // Every channel uses this seed and draws three numbers per frame whatever ch is, so all six
  // share one noise sequence. A draw moved into a case would shift it.
  std::minstd_rand rng(20040);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> v(n);
  double lpL = 0.0, lpR = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    // Rises from 0 at the start to 1 halfway and returns to 0 at the end.
    const double swell = 0.5 - 0.5 * std::cos(kTwoPi * t / seconds);
    const double pad = std::sin(kTwoPi * 220.0 * t) + 0.5 * std::sin(kTwoPi * 330.0 * t);
    const double noise = uniform(rng);
    lpL += 0.05 * (uniform(rng) - lpL);
    lpR += 0.05 * (uniform(rng) - lpR);
    // Cutting off the negative half of a 2 Hz sine leaves a quarter second of sound, then a
    // quarter second of zeros.
    const double syllable = std::pow(std::max(0.0, std::sin(kTwoPi * 2.0 * t)), 2.0);
    switch (ch) {
      case 0:
        v[i] = 0.7 * hits(t, 0.5, 90.0, 9.0) + 0.25 * swell * pad + 0.02 * noise;
        break;
      case 1:
        // Half a period of offset places these hits between those of channel 0.
        v[i] = 0.7 * hits(t + 0.25, 0.5, 110.0, 9.0) + 0.25 * swell * pad + 0.02 * noise;
        break;
      case 2:
        v[i] = syllable * (std::sin(kTwoPi * 440.0 * t) + 0.3 * std::sin(kTwoPi * 880.0 * t));
        break;
      case 3:
        v[i] = hits(t, 1.0, 45.0, 4.0);
        break;
      case 4:
        v[i] = swell * lpL * 6.0;
        break;
      default:
        v[i] = swell * lpR * 6.0;
        break;
    }
  }
  const double peaksDb[6] = {-6.0, -6.0, -9.0, -10.0, -14.0, -14.0};
  // A ch outside 0 to 5 still finds a level, as the clamp keeps the index inside the table.
  return toPeak(v, peaksDb[std::clamp(ch, 0, 5)]);
}

std::vector<float> bassHeavy(int ch, double seconds) {
  const auto n = static_cast<std::size_t>(seconds * kRate);
  // The seed depends on ch, so here each channel has noise of its own.
  std::mt19937 rng(static_cast<std::mt19937::result_type>(4100 + ch));
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> v(n);
  double rumble = 0.0, rumble2 = 0.0, air = 0.0, bassPhase = 0.0;
  // The bass line: a new note between 37 and 55 Hz every half second.
  constexpr double notes[] = {41.2, 55.0, 36.7, 49.0, 43.7, 37.0, 55.0, 46.2};
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    // Eight notes of half a second repeat every 4 s: t = 4.3 gives 8 % 8 = 0, the first note
    // again.
    const double note = notes[static_cast<std::size_t>(t * 2.0) % std::size(notes)];
    // Summing the phase keeps the wave continuous when the note changes; computing it from t would
    // make it jump.
    bassPhase += kTwoPi * note / kRate;
    const double bass = std::sin(bassPhase) * (0.6 + 0.4 * std::exp(-std::fmod(t, 0.5) * 6.0));
    const double kick = hits(t, 0.5, 45.0, 7.0);
    // Rumble: noise through two one-pole low-passes near 20 Hz, and a slow 23 Hz swell.
    rumble += 0.0026 * (uniform(rng) - rumble);
    rumble2 += 0.0026 * (rumble - rumble2);
    air += 0.3 * (uniform(rng) - air);
    const double low = 12.0 * rumble2 + 0.25 * std::sin(kTwoPi * 23.0 * t) *
                                            (0.5 + 0.5 * std::sin(kTwoPi * 0.3 * t));
    switch (ch) {
      case 0:
      case 1:
        v[i] = 0.6 * kick + 0.5 * bass + 0.05 * air +
               0.1 * std::sin(kTwoPi * (ch ? 330.0 : 220.0) * t);
        break;
      case 2:
        v[i] = 0.5 * kick + 0.4 * bass + 0.04 * air;
        break;
      case 3:
        v[i] = 0.7 * kick + 0.5 * bass + low;
        break;
      default:
        v[i] = 0.2 * bass + 0.08 * air + 0.3 * low;
        break;
    }
  }
  // Each channel is scaled to the same peak, so the weights above set only the balance within a
  // channel.
  return toPeak(v, -6.0);
}

}  // namespace qorv::test::material
