// Memory running out while the editor opens: open answers false, releases
// what it built, and the editor and the effect go on working. This binary's
// allocation functions replace the global ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "CBitmap.h"
#include "CFrame.h"
#include "CKnob.h"
#include "SDEditor.h"
#include "SurroundPlugin.h"

namespace {

struct Budget {
  bool armed = false;
  long failAt = -1;
  long count = 0;
  long live = 0;
};
Budget budget;

void* allocate(std::size_t size) {
  if (budget.armed) {
    if (budget.count++ == budget.failAt) return nullptr;
    ++budget.live;
  }
  return std::malloc(size == 0 ? 1 : size);
}

void release(void* p) {
  if (p == nullptr) return;
  if (budget.armed) --budget.live;
  std::free(p);
}

void arm(long failAt) { budget = Budget{true, failAt, 0, 0}; }
void disarm() { budget.armed = false; }

}  // namespace

void* operator new(std::size_t size) {
  void* p = allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

TEST(EditorAllocation, EachAllocationOfOpenFailsInTurn) {
  auto effect = std::make_unique<qorv::SurroundPlugin>(nullptr);
  auto* editor = static_cast<qorv::SDEditor*>(effect->getEditor());
  arm(-1);
  ASSERT_TRUE(editor->open(nullptr));
  const long total = budget.count;
  editor->close();
  const long left = budget.live;
  disarm();
  EXPECT_EQ(left, 0) << "a closed window leaves nothing behind";
  // Two bitmaps, the frame, the knob, the read-out and the frame's view list.
  ASSERT_GE(total, 6);
  for (long failAt = 0; failAt < total; ++failAt) {
    SCOPED_TRACE(failAt);
    arm(failAt);
    const bool opened = editor->open(nullptr);
    const long live = budget.live;
    disarm();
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
