// Qorv and Qorv Lookahead as VST 3 plug-ins: one object that is the
// component (processor) and its edit controller at once, over the
// format-neutral core (parameters, program bank, block driver). Which plug-in
// it is comes from its description alone.
//
// IComponent and IEditController both declare setState/getState with the same
// signature; the two intermediate classes below give each its own override,
// so the component's carry the bank and the controller's carry nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Abi.h"
#include "Description.h"
#include "Gesture.h"
#include "Gui.h"
#include "Instance.h"

namespace qorv::vst3 {

// A parameter's ParamID is its VST 2.4 index (ParameterInfo::vst2Index), so
// automation carries over: Qorv's Gain is 2, the Lookahead's Gain 0 and
// Ceiling 1. The program selector's lies above every plug-in's parameters.
constexpr ::qorv::vst3::ParamID kGainParamId = 2;  // Qorv's
constexpr ::qorv::vst3::ParamID kProgramParamId = 1000;
constexpr ::qorv::vst3::ProgramListID kProgramListId = 1;

// The most parameters a description has, beside the program selector.
constexpr std::size_t kMaxParameters = 4;

// The processor's class id by the "coming from VST 2" rule: "VST", the VST 2
// unique id 'Qorv', then "qorv" in hex, so hosts replace the VST 2.4 Qorv
// with this one. Every plug-in's is its description's (classIdOf).
inline constexpr ::qorv::vst3::Uid kProcessorCid =
    ::qorv::vst3::makeUid(0x56535451, 0x6F727671, 0x6F727600, 0x00000000);

inline ::qorv::vst3::Uid classIdOf(const Description& description) noexcept {
  const auto& w = description.vst3ClassId;
  return ::qorv::vst3::makeUid(w[0], w[1], w[2], w[3]);
}

// The layouts the VST 2.4 plug-in accepts, each one input and one output bus
// of the same channel count. Zero where the arrangement is not one of them.
std::int32_t channelsOfArrangement(::qorv::vst3::SpeakerArrangement arrangement,
                                   const Description& description = qorvDescription()) noexcept;
// The description's default layout by its speakers.
::qorv::vst3::SpeakerArrangement defaultArrangement(
    const Description& description = qorvDescription()) noexcept;

class RestartTimer;

class ComponentSide : public ::qorv::vst3::IComponent {
 public:
  ::qorv::vst3::tresult setState(::qorv::vst3::IBStream* state) final {
    return setComponentBank(state);
  }
  ::qorv::vst3::tresult getState(::qorv::vst3::IBStream* state) final {
    return getComponentBank(state);
  }

 protected:
  ~ComponentSide() = default;
  virtual ::qorv::vst3::tresult setComponentBank(::qorv::vst3::IBStream* state) = 0;
  virtual ::qorv::vst3::tresult getComponentBank(::qorv::vst3::IBStream* state) = 0;
};

class ControllerSide : public ::qorv::vst3::IEditController {
 public:
  ::qorv::vst3::tresult setState(::qorv::vst3::IBStream* state) final {
    return setControllerState(state);
  }
  ::qorv::vst3::tresult getState(::qorv::vst3::IBStream* state) final {
    return getControllerState(state);
  }

 protected:
  ~ControllerSide() = default;
  virtual ::qorv::vst3::tresult setControllerState(::qorv::vst3::IBStream* state) = 0;
  virtual ::qorv::vst3::tresult getControllerState(::qorv::vst3::IBStream* state) = 0;
};

class Vst3Plugin final : public ComponentSide,
                         public ::qorv::vst3::IAudioProcessor,
                         public ControllerSide,
                         public ::qorv::vst3::IUnitInfo,
                         public ::qorv::vst3::IProcessContextRequirements,
                         public ViewOwner {
 public:
  // One reference, for the caller; the plug-in the description is.
  explicit Vst3Plugin(const Description& description = qorvDescription()) noexcept;
  Vst3Plugin(const Vst3Plugin&) = delete;
  Vst3Plugin& operator=(const Vst3Plugin&) = delete;

  // FUnknown (every base's slots 0-2 land here).
  ::qorv::vst3::tresult queryInterface(const ::qorv::vst3::TUID iid, void** obj) override;
  ::qorv::vst3::uint32 addRef() override;
  ::qorv::vst3::uint32 release() override;

  // IPluginBase: the host calls each once as component and once as
  // controller on this one object; the first initialize and the last
  // terminate count.
  ::qorv::vst3::tresult initialize(::qorv::vst3::FUnknown* context) override;
  ::qorv::vst3::tresult terminate() override;

  // IComponent
  ::qorv::vst3::tresult getControllerClassId(::qorv::vst3::TUID classId) override;
  ::qorv::vst3::tresult setIoMode(::qorv::vst3::IoMode mode) override;
  ::qorv::vst3::int32 getBusCount(::qorv::vst3::MediaType type,
                                  ::qorv::vst3::BusDirection dir) override;
  ::qorv::vst3::tresult getBusInfo(::qorv::vst3::MediaType type, ::qorv::vst3::BusDirection dir,
                                   ::qorv::vst3::int32 index, ::qorv::vst3::BusInfo* bus) override;
  ::qorv::vst3::tresult getRoutingInfo(::qorv::vst3::RoutingInfo* inInfo,
                                       ::qorv::vst3::RoutingInfo* outInfo) override;
  ::qorv::vst3::tresult activateBus(::qorv::vst3::MediaType type, ::qorv::vst3::BusDirection dir,
                                    ::qorv::vst3::int32 index, ::qorv::vst3::TBool state) override;
  ::qorv::vst3::tresult setActive(::qorv::vst3::TBool state) override;

  // IAudioProcessor
  ::qorv::vst3::tresult setBusArrangements(::qorv::vst3::SpeakerArrangement* inputs,
                                           ::qorv::vst3::int32 numIns,
                                           ::qorv::vst3::SpeakerArrangement* outputs,
                                           ::qorv::vst3::int32 numOuts) override;
  ::qorv::vst3::tresult getBusArrangement(::qorv::vst3::BusDirection dir, ::qorv::vst3::int32 index,
                                          ::qorv::vst3::SpeakerArrangement* arr) override;
  ::qorv::vst3::tresult canProcessSampleSize(::qorv::vst3::int32 symbolicSampleSize) override;
  ::qorv::vst3::uint32 getLatencySamples() override;
  ::qorv::vst3::tresult setupProcessing(::qorv::vst3::ProcessSetup* setup) override;
  ::qorv::vst3::tresult setProcessing(::qorv::vst3::TBool state) override;
  ::qorv::vst3::tresult process(::qorv::vst3::ProcessData* data) override;
  ::qorv::vst3::uint32 getTailSamples() override;

  // IEditController
  ::qorv::vst3::tresult setComponentState(::qorv::vst3::IBStream* state) override;
  ::qorv::vst3::int32 getParameterCount() override;
  ::qorv::vst3::tresult getParameterInfo(::qorv::vst3::int32 paramIndex,
                                         ::qorv::vst3::ParameterInfo* info) override;
  ::qorv::vst3::tresult getParamStringByValue(::qorv::vst3::ParamID id,
                                              ::qorv::vst3::ParamValue valueNormalized,
                                              ::qorv::vst3::String128 string) override;
  ::qorv::vst3::tresult getParamValueByString(::qorv::vst3::ParamID id, ::qorv::vst3::TChar* string,
                                              ::qorv::vst3::ParamValue* valueNormalized) override;
  ::qorv::vst3::ParamValue normalizedParamToPlain(
      ::qorv::vst3::ParamID id, ::qorv::vst3::ParamValue valueNormalized) override;
  ::qorv::vst3::ParamValue plainParamToNormalized(::qorv::vst3::ParamID id,
                                                  ::qorv::vst3::ParamValue plainValue) override;
  ::qorv::vst3::ParamValue getParamNormalized(::qorv::vst3::ParamID id) override;
  ::qorv::vst3::tresult setParamNormalized(::qorv::vst3::ParamID id,
                                           ::qorv::vst3::ParamValue value) override;
  ::qorv::vst3::tresult setComponentHandler(::qorv::vst3::IComponentHandler* handler) override;
  ::qorv::vst3::IPlugView* createView(::qorv::vst3::FIDString name) override;

  // IUnitInfo
  ::qorv::vst3::int32 getUnitCount() override;
  ::qorv::vst3::tresult getUnitInfo(::qorv::vst3::int32 unitIndex,
                                    ::qorv::vst3::UnitInfo* info) override;
  ::qorv::vst3::int32 getProgramListCount() override;
  ::qorv::vst3::tresult getProgramListInfo(::qorv::vst3::int32 listIndex,
                                           ::qorv::vst3::ProgramListInfo* info) override;
  ::qorv::vst3::tresult getProgramName(::qorv::vst3::ProgramListID listId,
                                       ::qorv::vst3::int32 programIndex,
                                       ::qorv::vst3::String128 name) override;
  ::qorv::vst3::tresult getProgramInfo(::qorv::vst3::ProgramListID listId,
                                       ::qorv::vst3::int32 programIndex,
                                       const ::qorv::vst3::char8* attributeId,
                                       ::qorv::vst3::String128 attributeValue) override;
  ::qorv::vst3::tresult hasProgramPitchNames(::qorv::vst3::ProgramListID listId,
                                             ::qorv::vst3::int32 programIndex) override;
  ::qorv::vst3::tresult getProgramPitchName(::qorv::vst3::ProgramListID listId,
                                            ::qorv::vst3::int32 programIndex,
                                            ::qorv::vst3::int16 midiPitch,
                                            ::qorv::vst3::String128 name) override;
  ::qorv::vst3::UnitID getSelectedUnit() override;
  ::qorv::vst3::tresult selectUnit(::qorv::vst3::UnitID unitId) override;
  ::qorv::vst3::tresult getUnitByBus(::qorv::vst3::MediaType type, ::qorv::vst3::BusDirection dir,
                                     ::qorv::vst3::int32 busIndex, ::qorv::vst3::int32 channel,
                                     ::qorv::vst3::UnitID* unitId) override;
  ::qorv::vst3::tresult setUnitProgramData(::qorv::vst3::int32 listOrUnitId,
                                           ::qorv::vst3::int32 programIndex,
                                           ::qorv::vst3::IBStream* data) override;

  // IProcessContextRequirements: the engine needs no transport information.
  ::qorv::vst3::uint32 getProcessContextRequirements() override { return 0; }

  // ViewOwner (EditHost): the editor's gestures, UI thread.
  void beginEdit() override;
  void setGain(float value) override;
  void endEdit() override;
  float getGain() const override;
  // ViewOwner (LookaheadEditHost): Qorv Lookahead's Ceiling, latency and
  // meters.
  void beginCeilingEdit() override;
  void setCeiling(float value) override;
  void endCeilingEdit() override;
  float getCeiling() const override;
  double getLatencyMs() const override;
  EditMeter takeMeter(int channel) override;
  bool lookaheadEditor() const noexcept override { return instance.isLookahead(); }
  ::qorv::vst3::FUnknown* unknown() noexcept override;
  void viewGone(EditorView& view) noexcept override;

 private:
  ~Vst3Plugin();

  ::qorv::vst3::tresult setComponentBank(::qorv::vst3::IBStream* state) override;
  ::qorv::vst3::tresult getComponentBank(::qorv::vst3::IBStream* state) override;
  ::qorv::vst3::tresult setControllerState(::qorv::vst3::IBStream* state) override;
  ::qorv::vst3::tresult getControllerState(::qorv::vst3::IBStream* state) override;

  // Audio thread: one block's parameter and program queues as points, in
  // offset order. Without audio (a flush) only the values are taken.
  void runBlock(::qorv::vst3::ProcessData* data, bool haveAudio, std::int32_t frames) noexcept;
  // The description's parameter behind a ParamID, or -1.
  std::int32_t parameterIndexOf(::qorv::vst3::ParamID id) const noexcept;
  std::int32_t parameterCount() const noexcept;
  // UI thread: the controller's value of a parameter moved (host, state,
  // program).
  void controllerValueChanged(std::int32_t index, double value) noexcept;
  // UI thread: the controller's values become a program's (normalized).
  void controllerTakesProgram(double gain, double ceiling) noexcept;
  void dropHostObjects() noexcept;
  // UI thread, from the host's run loop: the host re-reads every value after
  // a program change it made, and the latency after a new sample rate
  // changed it, asked outside the call that made either.
  void restartTick() noexcept;
  friend class RestartTimer;

  std::atomic<::qorv::vst3::uint32> references{1};
  int initializeCount = 0;  // UI thread
  ::qorv::vst3::FUnknown* hostContext = nullptr;
  ::qorv::vst3::IComponentHandler* handler = nullptr;
  // Linux hosts whose context offers a run loop get their re-read request
  // from its timer; elsewhere (Ardour's context has none, Windows has no run
  // loop) the host keeps the values it showed.
  ::qorv::vst3::IRunLoop* runLoop = nullptr;
  RestartTimer* restartTimer = nullptr;
  bool restartPending = false;
  // The latency the host last read, and whether a new rate changed it since
  // (set up and read on the UI thread; some hosts read from elsewhere).
  std::atomic<::qorv::vst3::uint32> knownLatency{0};
  std::atomic<bool> latencyPending{false};

  // The processor's side: the instance, whose bank the audio thread writes
  // while active (a Gain point goes into the current program, as VST 2.4's
  // setParameter does) and whose loaded states reach it whole.
  const Description& desc;
  Instance instance;
  std::int32_t channels = kMaxChannels;  // UI thread; fixed while active
  // What the host last set, as it reads them back (UI thread).
  ::qorv::vst3::SpeakerArrangement inputArrangement;
  ::qorv::vst3::SpeakerArrangement outputArrangement;

  // The controller's side, UI thread: what the host last set or the editor
  // last changed, by the description's parameter index, which reaches the
  // processor through process. The editor may read Gain from any thread
  // (EditHost::getGain): one whole store.
  std::array<std::atomic<double>, kMaxParameters> controllerValues{};
  double controllerProgram = 0.0;
  EditorView* view = nullptr;
  GestureDepth gestures;
  GestureDepth ceilingGestures;
};

}  // namespace qorv::vst3
