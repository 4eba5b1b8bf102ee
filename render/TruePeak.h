// The true peak of one channel, read more closely than libebur128's 4x
// interpolator does (it under-reads limited masters by up to a decibel).
//
// What it reports: the largest magnitude of the signal the samples stand for
// once band-limited to 0.49 of the sample rate (98 % of the Nyquist frequency):
// flat within 0.01 dB to 0.48, nothing (-60 dB) from 0.50 up. That is the band
// `sox rate -v -b 97.7` keeps (its -3 dB point), so the figures agree with sox's. Content at
// the Nyquist frequency itself (alternating full-scale samples) carries no
// audio a converter can reproduce, and reads low here, as it does in sox.
//
// How: a cheap 4x interpolation finds where the signal could come within
// 1.5 dB of the peak so far; only there the long filter is evaluated at 8x,
// and a parabola through the largest value and its neighbours places the
// peak between them (within 0.01 dB of the continuous signal's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qorv::render {

class TruePeak {
 public:
  TruePeak();
  // `count` samples, `stride` apart (one channel of interleaved frames).
  void add(const float* samples, std::size_t count, std::size_t stride = 1);
  // Linear; the stream's end counts as followed by silence.
  double peak() const;

  // Figures over time. A point between samples n and n + 1 is measured when
  // sample n + kLag is given (its last quarter one sample later); kTail
  // samples of silence complete every point of what was given.
  static constexpr std::int64_t kLag = 93;
  static constexpr std::size_t kTail = 102;
  // The largest value measured since startPiece() (or since the start).
  void startPiece() { piece_ = 0.0; }
  double piecePeak() const { return piece_; }

 private:
  struct Point {
    std::size_t n = 0;  // buffer index of the sample before it
    int quarter = 0;    // 0 … 3: n + quarter / 4
    float magnitude = 0.0f;
  };
  void processUpTo(std::size_t end);
  void process(std::size_t n);
  void points(std::size_t n, const float* m);
  void refine(const Point& p);
  void compact();

  std::vector<float> buffer_;  // history, then samples not yet processed
  std::size_t next_;           // buffer index of the next sample to process
  float before_ = 0.0f;        // the cheap stream's point before last_, its magnitude
  Point last_;
  double peak_ = 0.0;
  double piece_ = 0.0;  // gates the long filter: what could top the piece is read closely
};

}  // namespace qorv::render
