#include "Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qorv::render {
namespace {
mode_t gUmask = 022;
}

void captureUmask() {
  gUmask = ::umask(0);
  ::umask(gUmask);
}

std::string executableDir() {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return ".";
  return dirName(std::string(buffer.data(), static_cast<std::size_t>(n)));
}

std::string dirName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string unreadableReason(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot open: ") + std::strerror(errno);
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!ok) return std::string("cannot open: ") + std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a folder, not an audio file";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  return {};
}

int TempFile::create(std::string& error) {
  // Hidden, beside the target, so that the rename stays within one file system.
  std::string pattern = dirName(target_) + "/." + baseName(target_) + ".qorv-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_CREAT | O_EXCL
  if (fd < 0) {
    error =
        std::string("cannot create a file in ") + dirName(target_) + ": " + std::strerror(errno);
    return -1;
  }
  path_ = name.data();
  ::fchmod(fd, 0666 & ~gUmask);
  return fd;
}

bool TempFile::commit(std::string& error) {
  if (path_.empty()) return false;
  if (::rename(path_.c_str(), target_.c_str()) != 0) {
    error = std::string("cannot rename the finished file into place: ") + std::strerror(errno);
    discard();
    return false;
  }
  path_.clear();
  return true;
}

void TempFile::discard() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace qorv::render
