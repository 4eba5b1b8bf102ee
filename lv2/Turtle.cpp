// qorv-lv2-turtle DIR [--ui]: writes the bundle's manifest.ttl and each
// plug-in's description and presets into DIR from the core's descriptions
// and the LV2 table the plug-in itself uses. Run by the build; --ui adds the
// editor's description to the plug-ins that have one.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "Identity.h"

using namespace qorv;
using namespace qorv::lv2;

namespace {

// The name is stored without its colon, which prefixes() appends when it writes the label.
struct Prefix {
  const char* name;
  const char* uri;
};
// Table order is output order, whatever order a caller lists its names in. A name that is not in
// this table is passed over without an error, so a prefix newly used in the Turtle text has to be
// added both here and to the caller's list.
constexpr Prefix kKnownPrefixes[] = {
    {"doap", "http://usefulinc.com/ns/doap#"},
    {"foaf", "http://xmlns.com/foaf/0.1/"},
    {"lv2", "http://lv2plug.in/ns/lv2core#"},
    {"pg", "http://lv2plug.in/ns/ext/port-groups#"},
    {"pprops", "http://lv2plug.in/ns/ext/port-props#"},
    {"pset", "http://lv2plug.in/ns/ext/presets#"},
    {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
    {"rdfs", "http://www.w3.org/2000/01/rdf-schema#"},
    {"state", "http://lv2plug.in/ns/ext/state#"},
    {"ui", "http://lv2plug.in/ns/extensions/ui#"},
    {"units", "http://lv2plug.in/ns/extensions/units#"},
    {"urid", "http://lv2plug.in/ns/ext/urid#"},
};

// The prefixes Qorv's files have always begun with.
const std::initializer_list<const char*> kQorvPrefixes = {"doap", "foaf", "lv2", "pg",
                                                          "pset", "rdfs", "ui",  "units"};

// The named prefixes, in the table's order.
std::string prefixes(std::initializer_list<const char*> names) {
  std::string t;
  for (const Prefix& p : kKnownPrefixes) {
    bool wanted = false;
    for (const char* n : names) wanted = wanted || std::strcmp(n, p.name) == 0;
    if (!wanted) continue;
    std::string label = std::string(p.name) + ":";
    // Pads short labels so the URIs line up: "pg:" grows to six characters. The max keeps longer
    // ones whole, since a plain resize to 6 would cut "pprops:" down to "pprops" and lose its
    // colon.
    label.resize(std::max<std::size_t>(label.size(), 6), ' ');
    t += "@prefix " + label + " <" + p.uri + "> .\n";
  }
  return t + "\n";
}

// Only adds the angle brackets and escapes nothing, so the argument must already be a valid URI
// without brackets of its own.
std::string uri(const std::string& u) { return "<" + u + ">"; }

// Compares addresses, not contents. The argument must be a reference into kBundled itself, as the
// range loops here give; a copy of the first entry would answer false.
bool isQorv(const Bundled& b) { return &b == &kBundled[0]; }

// A Ceiling port uses pprops and rdf, and a saved bank uses state and urid. kQorvPrefixes declares
// none of these four, so the first bundled plug-in can have neither feature unless its list grows
// too.
std::string pluginPrefixes(const Bundled& b) {
  if (isQorv(b)) return prefixes(kQorvPrefixes);
  return prefixes(
      {"doap", "foaf", "lv2", "pg", "pprops", "rdf", "rdfs", "state", "ui", "units", "urid"});
}

std::string presetsPrefixes(const Bundled& b) {
  return isQorv(b) ? prefixes(kQorvPrefixes) : prefixes({"lv2", "pset", "rdfs"});
}

// Comes back already in angle brackets, unlike groupUri. The manifest and the presets file both
// take the URI from here, so the preset a host finds in the manifest is the same subject that the
// presets file describes.
std::string presetUri(const Description& d, const Preset& p) {
  return uri(std::string(d.lv2Uri) + ":preset:" + p.slug);
}
// Returned bare, so callers wrap it in uri().
std::string groupUri(const Description& d, bool input) {
  return std::string(d.lv2Uri) + (input ? ":in" : ":out");
}

// A null URI marks a plug-in without an editor. Callers test this before they hand uiUriOf(b) to
// uri(), which builds a std::string and must not get a null pointer.
bool hasUi(const Bundled& b, bool withUi) { return withUi && uiUriOf(b) != nullptr; }

// "-1.0", "0.1", "24.0": tenths of a unit as Turtle's decimal.
std::string tenths(std::int32_t t) {
  // The sign is taken off first because integer division drops it for values between -1 and 0: -5
  // gives a = 5 and then "-0.5", where -5 / 10 alone would give 0. The lowest int32 has no
  // positive counterpart and must not be passed.
  const std::int32_t a = t < 0 ? -t : t;
  return (t < 0 ? "-" : "") + std::to_string(a / 10) + "." + std::to_string(a % 10);
}

// A parameter's step as its port value.
std::string portValue(const ParameterInfo& p, std::int32_t step) {
  // Ceiling steps are settings that the core maps to tenths; other parameters count whole units,
  // so step 24 becomes 240 tenths and prints as "24.0". Defaults, limits, scale points and preset
  // values all pass through here, which keeps them on one scale.
  return p.kind == ParameterKind::Ceiling ? tenths(ceilingTenthsOfSetting(step))
                                          : tenths(step * 10);
}

// "gain", "ceiling": the parameter's name in lower case.
std::string symbolOf(const ParameterInfo& p) {
  // Ports, presets and the editor's notifications refer to a parameter by this symbol, so all of
  // them must get it from here. Only A to Z are changed; a space or other character that a symbol
  // may not hold would pass through.
  std::string s = p.name;
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

struct SpeakerPort {
  const char* symbol;       // port symbol suffix: in_l, out_l, …
  const char* label;        // what a host shows
  const char* designation;  // the port-group vocabulary's channel
};

// Mono and C share the designation "center" but keep different symbols. The switch has no default,
// so a compiler can warn when a new Speaker lacks a case; a value that matches none ends the run
// at the abort below.
SpeakerPort speakerPort(Speaker s) {
  switch (s) {
    case Speaker::Mono:
      return {"mono", "Mono", "center"};
    case Speaker::L:
      return {"l", "Left", "left"};
    case Speaker::R:
      return {"r", "Right", "right"};
    case Speaker::C:
      return {"c", "Center", "center"};
    case Speaker::Lfe:
      return {"lfe", "LFE", "lowFrequencyEffects"};
    case Speaker::Ls:
      return {"ls", "Left Surround", "rearLeft"};
    case Speaker::Rs:
      return {"rs", "Right Surround", "rearRight"};
  }
  std::abort();
}

// The port-group vocabulary's class for a layout of that many channels.
const char* groupClass(std::uint32_t channels) {
  // Any count outside 1 to 5 falls to the 5.1 class, not just 6, so a larger layout needs its own
  // case.
  switch (channels) {
    case 1:
      return "pg:MonoGroup";
    case 2:
      return "pg:StereoGroup";
    case 3:
      return "pg:ThreePointZeroGroup";
    case 4:
      return "pg:QuadGroup";
    case 5:
      return "pg:FivePointZeroGroup";
    default:
      return "pg:FivePointOneGroup";
  }
}

// Holds just enough for discovery: each subject names its binary or plug-in and points by
// rdfs:seeAlso to the file with the details. Those file names must be the ones main writes.
std::string manifest(bool withUi) {
  std::ostringstream t;
  t << prefixes(kQorvPrefixes);
  for (const Bundled& b : kBundled) {
    const Description& d = b.description();
    t << uri(d.lv2Uri) << "\n  a lv2:Plugin ;\n  lv2:binary <" << kDspBinary
      << "> ;\n  rdfs:seeAlso <" << b.ttl << "> .\n\n";
    // The editor shares the plug-in's own file, so plugin() has to describe it under the same
    // hasUi condition.
    if (hasUi(b, withUi))
      t << uri(uiUriOf(b)) << "\n  a ui:X11UI ;\n  ui:binary <" << kUiBinary
        << "> ;\n  rdfs:seeAlso <" << b.ttl << "> .\n\n";
    for (const Preset& p : b.presets)
      t << presetUri(d, p) << "\n  a pset:Preset ;\n  lv2:appliesTo " << uri(d.lv2Uri)
        << " ;\n  rdfs:seeAlso <" << b.presetsTtl << "> .\n\n";
  }
  return t.str();
}

std::string group(const Description& d, bool input) {
  const ChannelLayout& l = d.defaultChannelLayout();
  std::ostringstream t;
  t << uri(groupUri(d, input)) << "\n  a " << groupClass(l.channels) << " , "
    << (input ? "pg:InputGroup" : "pg:OutputGroup") << " ;\n  lv2:symbol \""
    << (input ? "in" : "out") << "\" ;\n  rdfs:label \"" << l.name << (input ? " In" : " Out")
    << "\"";
  // Ties the output group to the input group it is derived from, so a host can match the channels
  // of the two.
  if (!input) t << " ;\n  pg:source " << uri(groupUri(d, true));
  t << " .\n\n";
  return t.str();
}

// Appends one bracketed port without a separator after it; the caller puts the commas between
// ports. The index is the absolute port number, not the parameter's position in the description.
void parameterPort(std::ostringstream& t, std::uint32_t index, const ParameterInfo& p) {
  t << " [\n    a lv2:InputPort , lv2:ControlPort ;\n    lv2:index " << index
    << " ;\n    lv2:symbol \"" << symbolOf(p) << "\" ;\n    lv2:name \"" << p.name
    << "\" ;\n    lv2:default " << portValue(p, p.defaultValue) << " ;\n    lv2:minimum "
    << portValue(p, p.minimum) << " ;\n    lv2:maximum " << portValue(p, p.maximum) << " ;\n";
  if (p.kind == ParameterKind::Ceiling) {
    // Hosts step their slider through the core's settings, and show the
    // value above 0.0 by its label.
    t << "    pprops:rangeSteps " << p.steps + 1 << " ;\n    lv2:scalePoint [\n"
      << "      rdfs:label \"Off\" ;\n      rdf:value " << portValue(p, kCeilingOff)
      << "\n    ] ;\n    units:unit [\n      a units:Unit ;\n"
      << "      rdfs:label \"decibels true peak\" ;\n      units:symbol \"" << p.unit
      << "\" ;\n      units:render \"%.1f " << p.unit << "\"\n    ]\n  ]";
  } else {
    // The port is declared integer although portValue still writes its values with a decimal, as
    // in "24.0".
    t << "    lv2:portProperty lv2:integer ;\n    units:unit units:db\n  ]";
  }
}

std::string plugin(const Bundled& b, bool withUi) {
  const Description& d = b.description();
  // The binary's connectPort sorts incoming port numbers by this same Ports table. Taking the
  // indices from it keeps the description and the running plug-in in agreement; a number written
  // by hand here could connect a buffer to the wrong port.
  const Ports ports(d);
  std::ostringstream t;
  t << pluginPrefixes(b);
  // Hosts show the project's maintainer as the plug-in's maker (Ardour's
  // "creator"); the DOAP vocabulary wants a foaf:Person there.
  t << uri(kVendorUri) << "\n  a foaf:Person ;\n  foaf:name \"" << d.vendor << "\" .\n\n";
  // Both groups are complete statements of their own, so they go out before the plug-in's
  // statement opens; from there on, text is appended to that one statement until its closing dot.
  t << group(d, true) << group(d, false);
  t << uri(d.lv2Uri) << "\n  a lv2:Plugin , " << kPluginClass << " ;\n  doap:name \"" << d.name
    << "\" ;\n  rdfs:comment \"" << (b.comment != nullptr ? b.comment : d.comment) << "\" ;\n"
    << "  lv2:project " << uri(kProjectUri) << " ;\n"
    << "  lv2:minorVersion " << kMinorVersion << " ;\n  lv2:microVersion " << kMicroVersion
    << " ;\n  lv2:optionalFeature lv2:hardRTCapable" << (b.savesBank ? " , urid:map" : "")
    << " ;\n";
  // Follows savesBank just as the descriptor's choice of bankExtensionData does. The two must
  // agree, or a host would be promised a state interface that the binary does not return.
  if (b.savesBank) t << "  lv2:extensionData state:interface ;\n";
  t << "  pg:mainInput " << uri(groupUri(d, true)) << " ;\n  pg:mainOutput "
    << uri(groupUri(d, false)) << " ;\n";
  if (hasUi(b, withUi)) t << "  ui:ui " << uri(uiUriOf(b)) << " ;\n";
  t << "  lv2:port";
  const ChannelLayout& layout = d.defaultChannelLayout();
  // Each audio port ends in a comma because a parameter port comes next. The description therefore
  // needs at least one parameter for the list to stay valid Turtle.
  auto audio = [&](std::uint32_t index, bool input, const SpeakerPort& c) {
    t << " [\n    a lv2:AudioPort , " << (input ? "lv2:InputPort" : "lv2:OutputPort")
      << " ;\n    lv2:index " << index << " ;\n    lv2:symbol \"" << (input ? "in_" : "out_")
      << c.symbol << "\" ;\n    lv2:name \"" << c.label << (input ? " In" : " Out")
      << "\" ;\n    pg:group " << uri(groupUri(d, input))
      << " ;\n    lv2:designation pg:" << c.designation << "\n  ] ,";
  };
  for (std::uint32_t i = 0; i < ports.channels; ++i)
    audio(ports.firstInput + i, true, speakerPort(layout.speakers[i]));
  for (std::uint32_t i = 0; i < ports.channels; ++i)
    audio(ports.firstOutput + i, false, speakerPort(layout.speakers[i]));
  // The separator goes before each parameter but the first, whose comma the last audio port
  // already wrote. The optional ports below bring their own leading comma, so leaving them out
  // needs no repair.
  for (std::uint32_t i = 0; i < ports.parameters; ++i) {
    if (i > 0) t << " ,";
    parameterPort(t, ports.firstParameter + i, d.parameters[i]);
  }
  if (ports.latency != kNoPort)
    t << " , [\n    a lv2:OutputPort , lv2:ControlPort ;\n    lv2:index " << ports.latency
      << " ;\n    lv2:symbol \"latency\" ;\n    lv2:name \"Latency\" ;\n"
      << "    lv2:designation lv2:latency ;\n"
      << "    lv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
      << "    units:unit units:frame\n  ]";
  // The meters, for the UI (and hosts that show outputs).
  auto meter = [&](std::uint32_t index, const char* symbol, const char* name, const SpeakerPort& c,
                   const char* minimum, const char* maximum, const char* byDefault,
                   const char* unit) {
    t << " , [\n    a lv2:OutputPort , lv2:ControlPort ;\n    lv2:index " << index
      << " ;\n    lv2:symbol \"" << symbol << c.symbol << "\" ;\n    lv2:name \"" << name << c.label
      << "\" ;\n    lv2:minimum " << minimum << " ;\n    lv2:maximum " << maximum
      << " ;\n    lv2:default " << byDefault << " ;\n    units:unit " << unit << "\n  ]";
  };
  // One test covers both meter kinds, so a plug-in has reductions and peaks together or neither.
  // The limits are plain text here, not derived from kReductionFloorDb and kPeakFloorDb, which
  // bound the values at run time; a change to a floor has to be made in both places.
  if (ports.firstReduction != kNoPort) {
    for (std::uint32_t i = 0; i < ports.channels; ++i)
      meter(ports.firstReduction + i, "gr_", "Gain Reduction ", speakerPort(layout.speakers[i]),
            "-60.0", "0.0", "0.0", "units:db");
    for (std::uint32_t i = 0; i < ports.channels; ++i)
      meter(ports.firstPeak + i, "tp_", "True Peak ", speakerPort(layout.speakers[i]), "-70.0",
            "6.0", "-70.0", "units:db");
  }
  t << " .\n\n";
  // The project takes its name from qorvDescription() for every plug-in, since all their files
  // describe the same project URI.
  t << uri(kProjectUri) << "\n  a doap:Project ;\n  doap:name \"" << qorvDescription().name
    << "\" ;\n  doap:maintainer " << uri(kVendorUri) << " .\n\n";
  if (hasUi(b, withUi) && isQorv(b)) {
    // The editor reaches the plug-in through Gain alone.
    const ParameterInfo* gain = d.parameterOfKind(ParameterKind::WholeDecibels);
    // The gain pointer is dereferenced below without a test, so the first bundled plug-in must
    // have a WholeDecibels parameter.
    t << uri(uiUriOf(b)) << "\n  a ui:X11UI ;\n  lv2:requiredFeature ui:parent ;\n"
      << "  lv2:optionalFeature ui:idleInterface , ui:resize , ui:touch , ui:noUserResize , "
         "<http://lv2plug.in/ns/ext/options#options> , <http://lv2plug.in/ns/ext/urid#map> ;\n"
      << "  lv2:extensionData ui:idleInterface , <http://lv2plug.in/ns/ext/options#interface> ;\n"
      << "  <http://lv2plug.in/ns/ext/options#supportedOption> ui:scaleFactor ;\n"
      << "  ui:portNotification [\n    ui:plugin " << uri(d.lv2Uri) << " ;\n    lv2:symbol \""
      << symbolOf(*gain) << "\" ;\n    ui:protocol ui:floatProtocol\n  ] .\n";
  } else if (hasUi(b, withUi)) {
    // The user resizes it (the host's ui:resize, the UI's own for the host's
    // window edge); it hears its parameters, the latency and every meter.
    t << uri(uiUriOf(b)) << "\n  a ui:X11UI ;\n  lv2:requiredFeature ui:parent ;\n"
      << "  lv2:optionalFeature ui:idleInterface , ui:resize , ui:touch , "
         "<http://lv2plug.in/ns/ext/options#options> , <http://lv2plug.in/ns/ext/urid#map> ;\n"
      << "  lv2:extensionData ui:idleInterface , ui:resize , "
         "<http://lv2plug.in/ns/ext/options#interface> ;\n"
      << "  <http://lv2plug.in/ns/ext/options#supportedOption> ui:scaleFactor , "
         "<http://lv2plug.in/ns/ext/parameters#sampleRate> ;\n"
      << "  ui:portNotification";
    // Captured by reference and cleared by the first notify, so the comma appears only between
    // entries, whichever optional ports follow.
    bool first = true;
    auto notify = [&](const std::string& symbol) {
      t << (first ? "" : " ,") << " [\n    ui:plugin " << uri(d.lv2Uri) << " ;\n    lv2:symbol \""
        << symbol << "\" ;\n    ui:protocol ui:floatProtocol\n  ]";
      first = false;
    };
    for (const ParameterInfo& p : d.parameters) notify(symbolOf(p));
    if (ports.latency != kNoPort) notify("latency");
    // These symbols must equal those given to meter() above, prefix and speaker suffix alike,
    // because a notification finds its port by symbol.
    if (ports.firstReduction != kNoPort) {
      for (std::uint32_t i = 0; i < ports.channels; ++i)
        notify(std::string("gr_") + speakerPort(layout.speakers[i]).symbol);
      for (std::uint32_t i = 0; i < ports.channels; ++i)
        notify(std::string("tp_") + speakerPort(layout.speakers[i]).symbol);
    }
    t << " .\n";
  }
  return t.str();
}

std::string presets(const Bundled& b) {
  const Description& d = b.description();
  std::ostringstream t;
  t << presetsPrefixes(b);
  for (const Preset& p : b.presets) {
    t << presetUri(d, p) << "\n  a pset:Preset ;\n  lv2:appliesTo " << uri(d.lv2Uri)
      << " ;\n  rdfs:label \"" << p.label << "\" ;\n  lv2:port";
    // p.steps runs parallel to d.parameters: entry i is the step for parameter i, so a preset
    // needs a value for each parameter, in the same order.
    for (std::size_t i = 0; i < d.parameters.size(); ++i)
      t << (i > 0 ? " ," : "") << " [\n    lv2:symbol \"" << symbolOf(d.parameters[i])
        << "\" ;\n    pset:value " << portValue(d.parameters[i], p.steps[i]) << "\n  ]";
    t << " .\n\n";
  }
  return t.str();
}

// Writes beside the target and renames it into place: a failed run leaves no
// half-written description for a host to find.
bool write(const std::string& dir, const char* name, const std::string& text) {
  const std::string path = dir + "/" + name, temporary = path + ".tmp";
  {
    // Binary mode keeps line ends the same on every platform, and trunc discards what an earlier
    // failed run left. The directory must exist, as the stream does not create it.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // One check covers opening, writing and flushing: a failed open sets the stream's fail state,
    // which the later calls keep. The enclosing block then closes the file before it is renamed.
    if (!out.flush()) {
      std::fprintf(stderr, "qorv-lv2-turtle: cannot write %s\n", temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "qorv-lv2-turtle: cannot rename %s\n", temporary.c_str());
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The flag is accepted only after the directory. Bad usage exits with 2, a failed write with 1,
  // so the build can tell them apart.
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--ui") != 0)) {
    std::fprintf(stderr, "Usage: qorv-lv2-turtle DIR [--ui]\n");
    return 2;
  }
  const bool withUi = argc == 3;
  const std::string dir = argv[1];
  // The && chain stops at the first failure: later files are neither generated nor written, while
  // those already renamed into place stay.
  bool ok = write(dir, "manifest.ttl", manifest(withUi));
  for (const Bundled& b : kBundled)
    ok = ok && write(dir, b.ttl, plugin(b, withUi)) && write(dir, b.presetsTtl, presets(b));
  return ok ? 0 : 1;
}
