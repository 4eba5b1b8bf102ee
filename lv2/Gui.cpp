// The LV2 UI: Qorv's editor as an X11 child of the host's window. It reaches
// the plug-in only through the Gain port: the host's write function for the
// knob's gestures (bracketed by ui:touch where the host offers it), and
// port_event for the changes the host or automation makes. It draws at the
// host's ui:scaleFactor (from the options given at instantiation, or set
// later through the options interface), else at the system's scale.
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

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

  // UI thread: the host's scale; an open window takes the new size, and
  // the host hears of it where it offers ui:resize.
  bool setScale(double scale) {
    if (!editor.setScale(scale)) return false;
    if (resize != nullptr && editor.isOpen())
      resize->ui_resize(resize->handle, editor.getWidth(), editor.getHeight());
    return true;
  }
  // The options' scale factor, if any is among them.
  void takeOptions(const LV2_Options_Option* options) {
    for (; options != nullptr && (options->key != 0 || options->value != nullptr); ++options)
      if (options->key == scaleFactorUrid && scaleFactorUrid != 0 && options->type == floatUrid &&
          options->size == sizeof(float) && options->value != nullptr) {
        float factor;
        std::memcpy(&factor, options->value, sizeof factor);
        setScale(factor);
      }
  }
  void editorResized(int width, int height) override {
    if (resize != nullptr) resize->ui_resize(resize->handle, width, height);
  }

  const LV2UI_Resize* resize = nullptr;
  LV2_URID scaleFactorUrid = 0;
  LV2_URID floatUrid = 0;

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
  const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
  const auto* options =
      static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
  Ui* ui = nullptr;
  try {
    ui = new Ui(write, controller, touch);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (map != nullptr && map->map != nullptr) {
    ui->scaleFactorUrid = map->map(map->handle, LV2_UI__scaleFactor);
    ui->floatUrid = map->map(map->handle, LV2_ATOM__Float);
  }
  ui->takeOptions(options);
  if (!ui->open(parent)) {
    delete ui;
    return nullptr;
  }
  // Hosts that embed X11 UIs (suil) move, resize and send keys to it.
  if (widget != nullptr) *widget = ui->window();
  if (resize != nullptr) resize->ui_resize(resize->handle, ui->width(), ui->height());
  ui->resize = resize;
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

// A host that changes the scale while the UI runs sets ui:scaleFactor here.
std::uint32_t getOptions(LV2_Handle, LV2_Options_Option*) { return LV2_OPTIONS_ERR_UNKNOWN; }

std::uint32_t setOptions(LV2_Handle handle, const LV2_Options_Option* options) {
  static_cast<Ui*>(handle)->takeOptions(options);
  return LV2_OPTIONS_SUCCESS;
}

const LV2_Options_Interface kOptions = {getOptions, setOptions};

const void* extensionData(const char* uri) {
  if (uri == nullptr) return nullptr;
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdle;
  if (std::strcmp(uri, LV2_OPTIONS__interface) == 0) return &kOptions;
  return nullptr;
}

const LV2UI_Descriptor kDescriptor = {qorvDescription().lv2UiUri, instantiate, cleanup, portEvent,
                                      extensionData};

}  // namespace
}  // namespace qorv::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index) {
  return index == 0 ? &qorv::lv2::kDescriptor : nullptr;
}
