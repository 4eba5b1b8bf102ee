// The host side the editor tests need of the built module, on Linux and under
// wine: the module loaded as hosts load it, one instance (component and
// controller), a component handler that records the editor's edits, and a
// memory stream for state.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Vst3Abi.h"

namespace v3test {

// Counted, never deleted: the test owns these objects.
template <class Interface>
class Owned : public Interface {
 public:
  vst3::uint32 addRef() override { return ++refs; }
  vst3::uint32 release() override { return --refs; }
  int references() const { return refs.load(); }

 private:
  std::atomic<int> refs{0};
};

class Handler final : public Owned<vst3::IComponentHandler> {
 public:
  struct Edit {
    char kind;  // 'b' begin, 'p' perform, 'e' end
    vst3::ParamID id;
    double value;
  };

  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  vst3::tresult beginEdit(vst3::ParamID id) override;
  vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue value) override;
  vst3::tresult endEdit(vst3::ParamID id) override;
  vst3::tresult restartComponent(vst3::int32 flags) override;

  std::string kinds() const;

  std::vector<Edit> edits;
  int restarts = 0;
};

class MemoryStream final : public Owned<vst3::IBStream> {
 public:
  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  vst3::tresult read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override;
  vst3::tresult write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override;
  vst3::tresult seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override;
  vst3::tresult tell(vst3::int64* pos) override;

  std::vector<std::uint8_t> bytes;
  std::size_t at = 0;
};

// The module at its path: entry hook, factory, and the reverse on leaving.
class ViewModule {
 public:
  ViewModule();
  ~ViewModule();
  ViewModule(const ViewModule&) = delete;
  ViewModule& operator=(const ViewModule&) = delete;

  vst3::IPluginFactory* factory() const { return pluginFactory; }
  // The native handle (HMODULE on Windows), for the bitmaps it carries.
  void* handle() const { return library; }

 private:
  void* library = nullptr;
  vst3::IPluginFactory* pluginFactory = nullptr;
};

// One instance as Ardour makes it: the component, initialize, its
// IEditController, initialize again (as controller), the handler, and the
// component's state handed to the controller.
class ViewInstance {
 public:
  explicit ViewInstance(ViewModule& module);
  // Whatever references the test has not let go yet.
  ~ViewInstance();
  ViewInstance(const ViewInstance&) = delete;
  ViewInstance& operator=(const ViewInstance&) = delete;

  bool ok() const { return component != nullptr && controller != nullptr; }
  // The component's state with the current program's Gain set to gain;
  // false when the component gives no state the core reads.
  bool stateWithGain(float gain, MemoryStream& out);
  // terminate twice, the handler taken back, and both references released.
  void close();

  vst3::IComponent* component = nullptr;
  vst3::IEditController* controller = nullptr;
  Handler handler;
};

}  // namespace v3test
