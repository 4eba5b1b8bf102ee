// Qorv and Qorv Lookahead as CLAP plug-ins: one instance per clap::Plugin
// record, over the format-neutral core (parameters, program bank, block
// driver), each answering from its description. Every entry point is a
// static function that finds the instance through pluginData.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "Abi.h"
#include "BlockRunner.h"
#include "Description.h"
#include "EditHost.h"
#include "EditQueue.h"
#include "Instance.h"
#include "Layouts.h"

namespace qorv::editor {
class AnyEditor;
}

namespace qorv::clap {

constexpr clap::id kGainParamId = 0;

// The plug-ins the library holds, in the factory's order (Qorv first).
std::uint32_t pluginCount() noexcept;
// Null beyond the count.
const clap::PluginDescriptor* descriptorAt(std::uint32_t index) noexcept;
// Qorv's.
const clap::PluginDescriptor& descriptor() noexcept;

// A new instance for the host, or null when memory runs out, the host
// record is unusable or no plug-in has that id. Calls nothing of the host.
const clap::Plugin* createPlugin(const clap::Host* host, const char* pluginId) noexcept;
// A new Qorv.
const clap::Plugin* createPlugin(const clap::Host* host) noexcept;

class ClapPlugin final : public LookaheadEditHost {
 public:
  ClapPlugin(const clap::Host* host, const Description& description,
             const clap::PluginDescriptor& descriptor) noexcept;
  ~ClapPlugin();
  ClapPlugin(const ClapPlugin&) = delete;
  ClapPlugin& operator=(const ClapPlugin&) = delete;

  const clap::Plugin* record() const noexcept { return &plugin; }

  // EditHost: the editor, on the main thread.
  void beginEdit() override;
  void setGain(float value) override;
  void endEdit() override;
  float getGain() const override;
  void editorResized(int width, int height) override;
  // LookaheadEditHost (Qorv Lookahead's editor).
  void beginCeilingEdit() override;
  void setCeiling(float value) override;
  void endCeilingEdit() override;
  float getCeiling() const override;
  double getLatencyMs() const override;
  EditMeter takeMeter(int channel) override;

  // Main thread: the editor shows what the host changed and handles its
  // input (the timers and the X connection's descriptor call it).
  void idleEditor() noexcept;

 private:
  static ClapPlugin& of(const clap::Plugin* self) noexcept {
    return *static_cast<ClapPlugin*>(self->pluginData);
  }

  // clap::Plugin
  static bool init(const clap::Plugin* self);
  static void destroy(const clap::Plugin* self);
  static bool activate(const clap::Plugin* self, double sampleRate, std::uint32_t minFrames,
                       std::uint32_t maxFrames);
  static void deactivate(const clap::Plugin* self);
  static bool startProcessing(const clap::Plugin* self);
  static void stopProcessing(const clap::Plugin* self);
  static void reset(const clap::Plugin* self);
  static std::int32_t process(const clap::Plugin* self, const clap::Process* process);
  static const void* getExtension(const clap::Plugin* self, const char* id);
  static void onMainThread(const clap::Plugin* self);

  // Extensions.
  static std::uint32_t portCount(const clap::Plugin* self, bool isInput);
  static bool portGet(const clap::Plugin* self, std::uint32_t index, bool isInput,
                      clap::AudioPortInfo* info);
  static std::uint32_t configCount(const clap::Plugin* self);
  static bool configGet(const clap::Plugin* self, std::uint32_t index,
                        clap::AudioPortsConfig* config);
  static bool configSelect(const clap::Plugin* self, clap::id configId);
  static clap::id configCurrent(const clap::Plugin* self);
  static bool configPortGet(const clap::Plugin* self, clap::id configId, std::uint32_t portIndex,
                            bool isInput, clap::AudioPortInfo* info);
  static bool isChannelMaskSupported(const clap::Plugin* self, std::uint64_t mask);
  static std::uint32_t getChannelMap(const clap::Plugin* self, bool isInput,
                                     std::uint32_t portIndex, std::uint8_t* map,
                                     std::uint32_t capacity);
  static std::uint32_t paramCount(const clap::Plugin* self);
  static bool paramInfo(const clap::Plugin* self, std::uint32_t index, clap::ParamInfo* info);
  static bool paramValue(const clap::Plugin* self, clap::id paramId, double* value);
  static bool valueToText(const clap::Plugin* self, clap::id paramId, double value, char* text,
                          std::uint32_t size);
  static bool textToValue(const clap::Plugin* self, clap::id paramId, const char* text,
                          double* value);
  static void flush(const clap::Plugin* self, const clap::InputEvents* in,
                    const clap::OutputEvents* out);
  static bool stateSave(const clap::Plugin* self, const clap::OStream* stream);
  static bool stateLoad(const clap::Plugin* self, const clap::IStream* stream);
  static std::uint32_t latency(const clap::Plugin* self);
  static std::uint32_t tail(const clap::Plugin* self);

  // The editor (Gui.cpp; without the GUI build there is none).
  static bool guiIsApiSupported(const clap::Plugin* self, const char* api, bool isFloating);
  static bool guiGetPreferredApi(const clap::Plugin* self, const char** api, bool* isFloating);
  static bool guiCreate(const clap::Plugin* self, const char* api, bool isFloating);
  static void guiDestroy(const clap::Plugin* self);
  static bool guiSetScale(const clap::Plugin* self, double scale);
  static bool guiGetSize(const clap::Plugin* self, std::uint32_t* width, std::uint32_t* height);
  static bool guiCanResize(const clap::Plugin* self);
  static bool guiGetResizeHints(const clap::Plugin* self, clap::GuiResizeHints* hints);
  static bool guiAdjustSize(const clap::Plugin* self, std::uint32_t* width, std::uint32_t* height);
  static bool guiSetSize(const clap::Plugin* self, std::uint32_t width, std::uint32_t height);
  static bool guiSetParent(const clap::Plugin* self, const clap::Window* window);
  static bool guiSetTransient(const clap::Plugin* self, const clap::Window* window);
  static void guiSuggestTitle(const clap::Plugin* self, const char* title);
  static bool guiShow(const clap::Plugin* self);
  static bool guiHide(const clap::Plugin* self);
  static void onTimer(const clap::Plugin* self, clap::id timerId);
  static void onFd(const clap::Plugin* self, int fd, std::uint32_t flags);
  // The gui, timer and fd records, or null for other ids (or no editor).
  static const void* guiExtension(const char* id) noexcept;
  void lookUpGuiHost() noexcept;
  void destroyEditor() noexcept;

  static const clap::PluginAudioPorts kAudioPorts;
  static const clap::PluginAudioPortsConfig kAudioPortsConfig;
  static const clap::PluginAudioPortsConfigInfo kAudioPortsConfigInfo;
  static const clap::PluginSurround kSurround;
  static const clap::PluginParams kParams;
  static const clap::PluginState kState;
  static const clap::PluginLatency kLatency;
  static const clap::PluginTail kTail;

  // A parameter value event as the parameter's index and step (whole
  // decibels, Ceiling setting); nothing for other events.
  struct Point {
    std::uint32_t index;
    std::int32_t step;
  };
  std::optional<Point> pointOfEvent(const clap::EventHeader* event) const noexcept;
  static void apply(BlockRunner& block, const ParameterInfo& info, std::uint32_t offset,
                    std::int32_t step) noexcept;
  // The parameter with that CLAP id, or null.
  const ParameterInfo* parameterOfId(clap::id paramId) const noexcept;
  // Qorv's editor where the description names one, the Lookahead's for
  // the lookahead path.
  bool hasEditor() const noexcept;
  // The editor's pending gestures as output events, as many as out takes.
  void sendEdits(const clap::OutputEvents* out) noexcept;
  // A host event changed Gain or Ceiling (in process or flush, on whichever thread):
  // the editor shows it from the next main-thread call.
  void gainChangedByHost() noexcept;
  // The message after the plug-in's name ("Qorv: …").
  void log(std::int32_t severity, const char* message) const noexcept;

  clap::Plugin plugin;
  const clap::Host* const host;
  // Host extensions, looked up in init; null where not offered.
  const clap::HostParams* hostParams = nullptr;
  const clap::HostLog* hostLog = nullptr;
  const clap::HostTimerSupport* hostTimers = nullptr;
  const clap::HostPosixFdSupport* hostFds = nullptr;
  const clap::HostGui* hostGui = nullptr;
  // Only where the latency depends on the rate.
  const clap::HostLatency* hostLatency = nullptr;

  Instance instance;
  const LayoutTable layouts;
  const Layout* layout;  // main thread; fixed while active
  // The editor's gestures per parameter (the description's order).
  std::array<EditQueue, 2> edits;
  // Main thread, between gui.create and gui.destroy.
  // Qorv's or the Lookahead's, by the description.
  editor::AnyEditor* editor = nullptr;
  clap::id timerId = clap::kInvalidId;
  std::uintptr_t ownTimer = 0;  // Windows, without the host's timers
  int registeredFd = -1;
  // The audio thread changed Gain: the editor shows it at the next main-thread call.
  std::atomic<bool> editorShowsStaleGain{false};
  std::atomic<bool> editorOpen{false};
};

}  // namespace qorv::clap
