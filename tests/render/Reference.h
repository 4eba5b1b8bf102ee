// True peak the slow, plain way, for checking the renderer's meter: an
// independent 16x windowed-sinc interpolation, and sox's resampler.
#pragma once

#include <string>
#include <vector>

namespace qorv::render::test {

// The largest magnitude at 16 points per sample of the signal band-limited
// to `band` of the sample rate (0.49: what `sox -b 98` keeps), through a
// Blackman-windowed sinc 1201 samples long. Silence before and after.
double referenceTruePeak(const std::vector<float>& samples, double band = 0.49);

// sox's figure per channel, in dB: `sox FILE -n vol -10dB rate -v -b 97.7 768k stats`,
// "Pk lev dB" plus 10 (vol keeps its integer path from clipping the overshoots).
// sox's -b is its -3 dB point; with its transition, 97.7 cuts where an ideal
// filter at 0.49 of the rate does (checked on the signal most sensitive to it,
// a burst at the Nyquist frequency). Empty when sox is not installed.
std::vector<double> soxTruePeakDb(const std::string& file, double bandPercent = 97.7);

}  // namespace qorv::render::test
