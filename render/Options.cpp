#include "Options.h"

#include <charconv>

namespace qorv::render {
namespace {

constexpr struct {
  std::string_view name;
  SampleFormat format;
} kFormats[] = {
    {"pcm16", SampleFormat::Pcm16},   {"pcm24", SampleFormat::Pcm24},
    {"pcm32", SampleFormat::Pcm32},   {"float", SampleFormat::Float},
    {"double", SampleFormat::Double},
};

// Whole numbers only: "12" but not "12.0", "1e1", " 12" or "12dB".
bool parseWhole(std::string_view text, long long& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

float gainParameterValue(int gainDb) { return static_cast<float>(gainDb) / 24.0f; }

int gainDbOf(float value) { return static_cast<int>(static_cast<double>(value) * 24.0 + 0.5); }

std::string_view formatName(SampleFormat format) {
  for (const auto& entry : kFormats) {
    if (entry.format == format) return entry.name;
  }
  return "input";
}

ParseResult parseArguments(std::span<const std::string_view> args) {
  ParseResult result;
  Options& o = result.options;
  bool info = false, help = false, version = false, optionsDone = false;
  std::vector<std::string> positional;

  auto fail = [&](std::string message) {
    result.error = std::move(message);
    return result;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (optionsDone || arg.size() < 2 || arg[0] != '-') {
      positional.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsDone = true;
      continue;
    }
    // --name=value and --name value alike.
    std::string_view name = arg, inlineValue;
    bool hasInline = false;
    if (arg.starts_with("--")) {
      if (auto eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
        hasInline = true;
      }
    }
    auto value = [&](std::string_view& out) {
      if (hasInline) {
        out = inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    auto flagOnly = [&]() { return !hasInline; };

    std::string_view v;
    if (name == "--help" || name == "-h") {
      if (!flagOnly()) return fail(std::string(name) + " takes no value");
      help = true;
    } else if (name == "--version") {
      if (!flagOnly()) return fail(std::string(name) + " takes no value");
      version = true;
    } else if (name == "--info") {
      if (!flagOnly()) return fail(std::string(name) + " takes no value");
      info = true;
    } else if (name == "--quiet" || name == "-q") {
      if (!flagOnly()) return fail(std::string(name) + " takes no value");
      o.quiet = true;
    } else if (name == "--gain-db") {
      if (!value(v)) return fail("--gain-db needs a value (whole decibels, 0 to 24)");
      long long n = 0;
      if (!parseWhole(v, n))
        return fail("--gain-db: " + quoted(v) + " is not a whole number (0 to 24)");
      if (n < 0 || n > kMaxGainDb) return fail("--gain-db: " + quoted(v) + " is outside 0 to 24");
      o.gainDb = static_cast<int>(n);
    } else if (name == "--block") {
      if (!value(v)) return fail("--block needs a value (samples per block)");
      long long n = 0;
      if (!parseWhole(v, n)) return fail("--block: " + quoted(v) + " is not a whole number");
      if (n <= 0) return fail("--block: " + quoted(v) + " must be at least 1");
      if (n > kMaxBlock)
        return fail("--block: " + quoted(v) + " is too large (at most " +
                    std::to_string(kMaxBlock) + ")");
      o.block = static_cast<int>(n);
    } else if (name == "--plugin") {
      if (!value(v) || v.empty()) return fail("--plugin needs a path");
      o.plugin = v;
    } else if (name == "--format") {
      if (!value(v)) return fail("--format needs a value (pcm16, pcm24, pcm32, float, double)");
      bool known = false;
      for (const auto& entry : kFormats) {
        if (entry.name == v) {
          o.format = entry.format;
          known = true;
        }
      }
      if (!known)
        return fail("--format: " + quoted(v) + " is not one of pcm16, pcm24, pcm32, float, double");
    } else if (name == "--plot") {
      if (!value(v) || v.empty()) return fail("--plot needs a file name");
      o.plot = v;
    } else if (name == "-o" || name == "--output-dir") {
      if (!value(v) || v.empty()) return fail(std::string(name) + " needs a folder");
      o.outputDir = v;
    } else {
      return fail("unknown option " + quoted(arg));
    }
  }

  if (help) {
    o.mode = Options::Mode::Help;
    return result;
  }
  if (version) {
    o.mode = Options::Mode::Version;
    return result;
  }
  if (info) {
    if (!positional.empty() || !o.outputDir.empty())
      return fail("--info takes no files (only --plugin PATH)");
    o.mode = Options::Mode::Info;
    return result;
  }
  if (!o.outputDir.empty()) {
    if (positional.empty()) return fail("no input files given before -o DIR");
    o.inputs = std::move(positional);
  } else {
    if (positional.empty()) return fail("no input file given (see --help)");
    if (positional.size() == 1) return fail("no output file given for " + quoted(positional[0]));
    if (positional.size() > 2) return fail("several input files need -o DIR");
    o.inputs = {positional[0]};
    o.output = positional[1];
  }
  return result;
}

std::string usageText() {
  return R"(Usage: qorv-render [options] INPUT OUTPUT
       qorv-render [options] INPUT... -o DIR
       qorv-render --info [--plugin PATH]

Runs audio files (WAV, AIFF, FLAC; any sample rate; 1 to 6 channels) through
the Qorv volume maximizer, loaded as a VST 2.4 plug-in the way a host loads it,
and reports sample peak and integrated loudness (EBU R 128) of input and output.

Options:
  --gain-db N      gain in whole decibels, 0 to 24 (default 12)
  --block N        samples per processing block, 1 to 1048576 (default 512)
  --plugin PATH    the plug-in to load (default: qorv.so beside qorv-render)
  --format F       output samples: pcm16, pcm24, pcm32, float, double
                   (default: those of the input)
  --plot FILE.png  draw input and output of every channel (min/max envelope,
                   full-scale lines); with several inputs, one picture per
                   file, named FILE-<input name>.png
  -o, --output-dir DIR
                   write each output as DIR/<input name> (one or more inputs)
  -q, --quiet      no progress bar and no report
  --info           print what a host learns of the plug-in, then stop
  -h, --help       print this help
  --version        print the version

The output's file type follows its name (.wav, .aif/.aiff, .flac), else that
of the input. It is written to a temporary file in the same folder and renamed
into place when complete; an interrupted or failed run leaves no partial file.
Several inputs are processed in parallel, one plug-in instance per file.
PCM output is rounded to the nearest step without dither.

Channel layouts: 1 mono, 2 stereo (L R), 3 L R C, 4 L R Ls Rs, 5 L R C Ls Rs,
6 5.1 (L R C Lfe Ls Rs). The Lfe channel is left out of the overall loudness.

Exit status: 0 done, 1 a file or the plug-in failed, 2 bad usage.
)";
}

}  // namespace qorv::render
