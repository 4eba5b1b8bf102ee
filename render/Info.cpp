// --info: what a host learns of a plug-in before it processes anything.
#include <cstdio>
#include <string>

#include "Host.h"
#include "Layout.h"

namespace qorv::render {
namespace {

// Plug-ins are known to write past the published text limits; give them room
// and always terminate.
constexpr std::size_t kTextRoom = 256;

// Gives the answer to an opcode that writes text. The zeroed buffer means a plug-in that writes
// nothing yields an empty string, and dispatch's own result is ignored. The returned string is a
// copy up to the first NUL.
std::string text(const Instance& instance, vst2::int32 opcode, vst2::int32 index = 0,
                 vst2::intptr value = 0) {
  char buffer[kTextRoom] = {};
  instance.dispatch(opcode, index, value, buffer);
  buffer[kTextRoom - 1] = '\0';
  return buffer;
}

const char* categoryName(vst2::intptr category) {
  // Indexed by the category number, so the order matters and the 12 in the range check must change
  // with the list: 2 gives "synth", while 12 or -1 gives "?".
  static const char* const names[] = {"unknown",         "effect",          "synth",
                                      "analysis",        "mastering",       "spatializer",
                                      "room effect",     "surround effect", "restoration",
                                      "offline process", "shell",           "generator"};
  return category >= 0 && category < 12 ? names[category] : "?";
}

// Reads the id high byte first, so 0x41424344 gives "ABCD". Bytes outside printable ASCII become
// dots, which keeps the result at four characters and keeps control codes out of the report.
std::string fourChars(vst2::int32 id) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((static_cast<std::uint32_t>(id) >> shift) & 0xff);
    s += (c >= 0x20 && c < 0x7f) ? c : '.';
  }
  return s;
}

// Bits missing from this table are dropped without a word, and "none" can therefore also mean only
// unlisted bits; describePlugin prints the raw number beside the names for that reason.
std::string flagNames(vst2::int32 flags) {
  static const struct {
    vst2::int32 bit;
    const char* name;
  } known[] = {{vst2::effFlagsHasEditor, "editor"},
               {vst2::effFlagsCanReplacing, "replacing"},
               {vst2::effFlagsProgramChunks, "program chunks"},
               {vst2::effFlagsIsSynth, "synth"},
               {vst2::effFlagsNoSoundInStop, "no sound in stop"},
               {vst2::effFlagsCanDoubleReplacing, "double replacing"}};
  std::string s;
  for (const auto& k : known) {
    if ((flags & k.bit) != 0) s += (s.empty() ? "" : ", ") + std::string(k.name);
  }
  return s.empty() ? "none" : s;
}

void line(std::string& out, const char* label, const std::string& value) {
  std::string padded = label;
  // Values line up in column 17. "Vendor version:" has 15 characters and gets one space; a label
  // of 16 or more would run straight into its value.
  if (padded.size() < 16) padded.resize(16, ' ');
  out += padded + value + "\n";
}

// Only the type and the channel count are read, not the speaker entries. A type that
// arrangementName has no name for is shown by its number.
std::string arrangementText(const vst2::VstSpeakerArrangement* a) {
  if (a == nullptr) return "-";
  const std::string_view name =
      arrangementName(static_cast<vst2::VstSpeakerArrangementType>(a->type));
  const std::string type = name.empty() ? "type " + std::to_string(a->type) : std::string(name);
  return type + ", " + std::to_string(a->numChannels) + " channels";
}

}  // namespace

// The values fill PluginIdentity by position, so their order must follow its fields. A braced list
// is evaluated left to right, so the plug-in is also asked in this order.
PluginIdentity identify(const Instance& instance) {
  return {text(instance, vst2::effGetEffectName), text(instance, vst2::effGetProductString),
          text(instance, vst2::effGetVendorString),
          static_cast<long long>(instance.dispatch(vst2::effGetVendorVersion)),
          instance.parameterIndex("Ceiling") >= 0};
}

std::string describePlugin(const Instance& instance, const std::string& path) {
  const vst2::AEffect* e = instance.effect();
  std::string out;
  char hex[32];
  line(out, "Plug-in:", path);
  line(out, "Effect name:", text(instance, vst2::effGetEffectName));
  line(out, "Product:", text(instance, vst2::effGetProductString));
  line(out, "Vendor:", text(instance, vst2::effGetVendorString));
  line(out, "Vendor version:", std::to_string(instance.dispatch(vst2::effGetVendorVersion)));
  line(out, "VST version:", std::to_string(instance.dispatch(vst2::effGetVstVersion)));
  const vst2::intptr category = instance.dispatch(vst2::effGetPlugCategory);
  line(out, "Category:", std::to_string(category) + " (" + categoryName(category) + ")");
  // The same id is shown as characters and in hex, since the dots of fourChars can hide what a
  // byte was.
  std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(e->uniqueID));
  line(out, "Unique ID:", "'" + fourChars(e->uniqueID) + "' (" + hex + ")");
  line(out, "Version:", std::to_string(e->version));
  line(out, "Inputs:", std::to_string(e->numInputs));
  line(out, "Outputs:", std::to_string(e->numOutputs));
  line(out, "Flags:", std::to_string(e->flags) + " (" + flagNames(e->flags) + ")");
  line(out, "Initial delay:", std::to_string(e->initialDelay));
  line(out, "Tail size:", std::to_string(instance.dispatch(vst2::effGetTailSize)));

  // The plug-in is handed the addresses of these two pointers, one as an integer in the value
  // argument and one as the data pointer, and sets them to records of its own; nothing is freed
  // here. Both start null, so one left unset prints as "-". A result other than 1 leaves the line
  // out.
  vst2::VstSpeakerArrangement* in = nullptr;
  vst2::VstSpeakerArrangement* outArr = nullptr;
  if (instance.dispatch(vst2::effGetSpeakerArrangement, 0, reinterpret_cast<vst2::intptr>(&in),
                        &outArr) == 1) {
    line(out, "Arrangement:", "in " + arrangementText(in) + "; out " + arrangementText(outArr));
  }

  line(out, "Parameters:", std::to_string(e->numParams));
  for (vst2::int32 i = 0; i < e->numParams; ++i) {
    // Three texts of at most 255 characters take 765 of these 832 bytes, which leaves 67 for the
    // index, the fixed words and the value. snprintf cuts whatever would go beyond.
    char row[kTextRoom * 3 + 64];
    // Without a getParameter function the value is shown as 0.
    const float value =
        e->getParameter != nullptr ? e->getParameter(const_cast<vst2::AEffect*>(e), i) : 0.0f;
    std::snprintf(row, sizeof row, "  %3d  name \"%s\"  label \"%s\"  display \"%s\"  value %g\n",
                  static_cast<int>(i), text(instance, vst2::effGetParamName, i).c_str(),
                  text(instance, vst2::effGetParamLabel, i).c_str(),
                  text(instance, vst2::effGetParamDisplay, i).c_str(), static_cast<double>(value));
    out += row;
  }

  line(out, "Programs:",
       std::to_string(e->numPrograms) + " (current " +
           std::to_string(instance.dispatch(vst2::effGetProgram)) + ")");
  // Names are asked for by index, so no opcode that selects a program is sent and the current one
  // reported above is left alone.
  for (vst2::int32 i = 0; i < e->numPrograms; ++i) {
    char buffer[kTextRoom] = {};
    const vst2::intptr ok = instance.dispatch(vst2::effGetProgramNameIndexed, i, -1, buffer);
    buffer[kTextRoom - 1] = '\0';
    char row[kTextRoom + 32];
    // The quoted string is a temporary that lives until the end of this whole statement, so its
    // c_str() is valid during the call but must not be stored in a pointer first.
    std::snprintf(row, sizeof row, "  %3d  %s\n", static_cast<int>(i),
                  ok == 1 ? ("\"" + std::string(buffer) + "\"").c_str() : "(no name)");
    out += row;
  }
  return out;
}

}  // namespace qorv::render
