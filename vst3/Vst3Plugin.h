// Qorv as a VST 3 plug-in: one object that is the component (processor) and
// its edit controller at once, over the format-neutral core (Gain, program
// bank, block driver).
//
// IComponent and IEditController both declare setState/getState with the same
// signature; the two intermediate classes below give each its own override,
// so the component's carry the bank and the controller's carry nothing.
#pragma once

#include <atomic>
#include <cstdint>

#include "EditorView.h"
#include "Gesture.h"
#include "Instance.h"
#include "Vst3Abi.h"

namespace qorv::vst3fmt {

// Gain keeps the VST 2.4 parameter index, so automation carries over.
constexpr ::vst3::ParamID kGainParamId = 2;
constexpr ::vst3::ParamID kProgramParamId = 1000;
constexpr ::vst3::ProgramListID kProgramListId = 1;

// The processor's class id by the "coming from VST 2" rule: "VST", the VST 2
// unique id 'Qorv', then "qorv" in hex, so hosts replace the VST 2.4 Qorv
// with this one.
inline constexpr ::vst3::Uid kProcessorCid =
    ::vst3::makeUid(0x56535451, 0x6F727671, 0x6F727600, 0x00000000);

// The layouts the VST 2.4 plug-in accepts, each one input and one output bus
// of the same channel count. Zero where the arrangement is not one of them.
std::int32_t channelsOfArrangement(::vst3::SpeakerArrangement arrangement) noexcept;

class RestartTimer;

class ComponentSide : public ::vst3::IComponent {
 public:
  ::vst3::tresult setState(::vst3::IBStream* state) final { return setComponentBank(state); }
  ::vst3::tresult getState(::vst3::IBStream* state) final { return getComponentBank(state); }

 protected:
  ~ComponentSide() = default;
  virtual ::vst3::tresult setComponentBank(::vst3::IBStream* state) = 0;
  virtual ::vst3::tresult getComponentBank(::vst3::IBStream* state) = 0;
};

class ControllerSide : public ::vst3::IEditController {
 public:
  ::vst3::tresult setState(::vst3::IBStream* state) final { return setControllerState(state); }
  ::vst3::tresult getState(::vst3::IBStream* state) final { return getControllerState(state); }

 protected:
  ~ControllerSide() = default;
  virtual ::vst3::tresult setControllerState(::vst3::IBStream* state) = 0;
  virtual ::vst3::tresult getControllerState(::vst3::IBStream* state) = 0;
};

class Vst3Plugin final : public ComponentSide,
                         public ::vst3::IAudioProcessor,
                         public ControllerSide,
                         public ::vst3::IUnitInfo,
                         public ::vst3::IProcessContextRequirements,
                         public ViewOwner {
 public:
  // One reference, for the caller.
  Vst3Plugin() noexcept;
  Vst3Plugin(const Vst3Plugin&) = delete;
  Vst3Plugin& operator=(const Vst3Plugin&) = delete;

  // FUnknown (every base's slots 0-2 land here).
  ::vst3::tresult queryInterface(const ::vst3::TUID iid, void** obj) override;
  ::vst3::uint32 addRef() override;
  ::vst3::uint32 release() override;

  // IPluginBase: the host calls each once as component and once as
  // controller on this one object; the first initialize and the last
  // terminate count.
  ::vst3::tresult initialize(::vst3::FUnknown* context) override;
  ::vst3::tresult terminate() override;

  // IComponent
  ::vst3::tresult getControllerClassId(::vst3::TUID classId) override;
  ::vst3::tresult setIoMode(::vst3::IoMode mode) override;
  ::vst3::int32 getBusCount(::vst3::MediaType type, ::vst3::BusDirection dir) override;
  ::vst3::tresult getBusInfo(::vst3::MediaType type, ::vst3::BusDirection dir, ::vst3::int32 index,
                             ::vst3::BusInfo* bus) override;
  ::vst3::tresult getRoutingInfo(::vst3::RoutingInfo* inInfo,
                                 ::vst3::RoutingInfo* outInfo) override;
  ::vst3::tresult activateBus(::vst3::MediaType type, ::vst3::BusDirection dir, ::vst3::int32 index,
                              ::vst3::TBool state) override;
  ::vst3::tresult setActive(::vst3::TBool state) override;

  // IAudioProcessor
  ::vst3::tresult setBusArrangements(::vst3::SpeakerArrangement* inputs, ::vst3::int32 numIns,
                                     ::vst3::SpeakerArrangement* outputs,
                                     ::vst3::int32 numOuts) override;
  ::vst3::tresult getBusArrangement(::vst3::BusDirection dir, ::vst3::int32 index,
                                    ::vst3::SpeakerArrangement* arr) override;
  ::vst3::tresult canProcessSampleSize(::vst3::int32 symbolicSampleSize) override;
  ::vst3::uint32 getLatencySamples() override;
  ::vst3::tresult setupProcessing(::vst3::ProcessSetup* setup) override;
  ::vst3::tresult setProcessing(::vst3::TBool state) override;
  ::vst3::tresult process(::vst3::ProcessData* data) override;
  ::vst3::uint32 getTailSamples() override;

  // IEditController
  ::vst3::tresult setComponentState(::vst3::IBStream* state) override;
  ::vst3::int32 getParameterCount() override;
  ::vst3::tresult getParameterInfo(::vst3::int32 paramIndex, ::vst3::ParameterInfo* info) override;
  ::vst3::tresult getParamStringByValue(::vst3::ParamID id, ::vst3::ParamValue valueNormalized,
                                        ::vst3::String128 string) override;
  ::vst3::tresult getParamValueByString(::vst3::ParamID id, ::vst3::TChar* string,
                                        ::vst3::ParamValue* valueNormalized) override;
  ::vst3::ParamValue normalizedParamToPlain(::vst3::ParamID id,
                                            ::vst3::ParamValue valueNormalized) override;
  ::vst3::ParamValue plainParamToNormalized(::vst3::ParamID id,
                                            ::vst3::ParamValue plainValue) override;
  ::vst3::ParamValue getParamNormalized(::vst3::ParamID id) override;
  ::vst3::tresult setParamNormalized(::vst3::ParamID id, ::vst3::ParamValue value) override;
  ::vst3::tresult setComponentHandler(::vst3::IComponentHandler* handler) override;
  ::vst3::IPlugView* createView(::vst3::FIDString name) override;

  // IUnitInfo
  ::vst3::int32 getUnitCount() override;
  ::vst3::tresult getUnitInfo(::vst3::int32 unitIndex, ::vst3::UnitInfo* info) override;
  ::vst3::int32 getProgramListCount() override;
  ::vst3::tresult getProgramListInfo(::vst3::int32 listIndex,
                                     ::vst3::ProgramListInfo* info) override;
  ::vst3::tresult getProgramName(::vst3::ProgramListID listId, ::vst3::int32 programIndex,
                                 ::vst3::String128 name) override;
  ::vst3::tresult getProgramInfo(::vst3::ProgramListID listId, ::vst3::int32 programIndex,
                                 const ::vst3::char8* attributeId,
                                 ::vst3::String128 attributeValue) override;
  ::vst3::tresult hasProgramPitchNames(::vst3::ProgramListID listId,
                                       ::vst3::int32 programIndex) override;
  ::vst3::tresult getProgramPitchName(::vst3::ProgramListID listId, ::vst3::int32 programIndex,
                                      ::vst3::int16 midiPitch, ::vst3::String128 name) override;
  ::vst3::UnitID getSelectedUnit() override;
  ::vst3::tresult selectUnit(::vst3::UnitID unitId) override;
  ::vst3::tresult getUnitByBus(::vst3::MediaType type, ::vst3::BusDirection dir,
                               ::vst3::int32 busIndex, ::vst3::int32 channel,
                               ::vst3::UnitID* unitId) override;
  ::vst3::tresult setUnitProgramData(::vst3::int32 listOrUnitId, ::vst3::int32 programIndex,
                                     ::vst3::IBStream* data) override;

  // IProcessContextRequirements: the engine needs no transport information.
  ::vst3::uint32 getProcessContextRequirements() override { return 0; }

  // ViewOwner (EditHost): the editor's gestures, UI thread.
  void beginEdit() override;
  void setGain(float value) override;
  void endEdit() override;
  float getGain() const override;
  ::vst3::FUnknown* unknown() noexcept override;
  void viewGone(EditorView& view) noexcept override;

 private:
  ~Vst3Plugin();

  ::vst3::tresult setComponentBank(::vst3::IBStream* state) override;
  ::vst3::tresult getComponentBank(::vst3::IBStream* state) override;
  ::vst3::tresult setControllerState(::vst3::IBStream* state) override;
  ::vst3::tresult getControllerState(::vst3::IBStream* state) override;

  // Audio thread: one block's Gain and program queues as points, in offset
  // order. Without audio (a flush) only the values are taken.
  void runBlock(::vst3::ProcessData* data, bool haveAudio, std::int32_t frames) noexcept;
  // UI thread: the controller's Gain moved (host, state, program).
  void controllerGainChanged(double value) noexcept;
  void dropHostObjects() noexcept;
  // UI thread, from the host's run loop: the host re-reads every value after
  // a program change it made, asked outside the call that made it.
  void restartTick() noexcept;
  friend class RestartTimer;

  std::atomic<::vst3::uint32> references{1};
  int initializeCount = 0;  // UI thread
  ::vst3::FUnknown* hostContext = nullptr;
  ::vst3::IComponentHandler* handler = nullptr;
  // Linux hosts whose context offers a run loop get their re-read request
  // from its timer; elsewhere (Ardour's context has none, Windows has no run
  // loop) the host keeps the values it showed.
  ::vst3::IRunLoop* runLoop = nullptr;
  RestartTimer* restartTimer = nullptr;
  bool restartPending = false;

  // The processor's side: the instance, whose bank the audio thread writes
  // while active (a Gain point goes into the current program, as VST 2.4's
  // setParameter does) and whose loaded states reach it whole.
  Instance instance;
  std::int32_t channels = kMaxChannels;  // UI thread; fixed while active
  // What the host last set, as it reads them back (UI thread).
  ::vst3::SpeakerArrangement inputArrangement = ::vst3::arrangement::k51;
  ::vst3::SpeakerArrangement outputArrangement = ::vst3::arrangement::k51;

  // The controller's side, UI thread: what the host last set or the editor
  // last changed, which reaches the processor through process. The editor
  // may read Gain from any thread (EditHost::getGain): one whole store.
  std::atomic<double> controllerGain{0.0};
  double controllerProgram = 0.0;
  EditorView* view = nullptr;
  GestureDepth gestures;
};

}  // namespace qorv::vst3fmt
