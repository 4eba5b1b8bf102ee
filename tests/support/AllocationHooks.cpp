/*
 * Replaces the plain and nothrow forms of global operator new and delete, which all go through
 * allocate and release. Between arm and disarm, the budget counts requests, can refuse one and
 * tables the pointers handed out; between startLog and stopLog, a separate log keeps pointers in
 * order. Both use fixed arrays, since a growing container would call operator new from inside
 * itself.
 */
#include "AllocationHooks.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocation {

namespace {

struct Budget {
  static constexpr int kTracked = 8192;
  std::atomic<bool> armed{false};
  long failAt = -1;
  std::atomic<long> count{0};
  void* live[kTracked] = {};
  int liveCount = 0;
  bool overflow = false;
};
Budget budget;

std::atomic<bool> logging{false};
Log log;

void* allocate(std::size_t size) {
  const bool armed = budget.armed.load(std::memory_order_relaxed);
  // fetch_add returns the count before this request, so failAt 0 refuses the first one and -1
  // matches none. A refused request is counted too.
  if (armed && budget.count.fetch_add(1) == budget.failAt) return nullptr;
  // malloc(0) may return null, which the callers would take for a failure.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (armed && p != nullptr) {
    if (budget.liveCount < Budget::kTracked)
      budget.live[budget.liveCount++] = p;
    else
      budget.overflow = true;
  }
  if (logging.load(std::memory_order_relaxed) && log.allocations < kLogSize)
    log.allocated[log.allocations++] = p;
  return p;
}

// Out of line, so that the compiler does not pair a visible malloc with a
// visible free across the replaced operators.
[[gnu::noinline]] void release(void* p) noexcept {
  if (p == nullptr) return;
  // This runs when disarmed too, so a block freed after disarm still leaves the table. The last
  // entry fills the gap: releasing a from {a, b, c} leaves {c, b}.
  for (int i = budget.liveCount - 1; i >= 0; --i)
    if (budget.live[i] == p) {
      budget.live[i] = budget.live[--budget.liveCount];
      break;
    }
  if (logging.load(std::memory_order_relaxed) && log.releases < kLogSize)
    log.released[log.releases++] = p;
  std::free(p);
}

}  // namespace

void arm(long failAt) {
  budget.failAt = failAt;
  budget.count = 0;
  budget.liveCount = 0;
  budget.overflow = false;
  // Set last, once the previous run's figures are cleared.
  budget.armed = true;
}

void disarm() { budget.armed = false; }

long count() { return budget.count.load(); }

// An overflowing table cannot tell what is live: report it as a leak.
long live() { return budget.overflow ? Budget::kTracked + 1 : budget.liveCount; }

void startLog() {
  log = Log{};
  logging = true;
}

Log stopLog() {
  logging = false;
  return log;
}

}  // namespace allocation

void* operator new(std::size_t size) {
  void* p = allocation::allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocation::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocation::allocate(size);
}
void operator delete(void* p) noexcept { allocation::release(p); }
void operator delete[](void* p) noexcept { allocation::release(p); }
void operator delete(void* p, std::size_t) noexcept { allocation::release(p); }
void operator delete[](void* p, std::size_t) noexcept { allocation::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { allocation::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { allocation::release(p); }
