// Calls a careless or unusual host makes: empty runs between blocks, buffers
// that cross channels, feature lists with holes.
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "Lv2Host.h"

namespace qorv::lv2test {
namespace {

// The host's block length as an option, beside the world's URID map; with
// null-URI entries in front where asked.
class Features {
 public:
  Features(std::int32_t maxBlock, bool withHoles) {
    LV2_URID_Map* map = world().map();
    options[0] = {LV2_OPTIONS_INSTANCE,
                  0,
                  map->map(map->handle, LV2_BUF_SIZE__maxBlockLength),
                  sizeof maxLength,
                  map->map(map->handle, LV2_ATOM__Int),
                  &maxLength};
    maxLength = maxBlock;
    if (withHoles) {
      list.push_back(&nullUri);
      list.push_back(&nullUri);
    }
    list.push_back(&mapEntry);
    list.push_back(&optionsEntry);
    list.push_back(nullptr);
  }
  const LV2_Feature* const* get() const { return list.data(); }

 private:
  std::int32_t maxLength = 0;
  LV2_Options_Option options[2]{};
  LV2_Feature mapEntry{LV2_URID__map, world().map()};
  LV2_Feature optionsEntry{LV2_OPTIONS__options, options};
  LV2_Feature nullUri{nullptr, nullptr};
  std::vector<const LV2_Feature*> list;
};

// Runs in blocks of `block`, each channel's input and output on the buffers
// route gives (channel → which of `buffers` it reads and writes).
void runRouted(Instance& lv2, Channels& buffers, const int (&inOf)[kChannels],
               const int (&outOf)[kChannels], std::uint32_t block) {
  for (std::size_t at = 0; at < buffers[0].size(); at += block) {
    for (std::uint32_t ch = 0; ch < kChannels; ++ch) {
      lv2.connect(ch, buffers[static_cast<std::size_t>(inOf[ch])].data() + at);
      lv2.connect(kChannels + ch, buffers[static_cast<std::size_t>(outOf[ch])].data() + at);
    }
    lv2.run(block);
  }
}

TEST(Lv2Hostile, AnEmptyRunBetweenBlocksChangesNothing) {
  const Channels in = material(4096, 41);
  for (const float db : {6.0f, 24.0f}) {
    SCOPED_TRACE(db);
    Instance lv2;
    lv2.setGain(db);
    lv2.activate();
    Channels out = in;
    for (std::size_t at = 0; at < in[0].size(); at += 512) {
      for (std::uint32_t ch = 0; ch < kChannels; ++ch) {
        lv2.connect(ch, out[ch].data() + at);
        lv2.connect(kChannels + ch, out[ch].data() + at);
      }
      lv2.run(512);
      lv2.run(0);
    }
    EXPECT_TRUE(sameBits(out, throughLv2(in, blocks({512}, in[0].size()), db, true)));
  }
}

// Buffers that form a cycle are processed as if they were separate, once
// the host has announced its block length (the plug-in then has room to
// read the inputs first). Null-URI feature entries in front are skipped.
TEST(Lv2Hostile, BuffersThatFormACycleActAsSeparateBuffers) {
  const Channels in = material(4096, 43);
  const Channels separate = throughLv2(in, blocks({1024}, 4096), 12.0f, false);
  struct Case {
    const char* name;
    int inOf[kChannels];
    int outOf[kChannels];
    bool holes;
  };
  const Case cases[] = {
      {"swap of the first two", {0, 1, 2, 3, 4, 5}, {1, 0, 2, 3, 4, 5}, false},
      {"rotation of all six", {0, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 0}, false},
      {"swap, null feature URIs first", {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 5, 4}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Features features(1024, c.holes);
    Instance lv2(48000.0, features.get());
    lv2.setGain(12.0f);
    lv2.activate();
    Channels buffers = in;
    runRouted(lv2, buffers, c.inOf, c.outOf, 1024);
    Channels got;
    for (int ch = 0; ch < kChannels; ++ch)
      got[static_cast<std::size_t>(ch)] = buffers[static_cast<std::size_t>(c.outOf[ch])];
    EXPECT_TRUE(sameBits(got, separate));
  }
}

}  // namespace
}  // namespace qorv::lv2test
