// Test signals: ordinary material and the inputs that stress each rule.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace qorv::test {

enum class Signal {
  Noise,        // uniform white noise, often above full scale
  LoudSine,     // sines up to 4x full scale, any period
  Dc,           // a constant, either sign
  Impulses,     // zeros with sparse spikes
  SignedZeros,  // 0.0 and -0.0 only
  Tiny,         // magnitudes at or below 2^-25, denormals among them
  Program,      // enveloped tones plus noise, peaks near -6 dBFS
  Humps,        // half-waves with secondary humps and dips beside the peak
  Walk,         // a slow random walk: long runs of one sign
  Grid,         // multiples of 1/16: equal magnitudes, values exactly on thresholds
  NearLevels,   // segments built from the sub-peak thresholds of their own peak, and
                // their float neighbours: every comparison tie and near miss
  Special,      // noise with NaN, infinities and huge values sprinkled in
  Mixture,      // pieces of all the above, one after another
};

constexpr Signal kAllSignals[] = {
    Signal::Noise,      Signal::LoudSine, Signal::Dc,      Signal::Impulses, Signal::SignedZeros,
    Signal::Tiny,       Signal::Program,  Signal::Humps,   Signal::Walk,     Signal::Grid,
    Signal::NearLevels, Signal::Special,  Signal::Mixture,
};

std::string name(Signal s);

// n samples of the kind, drawn from rng.
std::vector<float> makeSignal(Signal kind, std::size_t n, std::mt19937& rng);

}  // namespace qorv::test
