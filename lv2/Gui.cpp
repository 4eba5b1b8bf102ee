// The LV2 UI: Qorv's editor as an X11 child of the host's window. It reaches
// the plug-in only through the Gain port: the host's write function for the
// knob's gestures (bracketed by ui:touch where the host offers it), and
// port_event for the changes the host or automation makes.
#include <lv2/ui/ui.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "Editor.h"
#include "GainDb.h"
#include "Gesture.h"
#include "Identity.h"

namespace qorv::lv2 {
namespace {

// The editor is Qorv's: its Gain port (the first parameter's), by the same
// table the plug-in reads.
const std::uint32_t kGainPort = Ports(qorvDescription()).firstParameter;
const std::int32_t kDefaultGainDb = qorvDescription().gain().defaultValue;

class Ui final : public EditHost {
 public:
  Ui(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Touch* touch)
      : write(write), controller(controller), touch(touch) {}

  bool open(void* parent) { return editor.open(parent); }
  int idle() {
    editor.idle();
    return 0;
  }

  // UI thread: the host tells what the port holds now. A value in the
  // whole decibel the knob already shows (the host's echo of a write of
  // ours, above all) leaves the knob where the hand put it.
  void portValue(float db) {
    const float value = gainOfPortValue(db);
    shownDb = gainDbOf(value);
    if (gainDbOf(gain.load(std::memory_order_relaxed)) == shownDb) return;
    gain.store(value, std::memory_order_relaxed);
    editor.gainChanged();
  }

  // The knob brackets a wheel or arrow step as a gesture of its own, also
  // while a drag holds one: the host hears only the outermost, so that the
  // drag's further writes stay inside its touch.
  void beginEdit() override {
    if (gestures.begin() && touch != nullptr) touch->touch(touch->handle, kGainPort, true);
  }
  // The knob moves freely; the port gets whole decibels, each once.
  void setGain(float value) override {
    gain.store(value, std::memory_order_relaxed);
    const std::int32_t db = gainDbOf(value);
    if (db == shownDb || write == nullptr) return;
    shownDb = db;
    const float portValue = static_cast<float>(db);
    write(controller, kGainPort, sizeof portValue, 0, &portValue);
  }
  void endEdit() override {
    if (gestures.end() && touch != nullptr) touch->touch(touch->handle, kGainPort, false);
  }
  // Any thread (the editor's drawing); one whole float.
  float getGain() const override { return gain.load(std::memory_order_relaxed); }

  void* window() const { return editor.getNativeWindow(); }
  int width() const { return editor.getWidth(); }
  int height() const { return editor.getHeight(); }

 private:
  LV2UI_Write_Function write;
  LV2UI_Controller controller;
  const LV2UI_Touch* touch;
  std::atomic<float> gain{gainOfDb(kDefaultGainDb)};
  std::int32_t shownDb = kDefaultGainDb;
  GestureDepth gestures;
  // Last: destroyed first, so that a gesture the window's closing ends still
  // reaches the host through the members above.
  editor::Editor editor{*this};
};

// A null entry ends the list; an entry without a URI names nothing.
const void* feature(const LV2_Feature* const* features, const char* uri) {
  for (; features != nullptr && *features != nullptr; ++features)
    if ((*features)->URI != nullptr && std::strcmp((*features)->URI, uri) == 0)
      return (*features)->data;
  return nullptr;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
  if (pluginUri == nullptr || std::strcmp(pluginUri, qorvDescription().lv2Uri) != 0) return nullptr;
  void* parent = const_cast<void*>(feature(features, LV2_UI__parent));
  if (parent == nullptr) return nullptr;
  const auto* touch = static_cast<const LV2UI_Touch*>(feature(features, LV2_UI__touch));
  const auto* resize = static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize));
  Ui* ui = nullptr;
  try {
    ui = new Ui(write, controller, touch);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!ui->open(parent)) {
    delete ui;
    return nullptr;
  }
  // Hosts that embed X11 UIs (suil) move, resize and send keys to it.
  if (widget != nullptr) *widget = ui->window();
  if (resize != nullptr) resize->ui_resize(resize->handle, ui->width(), ui->height());
  return ui;
}

void cleanup(LV2UI_Handle handle) { delete static_cast<Ui*>(handle); }

void portEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format,
               const void* buffer) {
  if (port != kGainPort || format != 0 || size != sizeof(float) || buffer == nullptr) return;
  float db;
  std::memcpy(&db, buffer, sizeof db);
  static_cast<Ui*>(handle)->portValue(db);
}

int idle(LV2UI_Handle handle) { return static_cast<Ui*>(handle)->idle(); }

const LV2UI_Idle_Interface kIdle = {idle};

const void* extensionData(const char* uri) {
  return uri != nullptr && std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &kIdle : nullptr;
}

const LV2UI_Descriptor kDescriptor = {qorvDescription().lv2UiUri, instantiate, cleanup, portEvent,
                                      extensionData};

}  // namespace
}  // namespace qorv::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index) {
  return index == 0 ? &qorv::lv2::kDescriptor : nullptr;
}
