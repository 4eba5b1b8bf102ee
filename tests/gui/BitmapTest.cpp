// Bitmaps from the module's resources, and how they draw.
#include <gtest/gtest.h>

#include "CBitmap.h"
#include "CDrawContext.h"
#include "KitFixture.h"

using namespace qorv::gui;
using namespace kittest;

namespace {

// SetUp runs before the body of each test, so the resource ids passed to CBitmap can be found by
// the time a test constructs one.
struct BitmapTest : ::testing::Test {
  void SetUp() override { installResources(); }
};

}  // namespace

TEST_F(BitmapTest, SizeFromTheHeaderOrNothing) {
  struct Case {
    int32 id;
    int32 width, height;
  };
  // A bitmap that fails to load is still a usable object: it reports 0 by 0, keeps the id it was
  // asked for and must be released like the others.
  for (Case c :
       {Case{kBottomUp, 3, 2}, Case{kTopDown, 3, 2}, Case{kFace, 60, 60}, Case{kThirtyTwoBit, 0, 0},
        Case{kTruncated, 0, 0}, Case{kBadHeader, 0, 0}, Case{999, 0, 0}}) {
    SCOPED_TRACE(c.id);
    CBitmap* bitmap = new CBitmap(c.id);
    EXPECT_EQ(bitmap->getWidth(), c.width);
    EXPECT_EQ(bitmap->getHeight(), c.height);
    EXPECT_EQ(bitmap->getResourceId(), c.id);
    // A bitmap that did not load draws nothing.
    COffscreenContext context(4, 4);
    bitmap->draw(&context, CRect(0, 0, 4, 4));
    // Width 0 stands for "did not load" here; the context's first pixel must then still be the
    // black it started with.
    if (c.width == 0) {
      EXPECT_EQ(context.getPixel(0, 0), kBlackCColor);
    }
    bitmap->forget();
  }
}

TEST_F(BitmapTest, RowsReadInEitherOrder) {
  for (int32 id : {int32{kBottomUp}, int32{kTopDown}}) {
    SCOPED_TRACE(id);
    CBitmap* bitmap = new CBitmap(id);
    // The loops cover the 3 by 2 size that the size test expects of both ids. Both are held to the
    // same pattern, so the stored row order must not show through getPixel.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(bitmap->getPixel(x, y), patternAt(x, y));
    bitmap->forget();
  }
}

TEST_F(BitmapTest, DrawsOpaqueOrWithoutItsWhite) {
  CBitmap* handle = new CBitmap(kHandle);
  for (bool transparent : {false, true}) {
    SCOPED_TRACE(transparent);
    COffscreenContext context(20, 20);
    // Green marks the pixels that drawing leaves alone, outside the rectangle or under transparent
    // white.
    context.setFillColor(CColor{0, 255, 0, 255});
    context.fillRect(CRect(0, 0, 20, 20));
    // Drawn at (5, 5) from (1, 1) within the bitmap, clipped to 6 × 6.
    const CRect dest(5, 5, 11, 11);
    if (transparent)
      handle->drawTransparent(&context, dest, CPoint{1, 1});
    else
      handle->draw(&context, dest, CPoint{1, 1});
    // All 400 pixels are compared, not just the rectangle's, so that drawing past its edges fails
    // too.
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) {
        const CColor seen = context.getPixel(x, y);
        CColor expected{0, 255, 0, 255};
        if (dest.pointInside(CPoint{x, y})) {
          // Undoes the placement: the pixel at (7, 5) must come from (3, 1) in the bitmap.
          const CColor source = handle->getPixel(x - 5 + 1, y - 5 + 1);
          if (!transparent || source != kWhiteCColor) expected = source;
        }
        ASSERT_EQ(seen, expected) << x << ", " << y;
      }
  }
  handle->forget();
}

TEST_F(BitmapTest, ForgetDeletesWithTheLastReference) {
  // Static because a local class cannot use its function's automatic variables.
  static int deleted = 0;
  struct Counted : CBitmap {
    Counted() : CBitmap(kBottomUp) {}
    ~Counted() override { ++deleted; }
  };
  // The static outlives one run of the test, so a repeated run has to start from zero.
  deleted = 0;
  Counted* bitmap = new Counted;
  EXPECT_EQ(bitmap->getNbReference(), 1);
  bitmap->remember();
  EXPECT_EQ(bitmap->getNbReference(), 2);
  bitmap->forget();
  EXPECT_EQ(deleted, 0);
  bitmap->forget();
  EXPECT_EQ(deleted, 1);
}

// The owning handle holds exactly one reference for as long as it lives,
// whichever way it is passed on.
TEST_F(BitmapTest, AnOwningHandleDropsItsReferenceWhenItGoes) {
  static int deleted = 0;
  struct Counted : CBitmap {
    Counted() : CBitmap(kBottomUp) {}
    ~Counted() override { ++deleted; }
  };
  deleted = 0;
  {
    Owned<Counted> first = Owned<Counted>::make();
    EXPECT_EQ(first->getNbReference(), 1);
    Owned<Counted> copy = first;
    EXPECT_EQ(first->getNbReference(), 2);
    // A move hands over the reference the copy held: the count stays at 2 and the source is left
    // empty.
    Owned<Counted> moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(first->getNbReference(), 2);
    moved = Owned<Counted>::adopt(new Counted);  // drops the first's second reference
    EXPECT_EQ(first->getNbReference(), 1);
    EXPECT_EQ(deleted, 0);
    // release gives up the pointer without dropping its reference, so the count is still 1 and the
    // raw pointer needs its own forget.
    Counted* released = moved.release();
    EXPECT_FALSE(moved);
    EXPECT_EQ(released->getNbReference(), 1);
    released->forget();
    EXPECT_EQ(deleted, 1);
  }
  // By the end of the block the copy and the moved handle are empty, so only the first one still
  // had a reference to drop.
  EXPECT_EQ(deleted, 2) << "the first, with its handle";
}
