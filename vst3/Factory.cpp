#include "Factory.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <type_traits>

#include "Plugin.h"

namespace qorv::vst3 {

namespace v = ::qorv::vst3;

namespace {

constexpr char kSdkVersion[] = "VST 3.7.2";

// The module's plug-ins in the order the factory lists them: Qorv first, as
// it always was.
const Description& descriptionAt(v::int32 index) noexcept {
  return index == 0 ? qorvDescription() : lookaheadDescription();
}
constexpr v::int32 kClassCount = 2;

// The 8-bit and UTF-16 strings of the class infos, filled alike: cut to
// fit, zeros to the end.
template <std::size_t N>
void copyText(char (&to)[N], const char* from) noexcept {
  const std::size_t n = std::min(std::strlen(from), N - 1);
  std::memcpy(to, from, n);
  std::memset(to + n, 0, N - n);
}

template <std::size_t N>
void copyText(v::char16 (&to)[N], const char* from) noexcept {
  std::size_t n = 0;
  for (; n + 1 < N && from[n] != 0; ++n)
    to[n] = static_cast<v::char16>(static_cast<unsigned char>(from[n]));
  std::fill(to + n, to + N, v::char16{0});
}

// A class, in whichever of the three class-info records is asked for.
template <class Info>
v::tresult classInfo(v::int32 index, Info* info) noexcept {
  if (info == nullptr || index < 0 || index >= kClassCount) return v::kInvalidArgument;
  const Description& d = descriptionAt(index);
  *info = {};
  std::memcpy(info->cid, classIdOf(d).bytes, sizeof info->cid);
  info->cardinality = v::kManyInstances;
  copyText(info->category, v::kVstAudioEffectClass);
  copyText(info->name, d.name);
  if constexpr (!std::is_same_v<Info, v::PClassInfo>) {
    // Not distributable: processor and controller are one object.
    info->classFlags = 0;
    copyText(info->subCategories, d.vst3Subcategories);
    copyText(info->vendor, d.vendor);
    copyText(info->version, d.versionText);
    copyText(info->sdkVersion, kSdkVersion);
  }
  return v::kResultOk;
}

class Factory final : public v::IPluginFactory3 {
 public:
  v::tresult queryInterface(const v::TUID iid, void** obj) override {
    if (obj == nullptr) return v::kInvalidArgument;
    if (v::kFUnknownIid.matches(iid) || v::kIPluginFactoryIid.matches(iid) ||
        v::kIPluginFactory2Iid.matches(iid) || v::kIPluginFactory3Iid.matches(iid)) {
      *obj = static_cast<v::IPluginFactory3*>(this);
      addRef();
      return v::kResultOk;
    }
    *obj = nullptr;
    return v::kNoInterface;
  }
  // The factory is the module's own object; the count never deletes it.
  v::uint32 addRef() override { return references.fetch_add(1) + 1; }
  v::uint32 release() override {
    v::uint32 n = references.load();
    while (n > 1 && !references.compare_exchange_weak(n, n - 1)) {
    }
    return n > 1 ? n - 1 : 1;
  }

  v::tresult getFactoryInfo(v::PFactoryInfo* info) override {
    if (info == nullptr) return v::kInvalidArgument;
    *info = {};
    copyText(info->vendor, qorvDescription().vendor);
    info->flags = v::kUnicode;
    return v::kResultOk;
  }

  v::int32 countClasses() override { return kClassCount; }

  v::tresult getClassInfo(v::int32 index, v::PClassInfo* info) override {
    return classInfo(index, info);
  }

  v::tresult getClassInfo2(v::int32 index, v::PClassInfo2* info) override {
    return classInfo(index, info);
  }

  v::tresult getClassInfoUnicode(v::int32 index, v::PClassInfoW* info) override {
    return classInfo(index, info);
  }

  v::tresult createInstance(v::FIDString cid, v::FIDString iid, void** obj) override {
    if (obj == nullptr) return v::kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr) return v::kInvalidArgument;
    const Description* description = nullptr;
    for (v::int32 i = 0; i < kClassCount && description == nullptr; ++i)
      if (classIdOf(descriptionAt(i)).matches(cid)) description = &descriptionAt(i);
    if (description == nullptr) return v::kNoInterface;
    auto* plugin = new (std::nothrow) Vst3Plugin(*description);
    if (plugin == nullptr) return v::kOutOfMemory;
    // The caller's reference comes from queryInterface; without the
    // interface asked for, the object goes again.
    const v::tresult result = plugin->queryInterface(iid, obj);
    plugin->release();
    return result;
  }

  // The host context serves nothing the plug-in needs at the factory.
  v::tresult setHostContext(v::FUnknown*) override { return v::kResultOk; }

 private:
  std::atomic<v::uint32> references{1};
};

Factory factory;

}  // namespace

v::IPluginFactory* pluginFactory() noexcept {
  factory.addRef();
  return &factory;
}

}  // namespace qorv::vst3
