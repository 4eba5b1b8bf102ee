// The module as a host's scanner meets it: its exports, the factory and
// Qorv's class first among those it lists, and objects made and released
// through it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TestHost.h"
#include "Vst3Host.h"

using namespace vst3host;
namespace v = qorv::vst3;

#if !defined(_WIN32)  // the Windows module: checked with objdump (tests/windows)
// The whole list is compared, so one extra exported symbol fails as surely as a missing one.
TEST(Vst3Module, ExportsExactlyTheModuleFunctions) {
  EXPECT_EQ(testhost::exportedNames(vst3Path()),
            (std::vector<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"}));
}

// The bundle's folder names the machine the module was compiled for, as
// hosts on that machine look for it.
#if defined(__x86_64__)
constexpr const char* kBundleModule = "/Qorv.vst3/Contents/x86_64-linux/Qorv.so";
#elif defined(__aarch64__)
constexpr const char* kBundleModule = "/Qorv.vst3/Contents/aarch64-linux/Qorv.so";
#endif

TEST(Vst3Module, SitsInTheBundleWhereHostsLookForIt) {
  const std::string path = vst3Path();
  // A search, not an equality, since the folders ahead of the bundle depend on where the build
  // lives.
  EXPECT_NE(path.find(kBundleModule), std::string::npos) << path;
}
#endif

// Reads class 0 through three generations of record (plain, version 2, wide characters) and
// expects the same id and name from each, so a change to one record must be made in all of them.
TEST(Vst3Factory, DescribesQorvsClassFirstAsHostsListIt) {
  Module module;
  ASSERT_TRUE(module.loaded()) << module.error();
  v::IPluginFactory* f = module.factory();
  v::PFactoryInfo info{};
  ASSERT_EQ(f->getFactoryInfo(&info), v::kResultOk);
  EXPECT_STREQ(info.vendor, "Tellvane");
  // Masked, so the factory may set further flags without failing here.
  EXPECT_EQ(info.flags & v::kUnicode, v::kUnicode);
  // Qorv, then Qorv Lookahead (LookaheadFactoryTest.cpp).
  ASSERT_EQ(f->countClasses(), 2);

  v::PClassInfo c1{};
  ASSERT_EQ(f->getClassInfo(0, &c1), v::kResultOk);
  // A class id is 16 raw bytes that may include zeros, so it is compared as memory and not as a
  // string.
  EXPECT_EQ(std::memcmp(c1.cid, kQorvCid.bytes, 16), 0);
  EXPECT_EQ(c1.cardinality, v::kManyInstances);
  EXPECT_STREQ(c1.category, "Audio Module Class");
  EXPECT_STREQ(c1.name, "Qorv");

  v::IPluginFactory3* f3 = module.factory3();
  ASSERT_NE(f3, nullptr);
  v::PClassInfo2 c2{};
  ASSERT_EQ(f3->getClassInfo2(0, &c2), v::kResultOk);
  EXPECT_EQ(std::memcmp(c2.cid, kQorvCid.bytes, 16), 0);
  EXPECT_STREQ(c2.name, "Qorv");
  EXPECT_STREQ(c2.vendor, "Tellvane");
  EXPECT_STREQ(c2.version, QORV_VERSION);
  EXPECT_STREQ(c2.subCategories, "Fx|Dynamics|Surround");
  EXPECT_STREQ(c2.sdkVersion, "VST 3.7.2");
  EXPECT_EQ(c2.classFlags, 0u);

  v::PClassInfoW cw{};
  ASSERT_EQ(f3->getClassInfoUnicode(0, &cw), v::kResultOk);
  EXPECT_EQ(std::memcmp(cw.cid, kQorvCid.bytes, 16), 0);
  // The wide fields hold 16-bit characters; ascii narrows them, reading at most 64, for comparison
  // with plain text.
  EXPECT_EQ(ascii(cw.name, 64), "Qorv");
  EXPECT_EQ(ascii(cw.vendor, 64), "Tellvane");
  EXPECT_EQ(ascii(cw.version, 64), QORV_VERSION);
  EXPECT_STREQ(cw.subCategories, "Fx|Dynamics|Surround");
  EXPECT_EQ(f3->setHostContext(nullptr), v::kResultOk);

  // Indices past the last class, and null records, are refused.
  EXPECT_NE(f->getClassInfo(2, &c1), v::kResultOk);
  // The index is signed: a check against the count of 2 alone would let -1 through.
  EXPECT_NE(f->getClassInfo(-1, &c1), v::kResultOk);
  EXPECT_NE(f3->getClassInfo2(2, &c2), v::kResultOk);
  EXPECT_NE(f3->getClassInfoUnicode(2, &cw), v::kResultOk);
  EXPECT_NE(f->getFactoryInfo(nullptr), v::kResultOk);
  EXPECT_NE(f->getClassInfo(0, nullptr), v::kResultOk);
  // Gives back the reference that came with factory3(); the pointer from factory() is used without
  // a release of its own.
  f3->release();
}

TEST(Vst3Factory, AnswersEachFactoryVersionAndNothingElse) {
  Module module;
  ASSERT_TRUE(module.loaded()) << module.error();
  v::IPluginFactory* f = module.factory();
  for (const v::Uid* iid : {&v::kFUnknownIid, &v::kIPluginFactoryIid, &v::kIPluginFactory2Iid,
                            &v::kIPluginFactory3Iid}) {
    void* obj = nullptr;
    ASSERT_EQ(f->queryInterface(iid->data(), &obj), v::kResultOk);
    // The same address for each version means one object serves them all, so a host may move
    // between versions freely.
    EXPECT_EQ(obj, static_cast<void*>(f));
    // A successful query adds a reference; without this release the factory's count would grow
    // with each pass.
    static_cast<v::FUnknown*>(obj)->release();
  }
  for (const v::Uid* iid : {&v::kIComponentIid, &v::kIPlugViewIid, &kQorvCid}) {
    // Starts as a non-null dummy so that the null check below proves the refusal itself cleared
    // the pointer.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(f->queryInterface(iid->data(), &obj), v::kNoInterface);
    EXPECT_EQ(obj, nullptr);
  }
}

// Refusals come first, by class, by interface and by null argument, then a creation through each
// of five interfaces with its reference count followed down to zero.
TEST(Vst3Factory, CreatesOnlyItsClassAndOnlyWithAnInterfaceItHas) {
  Module module;
  ASSERT_TRUE(module.loaded()) << module.error();
  v::IPluginFactory* f = module.factory();
  void* obj = reinterpret_cast<void*>(1);
  const v::Uid other = v::makeUid(0x56534551, 0x6F727671, 0x6F727600, 0);  // "VSE…"
  EXPECT_NE(f->createInstance(other.data(), v::kIComponentIid.data(), &obj), v::kResultOk);
  EXPECT_EQ(obj, nullptr);
  // Set again because the refusal above left it null, which would make the next null check pass by
  // itself.
  obj = reinterpret_cast<void*>(1);
  // The class is known here and only the interface is wrong, hence the exact code kNoInterface
  // instead of just any failure.
  EXPECT_EQ(f->createInstance(kQorvCid.data(), v::kIPlugViewIid.data(), &obj), v::kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_NE(f->createInstance(nullptr, v::kIComponentIid.data(), &obj), v::kResultOk);
  EXPECT_NE(f->createInstance(kQorvCid.data(), nullptr, &obj), v::kResultOk);
  EXPECT_NE(f->createInstance(kQorvCid.data(), v::kIComponentIid.data(), nullptr), v::kResultOk);

  // Asked as any of its interfaces, one object with one reference comes back.
  for (const v::Uid* iid : {&v::kIComponentIid, &v::kIAudioProcessorIid, &v::kIEditControllerIid,
                            &v::kIUnitInfoIid, &v::kFUnknownIid}) {
    obj = nullptr;
    ASSERT_EQ(f->createInstance(kQorvCid.data(), iid->data(), &obj), v::kResultOk);
    ASSERT_NE(obj, nullptr);
    // The cast from void* holds because each of these interfaces derives from FUnknown and begins
    // with its methods.
    auto* unknown = static_cast<v::FUnknown*>(obj);
    // The counts returned show what creation left behind: 2 after one addRef means it handed over
    // exactly one reference. The two releases then give 1 and 0, and after the last one the
    // pointer must not be used.
    EXPECT_EQ(unknown->addRef(), 2u);
    EXPECT_EQ(unknown->release(), 1u);
    EXPECT_EQ(unknown->release(), 0u);
  }
}
