/*
 * Turns the command line into an Options value or one error message, and holds the help text and
 * the conversions from settings to plug-in parameters and display text. parseArguments walks the
 * arguments once, looks each option up in the table from optionTable and lets that entry's `take`
 * check and store the value. Rules that involve several options wait until the walk is over,
 * because options may come in any order; Flags carries what they need to know beyond the stored
 * values. The first problem found ends the parse.
 */
#include "Options.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>

namespace qorv::render {
namespace {

// Read in both directions: --format looks up the name, formatName the enum value. A new format
// needs an entry here, and its name added to the texts of --format.
constexpr struct {
  std::string_view name;
  SampleFormat format;
} kFormats[] = {
    {"pcm16", SampleFormat::Pcm16},   {"pcm24", SampleFormat::Pcm24},
    {"pcm32", SampleFormat::Pcm32},   {"float", SampleFormat::Float},
    {"double", SampleFormat::Double},
};

constexpr std::string_view kTypes[] = {"wav", "w64",  "rf64", "aiff", "caf", "flac",
                                       "ogg", "opus", "mp3",  "au",   "raw"};
// The same names as kTypes, spelled out for messages; the two must change together, or an accepted
// type goes unlisted or a listed one is refused.
constexpr std::string_view kTypeList = "wav, w64, rf64, aiff, caf, flac, ogg, opus, mp3, au, raw";

// Whole numbers only: "12" but not "12.0", "1e1", " 12" or "12dB".
bool parseWhole(std::string_view text, long long& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  // from_chars skips no spaces and takes a minus but no plus, so "-3" parses and is left to the
  // caller's range check. It stops at the first character that doesn't fit, hence the test that it
  // reached the end; a number too large for long long comes back as an error in ec.
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// Decimal numbers such as "-23", "-1.5" or "+0.5"; no exponents, no units.
bool parseDecimal(std::string_view text, double& value) {
  // from_chars accepts a leading minus but not a plus, so "+0.5" would fail without this.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  // from_chars would otherwise read "1e1", "inf" and "nan" as numbers; refusing their letters
  // beforehand keeps to plain decimals.
  if (text.empty() || text.find_first_of("eExXnNiI") != std::string_view::npos) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

// A ceiling as "-1", "-1.0", "-0.5", "0" or "off": the setting, or -1.
// Decimals beyond the tenth must be zeros, so "-1.05" is refused rather
// than rounded to a ceiling the user did not write.
int parseCeiling(std::string_view text) {
  // The lower-case copy serves the comparison with "off" alone, so "OFF" works too. The cast to
  // unsigned char is needed because tolower is undefined for negative char values.
  std::string lower;
  for (const char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "off") return kCeilingOff;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Without a dot, find gives npos and substr(0, npos) takes the whole text, so "-1" and "-1.0"
  // follow the same path.
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  const auto digits = [](std::string_view d) {
    for (const char c : d)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
  };
  // `digits` is true for an empty view, so empty parts are tested separately: ".5" and "-1." are
  // both refused. At most two whole digits also means that stoi below can neither overflow nor
  // throw.
  if (whole.empty() || whole.size() > 2 || !digits(whole) || !digits(fraction) ||
      (dot != std::string_view::npos && fraction.empty()))
    return -1;
  for (std::size_t i = 1; i < fraction.size(); ++i)
    if (fraction[i] != '0') return -1;
  // Counts in tenths of a dB with integers, so no binary rounding creeps in: "-1.5" gives 1 * 10 +
  // 5 = 15, then -15. The sign is kept apart because "-0.5" has a whole part of 0, which can't
  // carry it.
  int tenths = std::stoi(std::string(whole)) * 10 + (fraction.empty() ? 0 : fraction[0] - '0');
  if (negative) tenths = -tenths;
  if (tenths < -60 || tenths > 0) return -1;
  // Shifts -60..0 to settings 0..60: -6.0 dBTP is 0, -1.0 is 50 and 0.0 is 60. Valid settings are
  // thus never negative, which leaves -1 free to mean refused.
  return tenths + 60;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

enum class Arg { None, Value };

// One row of the option table. An option without a value has its `take` called with an empty view,
// so parseArguments handles both kinds in one place. The views don't own their text; the table
// fills them from string literals and kTypeList, which last for the whole run.
struct OptionDef {
  std::string_view name;  // "--gain-db"
  std::string_view shortName;
  Arg arg;
  std::string_view wants;  // what the value is, for "needs a value (…)"
  // Stores the value; answers the problem with it, empty when fine.
  std::function<std::string(std::string_view, Options&)> take;
};

// What Options alone can't tell: whether an option was written at all, even with a value equal to
// its default, and which of the modes were asked for. The checks after the argument loop read
// these.
struct Flags {
  bool help = false, version = false, info = false, gainGiven = false, ceilingGiven = false;
  bool tpMaxGiven = false, strictGiven = false;
};

// The handlers keep a reference to the caller's `flags` and write to it when they run, long after
// this function has returned, so `flags` must outlive the table.
std::vector<OptionDef> optionTable(Flags& flags) {
  return {
      {"--help", "-h", Arg::None, "",
       [&](auto, Options&) { return flags.help = true, std::string(); }},
      {"--version", "", Arg::None, "",
       [&](auto, Options&) { return flags.version = true, std::string(); }},
      {"--info", "", Arg::None, "",
       [&](auto, Options&) { return flags.info = true, std::string(); }},
      {"--quiet", "-q", Arg::None, "",
       [](auto, Options& o) { return o.quiet = true, std::string(); }},
      {"--mkdir", "", Arg::None, "",
       [](auto, Options& o) { return o.makeDirs = true, std::string(); }},
      {"--gain-db", "", Arg::Value, "whole decibels, 0 to 24",
       [&](std::string_view v, Options& o) -> std::string {
         long long n = 0;
         if (!parseWhole(v, n)) return quoted(v) + " is not a whole number (0 to 24)";
         // The range is tested while the number is still a long long. Narrowed first, 4294967308
         // would wrap to 12 in a 32-bit int and pass.
         if (n < 0 || n > kMaxGainDb) return quoted(v) + " is outside 0 to 24";
         o.gainDb = static_cast<int>(n);
         flags.gainGiven = true;
         return {};
       }},
      {"--repair", "", Arg::None, "",
       [](auto, Options& o) { return o.repair = true, std::string(); }},
      {"--lookahead", "", Arg::None, "",
       [](auto, Options& o) { return o.lookahead = true, std::string(); }},
      {"--ceiling", "", Arg::Value, "dBTP from -6.0 to 0.0 in steps of 0.1, or off",
       [&](std::string_view v, Options& o) -> std::string {
         const int setting = parseCeiling(v);
         if (setting < 0)
           return quoted(v) + " is not a ceiling (-6.0 to 0.0 dBTP in steps of 0.1, or off)";
         o.ceiling = setting;
         flags.ceilingGiven = true;
         return {};
       }},
      {"--target-lufs", "", Arg::Value, "loudness in LUFS, -70 to 0",
       [](std::string_view v, Options& o) -> std::string {
         double x = 0.0;
         if (!parseDecimal(v, x)) return quoted(v) + " is not a number of LUFS (such as -23)";
         // Text that is no number and a number out of range get different messages. Both ends are
         // allowed, so -70 and 0 are accepted.
         if (x < -70.0 || x > 0.0) return quoted(v) + " is outside -70 to 0 LUFS";
         o.targetLufs = x;
         return {};
       }},
      {"--tp-warn", "", Arg::Value, "a true-peak ceiling in dBTP",
       [](std::string_view v, Options& o) -> std::string {
         double x = 0.0;
         if (!parseDecimal(v, x)) return quoted(v) + " is not a number of dBTP (such as -1.0)";
         if (x < -60.0 || x > 6.0) return quoted(v) + " is outside -60 to +6 dBTP";
         o.truePeakWarning = x;
         return {};
       }},
      {"--tp-max", "", Arg::Value, "the true-peak limit of --target-lufs in dBTP",
       [&](std::string_view v, Options& o) -> std::string {
         double x = 0.0;
         if (!parseDecimal(v, x)) return quoted(v) + " is not a number of dBTP (such as -1.0)";
         if (x < -20.0 || x > 0.0) return quoted(v) + " is outside -20 to 0 dBTP";
         o.truePeakMax = x;
         flags.tpMaxGiven = true;
         return {};
       }},
      {"--strict", "", Arg::None, "",
       [&](auto, Options& o) { return o.strict = true, flags.strictGiven = true, std::string(); }},
      {"--block", "", Arg::Value, "samples per block",
       [](std::string_view v, Options& o) -> std::string {
         long long n = 0;
         if (!parseWhole(v, n)) return quoted(v) + " is not a whole number";
         if (n <= 0) return quoted(v) + " must be at least 1";
         if (n > kMaxBlock)
           return quoted(v) + " is too large (at most " + std::to_string(kMaxBlock) + ")";
         o.block = static_cast<int>(n);
         return {};
       }},
      {"--plugin", "", Arg::Value, "a path",
       [](std::string_view v, Options& o) -> std::string {
         // Reached by `--plugin=` or an empty argument; both count as a value given, so the
         // missing-value check in parseArguments lets them through.
         if (v.empty()) return "the path is empty";
         o.plugin = v;
         return {};
       }},
      {"--format", "", Arg::Value, "pcm16, pcm24, pcm32, float, double",
       [](std::string_view v, Options& o) -> std::string {
         for (const auto& entry : kFormats) {
           if (entry.name == v) {
             o.format = entry.format;
             return {};
           }
         }
         return quoted(v) + " is not one of pcm16, pcm24, pcm32, float, double";
       }},
      {"--type", "", Arg::Value, kTypeList,
       [](std::string_view v, Options& o) -> std::string {
         for (std::string_view t : kTypes) {
           if (t == v) {
             o.type = v;
             return {};
           }
         }
         return quoted(v) + " is not one of " + std::string(kTypeList);
       }},
      {"--quality", "", Arg::Value, "0 to 1, for Ogg Vorbis, Opus or MP3",
       [](std::string_view v, Options& o) -> std::string {
         double x = 0.0;
         if (!parseDecimal(v, x)) return quoted(v) + " is not a number from 0 to 1 (such as 0.8)";
         if (x < 0.0 || x > 1.0) return quoted(v) + " is outside 0 to 1";
         o.encoding.quality = x;
         return {};
       }},
      {"--bitrate-mode", "", Arg::Value, "constant, average or variable, for MP3",
       [](std::string_view v, Options& o) -> std::string {
         if (v == "constant")
           o.encoding.bitrateMode = BitrateMode::Constant;
         else if (v == "average")
           o.encoding.bitrateMode = BitrateMode::Average;
         else if (v == "variable")
           o.encoding.bitrateMode = BitrateMode::Variable;
         else
           return quoted(v) + " is not one of constant, average, variable";
         return {};
       }},
      {"--dither", "", Arg::Value, "tpdf or none",
       [](std::string_view v, Options& o) -> std::string {
         if (v == "tpdf")
           o.dither = Dither::Tpdf;
         else if (v == "none")
           o.dither = Dither::None;
         else
           return quoted(v) + " is not one of tpdf, none";
         return {};
       }},
      {"--plot", "", Arg::Value, "a file name ending .png, .svg or .pdf",
       [](std::string_view v, Options& o) -> std::string {
         if (v.empty()) return "the file name is empty";
         o.plot = v;
         return {};
       }},
      {"--json", "", Arg::Value, "a file name, or - for standard output",
       [](std::string_view v, Options& o) -> std::string {
         if (v.empty()) return "the file name is empty";
         o.json = v;
         return {};
       }},
      {"--jobs", "-j", Arg::Value, "how many files at once",
       [](std::string_view v, Options& o) -> std::string {
         long long n = 0;
         if (!parseWhole(v, n)) return quoted(v) + " is not a whole number";
         if (n < 1 || n > 256) return quoted(v) + " is outside 1 to 256";
         o.jobs = static_cast<int>(n);
         return {};
       }},
      {"--output-dir", "-o", Arg::Value, "a folder",
       [](std::string_view v, Options& o) -> std::string {
         if (v.empty()) return "the folder name is empty";
         o.outputDir = v;
         return {};
       }},
  };
}

// A separate value that is really the next option: the value is missing.
bool looksLikeOption(std::string_view v, const std::vector<OptionDef>& table) {
  // A lone "-" is a value, as in `--json -` for standard output.
  if (v.size() < 2 || v[0] != '-') return false;
  double number = 0.0;
  // Must come before the tests for options, since negative levels start with a dash just as
  // options do.
  if (parseDecimal(v, number)) return false;  // -23 is a value
  // Any double dash counts, even an unknown name, so `--plot --quite` reports the missing file
  // name instead of taking "--quite" as one. With a single dash only the known short names count:
  // "-o" is an option, "-take.svg" a value.
  if (v.starts_with("--")) return true;
  for (const OptionDef& s : table) {
    if (!s.shortName.empty() && v == s.shortName) return true;
  }
  return false;
}

}  // namespace

// Maps 0..24 dB linearly onto the plug-in's 0..1 parameter: 12 dB becomes 0.5. The 24 here and the
// range --gain-db accepts belong together.
float gainParameterValue(int gainDb) { return static_cast<float>(gainDb) / 24.0f; }

// "Off" is the top of the scale: kCeilingOff maps to 1.0 and the numbered settings lie below it.
float ceilingParameterValue(int setting) {
  return static_cast<float>(setting) / static_cast<float>(kCeilingOff);
}

std::string ceilingText(int setting) {
  if (setting >= kCeilingOff) return "off";
  const int tenths = setting - 60;
  char b[32];
  // The sign is printed separately because integer division loses it: setting 55 is -5 tenths,
  // whose whole part is 0, and has to read "-0.5 dBTP". Setting 60 has no sign and reads "0.0
  // dBTP".
  std::snprintf(b, sizeof b, "%s%d.%d dBTP", tenths < 0 ? "-" : "", -tenths / 10, -tenths % 10);
  return b;
}

std::string_view formatName(SampleFormat format) {
  for (const auto& entry : kFormats) {
    if (entry.format == format) return entry.name;
  }
  // A format without an entry in kFormats ends up here and is named after the input, whose sample
  // format is the default.
  return "input";
}

// Syntax and single values are checked in the loop, combinations after it, and the file names are
// sorted into inputs and output last. When an error is returned, the options may be partly filled
// and shouldn't be used.
ParseResult parseArguments(std::span<const std::string_view> args) {
  ParseResult result;
  Options& o = result.options;
  Flags flags;
  // Declared after `flags`, which its handlers refer to, so it is also destroyed first.
  const std::vector<OptionDef> table = optionTable(flags);
  bool optionsDone = false;
  std::vector<std::string> positional;

  // Returns a copy of `result` with the message set, so that each check can fail in a single
  // return statement.
  auto fail = [&](std::string message) {
    result.error = std::move(message);
    return result;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // "-" alone is standard input or output, a name like any other.
    if (optionsDone || arg.size() < 2 || arg[0] != '-') {
      positional.emplace_back(arg);
      continue;
    }
    // From here on everything is a file name, so names starting with a dash can be given. A second
    // "--" is caught by the test above and becomes a name itself.
    if (arg == "--") {
      optionsDone = true;
      continue;
    }
    // --name=value and --name value alike.
    std::string_view name = arg, inlineValue;
    bool hasInline = false;
    if (arg.starts_with("--")) {
      // Splits at the first '=' only, so `--plot=a=b.svg` has the value "a=b.svg". Short options
      // have no inline form: "-j=4" and "-j4" are looked up whole and come out as unknown.
      if (auto eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
        hasInline = true;
      }
    }
    const OptionDef* def = nullptr;
    for (const OptionDef& s : table) {
      if (s.name == name || (!s.shortName.empty() && s.shortName == name)) def = &s;
    }
    if (def == nullptr) return fail("unknown option " + quoted(arg));
    std::string_view value;
    if (def->arg == Arg::None) {
      if (hasInline) return fail(std::string(name) + " takes no value");
    } else if (hasInline) {
      value = inlineValue;
    } else {
      // Only a separate value is tested for looking like an option. The inline form is
      // unambiguous, so `--plot=--x.svg` can name a file that `--plot --x.svg` can't.
      const bool missing = i + 1 >= args.size() || looksLikeOption(args[i + 1], table);
      if (missing)
        return fail(std::string(name) + " needs a value (" + std::string(def->wants) + ")");
      // Steps over the value, so the loop doesn't take it for a file name or an option.
      value = args[++i];
    }
    // Handlers run in the order written and overwrite what was stored, so of a repeated option the
    // last one counts: `--gain-db 3 --gain-db 6` gives 6.
    if (std::string problem = def->take(value, o); !problem.empty()) {
      // A file name where a number belongs: the value was left out.
      const bool numeric = def->name == "--gain-db" || def->name == "--block" ||
                           def->name == "--target-lufs" || def->name == "--tp-warn" ||
                           def->name == "--tp-max" || def->name == "--jobs" ||
                           def->name == "--quality";
      // An empty value has no first character to read; '0' stands in and leads to the handler's
      // own message. `--gain-db song.wav` starts with a letter and is told that a value is
      // missing, while `--gain-db 12dB` starts with a digit and is told that it isn't a whole
      // number.
      const char first = value.empty() ? '0' : value[0];
      if (!hasInline && numeric &&
          !(std::isdigit(static_cast<unsigned char>(first)) || first == '-' || first == '+' ||
            first == '.'))
        return fail(std::string(name) + " needs a value (" + std::string(def->wants) + "); " +
                    quoted(value) + " is not one");
      return fail(std::string(name) + ": " + problem);
    }
  }

  // Help comes first, then version, and both skip the checks below, so `--help` works without file
  // names. An argument the loop refused has already ended the parse by now, even with --help
  // present.
  if (flags.help) {
    o.mode = Options::Mode::Help;
    return result;
  }
  if (flags.version) {
    o.mode = Options::Mode::Version;
    return result;
  }
  // Comes before the --info branch, so `--info --ceiling -1` is told about --lookahead first; the
  // branch's own ceiling check is reached when --lookahead is given.
  if (flags.ceilingGiven && !o.lookahead)
    return fail("--ceiling needs --lookahead (Qorv itself has no ceiling)");
  if (flags.info) {
    if (!positional.empty() || !o.outputDir.empty())
      return fail("--info takes no files (only --plugin PATH or --lookahead)");
    if (flags.ceilingGiven)
      return fail("--info takes no --ceiling (only --plugin PATH or --lookahead)");
    o.mode = Options::Mode::Info;
    return result;
  }
  // Tests the flag and not gainDb, which holds a number whether or not the user chose one.
  if (o.targetLufs && flags.gainGiven)
    return fail("--target-lufs and --gain-db exclude each other (the target chooses the gain)");
  // With both options given and no target, the message names --tp-max.
  if ((flags.tpMaxGiven || flags.strictGiven) && !o.targetLufs)
    return fail(std::string(flags.tpMaxGiven ? "--tp-max" : "--strict") +
                " needs --target-lufs (it is the target's limit)");
  // With a folder, every name is an input and `output` is not set here. Without one, exactly two
  // names are needed, input first; the three failures tell apart none, one and too many.
  if (!o.outputDir.empty()) {
    if (positional.empty()) return fail("no input files given before -o DIR");
    o.inputs = std::move(positional);
  } else {
    if (positional.empty()) return fail("no input file given");
    if (positional.size() == 1) return fail("no output file given for " + quoted(positional[0]));
    if (positional.size() > 2) return fail("several input files need -o DIR");
    o.inputs = {positional[0]};
    o.output = positional[1];
  }
  return result;
}

// Printed as it stands: ranges, defaults and lists are typed in by hand, not built from the option
// table or kTypes, so a change there has to be repeated here.
std::string usageText() {
  // The raw literal starts right after the parenthesis, so the text has no blank first line. A
  // closing parenthesis directly followed by a double quote would end it early.
  return R"(Usage: qorv-render [options] INPUT OUTPUT
       qorv-render [options] INPUT... -o DIR
       qorv-render --info [--lookahead] [--plugin PATH]

Runs audio files (WAV, W64, RF64, AIFF, CAF, FLAC, Ogg Vorbis, Opus, MP3, AU;
1 kHz to 768 kHz; 1 to 6 channels)
through the Qorv volume maximizer, loaded as a VST 2.4 plug-in the way a host
loads it, and reports sample and true peak, integrated loudness, loudness
range and the largest momentary and short-term loudness (EBU R 128) of input
and output.

Options:
  --gain-db N      gain in whole decibels, 0 to 24 (default 12)
  --lookahead      render through Qorv Lookahead (qorv-lookahead.so, found as
                   qorv.so is) and remove its latency: the output has the
                   input's length, aligned sample for sample, and does not
                   depend on --block
  --ceiling DB     with --lookahead: the true-peak ceiling, -6.0 to 0.0 dBTP
                   in steps of 0.1, or off (default -1.0)
  --target-lufs L  instead of --gain-db: per file, the least whole-decibel
                   gain whose output reaches L LUFS (through --lookahead and its
                   ceiling when given), then a final trim (a factor of at most 1
                   after the plug-in) that lands it on L within 0.1 LU with its
                   true peak at most --tp-max; the chosen trial is written as
                   rendered, not rendered again. When the target needs more than
                   24 dB, or the true peak forbids it, the report says which
                   limit won and by how much (a warning; an error with --strict)
  --tp-max DB      with --target-lufs: the delivery limit for the true peak,
                   -20 to 0 dBTP (default -1.0)
  --strict         with --target-lufs: a target a limit kept from landing
                   fails the file (exit status 1)
  --tp-warn DB     warn when the output's true peak exceeds DB dBTP
                   (default -1.0, the usual delivery limit)
  --repair         replace NaN and infinite input samples with 0.0 (and say
                   how many); without it a file holding any is refused
  --block N        samples per processing block, 1 to 1048576 (default 8192,
                   what a workstation's offline export uses; the maximizer's
                   result at low frequencies depends on it, see the README)
  --plugin PATH    the plug-in to load (default: qorv.so, with --lookahead
                   qorv-lookahead.so, beside qorv-render, then ../lib/vst,
                   /usr/local/lib/vst, /usr/lib/vst, ~/.vst and each folder
                   of LXVST_PATH)
  --format F       output samples: pcm16, pcm24, pcm32, float, double
                   (default: those of the input)
  --type T         output file type: wav, w64, rf64, aiff, caf, flac, ogg
                   (Vorbis), opus, mp3, au, raw (default: from the output's
                   name: .wav, .w64, .rf64, .aif/.aiff, .caf, .flac, .ogg/.oga,
                   .opus, .mp3, .au). A WAV that would pass 4 GiB is written
                   as RF64. Opus takes 8/12/16/24/48 kHz, MP3 1 or 2 channels
                   at 8 to 48 kHz; nothing is resampled or downmixed.
  --quality Q      Ogg Vorbis, Opus, MP3: encoder quality, 0 (smallest) to 1
                   (best); default libsndfile's
  --bitrate-mode M MP3: constant, average or variable (default variable)
  --dither D       tpdf or none (default none): triangular dither of one step
                   before PCM is rounded; use tpdf for 16-bit deliveries. The
                   noise is seeded, so two runs give the same file.
  --plot FILE      draw, per channel, input and output peak level in dBFS
                   (full-scale, limit and ceiling lines; marks where the
                   output's true peak is over the limit: --tp-max with
                   --target-lufs, else --tp-warn) and the
                   gain applied over time, and below them the momentary and
                   short-term loudness with the target, as FILE.png,
                   FILE.svg or FILE.pdf; with several inputs, one picture per
                   file, FILE-<input name>.EXT
  --json FILE      every figure of the report as JSON (- for standard output;
                   the report then goes to standard error)
  -o, --output-dir DIR
                   write each output as DIR/<input name> (one or more inputs)
  --mkdir          create the output folder when it does not exist
  -j, --jobs N     render at most N files at once (default: as many as there
                   are cores, fewer when the open-file limit is low)
  -q, --quiet      no progress bar and no report (warnings still go to
                   standard error)
  --info           print what a host learns of the plug-in, then stop
  -h, --help       print this help
  --version        print the version

A - as INPUT reads standard input and as OUTPUT writes standard output (a
pipe takes AU or raw, a file redirected with > any type, one appended to with
>> only raw); the report then goes to standard error. --plot and --target-lufs
need standard input redirected from a file. A file named - is given as ./-.

The output is written to a temporary file in the same folder and renamed
into place when complete; an interrupted or failed run leaves no partial
file. An existing output is replaced only if it is a writable regular file.
Several inputs are processed in parallel, one plug-in instance per file.

Channel layouts: 1 mono, 2 stereo (L R), 3 L R C, 4 L R Ls Rs, 5 L R C Ls Rs,
6 5.1 (L R C LFE Ls Rs), or what the file's channel mask says. The layout is
kept where the output can record it (a mask in WAV and RF64, a chan chunk in
CAF and AIFF; FLAC, W64, AU by WAV's order; Ogg Vorbis and Opus in their own
order, L C R ...); where it cannot, a warning says so. The LFE is left out of
the overall loudness.

Exit status: 0 done, 1 a file or the plug-in failed, 2 bad usage.
)";
}

}  // namespace qorv::render
