// 48 kHz material for the streaming channel's tests and benchmark: tones,
// the renderer's demo programme and bass-heavy 5.1.
#pragma once

#include <cstddef>
#include <vector>

namespace qorv::test::material {

// amplitude * sin(2 pi freq t + phase) over n frames.
std::vector<float> tone(double freq, double amplitude, double phase, std::size_t n);
std::vector<float> twoTones(double f1, double a1, double f2, double a2, std::size_t n);

// Channel ch (0 .. 5) of qorv-demo-signal's programme, made the same way:
// drum-like hits over sustained tones and noise, each channel brought to its
// peak level.
std::vector<float> demo(int ch, double seconds);

// Channel ch (0 .. 5) of a bass-heavy 5.1 programme: a kick falling to
// 45 Hz on every channel but the surrounds, a bass line between 37 and
// 55 Hz, and rumble below 35 Hz on the LFE (channel 3), at -6 dBFS peaks.
std::vector<float> bassHeavy(int ch, double seconds);

}  // namespace qorv::test::material
