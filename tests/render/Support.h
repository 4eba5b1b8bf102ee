// Shared pieces of the renderer's tests: temporary folders, audio files
// through libsndfile, running a program, and a tiny independent host that
// drives a plug-in directly for the expected output.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qorv::render::test {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Planar samples at full scale ±1.0.
struct Audio {
  int sampleRate = 48000;
  int format = 0;  // libsndfile code
  std::vector<std::vector<float>> channels;
  std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// A deterministic test programme: tones, noise and silence, peaking at `peak`
// (a float file may hold values above full scale).
Audio makeSignal(int channels, int sampleRate, std::size_t frames, float peak, unsigned seed = 1);
// channelMap: libsndfile's channel map codes to store (a WAV then needs SF_FORMAT_WAVEX).
void writeAudio(const std::string& path, const Audio& audio,
                const std::vector<int>& channelMap = {});
Audio readAudio(const std::string& path);

struct RunResult {
  int exitCode = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out, err;
};

// Runs argv[0] with the arguments in cwd; stdout and stderr captured.
RunResult run(const std::vector<std::string>& argv, const std::string& cwd);

// A program started in the background, for signalling it.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& cwd);
  ~Child();
  pid_t pid() const { return pid_; }
  // Waits at most timeoutMs; on timeout the child is killed and the result has signal SIGKILL.
  RunResult wait(int timeoutMs);

 private:
  pid_t pid_ = -1;
  std::string outPath_, errPath_;
};

// Name → contents of every entry in a folder (folders as "<dir>").
std::map<std::string, std::string> snapshot(const fs::path& dir);

// The plug-in driven by a minimal host of the test's own, with the block size,
// channel count and gain that qorv-render is given. Channels [0, n) of the output.
std::vector<std::vector<float>> runDirect(const std::string& plugin, const Audio& input, int block,
                                          int gainDb);

bool contains(const std::string& text, const std::string& part);

// A JSON value, parsed strictly (RFC 8259): anything malformed throws.
struct Json {
  enum class Type { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  double number = 0.0;
  std::string string;
  std::vector<Json> array;
  std::vector<std::pair<std::string, Json>> object;
  bool has(const std::string& key) const;
  const Json& operator[](const std::string& key) const;  // throws when absent
};
Json parseJson(const std::string& text);

// The full path of a program on PATH; empty when there is none.
std::string findProgram(const std::string& name);

// The file's bytes.
std::string readFile(const std::string& path);

}  // namespace qorv::render::test
