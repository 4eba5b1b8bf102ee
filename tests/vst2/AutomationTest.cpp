// The editor's path into the effect: setParameterAutomated stores the value
// first and only then tells the host.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "SurroundPlugin.h"

using namespace qorv::vst2;

namespace {

// One host call as it arrived. The parameter is read back inside the callback, because a read
// after the call returned could not show which came first, the store or the notification.
struct Seen {
  int32 opcode;
  int32 index;
  float opt;
  float storedAtCallTime;
};
std::vector<Seen> seen;
// The effect the callback reads from; while it is null, as during construction, -1 is recorded
// instead.
AudioEffect* current = nullptr;

intptr recordingHost(AEffect*, int32 opcode, int32 index, intptr, void*, float opt) {
  // Answered without being recorded, so version questions do not upset the counts the tests
  // expect.
  if (opcode == audioMasterVersion) return 2400;
  seen.push_back({opcode, index, opt, current ? current->getParameter(2) : -1.0f});
  return 0;
}

}  // namespace

TEST(Automation, ValueIsStoredBeforeTheHostHearsOfIt) {
  auto effect = std::make_unique<qorv::vst2::SurroundPlugin>(recordingHost);
  current = effect.get();
  seen.clear();
  effect->setParameterAutomated(2, 0.5f);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].opcode, audioMasterAutomate);
  EXPECT_EQ(seen[0].index, 2);
  EXPECT_EQ(seen[0].opt, 0.5f);
  EXPECT_EQ(seen[0].storedAtCallTime, 0.5f);
  // The callback must not keep a pointer to an effect that is destroyed when this test ends.
  current = nullptr;
}

TEST(Automation, WithoutAHostCallbackNothingIsCalled) {
  auto effect = std::make_unique<qorv::vst2::SurroundPlugin>(nullptr);
  // The value is still stored when there is no host to tell.
  effect->setParameterAutomated(2, 0.25f);
  EXPECT_EQ(effect->getParameter(2), 0.25f);
  EXPECT_FALSE(effect->beginEdit(2));
}

TEST(Automation, GestureBracketsReachTheHost) {
  auto effect = std::make_unique<qorv::vst2::SurroundPlugin>(recordingHost);
  seen.clear();
  effect->beginEdit(2);
  effect->setParameterAutomated(2, 1.0f);
  effect->endEdit(2);
  effect->masterIdle();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].opcode, audioMasterBeginEdit);
  EXPECT_EQ(seen[1].opcode, audioMasterAutomate);
  EXPECT_EQ(seen[2].opcode, audioMasterEndEdit);
  EXPECT_EQ(seen[3].opcode, audioMasterIdle);
  EXPECT_EQ(seen[0].index, 2);
  EXPECT_EQ(seen[2].index, 2);
}
