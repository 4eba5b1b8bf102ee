// Sequences of host requests into one effect instance, in any order a host
// might send them: fuzzed opcodes, indices, values and opt floats, each with
// the buffers the interface promises for it (sized exactly, so that
// AddressSanitizer sees any overrun) or null where the interface allows it;
// interleaved with parameter changes and blocks of any size. The instance is
// closed once, at the end: a host never talks to a closed effect. The editor
// is never opened (no X server here); the other editor requests are sent.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Entry.h"
#include "GainDb.h"
#include "vst2/Abi.h"

using namespace qorv::vst2;

namespace {

// Aborting, rather than returning, makes libFuzzer stop and keep the input that broke the rule.
// The message goes to stderr first, because abort does not unwind or run destructors.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "router_fuzz: invariant broken: %s\n", what);
  std::abort();
}

// A plain function and not assert, so the checks also run in builds that define NDEBUG.
void require(bool holds, const char* what) {
  if (!holds) fail(what);
}

// Host side. Only the version question gets a non-zero answer.
int automateCalls = 0;

// Counts automation reports, so that the end of a run can show that host-made changes caused none.
// Opcodes other than these two get the 0 of a host that supports nothing more.
intptr hostCallback(AEffect*, int32 opcode, int32, intptr, void*, float) {
  if (opcode == audioMasterVersion) return kVstVersion;
  if (opcode == audioMasterAutomate) ++automateCalls;
  return 0;
}

// Records the interface mentions by pointer only; sizes as hosts allocate them.
constexpr std::size_t kPinPropertiesBytes = 128;
constexpr std::size_t kParameterPropertiesBytes = 152;
constexpr std::size_t kPatchChunkInfoBytes = 64;
constexpr std::size_t kEventBytes = 32;
// The list handed over with effProcessEvents. The count there is 0 or 1 and slot 0 is filled in
// both cases; slot 1 stays null.
struct Events {
  int32 numEvents;
  intptr reserved;
  void* events[2];
};

// Raw bits reach NaNs, infinities and denormals; the probability draw stays in 0..1, where Gain is
// normally set; the whole numbers go far outside it, and the last range covers both sides of it
// closely.
float fuzzedFloat(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return std::bit_cast<float>(in.ConsumeIntegral<std::uint32_t>());
    case 1:
      return in.ConsumeProbability<float>();
    case 2:
      return static_cast<float>(in.ConsumeIntegralInRange<int>(-200000, 200000));
    default:
      return in.ConsumeFloatingPointInRange<float>(-4.0f, 4.0f);
  }
}

// Half the draws come from -2..20, which straddles the program numbers 0..15; a draw over the full
// width would hardly ever land near those edges. The full-width half also gives values that do not
// fit into an int32.
intptr fuzzedValue(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return in.ConsumeIntegralInRange<intptr>(-2, 20);
  return in.ConsumeIntegral<intptr>();
}

// The narrow range holds the Gain index 2, the sixteen program numbers and one or two steps beyond
// each end.
int32 fuzzedIndex(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return in.ConsumeIntegralInRange<int32>(-1, 17);
  return in.ConsumeIntegral<int32>();
}

// A terminated text of any length in a buffer of exactly its own size.
std::vector<char> fuzzedText(FuzzedDataProvider& in) {
  std::string text = in.ConsumeRandomLengthString(300);
  // Cutting at the first NUL makes the buffer's size the text length plus one, which
  // effSetProgramName relies on to predict the stored name: the bytes "ab", NUL, "cd" become a
  // three-byte buffer holding "ab".
  text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back(0);
  return buffer;
}

// The host's buffer after a text request: as it was, or a terminated text.
void requireTextOrUntouched(const std::vector<char>& before, const std::vector<char>& after,
                            const char* what) {
  if (before == after) return;
  require(std::find(after.begin(), after.end(), '\0') != after.end(), what);
}

std::vector<char> textBuffer(FuzzedDataProvider& in, std::size_t size) {
  std::vector<char> buffer(size);
  // Setting the lowest bit keeps the fill from being zero (0x40 becomes 0x41, 0x00 becomes 0x01).
  // A buffer without any zero shows a missing terminator, which a zeroed one would hide.
  const char fill = in.ConsumeBool() ? '\0' : static_cast<char>(in.ConsumeIntegral<char>() | 1);
  std::fill(buffer.begin(), buffer.end(), fill);
  return buffer;
}

// A host's proposal: exactly as many speaker entries as the count implies
// for 0..8 channels, the declared eight otherwise.
struct Proposal {
  // Owns the storage that record() looks into, so a pointer from record() lasts only until the
  // vector is reassigned or destroyed. A default Proposal has no bytes, and its record must not be
  // dereferenced.
  std::vector<unsigned char> bytes;
  VstSpeakerArrangement* record() { return reinterpret_cast<VstSpeakerArrangement*>(bytes.data()); }
  const VstSpeakerArrangement* record() const {
    return reinterpret_cast<const VstSpeakerArrangement*>(bytes.data());
  }
};

// Builds a proposal whose announced count may be unusable while its memory stays well defined. The
// cases weigh the counts: 0..8, the common 6 and 2, a range just past both limits, and any int32.
Proposal fuzzedProposal(FuzzedDataProvider& in) {
  int32 channels;
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      channels = in.ConsumeIntegralInRange<int32>(0, 8);
      break;
    case 1:
      channels = in.ConsumeBool() ? 6 : 2;
      break;
    case 2:
      channels = in.ConsumeIntegralInRange<int32>(-3, 12);
      break;
    default:
      channels = in.ConsumeIntegral<int32>();
      break;
  }
  // This is the number of entries allocated and filled, kept apart from the announced count: with
  // 1000 channels announced, the loop below still stays within the declared eight.
  const int32 entries =
      channels >= 0 && channels <= kDeclaredSpeakers ? channels : kDeclaredSpeakers;
  Proposal p;
  // Zeroed first because the string and byte draws below may return less than asked for once the
  // input runs short; what they do not cover stays zero.
  p.bytes.assign(arrangementBytes(entries), 0);
  VstSpeakerArrangement* record = p.record();
  record->type =
      in.ConsumeBool() ? in.ConsumeIntegralInRange<int32>(-2, 28) : in.ConsumeIntegral<int32>();
  record->numChannels = channels;
  for (int32 i = 0; i < entries; ++i) {
    VstSpeakerProperties& s = record->speakers[i];
    s.azimuth = fuzzedFloat(in);
    s.elevation = fuzzedFloat(in);
    s.radius = fuzzedFloat(in);
    s.reserved = fuzzedFloat(in);
    // Names of any length up to all 64 bytes, terminated or not.
    const std::string name =
        in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, kVstMaxNameLen));
    std::copy(name.begin(), name.end(), s.name);
    s.type = in.ConsumeIntegralInRange<int32>(-1, 40);
    const std::vector<unsigned char> future = in.ConsumeBytes<unsigned char>(sizeof s.future);
    std::copy(future.begin(), future.end(), s.future);
  }
  return p;
}

// Compares the effect's speaker a with the proposed speaker b. The fields before the name are
// compared as bytes, so a NaN angle equals its own copy. The name is compared as text cut to leave
// room for a terminator: a proposed name filling all 64 bytes counts as 63 characters, and the
// copy must have its NUL at index 63. Bytes after a terminator are not compared.
bool sameSpeaker(const VstSpeakerProperties& a, const VstSpeakerProperties& b) {
  const std::size_t nameLength = strnlen(b.name, kVstMaxNameLen - 1);
  return std::memcmp(&a, &b, offsetof(VstSpeakerProperties, name)) == 0 &&
         strnlen(a.name, kVstMaxNameLen) == nameLength &&
         std::memcmp(a.name, b.name, nameLength) == 0 && a.type == b.type &&
         std::memcmp(a.future, b.future, sizeof a.future) == 0;
}

// The source must really hold numChannels entries. The callers see to that: the counts they
// compare have already been found to lie in 0..6.
bool isCopyOf(const VstSpeakerArrangement& record, const VstSpeakerArrangement& source) {
  if (record.type != source.type || record.numChannels != source.numChannels) return false;
  for (int32 i = 0; i < source.numChannels; ++i)
    if (!sameSpeaker(record.speakers[i], source.speakers[i])) return false;
  return true;
}

// The fallback is a 5.1 arrangement with six speakers of all zero bytes. The count is checked
// before the entries are read, so six of them can be expected to exist.
bool isFallback51(const VstSpeakerArrangement& record) {
  if (record.type != kSpeakerArr51 || record.numChannels != 6) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(record.speakers);
  return std::all_of(bytes, bytes + 6 * sizeof(VstSpeakerProperties),
                     [](unsigned char b) { return b == 0; });
}

// Sends requests to one effect and keeps a model of what it must hold: the current program, each
// program's Gain and name, and what each channel's audio history still allows to be checked. A
// request that changes the bank updates the model in the same step, and later answers are compared
// with it, so a change the model does not know of shows up as a mismatch. The effect is borrowed
// and must stay open as long as the session is used.
class Session {
 public:
  explicit Session(AEffect* effect) : fx(effect) {}

  intptr dispatch(int32 opcode, int32 index, intptr value, void* ptr, float opt) {
    return fx->dispatcher(fx, opcode, index, value, ptr, opt);
  }

  struct Published {
    VstSpeakerArrangement* input = nullptr;
    VstSpeakerArrangement* output = nullptr;
  };

  // Reads every byte of both records, so that AddressSanitizer checks them.
  Published published() {
    Published p;
    // The request returns two pointers: the address for the input record travels in the value
    // argument, the one for the output record in ptr.
    require(dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<intptr>(&p.input), &p.output,
                     0.0f) == 1,
            "effGetSpeakerArrangement answers 1");
    require(p.input != nullptr && p.output != nullptr, "both arrangements exist");
    // The counts are checked before the loop below, which uses them as its bounds when it reads
    // the speakers.
    require(p.input->numChannels >= 0 && p.input->numChannels <= 6,
            "the input arrangement has 0..6 channels");
    require(p.output->numChannels == p.input->numChannels,
            "the output arrangement has the input's channel count");
    for (const VstSpeakerArrangement* record : {p.input, p.output})
      for (int32 i = 0; i < record->numChannels; ++i)
        require(strnlen(record->speakers[i].name, kVstMaxNameLen) < kVstMaxNameLen,
                "speaker names are terminated");
    return p;
  }

  // Index, value and opt are drawn before the opcode is looked at, then the opcode decides what
  // ptr must point to and what can be checked afterwards. The caller keeps effClose and
  // effEditOpen away from here, since they would otherwise reach the default branch.
  void request(FuzzedDataProvider& in, int32 opcode) {
    const int32 index = fuzzedIndex(in);
    const intptr value = fuzzedValue(in);
    const float opt = fuzzedFloat(in);
    switch (opcode) {
      case effSetProgram:
        dispatch(opcode, index, value, nullptr, opt);
        // The range test uses the full width of the value: 4294967298 has 2 in its low 32 bits but
        // is no program number, so the effect must keep its current program.
        if (value >= 0 && value < kPrograms) current = static_cast<int32>(value);
        require(dispatch(effGetProgram, 0, 0, nullptr, 0.0f) == current,
                "effSetProgram selects 0..15 and ignores the rest");
        requireGain();
        return;
      case effGetProgram:
        require(dispatch(opcode, index, value, nullptr, opt) == current,
                "effGetProgram answers the current program");
        return;
      case effSetProgramName: {
        // The size includes the terminator, so a 30-character name has size 31 and the model
        // stores min(30, 23) = 23 characters. An empty text stores an empty name.
        std::vector<char> name = fuzzedText(in);
        dispatch(opcode, index, value, name.data(), opt);
        // The bank keeps what fits: the first 23 characters.
        names[current].assign(name.data(),
                              std::min<std::size_t>(name.size() - 1, kVstMaxProgNameLen - 1));
        return;
      }
      case effGetProgramName:
      case effGetProgramNameIndexed:
        textRequest(in, opcode, index, value, opt, kVstMaxProgNameLen);
        return;
      case effGetParamLabel:
      case effGetParamDisplay:
      case effGetParamName:
        // One byte more than the longest text, for the terminator; expectedText cuts the display
        // text to the same length.
        textRequest(in, opcode, index, value, opt, kVstMaxParamStrLen + 1);
        return;
      case effGetEffectName:
        textRequest(in, opcode, index, value, opt, kVstMaxEffectNameLen);
        return;
      case effGetVendorString:
      case effGetProductString:
        if (in.ConsumeBool()) {
          require(dispatch(opcode, index, value, nullptr, opt) == 1,
                  "vendor and product answer 1 for a null buffer too");
          return;
        }
        textRequest(in, opcode, index, value, opt, 64);
        return;
      case effEditGetRect: {
        ERect* rect = nullptr;
        if (dispatch(opcode, index, value, &rect, opt) == 1) {
          require(rect != nullptr, "effEditGetRect answering 1 gives a rectangle");
          // The volatile store forces both fields to be read, so AddressSanitizer would notice a
          // rectangle that points to released memory.
          volatile std::int16_t width = static_cast<std::int16_t>(rect->right - rect->left);
          (void)width;
        }
        return;
      }
      case effGetChunk: {
        void* chunk = nullptr;
        const intptr size = dispatch(opcode, index, value, &chunk, opt);
        require(size >= 0, "a chunk size is not negative");
        if (size > 0) {
          require(chunk != nullptr, "a chunk with a size has data");
          // Copying reads all the announced bytes, which exposes a size larger than the data
          // behind the pointer.
          std::vector<unsigned char> copy(static_cast<const unsigned char*>(chunk),
                                          static_cast<const unsigned char*>(chunk) + size);
        }
        return;
      }
      case effSetChunk: {
        std::vector<unsigned char> data =
            in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<std::size_t>(1, 2048));
        // ConsumeBytes returns fewer bytes, possibly none, when the input runs short. At least one
        // byte keeps the data pointer valid and the size above zero.
        data.resize(std::max<std::size_t>(data.size(), 1));
        // The value argument is the byte count here, so the fuzzed value is dropped for the true
        // size. The model is left as it is: a chunk that altered the current Gain would fail the
        // next requireGain.
        dispatch(opcode, index, static_cast<intptr>(data.size()), data.data(), opt);
        return;
      }
      case effProcessEvents: {
        std::vector<unsigned char> event = in.ConsumeBytes<unsigned char>(kEventBytes);
        event.resize(kEventBytes);
        Events events{};
        // A count of 0 still comes with a valid event pointer, so both an empty list and a list of
        // one are sent.
        events.numEvents = in.ConsumeBool() ? 1 : 0;
        events.events[0] = event.data();
        dispatch(opcode, index, value, &events, opt);
        return;
      }
      case effString2Parameter:
      case effCanDo: {
        std::vector<char> text = fuzzedText(in);
        require(dispatch(opcode, index, value, text.data(), opt) == 0,
                "no capability is claimed and no text sets a parameter");
        return;
      }
      case effGetInputProperties:
      case effGetOutputProperties:
        recordRequest(in, opcode, index, value, opt, kPinPropertiesBytes);
        return;
      case effGetParameterProperties:
        recordRequest(in, opcode, index, value, opt, kParameterPropertiesBytes);
        return;
      case effBeginLoadBank:
      case effBeginLoadProgram:
        recordRequest(in, opcode, index, value, opt, kPatchChunkInfoBytes);
        return;
      case effSetSpeakerArrangement:
        negotiate(in, index, opt);
        return;
      case effGetSpeakerArrangement:
        published();
        return;
      default:
        // No pointer: either the request takes none, or it is unknown to the
        // interface and a host has nothing to give it.
        const intptr answer = dispatch(opcode, index, value, nullptr, opt);
        // No value from fixedAnswer means that the answer depends on state or is not pinned down,
        // and it goes unchecked.
        if (const std::optional<intptr> wanted = fixedAnswer(opcode))
          require(answer == *wanted, "an identity request answers what the effect is");
        return;
    }
  }

  // Sends a text request with a buffer of exactly the given size and judges it against the model.
  // When expectedText has nothing for the opcode and index, the buffer must be unchanged and the
  // answer 0; otherwise the text must match exactly.
  void textRequest(FuzzedDataProvider& in, int32 opcode, int32 index, intptr value, float opt,
                   std::size_t size) {
    std::vector<char> buffer = textBuffer(in, size);
    const std::vector<char> before = buffer;
    const intptr answer = dispatch(opcode, index, value, buffer.data(), opt);
    requireTextOrUntouched(before, buffer, "a text request writes a terminated text or nothing");
    const std::optional<std::string> wanted = expectedText(opcode, index);
    if (!wanted) {
      require(buffer == before, "a text request for nothing leaves the buffer alone");
      require(answer == 0, "a text request for nothing answers 0");
      return;
    }
    // strnlen stops at the end of the buffer, so a buffer left untouched and without a NUL is
    // compared as a full-length text instead of being overrun.
    require(std::string(buffer.data(), strnlen(buffer.data(), buffer.size())) == *wanted,
            "a text request gives the text the effect holds");
    const bool answersOne = opcode == effGetProgramNameIndexed || opcode == effGetEffectName ||
                            opcode == effGetVendorString || opcode == effGetProductString;
    // The parameter texts and the current program's name answer 0 even though a text was written;
    // the other four answer 1.
    require(answer == (answersOne ? 1 : 0), "a text request answers as the interface says");
  }

  // Answers that hold whatever came before; unknown requests answer 0.
  static std::optional<intptr> fixedAnswer(int32 opcode) {
    switch (opcode) {
      case effIdentify:
        return fourCharCode('N', 'v', 'E', 'f');
      case effCanBeAutomated:
        return 1;
      case effGetPlugCategory:
        return kPlugSurroundFx;
      case effGetVendorVersion:
        return 2004;
      case effGetVstVersion:
        return kVstVersion;
      case effGetTailSize:
      case effBeginSetProgram:
      case effEndSetProgram:
        return 0;
      default:
        // An opcode outside kSessionRequests must answer 0. One that is in the list but has no
        // case above gives no value, so the caller skips the check.
        if (std::find(std::begin(kSessionRequests), std::end(kSessionRequests), opcode) ==
            std::end(kSessionRequests))
          return 0;
        return std::nullopt;
    }
  }

  // What the effect must write for a text request, or nothing at all.
  std::optional<std::string> expectedText(int32 opcode, int32 index) const {
    switch (opcode) {
      case effGetProgramName:
        // A program still called "Init" is shown with its number counted from one: with current 2
        // the text is "Init 3". The indexed request below gives the bare "Init" for the same
        // program. A name the host itself set to "Init" is treated alike.
        return names[current] == "Init" ? "Init " + std::to_string(current + 1) : names[current];
      case effGetProgramNameIndexed:
        if (index < 0 || index >= kPrograms) return std::nullopt;
        return names[index];
      case effGetParamDisplay:
        if (index != 2) return std::nullopt;
        return std::to_string(qorv::gainDbOf(gains[current])).substr(0, kVstMaxParamStrLen);
      case effGetParamName:
        if (index != 2) return std::nullopt;
        return "Gain";
      case effGetParamLabel:
        if (index != 2) return std::nullopt;
        return "dB";
      case effGetEffectName:
        return "Qorv";
      case effGetVendorString:
        return "Tellvane";
      case effGetProductString:
        return "Qorv Volume Maximizer";
      default:
        return std::nullopt;
    }
  }

  void setParameter(int32 index, float value) {
    fx->setParameter(fx, index, value);
    // The value is stored unclamped, NaNs and huge numbers included. Other indices leave the model
    // alone, and the check that follows catches a write to them that disturbs Gain.
    if (index == 2) gains[current] = value;
    requireGain();
  }

  // Gain is what was last stored in the current program, bit for bit.
  void requireGain() {
    // Compared as bits because a stored NaN would not equal itself as a float, and because 0.0 and
    // -0.0 would pass for the same value.
    require(std::bit_cast<std::uint32_t>(fx->getParameter(fx, 2)) ==
                std::bit_cast<std::uint32_t>(gains[current]),
            "Gain is the current program's stored value");
  }

  // Neither the answer nor the contents are judged. The test is the exact size of the record,
  // which lets AddressSanitizer catch an access past its end; resize pads it when the input runs
  // short.
  void recordRequest(FuzzedDataProvider& in, int32 opcode, int32 index, intptr value, float opt,
                     std::size_t size) {
    std::vector<unsigned char> record = in.ConsumeBytes<unsigned char>(size);
    record.resize(size);
    dispatch(opcode, index, value, record.data(), opt);
  }

  // The negotiation's outcome, checked against its rules. A host may also
  // propose the records the effect published: they are valid until the
  // negotiation replaces them.
  void negotiate(FuzzedDataProvider& in, int32 index, float opt) {
    // Fetched before the request for two uses: its records can be offered back as proposals, and
    // its pointers show whether a null proposal left everything in place.
    const Published before = published();
    // Of eight draws one gives null, two give the effect's own records and five give a fresh
    // proposal. The caller owns the storage for the fresh one, because the returned pointer must
    // stay valid through the dispatch.
    auto pick = [&](Proposal& own) -> VstSpeakerArrangement* {
      switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
          return nullptr;
        case 1:
          return before.input;
        case 2:
          return before.output;
        default:
          own = fuzzedProposal(in);
          return own.record();
      }
    };
    Proposal input;
    Proposal output;
    VstSpeakerArrangement* proposedIn = pick(input);
    // In one draw of eight the same record serves both sides. A null input is not reused that way;
    // the output is then picked by itself.
    VstSpeakerArrangement* proposedOut =
        in.ConsumeIntegralInRange<int>(0, 7) == 0 && proposedIn ? proposedIn : pick(output);
    // What was proposed, as it stood when the request was made.
    const Proposal inSnapshot = snapshot(proposedIn);
    // Copies are needed because a proposal may be the effect's own record, which the request can
    // overwrite or release; checking against the live record would then prove nothing.
    const Proposal outSnapshot = snapshot(proposedOut);
    const intptr answer = dispatch(effSetSpeakerArrangement, index,
                                   reinterpret_cast<intptr>(proposedIn), proposedOut, opt);
    const Published after = published();
    if (proposedIn == nullptr || proposedOut == nullptr) {
      require(answer == 0, "a null proposal answers 0");
      require(after.input == before.input && after.output == before.output,
              "a null proposal changes nothing");
      return;
    }
    const VstSpeakerArrangement& wantedIn = *inSnapshot.record();
    const VstSpeakerArrangement& wantedOut = *outSnapshot.record();
    // An input count of 7 is well formed but beyond the six channels, so it must lead to the 5.1
    // fallback and an answer of 0.
    const bool inTaken = wantedIn.numChannels >= 0 && wantedIn.numChannels <= 6;
    require(inTaken ? isCopyOf(*after.input, wantedIn) : isFallback51(*after.input),
            "the input side is the proposal, or 5.1 for an unusable count");
    // The output is measured against the input side as it ended up, not as proposed. With 9 input
    // channels proposed, the input falls back to 6, and a proposed output of 6 is then taken, yet
    // the answer is 0 because the input was refused. With 2 in and 6 out, the output becomes a
    // copy of the two-channel input.
    const bool outTaken = wantedOut.numChannels == after.input->numChannels;
    require(outTaken ? isCopyOf(*after.output, wantedOut) : isCopyOf(*after.output, *after.input),
            "the output side is the proposal, or a copy of the input side");
    require(answer == (inTaken && outTaken ? 1 : 0), "the answer says whether both were taken");
  }

  static Proposal snapshot(const VstSpeakerArrangement* record) {
    Proposal copy;
    if (record == nullptr) return copy;
    const int32 channels = record->numChannels;
    // For a count outside 0..8 just the header is copied. That is enough, as negotiate does not
    // look at the speakers of a proposal with such a count.
    const int32 entries = channels >= 0 && channels <= kDeclaredSpeakers ? channels : 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    copy.bytes.assign(bytes, bytes + arrangementBytes(entries));
    return copy;
  }

  // Blocks of any size with buffers sized for it, in place or separate.
  void block(FuzzedDataProvider& in) {
    static constexpr int32 kPrimes[] = {2, 3, 5, 7, 13, 31, 127, 509, 1021, 4093};
    int32 frames;
    switch (in.ConsumeIntegralInRange<int>(0, 6)) {
      case 0:
        frames = 0;
        break;
      case 1:
        frames = 1;
        break;
      case 2:
        frames = kPrimes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPrimes) - 1)];
        break;
      case 3:
        frames = 8192;
        break;
      case 4:
        // A negative count gives n = 0, so the buffers consist of guard zones alone and a write of
        // even one sample near them shows.
        frames = -in.ConsumeIntegralInRange<int32>(1, 1 << 30);
        break;
      default:
        frames = in.ConsumeIntegralInRange<int32>(0, 1024);
        break;
    }
    const bool inPlace = in.ConsumeBool();
    const bool accumulating = in.ConsumeIntegralInRange<int>(0, 15) == 0;
    const std::size_t n = static_cast<std::size_t>(std::max(frames, 0));
    constexpr std::size_t kGuard = 16;
    constexpr std::uint32_t kGuardBits = 0x7fc0dead;
    const std::size_t width = n + 2 * kGuard;

    // The channel count can change between blocks through negotiation, so it is asked for each
    // time. Six buffers are supplied whatever it is, which gives the channels beyond it memory
    // that must stay untouched.
    const int32 channels = published().input->numChannels;
    const float gain = fx->getParameter(fx, 2);
    // A NaN Gain fails both comparisons and counts as out of range.
    const bool gainInRange = gain >= 0.0f && gain <= 1.0f;

    std::vector<std::vector<float>> ins(6, std::vector<float>(width));
    std::vector<std::vector<float>> outs(6, std::vector<float>(width));
    float* inPtr[6];
    float* outPtr[6];
    bool finite[6];
    for (int ch = 0; ch < 6; ++ch) {
      std::fill(ins[ch].begin(), ins[ch].end(), std::bit_cast<float>(kGuardBits));
      // Unwritten samples show: they stay this NaN.
      std::fill(outs[ch].begin(), outs[ch].end(), std::bit_cast<float>(kGuardBits));
      fillSamples(in, ins[ch].data() + kGuard, n);
      // The guard zones are left out of the range, since they hold a NaN and would make each
      // channel look non-finite.
      finite[ch] = std::all_of(ins[ch].begin() + kGuard, ins[ch].end() - kGuard,
                               [](float x) { return std::isfinite(x); });
      inPtr[ch] = ins[ch].data() + kGuard;
      outPtr[ch] = inPlace ? inPtr[ch] : outs[ch].data() + kGuard;
    }
    // Taken after all six channels are filled and before the call, as the reference for what the
    // effect may not change.
    const std::vector<std::vector<float>> inputsBefore = ins;
    const std::vector<std::vector<float>> outputsBefore = outs;

    if (accumulating)
      fx->process(fx, inPtr, outPtr, frames);
    else
      fx->processReplacing(fx, inPtr, outPtr, frames);

    for (int ch = 0; ch < 6; ++ch) {
      // In place, the effect writes into the input buffers, so their earlier contents are the
      // reference; otherwise the output buffers are compared with their NaN fill.
      const std::vector<float>& written = inPlace ? ins[ch] : outs[ch];
      const std::vector<float>& original = inPlace ? inputsBefore[ch] : outputsBefore[ch];
      require(std::memcmp(written.data(), original.data(), kGuard * sizeof(float)) == 0 &&
                  std::memcmp(written.data() + kGuard + n, original.data() + kGuard + n,
                              kGuard * sizeof(float)) == 0,
              "nothing is written outside sampleFrames");
      if (!inPlace)
        require(std::memcmp(ins[ch].data(), inputsBefore[ch].data(), width * sizeof(float)) == 0,
                "input buffers are only read");
      // The accumulating call must leave all channels as they were, just like channels past the
      // arrangement. Both leave the loop before the history flags are updated, because such a
      // block is not expected to reach the channel's carried state.
      if (ch >= channels || accumulating) {
        require(std::memcmp(written.data(), original.data(), width * sizeof(float)) == 0,
                "channels beyond the input arrangement stay untouched");
        continue;
      }
      // The state a channel carries stays finite while every block it has
      // seen was finite, and within full scale while the Gain was 0..1 too.
      if (frames <= 0) continue;
      // Both flags stay false once they turn false. After a block at Gain 2.0 with finite samples,
      // finiteHistory still holds but clean does not, so later blocks are tested for finite output
      // and no longer for full scale: the carried sample may already lie outside it.
      const bool finiteBefore = finiteHistory[ch] && finite[ch];
      const bool checked = clean[ch] && finite[ch] && gainInRange;
      finiteHistory[ch] = finiteBefore;
      clean[ch] = checked;
      if (finiteBefore)
        for (std::size_t i = 0; i < n; ++i)
          require(std::isfinite(written[kGuard + i]), "finite input comes out finite at any Gain");
      if (!checked) continue;
      // The next float above 1.0, about 1.00000012, so an output one step over full scale is
      // accepted.
      const float limit = std::nextafter(1.0f, 2.0f);
      for (std::size_t i = 0; i < n; ++i)
        require(std::fabs(written[kGuard + i]) <= limit,
                "finite input at a Gain of 0..1 comes out within full scale");
    }
  }

  // Silence, raw bit patterns, scaled values or a tone, as far as the input lasts.
  static void fillSamples(FuzzedDataProvider& in, float* samples, std::size_t n) {
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
      case 0:
        std::fill(samples, samples + n, 0.0f);
        return;
      case 1:
        for (std::size_t i = 0; i < n; ++i)
          samples[i] = std::bit_cast<float>(in.ConsumeIntegral<std::uint32_t>());
        return;
      case 2: {
        // When the input runs out, ConsumeIntegral gives the type's minimum, so the rest of the
        // block becomes -32768 * scale / 32768, which is -scale; the raw-bits case ends in 0.0
        // instead.
        const float scale = in.ConsumeFloatingPointInRange<float>(0.0f, 4.0f);
        for (std::size_t i = 0; i < n; ++i)
          samples[i] = scale * static_cast<float>(in.ConsumeIntegral<std::int16_t>()) / 32768.0f;
        return;
      }
      // Takes draws 3 and 4. The offset is scaled with the amplitude, so at the full offset of 0.5
      // the tone still crosses zero.
      default: {
        const double amplitude = in.ConsumeFloatingPointInRange<double>(0.0, 3.0);
        const double step = in.ConsumeFloatingPointInRange<double>(0.0, 1.0);
        const double offset = in.ConsumeFloatingPointInRange<double>(-0.5, 0.5);
        for (std::size_t i = 0; i < n; ++i)
          samples[i] = static_cast<float>(amplitude * std::sin(step * static_cast<double>(i)) +
                                          offset * amplitude);
        return;
      }
    }
  }

  AEffect* fx;
  // Per channel: clean needs each processed block to have been finite and at a Gain of 0..1,
  // finiteHistory drops the Gain condition. Clean therefore implies finiteHistory.
  bool clean[6] = {true, true, true, true, true, true};
  bool finiteHistory[6] = {true, true, true, true, true, true};

  // The bank as the effect must hold it.
  static constexpr int32 kPrograms = 16;
  // Stays within 0..15, since it indexes gains and names without a further check.
  int32 current = 0;
  // A new effect is expected to hold a Gain of exactly 0.0 in all its programs.
  float gains[kPrograms] = {};
  std::string names[kPrograms] = {"Init", "Init", "Init", "Init", "Init", "Init", "Init", "Init",
                                  "Init", "Init", "Init", "Init", "Init", "Init", "Init", "Init"};
};

}  // namespace

// One input is one whole session, from creating the effect to closing it. Many inputs run in the
// same process, so nothing may carry over from one to the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  automateCalls = 0;
  AudioEffect* instance = createEffectInstance(hostCallback);
  require(instance != nullptr, "an effect is created");
  AEffect* fx = instance->getAeffect();
  require(fx->magic == kEffectMagic && fx->object == instance, "the record is the instance's");
  Session session(fx);

  for (int step = 0; step < 512 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
      case 0: {
        // Drawn in a statement of its own because the order in which function arguments are
        // evaluated is unspecified; two draws in one call could make a saved input play
        // differently under another compiler.
        const int32 index = fuzzedIndex(in);
        session.setParameter(index, fuzzedFloat(in));
        break;
      }
      case 1: {
        const int32 index = fuzzedIndex(in);
        const float value = fx->getParameter(fx, index);
        // Compared as bits, so -0.0 is refused as well.
        if (index != 2) require(std::bit_cast<std::uint32_t>(value) == 0u, "only Gain has a value");
        session.requireGain();
        break;
      }
      case 2:
      case 3:
        session.block(in);
        break;
      case 4: {
        // Any opcode at all, except the two that a host cannot send here.
        const int32 opcode = in.ConsumeIntegral<int32>();
        if (opcode == effClose || opcode == effEditOpen) break;
        session.request(in, opcode);
        break;
      }
      default: {
        // A request of the interface; a window needs a display, which the
        // fuzzer has none of.
        const int32 opcode = kSessionRequests[in.ConsumeIntegralInRange<std::size_t>(
            0, std::size(kSessionRequests) - 1)];
        if (opcode != effEditOpen) session.request(in, opcode);
        break;
      }
    }
  }
  require(automateCalls == 0, "changes made by the host are not reported back to it");
  // Closing comes last: neither fx nor the session may be used after it.
  require(fx->dispatcher(fx, effClose, 0, 0, nullptr, 0.0f) == 1, "effClose answers 1");
  return 0;
}
