// Gain as a CLAP host sees it: one stepped, automatable parameter in whole
// decibels, its texts, and changes through flush while nothing processes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "ClapHost.h"

using namespace claphost;

TEST(ClapParams, GainInfoAndDefault) {
  Module module;
  Host host(module);
  const qorv::clap::Plugin* p = host.plugin();
  ASSERT_EQ(host.params().count(p), 1u);
  qorv::clap::ParamInfo info;
  // The 0x5A fill makes the later checks for 0, null and an empty string mean something: they pass
  // only if getInfo wrote those fields itself.
  std::memset(&info, 0x5A, sizeof info);
  ASSERT_TRUE(host.params().getInfo(p, 0, &info));
  EXPECT_EQ(info.paramId, 0u);
  EXPECT_EQ(info.flags, qorv::clap::kParamIsStepped | qorv::clap::kParamIsAutomatable);
  EXPECT_EQ(info.cookie, nullptr);
  EXPECT_STREQ(info.name, "Gain");
  EXPECT_STREQ(info.module, "");
  EXPECT_EQ(info.minValue, 0.0);
  EXPECT_EQ(info.maxValue, 24.0);
  EXPECT_EQ(info.defaultValue, 0.0);  // as a new VST 2.4 instance starts
  EXPECT_FALSE(host.params().getInfo(p, 1, &info));
  EXPECT_EQ(host.gainDb(), 0.0);
  // Starting from 5.0 shows that a refused getValue leaves the caller's variable alone. Id 1 is
  // unknown because the one parameter has id 0.
  double v = 5.0;
  EXPECT_FALSE(host.params().getValue(p, 1, &v));
  EXPECT_EQ(v, 5.0);
}

TEST(ClapParams, ValueToText) {
  Module module;
  Host host(module);
  const qorv::clap::Plugin* p = host.plugin();
  // Values are truncated to whole decibels, yet 11.9999999 must read as 12: a value a hair below a
  // whole step counts as that step, so a host's rounding error does not cost a decibel. Values
  // outside 0 to 24 are clamped, as -3 and 99 show.
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.0, "0 dB"},         {12.0, "12 dB"}, {24.0, "24 dB"},
               {12.7, "12 dB"},  // stepped: truncated
               {11.9999999, "12 dB"}, {-3.0, "0 dB"},  {99.0, "24 dB"}};
  for (const auto& c : cases) {
    char text[64] = "x";
    ASSERT_TRUE(host.params().valueToText(p, 0, c.value, text, sizeof text)) << c.value;
    EXPECT_STREQ(text, c.text) << c.value;
  }
  // Four bytes hold three characters and the terminator, so "12 dB" is cut after the space. The
  // call still succeeds.
  char small[4] = "abc";
  ASSERT_TRUE(host.params().valueToText(p, 0, 12.0, small, sizeof small));
  EXPECT_STREQ(small, "12 ");  // cut, still terminated
  // One buffer goes through all three refusals (NaN, unknown id, size 0), so finding "keep" at the
  // end shows that none of them wrote even a terminator.
  char text[16] = "keep";
  EXPECT_FALSE(host.params().valueToText(p, 0, std::nan(""), text, sizeof text));
  EXPECT_FALSE(host.params().valueToText(p, 3, 12.0, text, sizeof text));
  EXPECT_FALSE(host.params().valueToText(p, 0, 12.0, text, 0));
  EXPECT_STREQ(text, "keep");
}

TEST(ClapParams, TextToValueTakesWhatUsersType) {
  Module module;
  Host host(module);
  const qorv::clap::Plugin* p = host.plugin();
  // Typed text is rounded to the nearest decibel, unlike valueToText: 12.4 gives 12, but 12.5
  // gives 13 and .5 gives 1. A comma works as the decimal point, the unit is optional in either
  // case, and 30 or -6 is clamped rather than refused.
  const struct {
    const char* text;
    double value;
  } accepted[] = {{"12", 12},   {"12 dB", 12}, {"12dB", 12}, {" 7 db ", 7}, {"+3", 3},
                  {"12.4", 12}, {"12.5", 13},  {"12,5", 13}, {"0", 0},      {"24 DB", 24},
                  {"30", 24},   {"-6 dB", 0},  {".5", 1},    {"23.", 23}};
  for (const auto& c : accepted) {
    double v = -1.0;
    ASSERT_TRUE(host.params().textToValue(p, 0, c.text, &v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  // strtod would accept "nan", "inf", "0x10" and "1e1", so a parser that simply hands the text to
  // it fails here.
  for (const char* text :
       {"", " ", "dB", "twelve", "12 dBx", "1 2", "12 %", "--3", "nan", "inf", "0x10", "1e1"}) {
    double v = -1.0;
    EXPECT_FALSE(host.params().textToValue(p, 0, text, &v)) << '"' << text << '"';
    EXPECT_EQ(v, -1.0) << text;
  }
  double v = -1.0;
  EXPECT_FALSE(host.params().textToValue(p, 0, nullptr, &v));
  EXPECT_FALSE(host.params().textToValue(p, 1, "12", &v));
}

TEST(ClapParams, FlushWhileInactiveSetsGain) {
  Module module;
  Host host(module);
  // The rows run in order on one instance, so each starts from the Gain the row before left. NaN
  // reads 24 only because the 24.0 row precedes it; moving rows changes what they expect. The last
  // row leaves 3, the baseline for the checks below.
  const struct {
    double sent;
    double read;
  } cases[] = {{17.0, 17},
               {12.7, 12},
               {11.9999999, 12},
               {-5.0, 0},
               {1e9, 24},
               {24.0, 24},
               {std::numeric_limits<double>::quiet_NaN(), 24},  // ignored
               {std::numeric_limits<double>::infinity(), 24},
               {3.0, 3}};
  for (const auto& c : cases) {
    host.flushGain(c.sent);
    EXPECT_EQ(host.gainDb(), c.read) << c.sent;
  }
  // Events for other parameters, spaces or types leave Gain alone.
  EventList others;
  // Each variant is wrong in one respect only, with the previous one put right again: id 1, then
  // space 7, then the modulation type, then the short size. Any that got through would move Gain
  // from 3 to 20.
  qorv::clap::EventParamValue e{};
  e.header = {sizeof e, 0, 0, qorv::clap::kEventParamValue, 0};
  e.paramId = 1;
  e.value = 20.0;
  others.add(e.header);
  e.paramId = 0;
  e.header.spaceId = 7;
  others.add(e.header);
  e.header.spaceId = 0;
  e.header.type = qorv::clap::kEventParamMod;
  others.add(e.header);
  e.header.type = qorv::clap::kEventParamValue;
  e.header.size = 40;  // too short to hold a value
  others.add(e.header);
  OutputList out;
  const qorv::clap::Plugin* p = host.plugin();
  host.params().flush(p, others.list(), out.list());
  EXPECT_EQ(host.gainDb(), 3.0);
  EXPECT_TRUE(out.pushed.empty());
  host.params().flush(p, nullptr, nullptr);
  EXPECT_EQ(host.gainDb(), 3.0);
}

TEST(ClapParams, QtractorStyleAddressFieldsAreIgnored) {
  Module module;
  Host host(module);
  EventList events;
  qorv::clap::EventParamValue e{};
  e.header = {sizeof e, 0, 0, qorv::clap::kEventParamValue, 0};
  e.paramId = 0;
  // In CLAP -1 stands for any note, port, channel or key. Here noteId and portIndex are 0 instead,
  // so the plug-in must not insist on -1 in all four fields before it accepts the value.
  e.noteId = 0;
  e.portIndex = 0;
  e.channel = -1;
  e.key = -1;
  e.value = 9.0;
  events.add(e.header);
  OutputList out;
  host.params().flush(host.plugin(), events.list(), out.list());
  EXPECT_EQ(host.gainDb(), 9.0);
}
