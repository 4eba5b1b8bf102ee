/*
 * Runs the command-line parser over tables of argument lists and compares what comes back, with no
 * file opened and no plug-in loaded. Each row goes through parse(), which yields a ParseResult
 * holding both an error text and the options. An empty error means the line was accepted, and only
 * then are the options compared. Two tests cover accepted lines and a third covers refused ones,
 * so a limit is usually pinned from both sides: 24 dB passes in one table and 25 fails in another.
 * Rows share no state and can be added in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Options.h"

namespace qorv::render {
namespace {

// The list holds only the real arguments, without a program name in front: an empty list is
// expected to give "no input file". The vector is a copy that ends with the call, but the views in
// it point at string literals, which last for the whole run.
ParseResult parse(std::vector<std::string_view> args) { return parseArguments(args); }

// Without -o the last of two names is the output. With -o every name is an input, even a single
// one, and the folder may come before or after them.
TEST(Options, AcceptedForms) {
  struct Case {
    std::vector<std::string_view> args;
    Options::Mode mode;
    // Rows that don't set these expect the defaults, 12 dB and 8192 frames. Others sit on the
    // limits: 0 and 24 for the gain, 1 and 1 << 20 (1048576) for the block.
    int gainDb, block;
    SampleFormat format;
    std::vector<std::string> inputs;
    // A Render row fills exactly one of these two. Info, Help and Version rows leave both empty,
    // and the inputs too, even where a name came before --help.
    std::string output, outputDir;
  };
  using M = Options::Mode;
  using F = SampleFormat;
  // The values given to --plugin, --tp-warn and --target-lufs are not compared. Those rows show
  // that the value is consumed: "-2.5" must be neither an option nor an input name.
  const Case cases[] = {
      {{"in.wav", "out.wav"}, M::Render, 12, 8192, F::Input, {"in.wav"}, "out.wav", ""},
      {{"--gain-db", "0", "in.wav", "out.wav"},
       M::Render,
       0,
       8192,
       F::Input,
       {"in.wav"},
       "out.wav",
       ""},
      {{"--gain-db=24", "--block=1", "a", "b"}, M::Render, 24, 1, F::Input, {"a"}, "b", ""},
      {{"--block", "1048576", "--format", "pcm24", "a", "b"},
       M::Render,
       12,
       1 << 20,
       F::Pcm24,
       {"a"},
       "b",
       ""},
      {{"a", "b", "c", "-o", "dir"}, M::Render, 12, 8192, F::Input, {"a", "b", "c"}, "", "dir"},
      {{"-o", "dir", "a"}, M::Render, 12, 8192, F::Input, {"a"}, "", "dir"},
      {{"--format", "double", "--", "-odd.wav", "out.wav"},
       M::Render,
       12,
       8192,
       F::Double,
       {"-odd.wav"},
       "out.wav",
       ""},
      {{"--info"}, M::Info, 12, 8192, F::Input, {}, "", ""},
      {{"--info", "--plugin", "x.so"}, M::Info, 12, 8192, F::Input, {}, "", ""},
      {{"a", "--help"}, M::Help, 12, 8192, F::Input, {}, "", ""},
      {{"--version"}, M::Version, 12, 8192, F::Input, {}, "", ""},
      // "-" is standard input or output; negative numbers are values.
      {{"-", "-"}, M::Render, 12, 8192, F::Input, {"-"}, "-", ""},
      {{"--tp-warn", "-2.5", "--target-lufs", "-23", "./-", "o.wav"},
       M::Render,
       12,
       8192,
       F::Input,
       {"./-"},
       "o.wav",
       ""},
  };
  for (const Case& c : cases) {
    // All rows share the same assertions, so a failure needs the argument list printed to tell
    // which row it was.
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
    const ParseResult r = parse(c.args);
    // ASSERT, not EXPECT: after a refusal the options mean nothing, so the test stops at that row
    // and later rows don't run.
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.mode, c.mode);
    EXPECT_EQ(r.options.gainDb, c.gainDb);
    EXPECT_EQ(r.options.block, c.block);
    EXPECT_EQ(r.options.format, c.format);
    EXPECT_EQ(r.options.inputs, c.inputs);
    EXPECT_EQ(r.options.output, c.output);
    EXPECT_EQ(r.options.outputDir, c.outputDir);
  }
}

TEST(Options, LookaheadAndItsCeiling) {
  struct Case {
    std::vector<std::string_view> args;
    bool lookahead;
    // Tenths of a dB counted up from -6.0, so -0.3 gives 60 - 3 = 57 and -5.9 gives 1.
    int ceiling;  // the plug-in's setting: 0 … 60 for -6.0 … 0.0 dBTP, 61 off
    // Made from the stored setting, not from what was typed: "-1" reads back as "-1.0 dBTP",
    // "-5.90" as "-5.9 dBTP", and "-0.0" loses its sign.
    const char* text;
  };
  // One row puts --ceiling before --lookahead, so whether the ceiling is allowed can't be decided
  // until all arguments are read. The default of 50 stands even when the lookahead is off.
  const Case cases[] = {
      {{"a", "b"}, false, 50, "-1.0 dBTP"},
      {{"--lookahead", "a", "b"}, true, 50, "-1.0 dBTP"},
      {{"--lookahead", "--ceiling", "-1", "a", "b"}, true, 50, "-1.0 dBTP"},
      {{"--lookahead", "--ceiling", "-1.0", "a", "b"}, true, 50, "-1.0 dBTP"},
      {{"--lookahead", "--ceiling=-0.3", "a", "b"}, true, 57, "-0.3 dBTP"},
      {{"--lookahead", "--ceiling", "-6", "a", "b"}, true, 0, "-6.0 dBTP"},
      {{"--lookahead", "--ceiling", "-5.90", "a", "b"}, true, 1, "-5.9 dBTP"},
      {{"--lookahead", "--ceiling", "0", "a", "b"}, true, 60, "0.0 dBTP"},
      {{"--lookahead", "--ceiling", "-0.0", "a", "b"}, true, 60, "0.0 dBTP"},
      {{"--lookahead", "--ceiling", "+0", "a", "b"}, true, 60, "0.0 dBTP"},
      {{"--ceiling", "off", "--lookahead", "a", "b"}, true, 61, "off"},
      {{"--lookahead", "--ceiling", "OFF", "a", "b"}, true, 61, "off"},
      {{"--info", "--lookahead"}, true, 50, "-1.0 dBTP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
    const ParseResult r = parse(c.args);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.lookahead, c.lookahead);
    EXPECT_EQ(r.options.ceiling, c.ceiling);
    EXPECT_EQ(ceilingText(r.options.ceiling), c.text);
  }
  // The plug-in's normalised value counts its 62 steps.
  EXPECT_EQ(ceilingParameterValue(0), 0.0f);
  // Settings 0 to 61 make 62 steps but 61 intervals, hence the divisor. The comparison is exact,
  // so the function must round as this single-precision division does.
  EXPECT_EQ(ceilingParameterValue(50), 50.0f / 61.0f);
  EXPECT_EQ(ceilingParameterValue(61), 1.0f);
}

TEST(Options, RefusedWithAReason) {
  struct Case {
    std::vector<std::string_view> args;
    // A part of the message, enough to tell one reason from another. Where the option at fault
    // could be mistaken, it includes that option's name.
    std::string says;
  };
  // The reasons follow the text as well as the value: "12.0" is refused although it is whole, and
  // twenty nines, beyond 64 bits, are "not a whole number" where 1048577 is "too large".
  const Case cases[] = {
      {{"--gain-db", "25", "a", "b"}, "outside 0 to 24"},
      {{"--gain-db", "-1", "a", "b"}, "outside 0 to 24"},
      {{"--gain-db", "12.5", "a", "b"}, "not a whole number"},
      {{"--gain-db", "12.0", "a", "b"}, "not a whole number"},
      {{"--gain-db", "12dB", "a", "b"}, "not a whole number"},
      {{"--gain-db", "", "a", "b"}, "not a whole number"},
      {{"--gain-db"}, "needs a value"},
      {{"--block", "0", "a", "b"}, "at least 1"},
      {{"--block", "-512", "a", "b"}, "at least 1"},
      {{"--block", "1048577", "a", "b"}, "too large"},
      {{"--block", "99999999999999999999", "a", "b"}, "not a whole number"},
      {{"--block", "5x", "a", "b"}, "not a whole number"},
      {{"--jobs", "0", "a", "-o", "d"}, "outside 1 to 256"},
      {{"-j", "2.5", "a", "-o", "d"}, "not a whole number"},
      {{"--format", "mp3", "a", "b"}, "not one of"},
      {{"--frobnicate", "a", "b"}, "unknown option"},
      {{"--quiet=yes", "a", "b"}, "takes no value"},
      {{}, "no input file"},
      {{"a"}, "no output file"},
      {{"a", "b", "c"}, "need -o DIR"},
      {{"-o", "dir"}, "no input files"},
      {{"--info", "a.wav"}, "--info takes no files"},
      {{"--plugin"}, "needs a value"},
      // A missing value is said to be missing, not taken from the next argument.
      {{"--gain-db", "in.wav", "out.wav"}, "--gain-db needs a value"},
      {{"--gain-db", "--block", "64", "a", "b"}, "--gain-db needs a value"},
      {{"--json", "-o", "dir", "a"}, "--json needs a value"},
      {{"--target-lufs", "a.wav", "b.wav"}, "--target-lufs needs a value"},
      {{"--target-lufs", "-23", "--gain-db", "3", "a", "b"}, "exclude each other"},
      {{"--target-lufs", "5", "a", "b"}, "outside -70 to 0"},
      {{"--target-lufs", "-1e1", "a", "b"}, "not a number"},
      {{"--tp-warn", "loud", "a", "b"}, "--tp-warn needs a value"},
      {{"--dither", "rect", "a", "b"}, "not one of tpdf, none"},
      {{"--type", "wma", "a", "b"}, "not one of wav, w64, rf64"},
      {{"--mkdir=yes", "a", "b"}, "takes no value"},
      {{"--ceiling", "-1.0", "a", "b"}, "--ceiling needs --lookahead"},
      {{"--lookahead", "--ceiling", "-6.1", "a", "b"}, "'-6.1' is not a ceiling (-6.0 to 0.0"},
      {{"--lookahead", "--ceiling", "0.1", "a", "b"}, "'0.1' is not a ceiling"},
      {{"--lookahead", "--ceiling", "-1.05", "a", "b"}, "'-1.05' is not a ceiling"},
      {{"--lookahead", "--ceiling", "-1.", "a", "b"}, "'-1.' is not a ceiling"},
      {{"--lookahead", "--ceiling", ".5", "a", "b"}, "'.5' is not a ceiling"},
      {{"--lookahead", "--ceiling", "-1dB", "a", "b"}, "'-1dB' is not a ceiling"},
      {{"--lookahead", "--ceiling", "none", "a", "b"}, "'none' is not a ceiling"},
      {{"--lookahead", "--ceiling=", "a", "b"}, "'' is not a ceiling"},
      {{"--lookahead", "--ceiling"}, "--ceiling needs a value"},
      {{"--lookahead=1", "a", "b"}, "takes no value"},
      {{"--info", "--lookahead", "--ceiling", "-1"}, "--info takes no --ceiling"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
    const ParseResult r = parse(c.args);
    // An accepted line leaves the error empty, so the search finds nothing and the row fails.
    // EXPECT lets the remaining rows run.
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
  }
}

}  // namespace
}  // namespace qorv::render
