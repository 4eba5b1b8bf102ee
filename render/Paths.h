// File-system helpers of the renderer: where it lives, whether two names are
// one file, and temporary files that become the real one only when complete.
#pragma once

#include <string>

namespace qorv::render {

// The folder of the running executable (from /proc/self/exe), not the
// working directory.
std::string executableDir();

std::string dirName(const std::string& path);  // "." for a bare name
std::string baseName(const std::string& path);

bool isDirectory(const std::string& path);

// Both names exist and are the same file (device and inode).
bool sameFile(const std::string& a, const std::string& b);

// Empty when path can be opened for reading as a regular file; else why not.
std::string unreadableReason(const std::string& path);

// A new file beside `target`, created exclusively, removed again by the
// destructor unless commit() has renamed it onto `target`.
class TempFile {
 public:
  explicit TempFile(std::string target) : target_(std::move(target)) {}
  ~TempFile() { discard(); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Opens the file (mode 0666 less the umask); -1 and a message on failure.
  int create(std::string& error);
  const std::string& path() const { return path_; }
  // Renames onto the target; false and a message on failure (the file is then removed).
  bool commit(std::string& error);
  void discard();

 private:
  std::string target_, path_;
};

// Read once while the process is single-threaded; files get 0666 less this.
void captureUmask();

}  // namespace qorv::render
