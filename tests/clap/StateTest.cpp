// Gain and the program bank through the host's streams: streams that move a
// few bytes per call, streams that fail, and data that is not Qorv's.
#include <gtest/gtest.h>

#include <string>

#include "ClapHost.h"

using namespace claphost;

TEST(ClapState, RoundTripThroughStreamsMovingThreeBytesPerCall) {
  Module module;
  std::vector<std::uint8_t> saved;
  {
    Host host(module);
    host.flushGain(17.0);
    OStream out(3);
    ASSERT_TRUE(host.state().save(host.plugin(), out.stream()));
    saved = out.bytes;
    // At three bytes per call, 10 bytes would take 4 calls while 10 / 3 is 3, so a save that
    // stopped after one partial write would fail here.
    EXPECT_GT(out.calls, saved.size() / 3);  // it did loop
  }
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved[4], 1);  // the version byte after the magic
  Host restored(module);
  ASSERT_TRUE(restored.load(saved, 3));
  EXPECT_EQ(restored.gainDb(), 17.0);
  // The host may show a stored value, so a load has to announce the change, and exactly once.
  EXPECT_EQ(restored.count("params.rescan"), 1u);  // values changed outside automation
  // Saving again compares everything in the state, where gainDb shows only one value.
  EXPECT_EQ(restored.save(), saved);               // the whole bank came back
  EXPECT_EQ(restored.misplacedCalls(), std::vector<std::string>{});
  // One byte at a time, and all at once, read the same.
  Host other(module);
  ASSERT_TRUE(other.load(saved, 1));
  EXPECT_EQ(other.gainDb(), 17.0);
  ASSERT_TRUE(other.load(saved, 1 << 20));
}

TEST(ClapState, LoadWhileActiveAsQtractorDoes) {
  Module module;
  Host source(module);
  source.flushGain(7.0);
  const std::vector<std::uint8_t> saved = source.save();
  Host host(module);
  // The instance is active but has processed nothing, so the loaded Gain must be readable without
  // waiting for a process call.
  ASSERT_TRUE(host.activate(48000, 1024, 2048));
  ASSERT_TRUE(host.load(saved));
  EXPECT_EQ(host.gainDb(), 7.0);
}

TEST(ClapState, RefusesForeignOrDamagedDataAndChangesNothing) {
  Module module;
  Host source(module);
  source.flushGain(5.0);
  const std::vector<std::uint8_t> good = source.save();

  // Flips one bit in a copy, so good stays intact for the next case. At offset 4, for example,
  // version 1 becomes 17.
  auto flipped = [&](std::size_t at) {
    std::vector<std::uint8_t> b = good;
    b[at] ^= 0x10;
    return b;
  };
  std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<std::uint8_t> longer = good;
  longer.push_back(0);
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {{"empty", {}},
               {"truncated", truncated},
               {"one byte more", longer},
               {"magic", flipped(0)},
               {"version", flipped(4)},
               {"current program", flipped(5)},
               {"a Gain", flipped(8)},
               {"a name", flipped(20)},
               {"checksum", flipped(good.size() - 1)},
               {"zeros", std::vector<std::uint8_t>(good.size(), 0)},
               {"text", std::vector<std::uint8_t>(good.size(), 'Q')}};
  Host host(module);
  // 21 differs from the 5 in the damaged data and from the default 0, so a load that applied part
  // of the state, or reset it, would show.
  host.flushGain(21.0);
  // Comparing whole saves also catches a change that Gain would not reveal, such as a name.
  const std::vector<std::uint8_t> before = host.save();
  for (const auto& c : cases) {
    EXPECT_FALSE(host.load(c.bytes)) << c.what;
    EXPECT_EQ(host.gainDb(), 21.0) << c.what;
    EXPECT_EQ(host.save(), before) << c.what;
  }
  EXPECT_EQ(host.count("params.rescan"), 0u);
  // The refusal is reported through the host's log.
  EXPECT_GE(host.count("log 2 Qorv: the state is not Qorv's or is damaged; nothing changed"), 1u);
}

TEST(ClapState, StreamsThatFailMidway) {
  Module module;
  Host source(module);
  // This state holds the default Gain of 0 and the host below has 9, so anything that leaked from
  // a broken load would be visible.
  const std::vector<std::uint8_t> good = source.save();
  Host host(module);
  host.flushGain(9.0);
  const std::vector<std::uint8_t> before = host.save();
  // The failures come before the first byte, inside the first group of three, further on, and with
  // a single byte to go. In the last case nearly everything has arrived, and the load must still
  // change nothing.
  for (std::size_t failAt : {std::size_t{0}, std::size_t{1}, std::size_t{100}, good.size() - 1}) {
    IStream in(good, 3, failAt);
    EXPECT_FALSE(host.state().load(host.plugin(), in.stream())) << failAt;
    EXPECT_EQ(host.gainDb(), 9.0);
    OStream out(3, failAt);
    EXPECT_FALSE(host.state().save(host.plugin(), out.stream())) << failAt;
  }
  // Checked after both directions, since a failed save must not alter the instance either.
  EXPECT_EQ(host.save(), before);

  // Streams that answer 0 (no progress) or more than they were asked for.
  const qorv::clap::OStream stuck{nullptr, [](const qorv::clap::OStream*, const void*,
                                              std::uint64_t) { return std::int64_t{0}; }};
  // No progress has to count as failure; a loop that simply tried again would never end.
  EXPECT_FALSE(host.state().save(host.plugin(), &stuck));
  const qorv::clap::IStream liar{nullptr,
                                 [](const qorv::clap::IStream*, void*, std::uint64_t size) {
                                   // Believing this answer would carry the read position past the
                                   // bytes really delivered, and an unsigned count of what remains
                                   // would wrap around.
                                   return static_cast<std::int64_t>(size + 1);
                                 }};
  EXPECT_FALSE(host.state().load(host.plugin(), &liar));
  const qorv::clap::OStream boaster{
      nullptr, [](const qorv::clap::OStream*, const void*, std::uint64_t size) {
        // The same for writing: an answer larger than the request must end the save as a failure,
        // not as an early finish.
        return static_cast<std::int64_t>(size + 5);
      }};
  EXPECT_FALSE(host.state().save(host.plugin(), &boaster));
  EXPECT_FALSE(host.state().save(host.plugin(), nullptr));
  EXPECT_FALSE(host.state().load(host.plugin(), nullptr));
  EXPECT_EQ(host.gainDb(), 9.0);
}
