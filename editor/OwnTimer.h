// Windows: a UI-thread timer of the editor's own, for hosts that offer the
// plug-in no timer (a CLAP host without the timer extension; a VST 3 frame,
// which has no run loop there). Thread timers, dispatched from one table
// that only the UI thread touches.
#pragma once

#include <cstdint>

namespace qorv::editor {

using OwnTimerTick = void (*)(void* context);

// UI thread. The timer's id, or 0 when Windows gives none or the table is
// full (the editor then still works, but shows host changes only at its
// next input). tick(context) runs on the UI thread every periodMs.
std::uintptr_t startOwnTimer(std::uint32_t periodMs, OwnTimerTick tick, void* context) noexcept;

// UI thread: stops the timer and sets id to 0; an id of 0 is no timer. No
// tick of it comes afterwards.
void stopOwnTimer(std::uintptr_t& id) noexcept;

}  // namespace qorv::editor
