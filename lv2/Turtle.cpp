// qorv-lv2-turtle DIR [--ui]: writes the bundle's manifest.ttl, qorv.ttl and
// presets.ttl into DIR from the constants the plug-in itself uses. Run by the
// build; --ui adds the editor's description.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "Identity.h"

using namespace qorv::lv2;

namespace {

// Each of the three files begins with this block, because a Turtle prefix holds only within the
// document that declares it. One shared list serves them all, so a file may declare prefixes it
// does not use.
const char kPrefixes[] =
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";

std::string uri(const std::string& u) { return "<" + u + ">"; }

// The manifest and presets.ttl both name a preset through this function, so the two descriptions
// meet on the same subject: slug "3db" gives <urn:tellvane:qorv:preset:3db>.
std::string presetUri(const Preset& p) { return uri(std::string(kPresetUriPrefix) + p.slug); }

// The part a host reads at discovery: it names the plug-in, the UI and the presets, and points by
// rdfs:seeAlso to the files with the details. Those file names must match the ones main writes.
std::string manifest(bool withUi) {
  std::ostringstream t;
  t << kPrefixes;
  t << uri(kPluginUri) << "\n  a lv2:Plugin ;\n  lv2:binary <" << kDspBinary
    << "> ;\n  rdfs:seeAlso <qorv.ttl> .\n\n";
  if (withUi)
    t << uri(kUiUri) << "\n  a ui:X11UI ;\n  ui:binary <" << kUiBinary
      << "> ;\n  rdfs:seeAlso <qorv.ttl> .\n\n";
  for (const Preset& p : kPresets)
    t << presetUri(p) << "\n  a pset:Preset ;\n  lv2:appliesTo " << uri(kPluginUri)
      << " ;\n  rdfs:seeAlso <presets.ttl> .\n\n";
  return t.str();
}

// One 5.1 port group. A null source leaves out pg:source; the output group passes the input
// group's URI there, which ties the two together.
std::string group(const char* groupUri, const char* type, const char* symbol, const char* label,
                  const char* source) {
  std::ostringstream t;
  t << uri(groupUri) << "\n  a pg:FivePointOneGroup , " << type << " ;\n  lv2:symbol \"" << symbol
    << "\" ;\n  rdfs:label \"" << label << "\"";
  // The label above ends without punctuation, so this optional property brings its own semicolon
  // and the full stop below closes the statement either way.
  if (source != nullptr) t << " ;\n  pg:source " << uri(source);
  t << " .\n\n";
  return t.str();
}

std::string plugin(bool withUi) {
  std::ostringstream t;
  t << kPrefixes;
  // Hosts show the project's maintainer as the plug-in's maker (Ardour's
  // "creator"); the DOAP vocabulary wants a foaf:Person there.
  t << "<urn:tellvane>\n  a foaf:Person ;\n  foaf:name \"" << kVendor << "\" .\n\n";
  t << group(kInputGroupUri, "pg:InputGroup", "in", "5.1 In", nullptr);
  t << group(kOutputGroupUri, "pg:OutputGroup", "out", "5.1 Out", kInputGroupUri);
  t << uri(kPluginUri) << "\n  a lv2:Plugin , lv2:LimiterPlugin ;\n  doap:name \"" << kName
    << "\" ;\n  rdfs:comment \"A volume maximizer for 5.1 surround: each channel is raised by a "
       "chosen 0 to 24 dB while it stays within full scale.\" ;\n"
    << "  lv2:project <urn:tellvane:qorv:project> ;\n"
    << "  lv2:minorVersion " << kMinorVersion << " ;\n  lv2:microVersion " << kMicroVersion
    << " ;\n  lv2:optionalFeature lv2:hardRTCapable ;\n  pg:mainInput " << uri(kInputGroupUri)
    << " ;\n  pg:mainOutput " << uri(kOutputGroupUri) << " ;\n";
  // The plug-in's statement is still open here, hence the semicolon; lv2:port must follow.
  if (withUi) t << "  ui:ui " << uri(kUiUri) << " ;\n";
  t << "  lv2:port";
  // Writes one audio port as an item of the lv2:port list. Each item ends in a comma unless last
  // is set; both loops pass false because the Gain port closes the list.
  auto audio = [&](std::uint32_t index, bool input, const Channel& c, bool last) {
    t << " [\n    a lv2:AudioPort , " << (input ? "lv2:InputPort" : "lv2:OutputPort")
      << " ;\n    lv2:index " << index << " ;\n    lv2:symbol \"" << (input ? "in_" : "out_")
      << c.symbol << "\" ;\n    lv2:name \"" << c.label << (input ? " In" : " Out")
      << "\" ;\n    pg:group " << uri(input ? kInputGroupUri : kOutputGroupUri)
      << " ;\n    lv2:designation pg:" << c.designation << "\n  ]" << (last ? " ;\n" : " ,");
  };
  // Indices come from the constants that connectPort uses: inputs are 0 to 5, outputs 6 to 11 and
  // Gain 12. Channel 3 thus becomes in_lfe at 3 and out_lfe at 9.
  for (std::uint32_t i = 0; i < qorv::kMaxChannels; ++i)
    audio(kFirstInput + i, true, kChannels[i], false);
  for (std::uint32_t i = 0; i < qorv::kMaxChannels; ++i)
    audio(kFirstOutput + i, false, kChannels[i], false);
  // The constants are integers, so the appended ".0" makes them Turtle decimals: 0 is written as
  // 0.0.
  t << " [\n    a lv2:InputPort , lv2:ControlPort ;\n    lv2:index " << kGainPort
    << " ;\n    lv2:symbol \"" << kGainSymbol << "\" ;\n    lv2:name \"" << kGainLabel
    << "\" ;\n    lv2:default " << kDefaultGainDb << ".0 ;\n    lv2:minimum 0.0 ;\n"
    << "    lv2:maximum " << qorv::kMaxGainDb << ".0 ;\n    lv2:portProperty lv2:integer ;\n"
    << "    units:unit units:db\n  ] .\n\n";
  t << "<urn:tellvane:qorv:project>\n  a doap:Project ;\n  doap:name \"" << kName
    << "\" ;\n  doap:maintainer <urn:tellvane> .\n\n";
  // The manifest's seeAlso for the UI leads here, so both functions must get the same withUi.
  // ui:parent is required because the UI's instantiate refuses to run without it, and the float
  // protocol matches the format 0 that portEvent accepts.
  if (withUi)
    t << uri(kUiUri) << "\n  a ui:X11UI ;\n  lv2:requiredFeature ui:parent ;\n"
      << "  lv2:optionalFeature ui:idleInterface , ui:resize , ui:touch , ui:noUserResize ;\n"
      << "  lv2:extensionData ui:idleInterface ;\n"
      << "  ui:portNotification [\n    ui:plugin " << uri(kPluginUri) << " ;\n    lv2:symbol \""
      << kGainSymbol << "\" ;\n    ui:protocol ui:floatProtocol\n  ] .\n";
  return t.str();
}

std::string presets() {
  std::ostringstream t;
  t << kPrefixes;
  for (const Preset& p : kPresets)
    t << presetUri(p) << "\n  a pset:Preset ;\n  lv2:appliesTo " << uri(kPluginUri)
      << " ;\n  rdfs:label \"" << p.label << "\" ;\n  lv2:port [\n    lv2:symbol \"" << kGainSymbol
      << "\" ;\n    pset:value " << p.gainDb << ".0\n  ] .\n\n";
  return t.str();
}

// Writes beside the target and renames it into place: a failed run leaves no
// half-written description for a host to find.
bool write(const std::string& dir, const char* name, const std::string& text) {
  const std::string path = dir + "/" + name, temporary = path + ".tmp";
  {
    // The inner scope closes the file before the rename. Truncation discards what an earlier run
    // may have left under the temporary name.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // The stream keeps its error state, so this one test also catches a failed open or a failed
    // write above.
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
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--ui") != 0)) {
    std::fprintf(stderr, "Usage: qorv-lv2-turtle DIR [--ui]\n");
    return 2;
  }
  const bool withUi = argc == 3;
  const std::string dir = argv[1];
  // The && chain stops at the first file that fails, and files already renamed stay in place. Exit
  // codes are 0 for success, 1 for a failed write and 2 for wrong arguments.
  return write(dir, "manifest.ttl", manifest(withUi)) && write(dir, "qorv.ttl", plugin(withUi)) &&
                 write(dir, "presets.ttl", presets())
             ? 0
             : 1;
}
