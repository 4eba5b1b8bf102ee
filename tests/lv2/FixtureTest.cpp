// A state that a host saved of today's build with lilv (as jalv saves one),
// kept in tests/fixtures: a new instance restored from it must get its Gain
// port back, and saving that instance again must give the same files.
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Fixtures.h"
#include "Lv2Host.h"

using namespace qorv::lv2test;

namespace {

constexpr char kFolder[] = "lv2-state";
constexpr char kFile[] = "state.ttl";
// The stored fixture carries this label and the state comparison includes it, so changing it means
// making the fixture again.
constexpr char kLabel[] = "Loud Mix";

// lilv allocates the state, so lilv must free it. unique_ptr skips this call when the pointer is
// null, as after a failed load.
struct FreeState {
  void operator()(LilvState* s) const { lilv_state_free(s); }
};
using State = std::unique_ptr<LilvState, FreeState>;

// The host's side of the Gain port: the value it connects, by symbol.
struct Port {
  float value = 0.0f;
  std::uint32_t type = 0;
  int set = 0;

  static const void* get(const char* symbol, void* self, std::uint32_t* size, std::uint32_t* type) {
    Port& port = *static_cast<Port*>(self);
    // Null tells lilv that the port has no value to save, so of all the ports just Gain enters the
    // state.
    if (std::string(symbol) != "gain") return nullptr;
    *size = sizeof port.value;
    *type = world().map()->map(world().map()->handle, LV2_ATOM__Float);
    return &port.value;
  }
  static void restore(const char* symbol, void* self, const void* value, std::uint32_t size,
                      std::uint32_t type) {
    Port& port = *static_cast<Port*>(self);
    // The size is checked before the value is read as a float. The type is only stored here; the
    // test compares it.
    if (std::string(symbol) != "gain" || size != sizeof port.value) return;
    port.value = *static_cast<const float*>(value);
    port.type = type;
    ++port.set;
  }
};

State stateOf(Instance& instance, Port& port, const std::string& dir) {
  State s(lilv_state_new_from_instance(world().plugin(), instance.get(), world().map(), nullptr,
                                       nullptr, nullptr, dir.c_str(), &Port::get, &port, 0,
                                       world().features()));
  if (s) lilv_state_set_label(s.get(), kLabel);
  return s;
}

void save(const State& s, const std::string& dir) {
  // Besides kFile, lilv writes a manifest.ttl into dir, and the test compares both. A failed
  // ASSERT leaves just this helper.
  ASSERT_EQ(lilv_state_save(world().get(), world().map(), world().unmap(), s.get(), nullptr,
                            dir.c_str(), kFile),
            0);
}

std::vector<std::uint8_t> bytesOf(const std::filesystem::path& file) {
  // A file that cannot be opened reads as an empty vector, so a missing file shows up as a
  // difference in the comparison and not as an exception.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(Lv2Fixture, ANewInstanceRestoredFromTodaysStateSavesTheSameFiles) {
  const std::string file = fixtures::path(kFolder) + "/" + kFile;
  const State saved(lilv_state_new_from_file(world().get(), world().map(), nullptr, file.c_str()));
  ASSERT_TRUE(saved) << file;
  EXPECT_STREQ(lilv_node_as_uri(lilv_state_get_plugin_uri(saved.get())), kUri);
  EXPECT_STREQ(lilv_state_get_label(saved.get()), kLabel);

  Instance instance;
  Port port;
  // The port starts at 0 and nothing else here sets it, so the 17 expected below can only come
  // from the restore.
  instance.connect(kGainPort, &port.value);
  lilv_state_restore(saved.get(), instance.get(), &Port::restore, &port, 0, world().features());
  EXPECT_EQ(port.set, 1);
  EXPECT_EQ(port.value, 17.0f);
  EXPECT_EQ(port.type, world().map()->map(world().map()->handle, LV2_ATOM__Float));

  // mkdtemp writes the final name over the X's, so this must be a writable array, and dir is taken
  // from it afterwards.
  char pattern[] = "/tmp/qorv-lv2-state-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const State again = stateOf(instance, port, dir.string());
  ASSERT_TRUE(again);
  EXPECT_TRUE(lilv_state_equals(again.get(), saved.get()));
  save(again, dir.string());
  for (const char* name : {"manifest.ttl", kFile}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(bytesOf(dir / name), fixtures::read(std::string(kFolder) + "/" + name));
  }
  std::filesystem::remove_all(dir);
}

// The generator (tests/fixtures/README.md): Gain 17 on the port, saved
// under a label as jalv saves a preset.
TEST(Lv2Fixture, DISABLED_Make) {
  // Overwrites the stored fixture. The DISABLED_ prefix keeps googletest from running it unless
  // disabled tests are asked for.
  Instance instance;
  Port port;
  port.value = 17.0f;
  instance.connect(kGainPort, &port.value);
  const std::string dir = fixtures::path(kFolder);
  std::filesystem::create_directories(dir);
  const State s = stateOf(instance, port, dir);
  ASSERT_TRUE(s);
  save(s, dir);
}
