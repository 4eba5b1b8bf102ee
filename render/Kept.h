// A rendered output kept for writing later, so that a target search writes
// the trial it chose without rendering it again: in memory when it fits,
// else in a temporary file beside the output that is unlinked as soon as it
// is made (nothing is left behind however the run ends).
#pragma once

#include <cstdint>
#include <string>

namespace qorv::render {

class KeptAudio {
 public:
  // Interleaved frames of `channels`; a file in `folder` when more than `memoryLimit` bytes.
  KeptAudio(std::string folder, int channels, std::int64_t expectedFrames,
            std::size_t memoryLimit = kDefaultMemoryLimit);
  ~KeptAudio();
  KeptAudio(const KeptAudio&) = delete;
  KeptAudio& operator=(const KeptAudio&) = delete;

  void clear();
  // In memory: the whole expected length mapped and its pages given by the
  // kernel now, so that appending does not stop for them later; meant for a
  // thread of its own while other work runs. Touches nothing else.
  void prepare();
  bool append(const float* interleaved, std::int64_t frames);
  // In memory: room for the next `frames` frames to be written in place,
  // kept once appended(frames) says so; null in a file (append instead).
  float* space(std::int64_t frames);
  void appended(std::int64_t frames) { frames_ += frames; }
  // Frames [at, at + frames); false on a read error.
  bool read(std::int64_t at, float* interleaved, std::int64_t frames) const;
  std::int64_t frames() const { return frames_; }
  bool inFile() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }

  static constexpr std::size_t kDefaultMemoryLimit = std::size_t{512} << 20;

 private:
  std::string folder_;
  int channels_;
  bool useFile_;
  int fd_ = -1;
  // Mapped, not a vector: a trial's length at once, in huge pages where the
  // kernel gives them, so that keeping it costs few page faults.
  float* memory_ = nullptr;
  std::size_t capacity_ = 0;  // samples mapped
  std::size_t expected_ = 0;  // samples the header promises, when kept in memory
  bool reserve(std::size_t samples);
  std::int64_t frames_ = 0;
  std::string error_;
};

}  // namespace qorv::render
