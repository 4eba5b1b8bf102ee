/*
 * Turns the results of render jobs into text: a detailed report for one file, a table over
 * several, and a JSON document. The three public functions return strings and keep nothing between
 * calls; the caller decides where the text goes. Peaks and trim arrive as linear factors and pass
 * through db() on the way out, while loudness is already logarithmic. A figure that was not
 * measured travels as NaN and silence as minus infinity; plain text shows them as "n/a" and
 * "-inf", JSON shows both as null. The table and the JSON pair jobs[i] with results[i], so both
 * lists must have the same order and results must be no shorter.
 */
#include "Report.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "Utf8.h"

namespace qorv::render {
namespace {

// Stands for a figure that was not measured; number() prints it as "n/a" and jsonNumber() as null.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// Linear amplitude to decibels: 1.0 gives 0, 0.5 gives about -6.02, and 0 or less gives minus
// infinity.
double db(double linear) {
  // NaN > 0.0 is false, so without this test an unmeasured peak would come out as minus infinity,
  // that is, as silence.
  if (std::isnan(linear)) return kNaN;
  return linear > 0.0 ? 20.0 * std::log10(linear) : kMinusInf;
}

// The format must take exactly one double. NaN and infinity are caught first because printf spells
// them differently between C libraries.
std::string number(double x, const char* format = "%.2f") {
  if (std::isnan(x)) return "n/a";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  char b[32];
  std::snprintf(b, sizeof b, format, x);
  return b;
}

// The sample rate is tested before the length, the same order as in the loudness lines of
// formatReport(), so the cells and the text below them give the same reason.
std::string loudnessCell(double lufs, const Levels& l) {
  if (!l.rateSupported) return "n/a";
  if (l.tooShort) return "too short";
  return number(lufs);
}

// With right set, the spaces go in front and the text ends at the column's right edge. The width
// counts bytes, and a longer text is returned whole, never cut, so it pushes the rest of its line
// along.
std::string pad(const std::string& s, std::size_t width, bool right = true) {
  if (s.size() >= width) return s;
  const std::string fill(width - s.size(), ' ');
  return right ? fill + s : s + fill;
}

// The first cell is left-aligned in 8 columns, the others right-aligned in 10 after a space. There
// must be at least one cell, as cells[0] is read unchecked.
std::string row(const std::vector<std::string>& cells) {
  std::string line = "  " + pad(cells[0], 8, false);
  for (std::size_t i = 1; i < cells.size(); ++i) line += " " + pad(cells[i], 10);
  return line + "\n";
}

// An arrangement without a name falls back to the channel count, such as "6 ch".
std::string layoutName(const JobResult& r) {
  const std::string_view name = arrangementName(r.layout.type);
  return name.empty() ? std::to_string(r.input.channels) + " ch" : std::string(name);
}

// ---- JSON ------------------------------------------------------------------

// JSON text is UTF-8; a file name need not be.
std::string jsonString(const std::string& s) {
  std::string out = "\"";
  // The bytes are read as unsigned: as signed char, those of a multi-byte character would be
  // negative, pass the c < 0x20 test below and be escaped as control characters.
  for (const unsigned char c : validUtf8(s)) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", c);
          out += b;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Infinite and unmeasured figures have no JSON number: null.
std::string jsonNumber(double x) {
  if (!std::isfinite(x)) return "null";
  char b[40];
  // Six significant digits: -14.23456 becomes -14.2346. A frame count such as 1234567 would become
  // 1.23457e+06, which is why counts go through Object::integer() instead.
  std::snprintf(b, sizeof b, "%.6g", x);
  return b;
}

// Collects the members of one JSON object in the order of the calls. The indent is that of the
// closing brace, with members two deeper; since text() is pasted into its parent unchanged, a
// nested object must be created with the indent of the place it will stand in.
class Object {
 public:
  explicit Object(int indent) : indent_(indent) {}
  // The key is escaped here but the value is not: it must already be valid JSON, such as "null", a
  // number or the result of jsonString(). The comma goes before each member but the first, so none
  // trails at the end.
  Object& raw(const std::string& key, const std::string& value) {
    body_ += (body_.empty() ? "" : ",\n") + std::string(indent_ + 2, ' ') + jsonString(key) + ": " +
             value;
    return *this;
  }
  Object& num(const std::string& key, double x) { return raw(key, jsonNumber(x)); }
  Object& integer(const std::string& key, long long x) { return raw(key, std::to_string(x)); }
  Object& str(const std::string& key, const std::string& s) { return raw(key, jsonString(s)); }
  std::string text() const { return "{\n" + body_ + "\n" + std::string(indent_, ' ') + "}"; }

 private:
  int indent_;
  std::string body_;
};

// The items must be finished JSON. The indent is that of the closing bracket and items stand two
// deeper, so objects among them need indent + 2: the files are built with 4 and listed with 2.
std::string array(const std::vector<std::string>& items, int indent) {
  if (items.empty()) return "[]";
  std::string out = "[\n";
  for (std::size_t i = 0; i < items.size(); ++i)
    out += std::string(indent + 2, ' ') + items[i] + (i + 1 < items.size() ? ",\n" : "\n");
  return out + std::string(indent, ' ') + "]";
}

std::string levelsJson(const JobResult& r, const Levels& l, int indent) {
  // Integrated loudness has no meaning at an unsupported rate or for too short a file; the fields
  // below then become null whatever the stored numbers are.
  const bool loud = l.rateSupported && !l.tooShort;
  std::vector<std::string> channels;
  // The peak list decides how many channels are written. The other lists may be shorter: a missing
  // figure becomes null and a missing speaker an empty name.
  for (std::size_t ch = 0; ch < l.peak.size(); ++ch) {
    Object c(indent + 4);
    c.str("name", ch < r.layout.speakers.size() ? std::string(r.layout.speakers[ch].name) : "")
        .num("sample_peak_dbfs", db(l.peak[ch]))
        .num("true_peak_dbtp", ch < l.truePeak.size() ? db(l.truePeak[ch]) : kNaN)
        .num("integrated_lufs", loud && ch < l.loudness.size() ? l.loudness[ch] : kNaN);
    channels.push_back(c.text());
  }
  Object o(indent);
  o.num("sample_peak_dbfs", db(l.overallPeak))
      .num("true_peak_dbtp", db(l.overallTruePeak))
      .num("integrated_lufs", loud ? l.overallLoudness : kNaN)
      .num("loudness_range_lu", l.loudnessRange)
      .num("max_momentary_lufs", l.maxMomentary)
      .num("max_short_term_lufs", l.maxShortTerm)
      .raw("channels", array(channels, indent + 2));
  return o.text();
}

std::vector<std::string> quotedAll(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  for (const std::string& s : items) out.push_back(jsonString(s));
  return out;
}

// The JSON is where the warning texts appear; the table gives only their number and the report
// leaves them out.
std::vector<std::string> warningTexts(const JobResult& r) {
  std::vector<std::string> out;
  for (const auto& w : r.warnings)
    out.push_back(jsonString(w.file.empty() ? w.text : w.file + ": " + w.text));
  return out;
}

// How many NaN or infinite input samples were replaced, and where the first was.
std::string nonFiniteJson(const JobResult& r, int indent) {
  const NonFinite& n = r.nonFinite;
  Object o(indent);
  o.integer("count", n.count);
  // With nothing replaced there is no first position, so the channel and frame fields are not
  // read.
  if (n.count == 0) return o.raw("first", "null").text();
  const auto ch = static_cast<std::size_t>(n.channel);
  Object first(indent + 2);
  // Channels count from 0 inside and from 1 in the JSON, so the index 0 is written as 1.
  first.integer("channel", n.channel + 1)
      .str("channel_name",
           ch < r.layout.speakers.size() ? std::string(r.layout.speakers[ch].name) : std::string())
      .integer("frame", n.frame)
      .str("time", clockTime(n.frame, r.input.sampleRate))
      .num("time_s", static_cast<double>(n.frame) / r.input.sampleRate);
  return o.raw("first", first.text()).text();
}

// These words are values in the JSON output, so changing one changes what its readers see. The
// switch has no default, which lets a compiler warn when a new outcome is not handled.
const char* targetName(TargetOutcome t) {
  switch (t) {
    case TargetOutcome::Met:
      return "met";
    case TargetOutcome::GainLimit:
      return "limited_by_gain";
    case TargetOutcome::TruePeakLimit:
      return "limited_by_true_peak";
    case TargetOutcome::Unmeasurable:
      return "unmeasurable";
    case TargetOutcome::None:
      break;
  }
  return "none";
}

}  // namespace

// For a finished job only: the status is not looked at, and the sample rate is a divisor.
std::string formatReport(const Job& job, const JobResult& r) {
  const AudioInfo& in = r.input;
  const Levels &a = r.inLevels, &b = r.outLevels;
  std::string out = job.input + " -> " + job.output + "\n";
  char seconds[32];
  // The length comes from the frames rendered, not from what the header promised: 66150 frames at
  // 44100 Hz give 1.500 s. The cast keeps the fraction.
  std::snprintf(seconds, sizeof seconds, "%.3f s", static_cast<double>(r.frames) / in.sampleRate);
  out += "  " + std::to_string(in.channels) + " ch (" + layoutName(r) +
         (r.layoutFromFile ? ", from the file's channel mask" : "") + "), " +
         std::to_string(in.sampleRate) + " Hz, " + seconds + ", " + describeFormat(in.format) +
         " -> " + describeFormat(r.outputFormat) + ", gain " + std::to_string(r.gainDb) + " dB\n";
  if (r.target != TargetOutcome::None)
    out += "  gain chosen for the target: " + r.gainReason + "\n";
  if (r.target == TargetOutcome::GainLimit || r.target == TargetOutcome::TruePeakLimit)
    out += std::string("  target missed by ") + number(r.shortfallLu) + " LU: the " +
           (r.target == TargetOutcome::GainLimit ? "gain (24 dB at most)" : "true-peak limit") +
           " won\n";
  out += "  plug-in: " + r.pluginName + "; ceiling: " + (r.ceiling.empty() ? "none" : r.ceiling) +
         "; latency removed: " + std::to_string(r.latency) + " frames\n";
  out += row({"channel", "peak in", "peak out", "TP in", "TP out", "LUFS in", "LUFS out"});
  out += row({"", "(dBFS)", "(dBFS)", "(dBTP)", "(dBTP)", "", ""});
  // Only the speakers and the input peaks bound the loop; the output lists and the loudness and
  // true-peak lists are indexed by the same ch, so they must cover the same channels.
  for (std::size_t ch = 0; ch < r.layout.speakers.size() && ch < a.peak.size(); ++ch) {
    out += row({std::string(r.layout.speakers[ch].name), number(db(a.peak[ch])),
                number(db(b.peak[ch])), number(db(a.truePeak[ch])), number(db(b.truePeak[ch])),
                loudnessCell(a.loudness[ch], a), loudnessCell(b.loudness[ch], b)});
  }
  out += row({"overall", number(db(a.overallPeak)), number(db(b.overallPeak)),
              number(db(a.overallTruePeak)), number(db(b.overallTruePeak)),
              loudnessCell(a.overallLoudness, a), loudnessCell(b.overallLoudness, b)});
  // The input's flags decide for both sides here.
  if (!a.rateSupported) {
    out += "  loudness: cannot measure at this rate (below " + std::to_string(kMinLoudnessRate) +
           " Hz)\n";
  } else if (a.tooShort) {
    out += "  loudness: too short to measure (under 0.4 s)\n";
  } else {
    out += "  loudness range: " + number(a.loudnessRange, "%.1f") + " -> " +
           number(b.loudnessRange, "%.1f") + " LU\n";
    out += "  max momentary: " + number(a.maxMomentary) + " -> " + number(b.maxMomentary) +
           " LUFS; max short-term: " + number(a.maxShortTerm) + " -> " + number(b.maxShortTerm) +
           " LUFS\n";
    // If either loudness is infinite, as for silence, the difference is infinite or NaN, and the
    // line says n/a instead.
    const double gain = b.overallLoudness - a.overallLoudness;
    out += std::isfinite(gain) ? "  loudness gain: " + number(gain, "%+.2f") + " LU\n"
                               : "  loudness gain: n/a (silent)\n";
  }
  if (!job.plot.empty()) out += "  plot: " + job.plot + "\n";
  for (const std::string& n : r.notes) out += "  note: " + n + "\n";
  char took[64];
  std::snprintf(took, sizeof took, "  time: %.2f s\n", r.seconds);
  out += took;
  return out;
}

std::string formatSummary(const std::vector<Job>& jobs, const std::vector<JobResult>& results) {
  // At least as wide as the heading "file"; the longest input name sets the rest.
  std::size_t width = 4;
  for (const Job& j : jobs) width = std::max(width, j.input.size());
  const std::vector<std::string> heads = {"gain",     "trim",   "LUFS in",
                                          "LUFS out", "TP out", "TP-limit"};
  std::string out = "Summary\n  " + pad("file", width, false);
  for (const std::string& h : heads) out += " " + pad(h, 9);
  out += "  warnings\n";
  const JobResult* anyDone = nullptr;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const JobResult& r = results[i];
    std::string line = "  " + pad(jobs[i].input, width, false);
    // An interrupted job also counts as failed here. The word goes in the gain column and the
    // other five stay blank, so that the error lands under "warnings".
    if (r.status != JobResult::Status::Done) {
      line += " " + pad("failed", 9);
      for (std::size_t k = 1; k < heads.size(); ++k) line += " " + pad("", 9);
      line += "  " + r.error;
    } else {
      anyDone = &r;
      const double tp = db(r.outLevels.overallTruePeak);
      const std::vector<std::string> cells = {
          std::to_string(r.gainDb) + " dB",
          r.trim == 1.0 ? "-" : number(db(r.trim), "%+.2f"),
          loudnessCell(r.inLevels.overallLoudness, r.inLevels),
          loudnessCell(r.outLevels.overallLoudness, r.outLevels),
          number(tp),
          std::isfinite(tp) ? number(tp - r.truePeakLimitDb, "%+.2f") : "n/a"};
      for (const std::string& c : cells) line += " " + pad(c, 9);
      line += "  " + (r.warnings.empty() ? std::string("-") : std::to_string(r.warnings.size()));
    }
    out += line + "\n";
  }
  // By now this is the last finished job, and its limit speaks for the whole table. With no
  // finished job there is no such column to explain.
  if (anyDone != nullptr)
    out += "  (TP-limit: the output's true peak less the limit of " +
           number(anyDone->truePeakLimitDb, "%+.1f") + " dBTP; above 0 it is over)\n";
  return out;
}

std::string formatJson(const std::vector<Job>& jobs, const std::vector<JobResult>& results,
                       const RenderSettings& settings, const std::string& pluginPath,
                       const PluginIdentity& plugin, const std::string& version) {
  Object p(4);
  p.str("path", pluginPath)
      .str("name", plugin.name)
      .str("product", plugin.product)
      .str("vendor", plugin.vendor)
      .integer("version", plugin.vendorVersion);
  Object s(2);
  // In target mode the gain is searched for each file, so no single value applies; the chosen one
  // is in each file's own gain_db.
  s.raw("gain_db", settings.targetLufs ? "null" : std::to_string(settings.gainDb))
      .num("target_lufs", settings.targetLufs ? *settings.targetLufs : kNaN)
      .raw("ceiling", plugin.hasCeiling ? jsonString(ceilingText(settings.ceiling)) : "null")
      .num("ceiling_dbtp", plugin.hasCeiling && settings.ceiling < kCeilingOff
                               ? (settings.ceiling - 60) / 10.0
                               : kNaN)
      .integer("block", settings.block)
      .str("format", std::string(formatName(settings.format)))
      .str("dither", settings.dither == Dither::Tpdf ? "tpdf" : "none")
      .num("tp_warn_dbtp", settings.truePeakWarning)
      .num("tp_max_dbtp", settings.targetLufs ? settings.truePeakMax : kNaN)
      .raw("repair", settings.repair ? "true" : "false")
      .raw("plugin", p.text());
  std::vector<std::string> files;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const JobResult& r = results[i];
    Object f(4);
    const bool done = r.status == JobResult::Status::Done;
    f.str("input", jobs[i].input)
        .str("output", jobs[i].output)
        .raw("plot", jobs[i].plot.empty() ? "null" : jsonString(jobs[i].plot))
        .str("status", done ? "done" : "failed")
        .raw("error", done ? "null" : jsonString(r.errorFile + ": " + r.error));
    // A file that was not finished ends after its error; readers must check status before looking
    // for the members below.
    if (done) {
      const double gain = r.outLevels.overallLoudness - r.inLevels.overallLoudness;
      std::vector<std::string> trials;
      for (const auto& [g, l] : r.trials)
        trials.push_back("{\"gain_db\": " + std::to_string(g) +
                         ", \"integrated_lufs\": " + jsonNumber(l) + "}");
      f.integer("channels", r.input.channels)
          .str("layout", layoutName(r))
          .raw("layout_from_file", r.layoutFromFile ? "true" : "false")
          .integer("sample_rate", r.input.sampleRate)
          .integer("frames", r.frames)
          .num("duration_s", static_cast<double>(r.frames) / r.input.sampleRate)
          .str("input_format", describeFormat(r.input.format))
          .str("output_format", describeFormat(r.outputFormat))
          .integer("gain_db", r.gainDb)
          .str("plugin", r.pluginName)
          .raw("ceiling", r.ceiling.empty() ? "null" : jsonString(r.ceiling))
          .integer("latency_frames", r.latency)
          .str("target", targetName(r.target))
          .raw("gain_reason", r.gainReason.empty() ? "null" : jsonString(r.gainReason))
          .raw("trials", array(trials, 6))
          .num("target_shortfall_lu", r.target == TargetOutcome::None ? kNaN : r.shortfallLu)
          .integer("plugin_passes", r.pluginPasses)
          .raw("input_levels", levelsJson(r, r.inLevels, 6))
          .raw("output_levels", levelsJson(r, r.outLevels, 6))
          .num("loudness_gain_lu", r.inLevels.tooShort || !r.inLevels.rateSupported ? kNaN : gain)
          .num("trim", r.trim)
          .num("trim_db", db(r.trim))
          .num("true_peak_limit_dbtp", r.truePeakLimitDb)
          .num("true_peak_over_limit_db", db(r.outLevels.overallTruePeak) - r.truePeakLimitDb)
          .raw("non_finite_input", nonFiniteJson(r, 6))
          .integer("non_finite_output", r.nonFiniteOutput)
          .raw("warnings", array(warningTexts(r), 6))
          .raw("notes", array(quotedAll(r.notes), 6))
          .num("render_s", r.seconds);
    }
    files.push_back(f.text());
  }
  Object doc(0);
  doc.str("program", "qorv-render")
      .str("version", version)
      .raw("settings", s.text())
      .raw("files", array(files, 2));
  return doc.text() + "\n";
}

}  // namespace qorv::render
