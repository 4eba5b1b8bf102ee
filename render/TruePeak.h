// The true peak of one channel, read more closely than libebur128's 4x
// interpolator does (it under-reads limited masters by up to a decibel).
//
// What it reports: the largest magnitude of the signal the samples stand for
// once band-limited to 0.49 of the sample rate (98 % of the Nyquist frequency):
// flat within 0.01 dB to 0.485, nothing (-60 dB) from 0.495 up. That is the band
// `sox rate -v -b 97.7` keeps (its -3 dB point), so the figures agree with sox's. Content at
// the Nyquist frequency itself (alternating full-scale samples) carries no
// audio a converter can reproduce: only the ringing of its edges is read, as in sox.
//
// How: a cheap 4x interpolation (eight samples at a time where AVX2 is
// there) finds the local maxima that could top the peak so far, the
// parabola through each and its neighbours standing for what lies between
// the points; only there a long filter is evaluated at 8x (one half as long
// where the Nyquist band holds little: the two differ only there), and a parabola
// through its largest value and their neighbours places the peak between
// them (within 0.01 dB of the continuous signal's). The cheap filter passes
// what the long one removes (content at the Nyquist frequency), which there
// can hide ringing it does not see: a detector of that band bounds how far
// the cheap stream can be off, and where the bound could reach the peak,
// the long filter is evaluated at every point.
#pragma once

#include <algorithm>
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
  static constexpr std::int64_t kLag = 212;
  static constexpr std::size_t kTail = 397;
  // The largest value measured since startPiece() (or since the start).
  // Below `floor` a piece need not be read closely: what could not reach
  // the floor nor the stream's peak so far is passed by, so a piece that
  // stays under it may read lower than its peak (and is then under the
  // floor too). What reaches the floor reads as without one.
  void startPiece(double floor = 0.0) {
    piece_ = 0.0;
    floor_ = floor;
  }
  double piecePeak() const { return piece_; }

 private:
  struct Point {
    std::size_t n = 0;  // buffer index of the sample before it
    int quarter = 0;    // 0 … 3: n + quarter / 4
    float magnitude = 0.0f;
  };
  void processUpTo(std::size_t end);
  void stretch(std::size_t n, std::size_t count);
  void points(std::size_t n, const float* m, std::size_t step, float nyquist);
  void refine(const Point& p);
  void everyPoint(std::size_t n, std::size_t count);
  double nyquistBound(std::size_t n, std::size_t count) const;
  void compact();

  std::vector<float> buffer_;  // history, then samples not yet processed
  std::size_t next_;           // buffer index of the next sample to process
  // Per 16 samples of buffer_, the largest reading of the Nyquist band's detector.
  std::vector<float> nyquist_;
  float before_ = 0.0f;  // the cheap stream's point before last_, its magnitude
  Point last_;
  double peak_ = 0.0;
  // What could top this is read closely: the piece's peak so far, or the
  // floor where the stream's peak is above it.
  double threshold() const { return std::max(piece_, std::min(peak_, floor_)); }
  double piece_ = 0.0;
  double floor_ = 0.0;
};

}  // namespace qorv::render
