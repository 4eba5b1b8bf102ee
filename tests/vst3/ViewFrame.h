// A host's side of a VST 3 editor view on Linux: the IPlugFrame it gives the
// view, with a run loop of its own (IRunLoop on the same object, as hosts
// offer it), which a test turns by hand: readable descriptors and timers.
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "vst3/Abi.h"

namespace v3test {

class ViewFrame final : public qorv::vst3::IPlugFrame, public qorv::vst3::IRunLoop {
 public:
  // Without a run loop the frame answers only IPlugFrame (and FUnknown).
  // A careless run loop keeps its references to the handlers after they
  // unregister and goes on calling them.
  explicit ViewFrame(bool offerRunLoop = true, bool careless = false)
      : withRunLoop(offerRunLoop), keepsCalling(careless) {}
  ~ViewFrame();
  ViewFrame(const ViewFrame&) = delete;
  ViewFrame& operator=(const ViewFrame&) = delete;

  qorv::vst3::tresult queryInterface(const qorv::vst3::TUID iid, void** obj) override;
  // Counted, never deleted: the test owns the frame.
  qorv::vst3::uint32 addRef() override { return ++refs; }
  qorv::vst3::uint32 release() override { return --refs; }

  qorv::vst3::tresult resizeView(qorv::vst3::IPlugView* view,
                                 qorv::vst3::ViewRect* newSize) override;

  qorv::vst3::tresult registerEventHandler(qorv::vst3::IEventHandler* handler,
                                           qorv::vst3::FileDescriptor fd) override;
  qorv::vst3::tresult unregisterEventHandler(qorv::vst3::IEventHandler* handler) override;
  qorv::vst3::tresult registerTimer(qorv::vst3::ITimerHandler* handler,
                                    qorv::vst3::TimerInterval milliseconds) override;
  qorv::vst3::tresult unregisterTimer(qorv::vst3::ITimerHandler* handler) override;

  // One turn of the host's loop: each handler whose descriptor is readable,
  // then each timer (every turn counts as its interval).
  void turn();

  // The references the view holds on the frame and its run loop.
  int references() const { return refs.load(); }
  int eventHandlers() const { return static_cast<int>(events.size()); }
  int timers() const { return static_cast<int>(timerHandlers.size()); }
  // The descriptor registered last, -1 when none is.
  int descriptor() const { return events.empty() ? -1 : events.back().second; }
  qorv::vst3::TimerInterval interval() const { return lastInterval; }
  int resizeRequests() const { return resizes; }
  // The size the last resizeView asked for.
  qorv::vst3::ViewRect lastResize{};
  // Registrations and unregistrations in their order: "event", "-event",
  // "timer", "-timer".
  const std::vector<std::string>& log() const { return calls; }

 private:
  bool withRunLoop;
  bool keepsCalling;
  std::atomic<int> refs{0};
  std::vector<std::pair<qorv::vst3::IEventHandler*, int>> events;
  std::vector<qorv::vst3::ITimerHandler*> timerHandlers;
  // A careless loop's handlers after their unregistration, still referenced.
  std::vector<qorv::vst3::IEventHandler*> staleEvents;
  std::vector<qorv::vst3::ITimerHandler*> staleTimers;
  qorv::vst3::TimerInterval lastInterval = 0;
  int resizes = 0;
  std::vector<std::string> calls;
};

}  // namespace v3test
