/*
 * Gives the renderer's tests their input, their process control and their expected output. Signals
 * are synthesised in memory, written and read back through libsndfile, and can be fed straight to
 * a plug-in with runDirect, so that a program's file can be compared with what the plug-in itself
 * produces. Child forks a program with its output sent to two temporary files, and wait turns the
 * exit status and those files into a RunResult; run is the blocking form of the same path. The
 * JSON parser is a recursive descent over one string that throws at the first malformed byte.
 * Failures to set something up are mostly reported as std::runtime_error.
 */
#include "Support.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "vst2/Abi.h"

namespace qorv::render::test {

TempDir::TempDir() {
  // mkdtemp overwrites the six X's in place with a unique suffix, so it needs this writable
  // string, which afterwards holds the real folder name.
  std::string pattern = (fs::temp_directory_path() / "qorv-render-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure instead of throwing, so a folder that can't be removed
  // does not end the test program from a destructor.
  fs::remove_all(path_, ec);
}

// Each channel is a sine under a slow envelope plus noise, scaled by its own maximum so that its
// largest sample is ±peak. One generator runs through the channels in turn, so the same arguments
// repeat the same samples on the same library. The format stays 0, and the caller must set it
// before writeAudio.
Audio makeSignal(int channels, int sampleRate, std::size_t frames, float peak, unsigned seed) {
  Audio a;
  a.sampleRate = sampleRate;
  std::minstd_rand rng(seed);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  for (int ch = 0; ch < channels; ++ch) {
    std::vector<double> x(frames);
    // A different pitch for each channel, 97 Hz, 194 Hz, 291 Hz and so on, makes swapped or
    // duplicated channels show up in a comparison.
    const double f = 97.0 * (ch + 1);
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / sampleRate;
      const double env = 0.5 + 0.5 * std::sin(2.0 * M_PI * 1.5 * t + ch);
      x[i] = env * std::sin(2.0 * M_PI * f * t) + 0.15 * noise(rng);
      // The first 200 samples of each 4096 are zeroed after the noise was drawn, so the silence
      // does not shift the random sequence.
      if (i % 4096 < 200) x[i] = 0.0;  // stretches of digital silence
    }
    double max = 0.0;
    for (double v : x) max = std::max(max, std::abs(v));
    // A channel of 200 frames or fewer is all silence and its maximum is 0; dividing by 1 instead
    // keeps NaN out of the result.
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
      out[i] = static_cast<float>(x[i] / (max > 0 ? max : 1.0) * static_cast<double>(peak));
    a.channels.push_back(std::move(out));
  }
  return a;
}

// Takes the length from channel 0, so the other channels must be at least as long. The sample
// format comes from audio.format, which has to be a code that libsndfile can write.
void writeAudio(const std::string& path, const Audio& audio, const std::vector<int>& channelMap) {
  SF_INFO info{};
  info.samplerate = audio.sampleRate;
  info.channels = static_cast<int>(audio.channels.size());
  info.format = audio.format;
  SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
  // There is no handle after a failed open, so the null argument asks libsndfile for the error of
  // that open.
  if (sf == nullptr) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
  const std::size_t n = audio.frames(), nch = audio.channels.size();
  // libsndfile wants frames one after another: with 2 channels, frame 3 of channel 1 lands at 3 *
  // 2 + 1 = 7.
  std::vector<float> interleaved(n * nch);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t c = 0; c < nch; ++c) interleaved[i * nch + c] = audio.channels[c][i];
  // The map must be set before the samples are written, since it belongs to the file's header. It
  // is copied because sf_command takes a non-const pointer.
  if (!channelMap.empty()) {
    std::vector<int> map = channelMap;
    // The callers check what was stored; libsndfile's answer varies by version.
    sf_command(sf, SFC_SET_CHANNEL_MAP_INFO, map.data(),
               static_cast<int>(map.size() * sizeof(int)));
  }
  // Makes float samples beyond full scale saturate when the file stores integers; without it they
  // could wrap round to the opposite sign.
  sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_writef_float(sf, interleaved.data(), static_cast<sf_count_t>(n));
  sf_close(sf);
}

Audio readAudio(const std::string& path) {
  SF_INFO info{};
  SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
  if (sf == nullptr) throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
  Audio a;
  a.sampleRate = info.samplerate;
  a.format = info.format;
  const std::size_t n = static_cast<std::size_t>(info.frames);
  const std::size_t nch = static_cast<std::size_t>(info.channels);
  std::vector<float> interleaved(n * nch);
  sf_readf_float(sf, interleaved.data(), info.frames);
  sf_close(sf);
  // Splits the interleaved frames back into one vector per channel, the reverse of writeAudio.
  a.channels.assign(nch, std::vector<float>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t c = 0; c < nch; ++c) a.channels[c][i] = interleaved[i * nch + c];
  return a;
}

namespace {

// A file that can't be opened gives an empty string, not an error, so callers can't tell it from
// an empty file.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts argv[0] by path, without a PATH search; a relative path is resolved in cwd, because the
// child changes folder before execv.
pid_t spawn(const std::vector<std::string>& argv, const std::string& cwd, const std::string& out,
            const std::string& err) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // execv finds the end of the arguments by this null pointer. The array is built before the fork,
  // leaving the child little to do but system calls.
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The capture files are opened before chdir, so a relative temporary folder would still mean
    // the parent's.
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard input is /dev/null, so a program that reads it sees end of file at once instead of
    // waiting on the terminal.
    const int nul = ::open("/dev/null", O_RDONLY);
    // Exit code 126 means the set-up failed and 127 that execv did. _exit skips the parent's exit
    // handlers and buffered output, which the forked copy would otherwise run and flush a second
    // time.
    if (o < 0 || e < 0 || nul < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(nul, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

RunResult collect(int status, const std::string& out, const std::string& err) {
  RunResult r;
  // Just one of the two tests holds for an ended child, so the other field keeps its default: exit
  // code -1 for a signal, signal 0 for a normal exit.
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

// The process id separates test programs running at once and the counter separates calls within
// one. The first Child of process 812 gets names ending in 812-0.out and 812-1.err.
std::string captureName(const char* what) {
  static int counter = 0;
  return (fs::temp_directory_path() / ("qorv-render-test-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(counter++) + what))
      .string();
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const std::string& cwd) {
  Child child(argv, cwd);
  // Two minutes bound a hanging program. The captured text is already in the result when child's
  // destructor deletes the files.
  return child.wait(120000);
}

Child::Child(const std::vector<std::string>& argv, const std::string& cwd)
    : outPath_(captureName(".out")), errPath_(captureName(".err")) {
  pid_ = spawn(argv, cwd, outPath_, errPath_);
}

Child::~Child() {
  // Applies when wait was not called: the child is killed and then reaped so that no zombie
  // remains. The guard matters because kill with -1 would signal every process the user may
  // signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::remove(outPath_.c_str());
  std::remove(errPath_.c_str());
}

// Polls every 5 ms until the child ends or the deadline passes. Call it once: it reaps the child
// and sets pid_ to -1, so pid() is no use for signalling afterwards.
RunResult Child::wait(int timeoutMs) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    // The second waitpid blocks until the killed child is reaped. If the child ended by itself
    // just before the kill, status holds its real exit code instead of SIGKILL.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  return collect(status, outPath_, errPath_);
}

// Does not descend into folders, so a change inside one goes unseen. The map sorts by name, so two
// snapshots compare equal whatever order the iterator used.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    entries[name] = e.is_directory() ? "<dir>" : slurp(e.path().string());
  }
  return entries;
}

namespace {

// The host side of the plug-in's calls: it answers the version query with 2400, for VST 2.4, and
// everything else with 0.
qorv::vst2::intptr directCallback(qorv::vst2::AEffect*, qorv::vst2::int32 opcode, qorv::vst2::int32,
                                  qorv::vst2::intptr, void*, float) {
  return opcode == qorv::vst2::audioMasterVersion ? 2400 : 0;
}

}  // namespace

// Follows the order a VST 2 host uses: open, rate, block size and arrangement, then switch on,
// process, switch off, close. The input needs 1 to 6 channels of equal length, and block must be
// positive because the loop advances by it.
std::vector<std::vector<float>> runDirect(const std::string& plugin, const Audio& input, int block,
                                          int gainDb) {
  // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of processing.
  void* handle = ::dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error(::dlerror());
  void* entry = ::dlsym(handle, "VSTPluginMain");
  if (entry == nullptr) throw std::runtime_error("no entry in " + plugin);
  auto* e = reinterpret_cast<qorv::vst2::AEffect* (*)(qorv::vst2::audioMasterCallback)>(entry)(
      directCallback);
  if (e == nullptr || e->magic != qorv::vst2::kEffectMagic) throw std::runtime_error("no effect");

  const int n = static_cast<int>(input.channels.size());
  const qorv::vst2::int32 types[] = {0, 1, 6, 11, 14, 15};
  qorv::vst2::VstSpeakerArrangement in{}, out{};
  // The table is indexed by channel count less one: 2 channels select 1 and 6 select 15.
  in.type = out.type = types[n - 1];
  in.numChannels = out.numChannels = n;
  e->dispatcher(e, qorv::vst2::effOpen, 0, 0, nullptr, 0.0f);
  e->dispatcher(e, qorv::vst2::effSetSampleRate, 0, 0, nullptr,
                static_cast<float>(input.sampleRate));
  e->dispatcher(e, qorv::vst2::effSetBlockSize, 0, block, nullptr, 0.0f);
  if (e->dispatcher(e, qorv::vst2::effSetSpeakerArrangement, 0,
                    reinterpret_cast<qorv::vst2::intptr>(&in), &out, 0.0f) != 1)
    throw std::runtime_error("arrangement refused");
  e->dispatcher(e, qorv::vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
  // The parameter is normalised, with 24 dB as 1.0, so a gain of 12 is sent as 0.5.
  e->setParameter(e, 2, static_cast<float>(gainDb) / 24.0f);

  const std::size_t frames = input.frames(), b = static_cast<std::size_t>(block);
  // There are six buffers each way whatever n is, so that the plug-in gets valid pointers for six
  // channels; those from n up carry silence and their output is dropped.
  std::vector<std::vector<float>> ins(6, std::vector<float>(b)), outs(6, std::vector<float>(b));
  std::vector<std::vector<float>> result(static_cast<std::size_t>(n), std::vector<float>(frames));
  float* inPtr[6];
  float* outPtr[6];
  for (std::size_t pos = 0; pos < frames; pos += b) {
    // The last block may be short: 1000 frames in blocks of 512 are processed as 512 and then 488.
    const std::size_t m = std::min(b, frames - pos);
    for (std::size_t c = 0; c < 6; ++c) {
      std::fill(ins[c].begin(), ins[c].end(), 0.0f);
      std::fill(outs[c].begin(), outs[c].end(), 0.0f);
      if (c < static_cast<std::size_t>(n))
        std::copy_n(input.channels[c].begin() + static_cast<std::ptrdiff_t>(pos), m,
                    ins[c].begin());
      inPtr[c] = ins[c].data();
      outPtr[c] = outs[c].data();
    }
    e->processReplacing(e, inPtr, outPtr, static_cast<qorv::vst2::int32>(m));
    for (std::size_t c = 0; c < static_cast<std::size_t>(n); ++c)
      std::copy_n(outs[c].begin(), m, result[c].begin() + static_cast<std::ptrdiff_t>(pos));
  }
  e->dispatcher(e, qorv::vst2::effMainsChanged, 0, 0, nullptr, 0.0f);
  // The effect must not be used after effClose, and the library is unloaded last because the
  // effect's code lives in it. The result holds copies, so it outlives both.
  e->dispatcher(e, qorv::vst2::effClose, 0, 0, nullptr, 0.0f);
  ::dlclose(handle);
  return result;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---- JSON -------------------------------------------------------------------

namespace {

// i_ is the offset of the next unread byte, and each parsing method leaves it just past what it
// consumed. The text is held by reference and must outlive the parser.
class JsonParser {
 public:
  explicit JsonParser(const std::string& text) : t_(text) {}
  Json document() {
    Json v = value();
    space();
    // Only white space may follow the value, so input such as "{} x" is refused.
    if (i_ != t_.size()) fail("text after the document");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(i_));
  }
  void space() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\r' || t_[i_] == '\t'))
      ++i_;
  }
  bool eat(const char* word) {
    const std::size_t n = std::strlen(word);
    // compare stops at the end of the text, so a word cut short there is a mismatch and not an
    // overrun. On a mismatch i_ stays put for the next attempt.
    if (t_.compare(i_, n, word) != 0) return false;
    i_ += n;
    return true;
  }
  // Chooses by the first byte and calls itself for members and elements. What follows a value is
  // left to the caller, which is how "nullx" gets refused.
  Json value() {
    space();
    if (i_ >= t_.size()) fail("unexpected end");
    Json v;
    const char c = t_[i_];
    if (c == '{') {
      v.type = Json::Type::Object;
      ++i_;
      space();
      if (i_ < t_.size() && t_[i_] == '}') return ++i_, v;
      for (;;) {
        space();
        std::string key = str();
        space();
        if (i_ >= t_.size() || t_[i_++] != ':') fail("':' expected");
        // Refusing duplicates means a lookup by key has at most one match. Members stay in
        // document order.
        for (const auto& [k, unused] : v.object)
          if (k == key) fail("duplicate key " + key);
        v.object.emplace_back(std::move(key), value());
        space();
        if (i_ < t_.size() && t_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < t_.size() && t_[i_] == '}') return ++i_, v;
        fail("',' or '}' expected");
      }
    }
    if (c == '[') {
      v.type = Json::Type::Array;
      ++i_;
      space();
      if (i_ < t_.size() && t_[i_] == ']') return ++i_, v;
      for (;;) {
        // After a comma another value is required, so the ']' in "[1,]" reaches the number branch
        // and fails there.
        v.array.push_back(value());
        space();
        if (i_ < t_.size() && t_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < t_.size() && t_[i_] == ']') return ++i_, v;
        fail("',' or ']' expected");
      }
    }
    if (c == '"') {
      v.type = Json::Type::String;
      v.string = str();
      return v;
    }
    if (eat("null")) return v;
    if (eat("true")) {
      v.type = Json::Type::Bool;
      v.boolean = true;
      return v;
    }
    if (eat("false")) {
      v.type = Json::Type::Bool;
      return v;
    }
    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    const std::size_t start = i_;
    auto digits = [&] {
      const std::size_t from = i_;
      while (i_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[i_]))) ++i_;
      return i_ > from;
    };
    if (i_ < t_.size() && t_[i_] == '-') ++i_;
    // A leading zero stands alone: for "01" the number ends after 0, and the caller then fails on
    // the 1.
    if (i_ < t_.size() && t_[i_] == '0') {
      ++i_;
    } else if (!digits()) {
      fail("a value expected");
    }
    if (i_ < t_.size() && t_[i_] == '.') {
      ++i_;
      if (!digits()) fail("digits after '.'");
    }
    if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      ++i_;
      if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
      if (!digits()) fail("digits in the exponent");
    }
    v.type = Json::Type::Number;
    // The grammar was checked above because stod by itself would also take forms that JSON
    // forbids, such as hexadecimal, "inf" or leading spaces.
    v.number = std::stod(t_.substr(start, i_ - start));
    return v;
  }
  std::string str() {
    if (i_ >= t_.size() || t_[i_] != '"') fail("'\"' expected");
    ++i_;
    std::string out;
    while (i_ < t_.size() && t_[i_] != '"') {
      const unsigned char c = static_cast<unsigned char>(t_[i_++]);
      // Control characters must be written as escapes in JSON, so a raw newline inside a string is
      // an error.
      if (c < 0x20) fail("a control character in a string");
      if (c >= 0x80) {
        utf8Sequence(c, out);
        continue;
      }
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (i_ >= t_.size()) fail("unexpected end");
      const char e = t_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          if (i_ + 4 > t_.size()) fail("short \\u escape");
          const unsigned long code = std::stoul(t_.substr(i_, 4), nullptr, 16);
          i_ += 4;
          if (code < 0x80)
            out += static_cast<char>(code);
          else
            out += '?';  // not needed by the tests
          break;
        }
        default:
          fail("an unknown escape");
      }
    }
    if (i_ >= t_.size()) fail("an unterminated string");
    ++i_;
    return out;
  }
  // JSON text is UTF-8: a lead byte, then its continuation bytes, no
  // overlong forms, no surrogates, nothing beyond U+10FFFF.
  void utf8Sequence(unsigned char lead, std::string& out) {
    // The number of continuation bytes follows from the lead byte. A stray continuation byte gives
    // 0 and is refused, as are C0 and C1, which could only start overlong forms.
    const std::size_t more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (more == 0 || lead < 0xC2 || lead > 0xF4) fail("not UTF-8");
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three more bytes.
    // For C3 A9 that is 3, then 3 << 6 | 0x29 = 0xE9.
    std::uint32_t code = lead & (0x3F >> more);
    out += static_cast<char>(lead);
    for (std::size_t k = 0; k < more; ++k) {
      if (i_ >= t_.size()) fail("not UTF-8");
      const unsigned char c = static_cast<unsigned char>(t_[i_++]);
      if ((c & 0xC0) != 0x80) fail("not UTF-8");
      code = (code << 6) | (c & 0x3F);
      out += static_cast<char>(c);
    }
    // The smallest code that needs each length. E0 80 80 decodes to 0, below 0x800, and is refused
    // as overlong.
    const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (code < least[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      fail("not UTF-8");
  }
  const std::string& t_;
  std::size_t i_ = 0;
};

}  // namespace

// For a value that is not an object the member list is empty, so the answer is false.
bool Json::has(const std::string& key) const {
  for (const auto& [k, v] : object)
    if (k == key) return true;
  return false;
}

// The reference points into this value, so it must not be kept longer than the Json it came from.
const Json& Json::operator[](const std::string& key) const {
  for (const auto& [k, v] : object)
    if (k == key) return v;
  throw std::runtime_error("JSON: no key " + key);
}

Json parseJson(const std::string& text) { return JsonParser(text).document(); }

// Tries the folders in PATH order and returns the first match that may be executed. Empty entries,
// as in "/usr/bin::/bin", are skipped and do not stand for the current folder.
std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= rest.size()) {
    const std::size_t colon = rest.find(':', start);
    const std::string dir =
        rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty()) {
      const std::string full = dir + "/" + name;
      if (::access(full.c_str(), X_OK) == 0) return full;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return {};
}

std::string readFile(const std::string& path) { return slurp(path); }

}  // namespace qorv::render::test
