/*
 * Converts the two kinds of parameter, a ceiling and a gain, between a normalised value, a whole
 * step and text. The ceiling works through an integer setting: a normalised value is rounded to
 * one, and that setting then picks a linear limit from a table or becomes text, while typed text
 * is parsed back into a setting. The ParameterInfo functions at the end choose by kind between
 * this path and the decibel helpers for gain. Nothing here keeps state between calls.
 */
#include "Parameters.h"

#include <algorithm>
#include <cstdio>

#include "GainDb.h"
#include "GainText.h"
#include "Processor.h"

namespace qorv {

namespace {

// 10^(t/200) for t = −60 … 0, each the float nearest the exact value.
constexpr float kCeilingLinear[kCeilingSteps] = {
    0x1.009b9cp-1f, 0x1.03944ap-1f, 0x1.0695c4p-1f, 0x1.09a028p-1f, 0x1.0cb39p-1f,  0x1.0fd016p-1f,
    0x1.12f5d4p-1f, 0x1.1624e8p-1f, 0x1.195d6cp-1f, 0x1.1c9f7cp-1f, 0x1.1feb34p-1f, 0x1.2340bp-1f,
    0x1.26a01p-1f,  0x1.2a096ep-1f, 0x1.2d7ceap-1f, 0x1.30faap-1f,  0x1.3482bp-1f,  0x1.381538p-1f,
    0x1.3bb258p-1f, 0x1.3f5a2cp-1f, 0x1.430cd8p-1f, 0x1.46ca78p-1f, 0x1.4a933p-1f,  0x1.4e672p-1f,
    0x1.52466ap-1f, 0x1.56312cp-1f, 0x1.5a278cp-1f, 0x1.5e29aap-1f, 0x1.6237acp-1f, 0x1.6651bp-1f,
    0x1.6a77dep-1f, 0x1.6eaa5ap-1f, 0x1.72e946p-1f, 0x1.7734c6p-1f, 0x1.7b8d04p-1f, 0x1.7ff222p-1f,
    0x1.846448p-1f, 0x1.88e39ap-1f, 0x1.8d7044p-1f, 0x1.920a68p-1f, 0x1.96b23p-1f,  0x1.9b67c6p-1f,
    0x1.a02b52p-1f, 0x1.a4fcfep-1f, 0x1.a9dcfp-1f,  0x1.aecb58p-1f, 0x1.b3c85ep-1f, 0x1.b8d42cp-1f,
    0x1.bdeefp-1f,  0x1.c318d6p-1f, 0x1.c8520ap-1f, 0x1.cd9abcp-1f, 0x1.d2f316p-1f, 0x1.d85b48p-1f,
    0x1.ddd382p-1f, 0x1.e35bf2p-1f, 0x1.e8f4cap-1f, 0x1.ee9e38p-1f, 0x1.f4587p-1f,  0x1.fa23a2p-1f,
    0x1p+0f,
};

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// Stops at the terminator too, since 0 is not a space, so it stays inside the string.
const char* skipSpaces(const char* p) {
  while (isSpace(*p)) ++p;
  return p;
}

// lower must be a lowercase ASCII letter: the arithmetic shifts it to its capital.
bool isLetter(char c, char lower) { return c == lower || c == lower - 'a' + 'A'; }

// Whether p starts with word in any case; advances past it.
bool takeWord(const char*& p, const char* word) {
  // Works on a copy, so p stays put on a mismatch. Text shorter than word ends in a mismatch at
  // its terminator, before anything past it is read.
  const char* q = p;
  for (; *word != 0; ++word, ++q)
    if (!isLetter(*q, *word)) return false;
  p = q;
  return true;
}

}  // namespace

std::int32_t ceilingSettingOf(double normalised) noexcept {
  // Only NaN differs from itself; it would pass through the clamp, and converting it to an integer
  // is undefined.
  if (!(normalised == normalised)) return kCeilingDefault;
  // Adding 0.5 makes the truncating cast round to nearest, as x is never negative.
  const double x = std::clamp(normalised, 0.0, 1.0) * kCeilingSteps + 0.5;
  return std::min(static_cast<std::int32_t>(x), kCeilingOff);
}

float ceilingValueOf(double normalised) noexcept {
  if (!(normalised == normalised)) return ceilingOfSetting(kCeilingDefault);
  // Clamps without rounding to a setting, so values between two settings survive.
  return static_cast<float>(std::clamp(normalised, 0.0, 1.0));
}

// Off gives 0, which LookaheadProcessor::process takes as no ceiling. Otherwise setting 0 gives
// 10^(−60/200), about 0.501, and setting 60 gives 1.
float ceilingLinearOf(std::int32_t setting) noexcept {
  if (setting >= kCeilingOff) return 0.0f;
  return kCeilingLinear[std::clamp(setting, std::int32_t{0}, kCeilingSteps - 1)];
}

void formatCeilingText(std::int32_t setting, char* text, std::size_t size, bool withUnit) noexcept {
  if (text == nullptr || size == 0) return;
  if (setting >= kCeilingOff) {
    std::snprintf(text, size, "Off");
    return;
  }
  // Holds the magnitude, with the sign printed apart: at −0.5 dB the whole part is 0 and could not
  // carry it.
  const std::int32_t tenths = -ceilingTenthsOf(std::clamp(setting, std::int32_t{0}, kCeilingOff));
  // 0.0 without a sign: "-0.0" would read as a ceiling below full scale.
  std::snprintf(text, size, "%s%d.%d%s", tenths > 0 ? "-" : "", static_cast<int>(tenths / 10),
                static_cast<int>(tenths % 10), withUnit ? " dBTP" : "");
}

std::optional<std::int32_t> parseCeilingText(const char* text) noexcept {
  if (text == nullptr) return std::nullopt;
  const char* p = skipSpaces(text);
  if (takeWord(p, "off")) {
    // Only blanks may follow, so "offset" is refused.
    if (*skipSpaces(p) != 0) return std::nullopt;
    return kCeilingOff;
  }
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    p = skipSpaces(p + 1);
  }
  // In hundredths, exactly, so that −1.05 rounds as written: whole decibels
  // are bounded (anything past 1000 dB is clamped anyway), digits after the
  // second decimal only break a tie upward.
  std::int64_t hundredths = 0;
  bool beyond = false;
  int digits = 0;
  // Capping at each digit keeps a long run of digits from overflowing.
  for (; *p >= '0' && *p <= '9'; ++p, ++digits)
    hundredths = std::min<std::int64_t>(hundredths * 10 + (*p - '0'), 100000);
  hundredths *= 100;
  if (*p == '.' || *p == ',') {
    // The weight of the next decimal in hundredths: 10, then 1, then 0, from where digits only set
    // beyond.
    std::int64_t scale = 10;
    for (++p; *p >= '0' && *p <= '9'; ++p, ++digits) {
      if (scale > 0)
        hundredths += (*p - '0') * scale;
      else if (*p != '0')
        beyond = true;
      scale /= 10;
    }
  }
  // Digits on either side of the point count: ".5" and "5." pass, a lone sign or point does not.
  if (digits == 0) return std::nullopt;
  p = skipSpaces(p);
  // "tp" is tried only straight after "db", so "-1 dB" and "-1 dBTP" pass but "-1 TP" does not.
  if (takeWord(p, "db")) {
    takeWord(p, "tp");
    p = skipSpaces(p);
  }
  if (*p != 0) return std::nullopt;
  // Halves up: toward +∞, whatever the sign.
  std::int64_t value = negative ? -hundredths : hundredths;
  // −1.05 stays −105 and rounds to −1.0, setting 50; −1.051 becomes −106 and rounds to −1.1,
  // setting 49.
  if (negative && beyond) value -= 1;  // a little below the hundredth shown
  std::int64_t tenths = value + 5;
  // Division rounding down, since C++ truncates toward zero: −101 gives −11, not −10.
  tenths = tenths >= 0 ? tenths / 10 : -((-tenths + 9) / 10);
  // Out-of-range numbers are clamped, not refused: "+3" gives setting 60 and "-12" gives 0.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(tenths, -60, 0) + 60);
}

std::int32_t stepOf(const ParameterInfo& info, double normalised) noexcept {
  if (info.kind == ParameterKind::Ceiling) return ceilingSettingOf(normalised);
  return std::clamp(gainDbOf(static_cast<float>(normalised)), info.minimum, info.maximum);
}

double normalisedOfStep(const ParameterInfo& info, std::int32_t step) noexcept {
  const std::int32_t s = std::clamp(step, info.minimum, info.maximum);
  if (info.kind == ParameterKind::Ceiling) return static_cast<double>(ceilingOfSetting(s));
  return static_cast<double>(gainOfDb(s));
}

void formatParameterText(const ParameterInfo& info, double normalised, char* text, std::size_t size,
                         bool withUnit) noexcept {
  if (text == nullptr || size == 0) return;
  if (info.kind == ParameterKind::Ceiling) {
    formatCeilingText(ceilingSettingOf(normalised), text, size, withUnit);
    return;
  }
  // Gain's text is its whole decibels as they play, unclamped as VST 2.4
  // shows them.
  const std::int32_t db = gainDbOf(static_cast<float>(normalised));
  if (withUnit)
    formatGainText(db, text, size);
  else
    std::snprintf(text, size, "%d", static_cast<int>(db));
}

// Ceiling text passes through a setting, so the result sits on a tenth of a decibel: "-1.05"
// returns the same value as "-1.0".
std::optional<double> parseParameterText(const ParameterInfo& info, const char* text) noexcept {
  if (info.kind == ParameterKind::Ceiling) {
    const auto setting = parseCeilingText(text);
    if (!setting) return std::nullopt;
    return static_cast<double>(ceilingOfSetting(*setting));
  }
  const auto db = parseGainText(text);
  if (!db) return std::nullopt;
  return static_cast<double>(gainOfDb(*db));
}

}  // namespace qorv
