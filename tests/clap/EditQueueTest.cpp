// The editor's gestures on their way to the host: a full ring refuses values
// before it could refuse a gesture's end, and drops a gesture whose begin did
// not fit, whole; a gesture inside another is part of it.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "EditQueue.h"

using qorv::clap::Edit;
using qorv::clap::EditQueue;

namespace {

std::vector<Edit::Kind> drain(EditQueue& q) {
  std::vector<Edit::Kind> kinds;
  while (const Edit* e = q.front()) {
    kinds.push_back(e->kind);
    q.pop();
  }
  return kinds;
}

}  // namespace

TEST(EditQueue, AGestureInOrder) {
  EditQueue q;
  q.begin();
  q.value(3);
  q.value(4);
  q.end();
  ASSERT_NE(q.front(), nullptr);
  EXPECT_EQ(q.front()->kind, Edit::Begin);
  q.pop();
  EXPECT_EQ(q.front()->db, 3);
  q.pop();
  EXPECT_EQ(q.front()->db, 4);
  q.pop();
  EXPECT_EQ(q.front()->kind, Edit::End);
  q.pop();
  EXPECT_EQ(q.front(), nullptr);
}

TEST(EditQueue, AFullRingStillEndsTheOpenGesture) {
  EditQueue q;
  q.begin();
  for (int i = 0; i < 1000; ++i) q.value(i % 25);  // nobody drains
  q.end();
  const auto kinds = drain(q);
  ASSERT_EQ(kinds.size(), EditQueue::kCapacity);
  EXPECT_EQ(kinds.front(), Edit::Begin);
  EXPECT_EQ(kinds.back(), Edit::End);
  // Full again: a gesture that cannot begin leaves nothing behind.
  for (std::uint32_t i = 0; i < EditQueue::kCapacity / 3; ++i) {
    q.begin();
    q.value(1);
    q.end();
  }
  q.begin();
  q.value(2);
  q.end();
  // Every gesture that began ends; no value outside one.
  bool open = false;
  for (Edit::Kind k : drain(q)) {
    ASSERT_EQ(k == Edit::Begin, !open);
    open = k != Edit::End;
  }
  EXPECT_FALSE(open);
}

TEST(EditQueue, AGestureInsideAnotherIsPartOfIt) {
  EditQueue q;
  q.begin();
  q.value(3);
  q.begin();  // a wheel step during a drag
  q.value(4);
  q.end();
  q.value(5);
  q.end();
  q.end();  // one too many changes nothing
  q.value(6);
  std::vector<std::pair<Edit::Kind, std::int32_t>> got;
  while (const Edit* e = q.front()) {
    got.emplace_back(e->kind, e->kind == Edit::Value ? e->db : 0);
    q.pop();
  }
  const std::vector<std::pair<Edit::Kind, std::int32_t>> expected{
      {Edit::Begin, 0}, {Edit::Value, 3}, {Edit::Value, 4}, {Edit::Value, 5}, {Edit::End, 0}};
  EXPECT_EQ(got, expected);
}
