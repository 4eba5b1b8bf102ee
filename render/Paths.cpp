/*
 * Answers questions about paths and writes outputs by way of temporary files. TempFile::create
 * opens a hidden file beside the target, the caller writes through the descriptor it gets, and
 * commit renames the file onto the target, which stays untouched until then. commit asks
 * outputRefusal once more before replacing anything. captureUmask has to run before create, which
 * applies the stored mask.
 */
#include "Paths.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qorv::render {
namespace fs = std::filesystem;
namespace {
mode_t gUmask = 022;
constexpr std::string_view kTempTag = ".qorv-XXXXXX";
}  // namespace

// umask() tells the old mask only by setting a new one, so the mask is zero between the two calls;
// a file created by another thread just then would get too open a mode.
void captureUmask() {
  gUmask = ::umask(0);
  ::umask(gUmask);
}

std::string executableDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return ".";
  return exe.parent_path().string();
}

std::string dirName(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  if (parent.empty()) return ".";
  return parent.string();
}

std::string baseName(const std::string& path) { return fs::path(path).filename().string(); }

bool isDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

std::string outputRefusal(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};  // to be created
  if (S_ISDIR(st.st_mode)) return "is a folder (several inputs go with -o DIR)";
  if (!S_ISREG(st.st_mode))
    return "is a device, FIFO or socket, not a file; refusing to replace it (name a new or "
           "regular file, or - for standard output)";
  // Root passes access(); the mode is what the file's owner asked for.
  if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0)
    return "is read-only; refusing to replace it (make it writable or choose another name)";
  return {};
}

std::vector<std::string> pluginCandidates(const std::string& fileName) {
  // For an executable in /opt/bin the second folder becomes /opt/lib/vst. Nothing here checks that
  // a folder exists.
  const fs::path exe = executableDir();
  std::vector<std::string> folders = {exe.string(),
                                      (exe / ".." / "lib" / "vst").lexically_normal().string(),
                                      "/usr/local/lib/vst", "/usr/lib/vst"};
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    folders.push_back((fs::path(home) / ".vst").string());
  if (const char* list = std::getenv("LXVST_PATH"); list != nullptr) {
    std::string_view rest = list;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      // Without a colon, substr(0, npos) takes all that is left. Empty entries are skipped: a::b
      // gives a and b.
      const std::string_view folder = rest.substr(0, colon);
      if (!folder.empty()) folders.emplace_back(folder);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  std::vector<std::string> candidates;
  for (const std::string& folder : folders)
    candidates.push_back((fs::path(folder) / fileName).string());
  return candidates;
}

long openFileLimit() {
  struct rlimit rl {};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 1L << 20;
  return static_cast<long>(rl.rlim_cur);
}

int TempFile::create(std::string& error) {
  // Hidden, beside the target, so that the rename stays within one file
  // system; the target's name is cut so that ours fits the folder's limit.
  const std::string dir = dirName(target_);
  long nameMax = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  if (nameMax <= 0) nameMax = NAME_MAX;
  std::string stem = "." + baseName(target_);
  // The tag has 12 characters, so a limit of 255 leaves 243 for the dot and the target's name.
  const std::size_t room = static_cast<std::size_t>(nameMax) - kTempTag.size();
  if (stem.size() > room) stem.resize(room);
  std::string pattern = (fs::path(dir) / (stem + std::string(kTempTag))).string();
  // mkostemp writes the chosen name over the six X, so it needs a writable buffer ending in zero.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_CREAT | O_EXCL
  if (fd < 0) {
    error = std::string("cannot create a file in ") + dir + ": " + std::strerror(errno);
    return -1;
  }
  // Set only once the file exists, so a failed create leaves discard nothing to remove. mkostemp
  // opens with mode 0600; under a mask of 022 the fchmod makes that 0644.
  path_ = name.data();
  ::fchmod(fd, 0666 & ~gUmask);
  return fd;
}

bool TempFile::commit(std::string& error) {
  if (path_.empty()) return false;
  // Checked up front too; this closes most of the window since then.
  if (std::string why = outputRefusal(target_); !why.empty()) {
    error = why;
    discard();
    return false;
  }
  if (::rename(path_.c_str(), target_.c_str()) != 0) {
    // Built before discard, whose unlink may change errno.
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
