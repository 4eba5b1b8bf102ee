/*
 * Keeps a fixed table of running thread timers, since the Windows callback brings only an id:
 * dispatch looks the id up to find the function and context to call.
 */
#include "OwnTimer.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <array>

namespace qorv::editor {

namespace {

struct Entry {
  UINT_PTR id = 0;
  OwnTimerTick tick = nullptr;
  void* context = nullptr;
};

std::array<Entry, 64> timers{};

void CALLBACK dispatch(HWND, UINT, UINT_PTR id, DWORD) {
  for (const Entry& t : timers)
    if (t.id == id && t.tick != nullptr) t.tick(t.context);
}

}  // namespace

std::uintptr_t startOwnTimer(std::uint32_t periodMs, OwnTimerTick tick, void* context) noexcept {
  // An id of 0 marks a free slot. The slot is found before SetTimer, so a full table starts no
  // timer.
  auto slot = std::find_if(timers.begin(), timers.end(), [](const Entry& t) { return t.id == 0; });
  if (slot == timers.end()) return 0;
  const UINT_PTR id = SetTimer(nullptr, 0, periodMs, &dispatch);
  if (id != 0) *slot = {id, tick, context};
  return id;
}

void stopOwnTimer(std::uintptr_t& id) noexcept {
  if (id == 0) return;
  KillTimer(nullptr, id);
  for (Entry& t : timers)
    if (t.id == id) t = {};
  id = 0;
}

}  // namespace qorv::editor
