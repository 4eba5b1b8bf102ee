// The LV2 UIs: each bundled plug-in's editor (Qorv's, Qorv Lookahead's) as
// an X11 child of the host's window, one descriptor per plug-in in the
// bundle's order. A UI reaches its plug-in only through ports: the host's
// write function for the knobs' gestures (bracketed by ui:touch where the
// host offers it), and port_event for the changes the host or automation
// makes and, for the Lookahead, its latency and meter outputs. It draws at
// the host's ui:scaleFactor (from the options given at instantiation, or
// set later through the options interface), else at the system's scale.
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "Editor.h"
#include "GainDb.h"
#include "Gesture.h"
#include "Identity.h"
#include "LookaheadEditor.h"
#include "Scale.h"

namespace qorv::lv2 {
namespace {

// The port of a parameter of that kind, kNoPort for none.
std::uint32_t portOfKind(const Description& d, ParameterKind kind) {
  const ParameterInfo* p = d.parameterOfKind(kind);
  if (p == nullptr) return kNoPort;
  return Ports(d).firstParameter + static_cast<std::uint32_t>(p - d.parameters.data());
}

// Each view's word for "the host's values changed", and what it needs
// before it opens: the Lookahead's grip where the host follows a resize.
void follow(editor::Editor& view) { view.gainChanged(); }
void follow(editor::LookaheadEditor& view) { view.parameterChanged(); }
void prepare(editor::Editor&, bool) {}
void prepare(editor::LookaheadEditor& view, bool hostResizes) { view.setResizeGrip(hostResizes); }

// What the descriptor's functions reach, whichever editor the UI shows.
class UiBase {
 public:
  virtual ~UiBase() = default;
  // hostResizes: the host offers ui:resize (told its size once open).
  virtual bool open(void* parent, bool hostResizes) = 0;
  virtual int idle() = 0;
  virtual void portValue(std::uint32_t port, float value) = 0;
  virtual void takeOptions(const LV2_Options_Option* options) = 0;
  // The host's ui:resize of the UI (ui:resize as extension data).
  virtual int hostResize(int width, int height) = 0;
  virtual void* window() const = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;

  const LV2UI_Resize* resize = nullptr;
  LV2_URID scaleFactorUrid = 0;
  LV2_URID sampleRateUrid = 0;
  LV2_URID floatUrid = 0;
};

// The UI over a View (editor::Editor or editor::LookaheadEditor) and its
// plug-in's ports. Qorv's editor uses the Gain half of the host.
template <class View>
class Ui final : public UiBase, public LookaheadEditHost {
 public:
  Ui(const Description& d, LV2UI_Write_Function write, LV2UI_Controller controller,
     const LV2UI_Touch* touch)
      : ports(d),
        gainPort(portOfKind(d, ParameterKind::WholeDecibels)),
        ceilingPort(portOfKind(d, ParameterKind::Ceiling)),
        gainDefaultDb(d.gain().defaultValue),
        gain(gainOfDb(gainDefaultDb)),
        shownDb(gainDefaultDb),
        write(write),
        controller(controller),
        touch(touch) {
    for (EditMeter& m : meters) m = {};
  }

  bool open(void* parent, bool hostResizes) override {
    prepare(editor, hostResizes);
    return editor.open(parent);
  }
  int idle() override {
    editor.idle();
    return 0;
  }

  // UI thread: the host tells what a port holds now. A value in the step
  // a knob already shows (the host's echo of a write of ours, above all)
  // leaves the knob where the hand put it. Meters and latency are looked
  // at by the editor's own refresh.
  void portValue(std::uint32_t port, float value) override {
    if (port == gainPort) {
      const float g = gainOfPortValue(value);
      shownDb = gainDbOf(g);
      if (gainDbOf(gain.load(std::memory_order_relaxed)) == shownDb) return;
      gain.store(g, std::memory_order_relaxed);
      follow(editor);
    } else if (port == ceilingPort) {
      shownSetting = ceilingSettingOfPortValue(value);
      if (ceilingSettingOf(ceiling.load(std::memory_order_relaxed)) == shownSetting) return;
      ceiling.store(ceilingOfSetting(shownSetting), std::memory_order_relaxed);
      follow(editor);
    } else if (port == ports.latency) {
      latencyFrames = value;
    } else if (ports.firstReduction != kNoPort && port >= ports.firstReduction &&
               port < ports.firstReduction + ports.channels) {
      meters[port - ports.firstReduction].reductionDb = std::min(value, 0.0f);
    } else if (ports.firstPeak != kNoPort && port >= ports.firstPeak &&
               port < ports.firstPeak + ports.channels) {
      // The port's floor is silence.
      meters[port - ports.firstPeak].truePeak =
          value > kPeakFloorDb ? std::pow(10.0f, value / 20.0f) : 0.0f;
    }
  }

  // The knob brackets a wheel or arrow step as a gesture of its own, also
  // while a drag holds one: the host hears only the outermost, so that the
  // drag's further writes stay inside its touch.
  void beginEdit() override { begin(gestures, gainPort); }
  // The knob moves freely; the port gets whole decibels, each once.
  void setGain(float value) override {
    gain.store(value, std::memory_order_relaxed);
    const std::int32_t db = gainDbOf(value);
    if (db == shownDb) return;
    shownDb = db;
    send(gainPort, static_cast<float>(db));
  }
  void endEdit() override { end(gestures, gainPort); }
  // Any thread (the editor's drawing); one whole float.
  float getGain() const override { return gain.load(std::memory_order_relaxed); }

  void beginCeilingEdit() override { begin(ceilingGestures, ceilingPort); }
  // The port gets dBTP by tenths, Off one tenth above 0.0, each once.
  void setCeiling(float value) override {
    ceiling.store(value, std::memory_order_relaxed);
    const std::int32_t setting = ceilingSettingOf(value);
    if (setting == shownSetting) return;
    shownSetting = setting;
    send(ceilingPort, static_cast<float>(ceilingTenthsOfSetting(setting)) / 10.0f);
  }
  void endCeilingEdit() override { end(ceilingGestures, ceilingPort); }
  float getCeiling() const override { return ceiling.load(std::memory_order_relaxed); }

  // The latency port's frames at the rate the host's options gave (none:
  // 0 ms shown).
  double getLatencyMs() const override {
    return sampleRate > 0.0 ? 1000.0 * static_cast<double>(latencyFrames) / sampleRate : 0.0;
  }
  // The latest port values: the plug-in holds each peak long enough for a
  // UI that looks 30 times a second.
  EditMeter takeMeter(int channel) override {
    return channel >= 0 && channel < kMaxChannels ? meters[static_cast<std::size_t>(channel)]
                                                  : EditMeter{};
  }

  // UI thread: the host's scale; an open window takes the new size, and
  // the host hears of it where it offers ui:resize.
  bool setScale(double scale) {
    if (!editor.setScale(scale)) return false;
    if (resize != nullptr && editor.isOpen())
      resize->ui_resize(resize->handle, editor.getWidth(), editor.getHeight());
    return true;
  }
  // The options' scale factor and sample rate, where they are among them.
  void takeOptions(const LV2_Options_Option* options) override {
    for (; options != nullptr && (options->key != 0 || options->value != nullptr); ++options) {
      if (options->key == 0 || options->type != floatUrid || floatUrid == 0 ||
          options->size != sizeof(float) || options->value == nullptr)
        continue;
      float v;
      std::memcpy(&v, options->value, sizeof v);
      if (options->key == scaleFactorUrid) {
        gui::traceScale("lv2 ui:scaleFactor", v);
        setScale(v);
      }
      if (options->key == sampleRateUrid && std::isfinite(v) && v > 0.0f) sampleRate = v;
    }
  }
  void editorResized(int width, int height) override {
    if (resize != nullptr) resize->ui_resize(resize->handle, width, height);
  }

  // The host's window took width × height (the user dragged its edge): the
  // editor takes the largest size that fits, keeping its aspect, within 1x
  // … 3x. Outside those the answer is non-zero; either way a host that
  // offers ui:resize hears the size the editor took where it differs.
  int hostResize(int width, int height) override {
    if constexpr (std::is_same_v<View, editor::LookaheadEditor>) {
      const double fits = std::min(static_cast<double>(width) / View::getBaseWidth(),
                                   static_cast<double>(height) / View::getBaseHeight());
      const double scale = View::scaleForSize(width, height);
      if (!editor.setScale(scale)) return 1;
      if (resize != nullptr && (editor.getWidth() != width || editor.getHeight() != height))
        resize->ui_resize(resize->handle, editor.getWidth(), editor.getHeight());
      return fits >= gui::kMinScale && fits <= gui::kMaxScale ? 0 : 1;
    } else {
      static_cast<void>(width);
      static_cast<void>(height);
      return 1;  // Qorv's editor has the size its scale gives
    }
  }

  void* window() const override { return editor.getNativeWindow(); }
  int width() const override { return editor.getWidth(); }
  int height() const override { return editor.getHeight(); }

 private:
  void begin(GestureDepth& depth, std::uint32_t port) {
    if (depth.begin() && touch != nullptr && port != kNoPort)
      touch->touch(touch->handle, port, true);
  }
  void end(GestureDepth& depth, std::uint32_t port) {
    if (depth.end() && touch != nullptr && port != kNoPort)
      touch->touch(touch->handle, port, false);
  }
  void send(std::uint32_t port, float value) {
    if (write != nullptr && port != kNoPort) write(controller, port, sizeof value, 0, &value);
  }

  const Ports ports;
  const std::uint32_t gainPort;
  const std::uint32_t ceilingPort;  // kNoPort for Qorv
  const std::int32_t gainDefaultDb;
  std::atomic<float> gain;
  std::int32_t shownDb;
  std::atomic<float> ceiling{ceilingOfSetting(kCeilingDefault)};
  std::int32_t shownSetting = kCeilingDefault;
  float latencyFrames = 0.0f;
  double sampleRate = 0.0;
  std::array<EditMeter, kMaxChannels> meters;
  LV2UI_Write_Function write;
  LV2UI_Controller controller;
  const LV2UI_Touch* touch;
  GestureDepth gestures;
  GestureDepth ceilingGestures;
  // Last: destroyed first, so that a gesture the window's closing ends still
  // reaches the host through the members above.
  View editor{*this};
};

// A null entry ends the list; an entry without a URI names nothing.
const void* feature(const LV2_Feature* const* features, const char* uri) {
  for (; features != nullptr && *features != nullptr; ++features)
    if ((*features)->URI != nullptr && std::strcmp((*features)->URI, uri) == 0)
      return (*features)->data;
  return nullptr;
}

const LV2UI_Descriptor* descriptorAt(std::uint32_t index);

UiBase* make(std::uint32_t which, LV2UI_Write_Function write, LV2UI_Controller controller,
             const LV2UI_Touch* touch) {
  const Description& d = kBundled[which].description();
  if (d.processing == Processing::Lookahead)
    return new Ui<editor::LookaheadEditor>(d, write, controller, touch);
  return new Ui<editor::Editor>(d, write, controller, touch);
}

LV2UI_Handle instantiate(const LV2UI_Descriptor* descriptor, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
  std::uint32_t which = 0;
  while (which < kNumBundled && descriptorAt(which) != descriptor) ++which;
  if (which == kNumBundled || pluginUri == nullptr ||
      std::strcmp(pluginUri, kBundled[which].description().lv2Uri) != 0)
    return nullptr;
  void* parent = const_cast<void*>(feature(features, LV2_UI__parent));
  if (parent == nullptr) return nullptr;
  const auto* touch = static_cast<const LV2UI_Touch*>(feature(features, LV2_UI__touch));
  const auto* resize = static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize));
  const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
  const auto* options =
      static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
  UiBase* ui = nullptr;
  try {
    ui = make(which, write, controller, touch);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (map != nullptr && map->map != nullptr) {
    ui->scaleFactorUrid = map->map(map->handle, LV2_UI__scaleFactor);
    ui->floatUrid = map->map(map->handle, LV2_ATOM__Float);
    ui->sampleRateUrid = map->map(map->handle, LV2_PARAMETERS__sampleRate);
  }
  ui->takeOptions(options);
  if (!ui->open(parent, resize != nullptr)) {
    delete ui;
    return nullptr;
  }
  // Hosts that embed X11 UIs (suil) move, resize and send keys to it.
  if (widget != nullptr) *widget = ui->window();
  if (resize != nullptr) resize->ui_resize(resize->handle, ui->width(), ui->height());
  ui->resize = resize;
  return ui;
}

void cleanup(LV2UI_Handle handle) { delete static_cast<UiBase*>(handle); }

void portEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format,
               const void* buffer) {
  if (format != 0 || size != sizeof(float) || buffer == nullptr) return;
  float value;
  std::memcpy(&value, buffer, sizeof value);
  static_cast<UiBase*>(handle)->portValue(port, value);
}

int idle(LV2UI_Handle handle) { return static_cast<UiBase*>(handle)->idle(); }

const LV2UI_Idle_Interface kIdle = {idle};

// A host that changes the scale while the UI runs sets ui:scaleFactor here.
std::uint32_t getOptions(LV2_Handle, LV2_Options_Option*) { return LV2_OPTIONS_ERR_UNKNOWN; }

std::uint32_t setOptions(LV2_Handle handle, const LV2_Options_Option* options) {
  static_cast<UiBase*>(handle)->takeOptions(options);
  return LV2_OPTIONS_SUCCESS;
}

const LV2_Options_Interface kOptions = {getOptions, setOptions};

// The host passes the UI's handle as the interface's.
int hostResize(LV2UI_Feature_Handle handle, int width, int height) {
  return static_cast<UiBase*>(handle)->hostResize(width, height);
}

const LV2UI_Resize kResize = {nullptr, hostResize};

// Qorv's editor keeps its size (ui:noUserResize); the Lookahead's follows
// the host's window.
const void* extensionData(const char* uri, bool resizable) {
  if (uri == nullptr) return nullptr;
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdle;
  if (std::strcmp(uri, LV2_OPTIONS__interface) == 0) return &kOptions;
  if (resizable && std::strcmp(uri, LV2_UI__resize) == 0) return &kResize;
  return nullptr;
}
const void* fixedExtensionData(const char* uri) { return extensionData(uri, false); }
const void* resizableExtensionData(const char* uri) { return extensionData(uri, true); }

// Built from the table at the first call (the host's discovery).
const LV2UI_Descriptor* descriptorAt(std::uint32_t index) {
  static const auto descriptors = [] {
    std::array<LV2UI_Descriptor, kNumBundled> d{};
    for (std::uint32_t i = 0; i < kNumBundled; ++i) {
      const bool lookahead = kBundled[i].description().processing == Processing::Lookahead;
      d[i] = {uiUriOf(kBundled[i]), instantiate, cleanup, portEvent,
              lookahead ? resizableExtensionData : fixedExtensionData};
    }
    return d;
  }();
  return index < kNumBundled && uiUriOf(kBundled[index]) != nullptr ? &descriptors[index] : nullptr;
}

}  // namespace
}  // namespace qorv::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index) {
  return qorv::lv2::descriptorAt(index);
}
