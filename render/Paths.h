// File-system helpers of the renderer: where it lives and where its plug-in
// is, whether two names are one file, which outputs may be replaced, and
// temporary files that become the real one only when complete.
#pragma once

#include <string>
#include <vector>

namespace qorv::render {

// The folder of the running executable (from /proc/self/exe), not the
// working directory.
std::string executableDir();

std::string dirName(const std::string& path);  // "." for a bare name
std::string baseName(const std::string& path);

bool isDirectory(const std::string& path);

// Both names exist and are the same file (device and inode).
bool sameFile(const std::string& a, const std::string& b);

// Empty when `path` may become an output: it does not exist yet, or it is a
// regular file that may be written. Else why not (a folder, a device or FIFO,
// a read-only file).
std::string outputRefusal(const std::string& path);

// Where the plug-in is looked for without --plugin, in order: beside the
// executable, ../lib/vst beside it, /usr/local/lib/vst, /usr/lib/vst, ~/.vst,
// then each folder of LXVST_PATH.
std::vector<std::string> pluginCandidates(const std::string& fileName);

// The process's limit on open files (its soft limit).
long openFileLimit();

// A new file beside `target`, created exclusively, removed again by the
// destructor unless commit() has renamed it onto `target`. Its name is
// hidden and never longer than the folder allows, however long the target's.
class TempFile {
 public:
  explicit TempFile(std::string target) : target_(std::move(target)) {}
  ~TempFile() { discard(); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Opens the file (mode 0666 less the umask); -1 and a message on failure.
  int create(std::string& error);
  const std::string& path() const { return path_; }
  // Renames onto the target, unless the target has meanwhile become
  // something that may not be replaced; false and a message on failure (the
  // file is then removed).
  bool commit(std::string& error);
  void discard();

 private:
  std::string target_, path_;
};

// Read once while the process is single-threaded; files get 0666 less this.
void captureUmask();

}  // namespace qorv::render
