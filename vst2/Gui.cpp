#include "Gui.h"

#include "CFrame.h"
#include "Instance.h"

namespace qorv::vst2 {

namespace {

vst2::int32 vst2IndexOf(const Description& d, ParameterKind kind) {
  const ParameterInfo* p = d.parameterOfKind(kind);
  return p != nullptr ? static_cast<vst2::int32>(p->vst2Index) : -1;
}

static_assert(editor::Editor::kGainTag == 2, "Qorv's knob tag is its VST 2.4 index");

// Each view's word for "the host's values changed".
void follow(editor::Editor& view) { view.gainChanged(); }
void follow(editor::LookaheadEditor& view) { view.parameterChanged(); }

}  // namespace

EffectLink::EffectLink(AEffGUIEditor& owner, const Description& description, Instance* instance)
    : owner(owner),
      instance(instance),
      gain(vst2IndexOf(description, ParameterKind::WholeDecibels)),
      ceiling(vst2IndexOf(description, ParameterKind::Ceiling)) {}

void EffectLink::beginEdit() { owner.beginEdit(gain); }
void EffectLink::setGain(float value) { owner.getEffect()->setParameterAutomated(gain, value); }
void EffectLink::endEdit() { owner.endEdit(gain); }
float EffectLink::getGain() const { return owner.getEffect()->getParameter(gain); }

void EffectLink::beginCeilingEdit() { owner.beginEdit(ceiling); }
void EffectLink::setCeiling(float value) {
  owner.getEffect()->setParameterAutomated(ceiling, value);
}
void EffectLink::endCeilingEdit() { owner.endEdit(ceiling); }
float EffectLink::getCeiling() const {
  return ceiling >= 0 ? owner.getEffect()->getParameter(ceiling) : 0.0f;
}

double EffectLink::getLatencyMs() const {
  const double rate =
      owner.getEffect() != nullptr ? static_cast<double>(owner.getEffect()->getSampleRate()) : 0.0;
  if (instance == nullptr || !(rate > 0.0)) return 0.0;
  return 1000.0 * static_cast<double>(instance->latency()) / rate;
}

EditMeter EffectLink::takeMeter(int channel) {
  if (instance == nullptr) return {};
  return instance->takeMeter(channel);
}

void EffectLink::gestureIdle() {
  if (owner.getEffect() != nullptr) owner.getEffect()->masterIdle();
}

// Hosts that support audioMasterSizeWindow resize their window to the new
// size; the others leave it, and the editor shows its top-left part.
void EffectLink::editorResized(int width, int height) {
  owner.getRect(nullptr);
  if (owner.getEffect() != nullptr) static_cast<void>(owner.getEffect()->sizeWindow(width, height));
}

// The size at 1× until a host asks: the system's scale needs the display.
template <class View>
EditorFace<View>::EditorFace(vst2::AudioEffect* effect, const Description& description,
                             Instance* instance)
    : vst2::AEffGUIEditor(effect), link(*this, description, instance) {
  rect.right = static_cast<std::int16_t>(view.getBaseWidth());
  rect.bottom = static_cast<std::int16_t>(view.getBaseHeight());
}

template <class View>
EditorFace<View>::~EditorFace() {
  close();
}

template <class View>
void EditorFace<View>::takeSize() {
  rect.right = static_cast<std::int16_t>(rect.left + view.getWidth());
  rect.bottom = static_cast<std::int16_t>(rect.top + view.getHeight());
}

// A null out only brings the rectangle up to date (the link's resize).
template <class View>
bool EditorFace<View>::getRect(vst2::ERect** out) {
  takeSize();
  return out == nullptr || vst2::AEffGUIEditor::getRect(out);
}

template <class View>
bool EditorFace<View>::open(void* ptr) {
  // A second open without a close in between starts afresh.
  if (getFrame() != nullptr) close();
  vst2::AEffGUIEditor::open(ptr);
  if (!view.open(ptr)) {
    vst2::AEffGUIEditor::close();
    return false;
  }
  attachFrame(view.getFrame());
  // The window's own screen may have another scale than the system's.
  takeSize();
  return true;
}

template <class View>
void EditorFace<View>::close() {
  static_cast<void>(detachFrame());  // the view owns it
  view.close();
  vst2::AEffGUIEditor::close();
}

template <class View>
void EditorFace<View>::setParameter(vst2::int32 index, float) {
  if (link.shows(index)) follow(view);
}

template class EditorFace<editor::Editor>;
template class EditorFace<editor::LookaheadEditor>;

SDEditor::SDEditor(vst2::AudioEffect* effect)
    : EditorFace<editor::Editor>(effect, qorvDescription(), nullptr) {}

bool SDEditor::setKnobMode(vst2::int32 mode) {
  view.setKnobMode(mode);
  return vst2::AEffGUIEditor::setKnobMode(mode);
}

LookaheadGui::LookaheadGui(vst2::AudioEffect* effect, Instance& instance)
    : EditorFace<editor::LookaheadEditor>(effect, instance.description(), &instance),
      instance(instance) {}

// The face's destructor would close without a word to the core.
LookaheadGui::~LookaheadGui() { LookaheadGui::close(); }

bool LookaheadGui::open(void* ptr) {
  view.setResizeGrip(getEffect() != nullptr && getEffect()->canHostDo("sizeWindow"));
  if (!EditorFace<editor::LookaheadEditor>::open(ptr)) return false;
  if (!wantsMeters) instance.wantMeters(true);
  wantsMeters = true;
  return true;
}

void LookaheadGui::close() {
  EditorFace<editor::LookaheadEditor>::close();
  if (wantsMeters) instance.wantMeters(false);
  wantsMeters = false;
}

// The meters' refresh rides on the host's idle calls, as the kit's redraws
// do. A host may answer audioMasterIdle with another effEditIdle.
void LookaheadGui::idle() {
  if (inIdle) return;
  inIdle = true;
  view.idle();
  inIdle = false;
}

}  // namespace qorv::vst2
