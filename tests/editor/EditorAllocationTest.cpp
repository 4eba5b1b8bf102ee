// Memory running out while the editor opens: open answers false, releases
// what it built, and the editor and the effect go on working. This binary's
// allocation functions replace the global ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "AllocationHooks.h"
#include "CBitmap.h"
#include "CFrame.h"
#include "CKnob.h"
#include "SurroundPlugin.h"
#include "vst2/Gui.h"

TEST(EditorAllocation, EachAllocationOfOpenFailsInTurn) {
  auto effect = std::make_unique<qorv::vst2::SurroundPlugin>(nullptr);
  auto* editor = static_cast<qorv::vst2::SDEditor*>(effect->getEditor());
  allocation::arm(-1);
  ASSERT_TRUE(editor->open(nullptr));
  const long total = allocation::count();
  editor->close();
  const long left = allocation::live();
  allocation::disarm();
  EXPECT_EQ(left, 0) << "a closed window leaves nothing behind";
  // Two bitmaps, the frame, the knob, the read-out and the frame's view list.
  ASSERT_GE(total, 6);
  for (long failAt = 0; failAt < total; ++failAt) {
    SCOPED_TRACE(failAt);
    allocation::arm(failAt);
    const bool opened = editor->open(nullptr);
    const long live = allocation::live();
    allocation::disarm();
    EXPECT_FALSE(opened);
    EXPECT_EQ(live, 0) << "everything built before the failure is released";
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(editor->getKnob(), nullptr);
    EXPECT_EQ(editor->getBackgroundBitmap()->getNbReference(), 1);
    effect->setParameter(2, 0.5f);  // a closed editor ignores it
  }
  ASSERT_TRUE(editor->open(nullptr));
  EXPECT_EQ(editor->getKnob()->getValue(), 0.5f);
  editor->close();
}
