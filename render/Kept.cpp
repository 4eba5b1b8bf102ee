/*
 * Keeps interleaved float samples either in one growing anonymous mapping or in an unlinked
 * temporary file, a choice the constructor makes once from the expected size. frames_ is the write
 * position for both: append writes there and moves it, while space hands out the memory there and
 * appended moves it afterwards. clear sets it back to zero so that the same storage serves another
 * rendering. Storage failures in append and space leave their reason in error_; read only returns
 * false.
 */
#include "Kept.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qorv::render {

// The size is worked out in double so that a huge length cannot overflow. Ten minutes of stereo at
// 48 kHz are 28,800,000 frames, or 230,400,000 bytes, which stay in memory under the default limit
// of 536,870,912. A length of zero or less also selects memory, with expected_ left at 0.
KeptAudio::KeptAudio(std::string folder, int channels, std::int64_t expectedFrames,
                     std::size_t memoryLimit)
    : folder_(std::move(folder)), channels_(channels) {
  const auto bytes = static_cast<double>(expectedFrames) * channels * sizeof(float);
  useFile_ = bytes > static_cast<double>(memoryLimit);
  if (!useFile_ && expectedFrames > 0)
    expected_ = static_cast<std::size_t>(expectedFrames) * static_cast<std::size_t>(channels);
}

KeptAudio::~KeptAudio() {
  if (fd_ >= 0) ::close(fd_);
  if (memory_ != nullptr) ::munmap(memory_, capacity_ * sizeof(float));
}

// Capacity counts samples, not bytes or frames. With 1,000 expected, a first request for 1,200
// maps 1,200, and a later one for 1,300 maps 2,400. Growth may move the mapping, so pointers from
// space do not outlive it. On failure the old mapping and capacity stay as they were.
bool KeptAudio::reserve(std::size_t samples) {
  if (samples <= capacity_) return true;
  // Room for the whole length at once: growing by copies would touch every page again.
  const std::size_t want = std::max({samples, expected_, capacity_ * 2});
  void* p = memory_ == nullptr ? ::mmap(nullptr, want * sizeof(float), PROT_READ | PROT_WRITE,
                                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                               : ::mremap(memory_, capacity_ * sizeof(float), want * sizeof(float),
                                          MREMAP_MAYMOVE);
  if (p == MAP_FAILED) {
    error_ =
        std::string("cannot keep the rendered output in memory (") + std::strerror(errno) + ")";
    return false;
  }
  ::madvise(p, want * sizeof(float), MADV_HUGEPAGE);  // a hint; fine where refused
  memory_ = static_cast<float*>(p);
  capacity_ = want;
  return true;
}

// Must run before samples are kept, because the fallback below overwrites a byte in each page. No
// lock guards memory_ and capacity_, so it must also have finished before another thread uses
// append, space or read.
void KeptAudio::prepare() {
  if (useFile_ || expected_ == 0 || !reserve(expected_)) return;
  const std::size_t bytes = capacity_ * sizeof(float);
#ifdef MADV_POPULATE_WRITE
  if (::madvise(memory_, bytes, MADV_POPULATE_WRITE) == 0) return;
#endif
  // An older kernel: a write to each page does it.
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // volatile keeps the compiler from dropping writes whose results are not used.
  auto* bytesAt = reinterpret_cast<volatile unsigned char*>(memory_);
  for (std::size_t at = 0; at < bytes; at += page) bytesAt[at] = 0;
}

void KeptAudio::clear() {
  frames_ = 0;
  // If the file cannot be emptied it is given up, and the next append makes a new one. A mapping
  // is kept at its full capacity.
  if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// Does not move frames_, so a second call before appended returns the same place. When inFile's
// mode is not in use, null means that reserve failed.
float* KeptAudio::space(std::int64_t frames) {
  if (useFile_) return nullptr;
  const auto ch = static_cast<std::size_t>(channels_);
  const std::size_t at = static_cast<std::size_t>(frames_) * ch;
  if (!reserve(at + static_cast<std::size_t>(frames) * ch)) return nullptr;
  return memory_ + at;
}

bool KeptAudio::append(const float* interleaved, std::int64_t frames) {
  const auto count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_);
  if (!useFile_) {
    const std::size_t at = static_cast<std::size_t>(frames_) * static_cast<std::size_t>(channels_);
    if (!reserve(at + count)) return false;
    std::copy_n(interleaved, count, memory_ + at);
    frames_ += frames;
    return true;
  }
  if (fd_ < 0) {
    // Made with mkstemp's exclusive creation, and unlinked at once.
    std::string name = (folder_.empty() ? std::string(".") : folder_) + "/.qorv-render-XXXXXX";
    // mkstemp writes the chosen name over the X's in place, so the unlink below must use this same
    // string.
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) {
      error_ = "cannot make a temporary file in " + folder_ + " (" + std::strerror(errno) + ")";
      return false;
    }
    ::unlink(name.c_str());
  }
  const char* p = reinterpret_cast<const char*>(interleaved);
  std::size_t left = count * sizeof(float);
  // The offset comes from frames_, which moves only after the whole block is written; a block that
  // failed half-way is overwritten by the next append. 48,000 stereo frames put it at byte
  // 384,000.
  off_t at = static_cast<off_t>(frames_) * channels_ * static_cast<off_t>(sizeof(float));
  while (left > 0) {
    const ssize_t n = ::pwrite(fd_, p, left, at);
    if (n <= 0) {
      error_ = std::string("cannot write the temporary file (") + std::strerror(errno) + ")";
      return false;
    }
    p += n;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  frames_ += frames;
  return true;
}

// The range is not checked against frames_, so the caller must stay within frames(). pread takes
// its own offset and leaves the file position alone.
bool KeptAudio::read(std::int64_t at, float* interleaved, std::int64_t frames) const {
  const auto ch = static_cast<std::size_t>(channels_);
  if (!useFile_) {
    std::copy_n(memory_ + static_cast<std::size_t>(at) * ch, static_cast<std::size_t>(frames) * ch,
                interleaved);
    return true;
  }
  char* p = reinterpret_cast<char*>(interleaved);
  std::size_t left = static_cast<std::size_t>(frames) * ch * sizeof(float);
  off_t offset = static_cast<off_t>(at) * static_cast<off_t>(ch * sizeof(float));
  while (left > 0) {
    const ssize_t n = ::pread(fd_, p, left, offset);
    // Zero means the file ended before the range did, which counts as a failure too.
    if (n <= 0) return false;
    p += n;
    offset += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace qorv::render
