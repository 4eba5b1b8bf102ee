// The component's side as a host drives it: its interfaces, buses and
// arrangements, the processing set-up, and calls a host should not make.
#include <gtest/gtest.h>

#include "Run.h"

using namespace vst3host;
namespace v = qorv::vst3;

TEST(Vst3Component, OneObjectAnswersEveryInterfaceAndNoOther) {
  Instance p(module());
  // Each interface is a part of the one object: asked from any part, the
  // same part comes back, and the component is the object's identity.
  const struct {
    const v::Uid* iid;
    void* part;
  } parts[] = {{&v::kFUnknownIid, p.component},         {&v::kIPluginBaseIid, p.component},
               {&v::kIComponentIid, p.component},       {&v::kIAudioProcessorIid, p.processor},
               {&v::kIEditControllerIid, p.controller}, {&v::kIUnitInfoIid, p.units}};
  for (v::FUnknown* from :
       {static_cast<v::FUnknown*>(p.component), static_cast<v::FUnknown*>(p.processor),
        static_cast<v::FUnknown*>(p.controller), static_cast<v::FUnknown*>(p.units)}) {
    for (const auto& part : parts) {
      void* obj = nullptr;
      ASSERT_EQ(from->queryInterface(part.iid->data(), &obj), v::kResultOk);
      EXPECT_EQ(obj, part.part);
      static_cast<v::FUnknown*>(obj)->release();
    }
  }
  void* obj = nullptr;
  ASSERT_EQ(p.component->queryInterface(v::kIProcessContextRequirementsIid.data(), &obj),
            v::kResultOk);
  auto* requirements = static_cast<v::IProcessContextRequirements*>(obj);
  EXPECT_EQ(requirements->getProcessContextRequirements(), 0u);
  requirements->release();

  // Host-side interfaces, separate-controller ones and made-up ids are no
  // part of it.
  for (const v::Uid* iid :
       {&v::kIConnectionPointIid, &v::kIPlugViewIid, &v::kIHostApplicationIid,
        &v::kIComponentHandlerIid, &v::kIBStreamIid, &v::kIPluginFactoryIid, &kQorvCid}) {
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(p.controller->queryInterface(iid->data(), &obj), v::kNoInterface);
    EXPECT_EQ(obj, nullptr);
  }
  EXPECT_NE(p.component->queryInterface(v::kIComponentIid.data(), nullptr), v::kResultOk);
  v::TUID noController{};
  EXPECT_EQ(p.component->getControllerClassId(noController), v::kNotImplemented);
}

TEST(Vst3Component, HasOneMainSurroundBusEachWayAndNoEvents) {
  Instance p(module());
  EXPECT_EQ(p.component->getBusCount(v::kAudio, v::kInput), 1);
  EXPECT_EQ(p.component->getBusCount(v::kAudio, v::kOutput), 1);
  EXPECT_EQ(p.component->getBusCount(v::kEvent, v::kInput), 0);
  EXPECT_EQ(p.component->getBusCount(v::kEvent, v::kOutput), 0);
  for (v::BusDirection dir : {v::kInput, v::kOutput}) {
    v::BusInfo bus{};
    ASSERT_EQ(p.component->getBusInfo(v::kAudio, dir, 0, &bus), v::kResultOk);
    EXPECT_EQ(bus.mediaType, v::kAudio);
    EXPECT_EQ(bus.direction, dir);
    EXPECT_EQ(bus.channelCount, 6);
    EXPECT_EQ(bus.busType, v::kMain);
    EXPECT_EQ(bus.flags, v::kDefaultActive);
    EXPECT_EQ(ascii(bus.name), dir == v::kInput ? "Input" : "Output");
    v::SpeakerArrangement arr = 0;
    ASSERT_EQ(p.processor->getBusArrangement(dir, 0, &arr), v::kResultOk);
    EXPECT_EQ(arr, v::arrangement::k51);
    EXPECT_NE(p.component->getBusInfo(v::kAudio, dir, 1, &bus), v::kResultOk);
    EXPECT_NE(p.component->getBusInfo(v::kEvent, dir, 0, &bus), v::kResultOk);
    EXPECT_NE(p.component->getBusInfo(v::kAudio, dir, 0, nullptr), v::kResultOk);
    EXPECT_EQ(p.component->activateBus(v::kAudio, dir, 0, 1), v::kResultOk);
    EXPECT_NE(p.component->activateBus(v::kEvent, dir, 0, 1), v::kResultOk);
  }
  EXPECT_NE(p.processor->getBusArrangement(v::kInput, 0, nullptr), v::kResultOk);
  EXPECT_EQ(p.processor->canProcessSampleSize(v::kSample32), v::kResultTrue);
  EXPECT_EQ(p.processor->canProcessSampleSize(v::kSample64), v::kResultFalse);
  EXPECT_EQ(p.processor->getLatencySamples(), 0u);
  EXPECT_EQ(p.processor->getTailSamples(), 0u);
}

TEST(Vst3Component, AcceptsTheLayoutsOfTheVstPluginAndKeepsTheLastOnARefusal) {
  namespace a = v::arrangement;
  namespace s = v::speaker;
  const v::SpeakerArrangement quad = a::kStereo | s::kLs | s::kRs;
  const struct {
    v::SpeakerArrangement in, out;
    int channels;  // 0: refused
  } cases[] = {
      {a::kMono, a::kMono, 1},
      {a::kStereo, a::kStereo, 2},
      {a::kStereo | s::kC, a::kStereo | s::kC, 3},
      {quad, quad, 4},
      {a::k50, a::k50, 5},
      {a::k51, a::k51, 6},
      // What Ardour asks for a track of n channels: its first n speakers.
      {0x1, 0x1, 1},
      {0xF, 0xF, 4},
      {0x1F, 0x1F, 5},
      // Two five-channel layouts: the count is what the engine needs.
      {a::k50, 0x1F, 5},
      // No channel, seven, 64, in and out apart, a layout nobody names.
      {a::kEmpty, a::kEmpty, 0},
      {0x7F, 0x7F, 0},
      {~v::SpeakerArrangement{0}, ~v::SpeakerArrangement{0}, 0},
      {a::kStereo, a::k51, 0},
      {s::kC | s::kLfe, s::kC | s::kLfe, 0},
  };
  for (const auto& c : cases) {
    Instance p(module());
    v::SpeakerArrangement in = c.in, out = c.out;
    // First a stereo layout, so a refusal shows that it stays.
    v::SpeakerArrangement st = a::kStereo, st2 = a::kStereo;
    ASSERT_EQ(p.processor->setBusArrangements(&st, 1, &st2, 1), v::kResultTrue);
    const v::tresult r = p.processor->setBusArrangements(&in, 1, &out, 1);
    const int expected = c.channels != 0 ? c.channels : 2;
    EXPECT_EQ(r, c.channels != 0 ? v::kResultTrue : v::kResultFalse) << std::hex << c.in;
    v::BusInfo bus{};
    ASSERT_EQ(p.component->getBusInfo(v::kAudio, v::kOutput, 0, &bus), v::kResultOk);
    EXPECT_EQ(bus.channelCount, expected) << std::hex << c.in;
    // The host reads back the layout it set (or the one kept), speaker for
    // speaker, on each bus.
    v::SpeakerArrangement now = 0;
    ASSERT_EQ(p.processor->getBusArrangement(v::kInput, 0, &now), v::kResultOk);
    EXPECT_EQ(now, c.channels != 0 ? c.in : a::kStereo) << std::hex << c.in;
    ASSERT_EQ(p.processor->getBusArrangement(v::kOutput, 0, &now), v::kResultOk);
    EXPECT_EQ(now, c.channels != 0 ? c.out : a::kStereo) << std::hex << c.out;
  }

  // Bus counts other than one each way, null arrays, and any change while
  // active are refused too.
  Instance p(module());
  v::SpeakerArrangement two[2] = {a::kStereo, a::kStereo};
  v::SpeakerArrangement st = a::kStereo;
  EXPECT_EQ(p.processor->setBusArrangements(two, 2, two, 2), v::kResultFalse);
  EXPECT_EQ(p.processor->setBusArrangements(&st, 1, two, 0), v::kResultFalse);
  EXPECT_EQ(p.processor->setBusArrangements(nullptr, 1, &st, 1), v::kResultFalse);
  ASSERT_TRUE(p.activate());
  EXPECT_EQ(p.processor->setBusArrangements(&st, 1, &st, 1), v::kResultFalse);
  v::BusInfo bus{};
  ASSERT_EQ(p.component->getBusInfo(v::kAudio, v::kInput, 0, &bus), v::kResultOk);
  EXPECT_EQ(bus.channelCount, 6);
}

TEST(Vst3Component, RefusesASetupItCannotRun) {
  Instance p(module());
  const v::ProcessSetup bad[] = {
      {v::kRealtime, v::kSample64, 512, 48000.0},
      {v::kRealtime, v::kSample32, 0, 48000.0},
      {v::kRealtime, v::kSample32, 512, 0.0},
      {v::kRealtime, v::kSample32, 512, -44100.0},
  };
  for (v::ProcessSetup setup : bad) EXPECT_NE(p.processor->setupProcessing(&setup), v::kResultOk);
  EXPECT_NE(p.processor->setupProcessing(nullptr), v::kResultOk);
  v::ProcessSetup offline{v::kOffline, v::kSample32, 8192, 96000.0};
  EXPECT_EQ(p.processor->setupProcessing(&offline), v::kResultOk);
}

TEST(Vst3Component, ProcessBeforeActivationOrWithoutRecordsTouchesNothing) {
  Instance p(module());
  Buffers in(64), out(64);
  for (auto& s : in.samples) std::fill(s.begin(), s.end(), 0.5f);
  for (auto& s : out.samples) std::fill(s.begin(), s.end(), 7.0f);
  EXPECT_NE(p.process(in.pointers.data(), out.pointers.data(), 64), v::kResultOk);
  EXPECT_EQ(out.samples[0][0], 7.0f);

  ASSERT_TRUE(p.activate());
  EXPECT_NE(p.processor->process(nullptr), v::kResultOk);
  // Audio missing while samples are due: refused, nothing written.
  EXPECT_NE(p.process(nullptr, out.pointers.data(), 64), v::kResultOk);
  EXPECT_NE(p.process(in.pointers.data(), nullptr, 64), v::kResultOk);
  EXPECT_NE(p.process(in.pointers.data(), out.pointers.data(), 64, nullptr, 2), v::kResultOk);
  v::AudioBusBuffers noPointers{};
  noPointers.numChannels = 6;
  v::ProcessData data{};
  data.symbolicSampleSize = v::kSample32;
  data.numSamples = 64;
  data.numInputs = data.numOutputs = 1;
  data.inputs = data.outputs = &noPointers;
  EXPECT_NE(p.processor->process(&data), v::kResultOk);
  data.symbolicSampleSize = v::kSample64;
  EXPECT_NE(p.processor->process(&data), v::kResultOk);
  EXPECT_EQ(out.samples[0][0], 7.0f);

  // A flush: no samples, no buses, only parameter changes.
  ParameterChanges changes;
  changes.add(kGainId, 0, 12.0 / 24.0);
  EXPECT_EQ(p.process(nullptr, nullptr, 0, &changes), v::kResultOk);
  EXPECT_EQ(p.process(in.pointers.data(), out.pointers.data(), 64), v::kResultOk);
  EXPECT_TRUE(sameBits(out.samples, vstReference(in.samples, {{64, {{0, 0.5}}}})));
}

TEST(Vst3Component, ASecondInitializeAndTerminateAreHarmless) {
  Instance p(module());
  // Instance initialized twice already (component and controller).
  EXPECT_EQ(p.component->initialize(&p.context), v::kResultOk);
  EXPECT_EQ(p.component->terminate(), v::kResultOk);
  ASSERT_TRUE(p.activate());
  Buffers in(16), out(16);
  EXPECT_EQ(p.process(in.pointers.data(), out.pointers.data(), 16), v::kResultOk);
  p.deactivate();
  // Down and up again, as a host that reuses an object does.
  EXPECT_EQ(p.controller->terminate(), v::kResultOk);
  EXPECT_EQ(p.component->terminate(), v::kResultOk);
  EXPECT_EQ(p.component->terminate(), v::kResultOk);  // one too many: still harmless
  EXPECT_EQ(p.component->initialize(&p.context), v::kResultOk);
  EXPECT_EQ(p.controller->initialize(&p.context), v::kResultOk);
  ASSERT_TRUE(p.activate());
  EXPECT_EQ(p.process(in.pointers.data(), out.pointers.data(), 16), v::kResultOk);
}

TEST(Vst3Component, HoldsTheHostsObjectsOnlyWhileItNeedsThem) {
  HostApplication context;
  ComponentHandler handler;
  {
    Instance p(module());
    EXPECT_EQ(p.context.held(), 1);  // kept from initialize
    EXPECT_EQ(p.handler.held(), 1);  // kept from setComponentHandler
    ComponentHandler other;
    EXPECT_EQ(p.controller->setComponentHandler(&other), v::kResultOk);
    EXPECT_EQ(p.handler.held(), 0);
    EXPECT_EQ(other.held(), 1);
    EXPECT_EQ(p.controller->setComponentHandler(nullptr), v::kResultOk);
    EXPECT_EQ(other.held(), 0);
    EXPECT_EQ(p.controller->setComponentHandler(&p.handler), v::kResultOk);
  }

  // A host that releases the object without terminate or dropping the
  // handler: the last release lets go of both.
  void* obj = nullptr;
  ASSERT_EQ(
      module().factory()->createInstance(kQorvCid.data(), v::kIEditControllerIid.data(), &obj),
      v::kResultOk);
  auto* controller = static_cast<v::IEditController*>(obj);
  ASSERT_EQ(controller->initialize(&context), v::kResultOk);
  ASSERT_EQ(controller->setComponentHandler(&handler), v::kResultOk);
  EXPECT_EQ(context.held(), 1);
  EXPECT_EQ(handler.held(), 1);
  EXPECT_EQ(controller->release(), 0u);
  EXPECT_EQ(context.held(), 0);
  EXPECT_EQ(handler.held(), 0);
}
