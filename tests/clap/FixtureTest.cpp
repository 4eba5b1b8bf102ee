// The clap.state that today's build saves, kept in tests/fixtures: a new
// instance must take it and save the very same bytes, whatever lies behind
// the entry by then.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "BankState.h"
#include "ClapHost.h"
#include "Fixtures.h"

using namespace claphost;

namespace {

constexpr char kFixture[] = "clap.state";

struct Program {
  int index;
  int db;
  const char* name;
};
// Every program not listed keeps 0 dB and "Init". Program 3 is current; the
// longest name fills its field.
constexpr int kCurrent = 3;
constexpr Program kEdited[] = {{1, 9, "Warm Bus"},
                               {3, 17, "Loud Mix"},
                               {7, 24, "Ceiling"},
                               {12, 3, "Twenty-three characters"}};

Program expected(int index) {
  for (const Program& p : kEdited)
    if (p.index == index) return p;
  return {index, 0, "Init"};
}

// The saved layout read on its own: the current program after magic and
// version, then each program's Gain (a little-endian float) and name.
struct Saved {
  explicit Saved(const std::vector<std::uint8_t>& bytes) : bytes(bytes) {}
  int current() const { return bytes.at(5); }
  float gain(int index) const {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= std::uint32_t{bytes.at(at(index) + i)} << (8 * i);
    return std::bit_cast<float>(bits);
  }
  std::string name(int index) const {
    const char* field = reinterpret_cast<const char*>(bytes.data() + at(index) + 4);
    return {field, strnlen(field, qorv::kProgramNameSize)};
  }
  static std::size_t at(int index) {
    return 6 + static_cast<std::size_t>(index) * (4 + qorv::kProgramNameSize);
  }
  const std::vector<std::uint8_t>& bytes;
};

void expectEditedBank(const std::vector<std::uint8_t>& bytes, int gainOfCurrent = 17) {
  const Saved saved(bytes);
  EXPECT_EQ(saved.current(), kCurrent);
  for (int i = 0; i < qorv::kNumPrograms; ++i) {
    const Program p = expected(i);
    const int db = i == kCurrent ? gainOfCurrent : p.db;
    EXPECT_EQ(saved.gain(i), qorv::gainOfDb(db)) << "program " << i;
    EXPECT_EQ(saved.name(i), p.name) << "program " << i;
  }
}

}  // namespace

TEST(ClapFixture, ANewInstanceTakesTodaysStateAndSavesTheSameBytes) {
  const std::vector<std::uint8_t> fixture = fixtures::read(kFixture);
  expectEditedBank(fixture);
  Module module;
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, fixture.size()}) {
    SCOPED_TRACE(chunk);
    Host host(module);
    ASSERT_TRUE(host.load(fixture, chunk));
    EXPECT_EQ(host.gainDb(), 17.0);
    EXPECT_EQ(host.count("params.rescan"), 1u);
    EXPECT_EQ(host.save(), fixture);
  }
}

// Which program is current shows where a host's next Gain lands: on
// program 3, and nowhere else.
TEST(ClapFixture, AfterLoadingGainIsProgramThrees) {
  Module module;
  Host host(module);
  ASSERT_TRUE(host.load(fixtures::read(kFixture)));
  host.flushGain(5.0);
  expectEditedBank(host.save(), 5);
}

// The generator (tests/fixtures/README.md). CLAP offers a host Gain alone,
// so the names and the other programs reach the instance the one way a host
// has: a state, written here with the bank's own encoder. Gain is then set
// through params.flush and the plug-in saves.
TEST(ClapFixture, DISABLED_Make) {
  qorv::BankSnapshot seed;
  seed.current = kCurrent;
  for (int i = 0; i < qorv::kNumPrograms; ++i) {
    const Program p = expected(i);
    const auto k = static_cast<std::size_t>(i);
    seed.gains[k] = qorv::gainOfDb(i == kCurrent ? 0 : p.db);
    std::strncpy(seed.names[k].data(), p.name, qorv::kProgramNameSize - 1);
  }
  const auto encoded = qorv::encodeBankState(seed);
  Module module;
  Host host(module);
  ASSERT_TRUE(host.load({encoded.begin(), encoded.end()}));
  host.flushGain(17.0);
  const std::vector<std::uint8_t> saved = host.save();
  expectEditedBank(saved);
  fixtures::write(kFixture, saved);
}
