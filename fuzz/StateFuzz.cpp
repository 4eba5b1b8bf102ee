// Arbitrary bytes as a saved bank state, straight into the decoder and through
// the host streams of the CLAP and VST 3 plug-ins. The first kControlSize
// bytes steer the run (see Control); the rest are the state. What must hold:
// - the decoder reads nothing outside the bytes (an exactly sized copy, seen
//   by AddressSanitizer);
// - a decode that succeeds gives a current program 0..15, every Gain within
//   0..1 and every name terminated, and its re-encoding is the input exactly;
// - a decode that fails leaves the output snapshot as it was;
// - any snapshot within those bounds encodes to bytes that decode back to it;
// - a plug-in takes the state, whatever piece sizes its host's stream moves,
//   exactly when its format's stream rules deliver one whole state that
//   decodes; then saving gives those bytes back, otherwise what it saved
//   before.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "BankState.h"
#include "clap/Abi.h"
#include "clap/Plugin.h"
#include "vst3/Abi.h"
#include "vst3/Plugin.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace v = ::qorv::vst3;
using qorv::kBankStateSize;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "state_fuzz: invariant broken: %s\n", what);
  std::abort();
}

void require(bool holds, const char* what) {
  if (!holds) fail(what);
}

// Written apart from the decoder's (table-driven, not bitwise), so that a
// slip in either shows.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

// byte 0: bit 0 sets the checksum right, so that mutations reach the later
//         checks; bits 1-2 how the stream ends (Ending); bit 3 cuts the
//         stream short (or long) at byte 5's position;
// bytes 1-4: the piece sizes the streams move, in turn (value + 1; 255 is
//         "as much as asked").
constexpr std::size_t kControlSize = 6;

enum class Ending { Clean, Fail, Lie, LieNegative };

struct Control {
  bool fixChecksum = false;
  Ending ending = Ending::Clean;
  bool cut = false;
  std::uint8_t cutAt = 0;
  std::array<std::uint8_t, 4> pieces{255, 255, 255, 255};
};

Control controlOf(const std::uint8_t* data, std::size_t size) {
  Control c;
  if (size < kControlSize) return c;
  c.fixChecksum = (data[0] & 1u) != 0;
  c.ending = static_cast<Ending>((data[0] >> 1) & 3u);
  c.cut = (data[0] & 8u) != 0;
  std::copy(data + 1, data + 5, c.pieces.begin());
  c.cutAt = data[5];
  return c;
}

// The bytes a stream holds before it ends: the state, or a cut of it (or the
// state and a little more, for a cut past its end).
Bytes streamContent(const Bytes& state, const Control& c) {
  if (!c.cut) return state;
  Bytes b = state;
  // Positions near the whole state's size matter most: 0..255 maps to the
  // neighbourhood of kBankStateSize as well as anywhere.
  const std::size_t at = c.cutAt < 128 ? kBankStateSize - 64 + c.cutAt : (c.cutAt - 128u) * 5u;
  b.resize(at, 0x51);
  return b;
}

// One host stream over content: moves pieces in turn, then ends as asked.
struct Stream {
  Bytes content;
  Control control;
  std::size_t pos = 0;
  std::size_t turn = 0;
  bool reachedEnd = false;

  std::size_t nextPiece(std::size_t want) {
    const std::uint8_t p = control.pieces[turn++ % control.pieces.size()];
    const std::size_t piece = p == 255 ? want : std::size_t{p} + 1;
    return std::min({want, piece, content.size() - pos});
  }

  void take(std::uint8_t* to, std::size_t n) {
    if (n > 0) std::memcpy(to, content.data() + pos, n);
    pos += n;
  }
};

// ---- CLAP ------------------------------------------------------------------------

std::int64_t clapRead(const qorv::clap::IStream* self, void* buffer, std::uint64_t size) {
  Stream& s = *static_cast<Stream*>(self->ctx);
  require(buffer != nullptr, "clap: a read into null");
  if (s.pos < s.content.size()) {
    const std::size_t n = s.nextPiece(static_cast<std::size_t>(
        std::min<std::uint64_t>(size, std::numeric_limits<std::size_t>::max())));
    s.take(static_cast<std::uint8_t*>(buffer), n);
    return static_cast<std::int64_t>(n);
  }
  s.reachedEnd = true;
  switch (s.control.ending) {
    case Ending::Clean:
      return 0;
    case Ending::Fail:
    case Ending::LieNegative:
      return -1;
    case Ending::Lie:
      return static_cast<std::int64_t>(size) + 1;
  }
  return 0;
}

struct Sink {
  Bytes bytes;
  Control control;
  std::size_t turn = 0;
};

std::int64_t clapWrite(const qorv::clap::OStream* self, const void* buffer, std::uint64_t size) {
  Sink& s = *static_cast<Sink*>(self->ctx);
  const std::uint8_t p = s.control.pieces[s.turn++ % s.control.pieces.size()];
  const std::uint64_t n = p == 255 ? size : std::min<std::uint64_t>(size, p + 1u);
  const auto* from = static_cast<const std::uint8_t*>(buffer);
  s.bytes.insert(s.bytes.end(), from, from + n);
  return static_cast<std::int64_t>(n);
}

Bytes clapSave(const qorv::clap::Plugin* plugin, const qorv::clap::PluginState& state,
               const Control& c) {
  Sink sink{{}, c};
  const qorv::clap::OStream out{&sink, &clapWrite};
  require(state.save(plugin, &out), "clap: saving into a working stream succeeds");
  return sink.bytes;
}

const qorv::clap::Host kHost{
    qorv::clap::kVersion, nullptr, "state_fuzz", "", "", "", nullptr, nullptr, nullptr, nullptr};

void checkClap(const Bytes& content, const Control& c, bool decodes) {
  const qorv::clap::Plugin* plugin = qorv::clap::createPlugin(&kHost);
  require(plugin != nullptr && plugin->init(plugin), "clap: an instance");
  const auto* ext = static_cast<const qorv::clap::PluginState*>(
      plugin->getExtension(plugin, qorv::clap::kExtState));
  require(ext != nullptr, "clap: the state extension");
  const Bytes before = clapSave(plugin, *ext, c);

  Stream stream{content, c};
  const qorv::clap::IStream in{&stream, &clapRead};
  const bool loaded = ext->load(plugin, &in);
  // Only a stream that ends cleanly after exactly one state may be taken.
  const bool expected = decodes && stream.reachedEnd && c.ending == Ending::Clean;
  require(loaded == expected, "clap: load succeeds exactly for one whole, valid state");
  const Bytes after = clapSave(plugin, *ext, c);
  require(after == (loaded ? content : before), "clap: save gives the loaded state or the old one");
  plugin->destroy(plugin);
}

// ---- VST 3 -----------------------------------------------------------------------

class FuzzStream final : public v::IBStream {
 public:
  explicit FuzzStream(Stream& s) : s(s) {}
  v::tresult queryInterface(const v::TUID, void** obj) override {
    if (obj != nullptr) *obj = nullptr;
    return v::kNoInterface;
  }
  v::uint32 addRef() override { return 1; }
  v::uint32 release() override { return 1; }

  v::tresult read(void* buffer, v::int32 numBytes, v::int32* numBytesRead) override {
    require(buffer != nullptr && numBytes >= 0, "vst3: a read of a real buffer");
    v::int32 got = 0;
    v::tresult result = v::kResultOk;
    if (s.pos < s.content.size()) {
      got = static_cast<v::int32>(s.nextPiece(static_cast<std::size_t>(numBytes)));
      s.take(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(got));
      // A failing stream ends with its last bytes: they stand.
      if (s.pos == s.content.size() && s.control.ending == Ending::Fail) {
        s.reachedEnd = true;
        result = v::kResultFalse;
      }
    } else {
      s.reachedEnd = true;
      switch (s.control.ending) {
        case Ending::Clean:
          break;
        case Ending::Fail:
          result = v::kResultFalse;
          break;
        case Ending::Lie:
          got = numBytes + 1;
          break;
        case Ending::LieNegative:
          got = -1;
          break;
      }
    }
    if (numBytesRead != nullptr) *numBytesRead = got;
    return result;
  }
  v::tresult write(void* buffer, v::int32 numBytes, v::int32* numBytesWritten) override {
    const std::uint8_t p = s.control.pieces[s.turn++ % s.control.pieces.size()];
    const v::int32 n = p == 255 ? numBytes : std::min<v::int32>(numBytes, p + 1);
    const auto* from = static_cast<const std::uint8_t*>(buffer);
    written.insert(written.end(), from, from + n);
    if (numBytesWritten != nullptr) *numBytesWritten = n;
    return v::kResultOk;
  }
  v::tresult seek(v::int64, v::int32, v::int64*) override { return v::kResultFalse; }
  v::tresult tell(v::int64*) override { return v::kResultFalse; }

  Bytes written;

 private:
  Stream& s;
};

Bytes vst3Save(v::IComponent* component, const Control& c) {
  Stream unused{{}, c};
  FuzzStream out(unused);
  require(component->getState(&out) == v::kResultOk, "vst3: saving into a working stream");
  return out.written;
}

void checkVst3(const Bytes& content, const Control& c, bool decodes) {
  auto* plugin = new qorv::vst3::Vst3Plugin();
  v::IComponent* component = plugin;
  v::IEditController* controller = plugin;
  require(component->initialize(nullptr) == v::kResultOk, "vst3: initialize");
  const Bytes before = vst3Save(component, c);

  // A read that fails ends the stream with the bytes before it; only a count
  // the stream cannot have read is an error.
  const bool expected = decodes && c.ending != Ending::Lie && c.ending != Ending::LieNegative;
  Stream stream{content, c};
  FuzzStream in(stream);
  const bool loaded = component->setState(&in) == v::kResultOk;
  require(loaded == expected, "vst3: setState succeeds exactly for one whole, valid state");
  const Bytes after = vst3Save(component, c);
  require(after == (loaded ? content : before), "vst3: getState gives the loaded state or the old");

  Stream again{content, c};
  FuzzStream in2(again);
  require((controller->setComponentState(&in2) == v::kResultOk) == expected,
          "vst3: setComponentState takes what setState takes");
  component->terminate();
  plugin->release();
}

// ---- The decoder -----------------------------------------------------------------

qorv::BankSnapshot sentinel() {
  qorv::BankSnapshot s;
  s.current = 0x5A5A5A5A;
  s.gains.fill(std::bit_cast<float>(0x7fb1deadu));
  for (auto& name : s.names) name.fill('Z');
  return s;
}

bool sameSnapshot(const qorv::BankSnapshot& a, const qorv::BankSnapshot& b) {
  return std::memcmp(&a.current, &b.current, sizeof a.current) == 0 &&
         std::memcmp(a.gains.data(), b.gains.data(), sizeof a.gains) == 0 &&
         std::memcmp(a.names.data(), b.names.data(), sizeof a.names) == 0;
}

bool terminated(const std::array<char, qorv::kProgramNameSize>& name) {
  return std::memchr(name.data(), 0, name.size()) != nullptr;
}

// A snapshot within the bounds, made of any bytes.
qorv::BankSnapshot boundedSnapshot(const Bytes& b) {
  auto at = [&](std::size_t i) -> std::uint8_t { return i < b.size() ? b[i] : 0; };
  qorv::BankSnapshot s;
  s.current = at(5) % qorv::kNumPrograms;
  for (std::size_t i = 0; i < qorv::kNumPrograms; ++i) {
    const std::size_t base = 6 + i * (4 + qorv::kProgramNameSize);
    const std::uint32_t u = static_cast<std::uint32_t>(at(base)) |
                            static_cast<std::uint32_t>(at(base + 1)) << 8 |
                            static_cast<std::uint32_t>(at(base + 2)) << 16 |
                            static_cast<std::uint32_t>(at(base + 3)) << 24;
    const float g = std::bit_cast<float>(u);
    s.gains[i] = g >= 0.0f && g <= 1.0f ? g : static_cast<float>(u >> 8) / 16777216.0f;
    for (std::size_t k = 0; k + 1 < qorv::kProgramNameSize; ++k)
      s.names[i][k] = static_cast<char>(at(base + 4 + k));
    s.names[i][qorv::kProgramNameSize - 1] = 0;
  }
  return s;
}

bool decodeExactCopy(const Bytes& state, qorv::BankSnapshot& out) {
  // Exactly sized, apart from the fuzzer's buffer: a read either side is an
  // overflow.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[state.size()]);
  if (!state.empty()) std::memcpy(copy.get(), state.data(), state.size());
  return qorv::decodeBankState(std::span<const std::uint8_t>(copy.get(), state.size()), out);
}

bool checkDecoder(const Bytes& state) {
  qorv::BankSnapshot out = sentinel();
  const bool decodes = decodeExactCopy(state, out);
  if (!decodes) {
    require(sameSnapshot(out, sentinel()), "a failed decode leaves the snapshot unchanged");
  } else {
    require(state.size() == qorv::kBankStateSize, "only a whole state decodes");
    require(qorv::ProgramBank::isProgram(out.current), "the current program is 0..15");
    for (std::size_t i = 0; i < qorv::kNumPrograms; ++i) {
      require(out.gains[i] >= 0.0f && out.gains[i] <= 1.0f, "every Gain is within 0..1");
      require(terminated(out.names[i]), "every name is terminated");
    }
    const auto again = qorv::encodeBankState(out);
    require(std::equal(again.begin(), again.end(), state.begin(), state.end()),
            "a decoded state encodes to its bytes exactly");
  }

  const qorv::BankSnapshot bounded = boundedSnapshot(state);
  const auto encoded = qorv::encodeBankState(bounded);
  require(crc32(encoded.data(), encoded.size() - 4) ==
              (static_cast<std::uint32_t>(encoded[encoded.size() - 4]) |
               static_cast<std::uint32_t>(encoded[encoded.size() - 3]) << 8 |
               static_cast<std::uint32_t>(encoded[encoded.size() - 2]) << 16 |
               static_cast<std::uint32_t>(encoded[encoded.size() - 1]) << 24),
          "the checksum is CRC-32 of what precedes it, little-endian");
  qorv::BankSnapshot back = sentinel();
  require(decodeExactCopy(Bytes(encoded.begin(), encoded.end()), back),
          "a snapshot within the bounds decodes after encoding");
  require(back.current == bounded.current, "the current program comes back");
  for (std::size_t i = 0; i < qorv::kNumPrograms; ++i) {
    require(std::bit_cast<std::uint32_t>(back.gains[i]) ==
                std::bit_cast<std::uint32_t>(bounded.gains[i]),
            "every Gain comes back bit for bit");
    require(std::strcmp(back.names[i].data(), bounded.names[i].data()) == 0,
            "every name comes back");
  }
  return decodes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Control control = controlOf(data, size);
  const std::size_t skip = std::min(size, kControlSize);
  Bytes state(data + skip, data + size);
  if (control.fixChecksum && state.size() == qorv::kBankStateSize) {
    const std::uint32_t crc = crc32(state.data(), state.size() - 4);
    for (int i = 0; i < 4; ++i)
      state[state.size() - 4 + static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(crc >> (8 * i));
  }
  const bool decodes = checkDecoder(state);
  // What the streams hold decodes exactly when the state does, unless cut.
  const Bytes content = streamContent(state, control);
  qorv::BankSnapshot unused;
  const bool contentDecodes = control.cut ? qorv::decodeBankState(content, unused) : decodes;
  checkClap(content, control, contentDecodes);
  checkVst3(content, control, contentDecodes);
  return 0;
}
