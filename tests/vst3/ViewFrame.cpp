/*
 * Keeps the handlers a view registers, with one reference held for each registration. Nothing runs
 * by itself: turn() polls the descriptors and calls the timers on the calling thread.
 * Unregistering gives the reference back, or in a careless frame moves it to a stale list that
 * turn() goes on calling and the destructor releases.
 */
#include "ViewFrame.h"

#include <poll.h>

#include <algorithm>

namespace v3test {

ViewFrame::~ViewFrame() {
  for (auto& e : events) e.first->release();
  for (auto* t : timerHandlers) t->release();
  for (auto* e : staleEvents) e->release();
  for (auto* t : staleTimers) t->release();
}

qorv::vst3::tresult ViewFrame::queryInterface(const qorv::vst3::TUID iid, void** obj) {
  if (obj == nullptr) return qorv::vst3::kInvalidArgument;
  *obj = nullptr;
  if (qorv::vst3::kFUnknownIid.matches(iid) || qorv::vst3::kIPlugFrameIid.matches(iid)) {
    *obj = static_cast<qorv::vst3::IPlugFrame*>(this);
  } else if (withRunLoop && qorv::vst3::kIRunLoopIid.matches(iid)) {
    *obj = static_cast<qorv::vst3::IRunLoop*>(this);
  } else {
    return qorv::vst3::kNoInterface;
  }
  // One count serves both interfaces, so a view that keeps the frame and its run loop shows as 2
  // in references().
  addRef();
  return qorv::vst3::kResultOk;
}

qorv::vst3::tresult ViewFrame::resizeView(qorv::vst3::IPlugView*, qorv::vst3::ViewRect* size) {
  ++resizes;
  if (size != nullptr) lastResize = *size;
  return qorv::vst3::kResultFalse;
}

qorv::vst3::tresult ViewFrame::registerEventHandler(qorv::vst3::IEventHandler* handler,
                                                    qorv::vst3::FileDescriptor fd) {
  if (handler == nullptr || fd < 0) return qorv::vst3::kInvalidArgument;
  handler->addRef();
  events.emplace_back(handler, fd);
  calls.push_back("event");
  return qorv::vst3::kResultOk;
}

qorv::vst3::tresult ViewFrame::unregisterEventHandler(qorv::vst3::IEventHandler* handler) {
  const auto it =
      std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.first == handler; });
  if (it == events.end()) return qorv::vst3::kInvalidArgument;
  // The registration's reference is either handed to staleEvents or released, never both, so the
  // destructor gives back each kept one once.
  if (keepsCalling)
    staleEvents.push_back(it->first);
  else
    it->first->release();
  events.erase(it);
  calls.push_back("-event");
  return qorv::vst3::kResultOk;
}

qorv::vst3::tresult ViewFrame::registerTimer(qorv::vst3::ITimerHandler* handler,
                                             qorv::vst3::TimerInterval milliseconds) {
  if (handler == nullptr || milliseconds == 0) return qorv::vst3::kInvalidArgument;
  handler->addRef();
  timerHandlers.push_back(handler);
  lastInterval = milliseconds;
  calls.push_back("timer");
  return qorv::vst3::kResultOk;
}

qorv::vst3::tresult ViewFrame::unregisterTimer(qorv::vst3::ITimerHandler* handler) {
  // Finds the first match only: a handler registered twice needs two calls.
  const auto it = std::find(timerHandlers.begin(), timerHandlers.end(), handler);
  if (it == timerHandlers.end()) return qorv::vst3::kInvalidArgument;
  if (keepsCalling)
    staleTimers.push_back(*it);
  else
    (*it)->release();
  timerHandlers.erase(it);
  calls.push_back("-timer");
  return qorv::vst3::kResultOk;
}

void ViewFrame::turn() {
  // A handler may unregister (or the view go) from inside its call: each
  // one called is held for the call, from a copy of the lists.
  auto readable = events;
  for (auto& e : readable) e.first->addRef();
  for (auto& e : readable) {
    pollfd p{e.second, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) e.first->onFDIsSet(e.second);
    e.first->release();
  }
  // Copied only after the descriptors were served, so a timer they registered is already called in
  // this turn, and one they unregistered is called only if the loop is careless.
  auto due = timerHandlers;
  due.insert(due.end(), staleTimers.begin(), staleTimers.end());
  for (auto* t : due) t->addRef();
  for (auto* t : due) {
    t->onTimer();
    t->release();
  }
  // The descriptor was dropped with the registration, so these late calls carry -1.
  for (auto* e : staleEvents) e->onFDIsSet(-1);
}

}  // namespace v3test
