// Either editor behind one face, for format glue that hosts Qorv's editor
// or Qorv Lookahead's by the plug-in's description: what the glue asks of
// an editor, and whether (and how) the user may resize it.
#pragma once

#include <memory>
#include <new>

#include "EditHost.h"
#include "Editor.h"
#include "LookaheadEditor.h"
#include "Scale.h"

namespace qorv::editor {

class AnyEditor {
 public:
  virtual ~AnyEditor() = default;
  virtual bool isOpen() const = 0;
  virtual int getWidth() const = 0;
  virtual int getHeight() const = 0;
  virtual bool setScale(double scale) = 0;
  virtual bool open(void* parent) = 0;
  virtual void close() = 0;
  virtual int getConnectionFd() const = 0;
  virtual void idle() = 0;
  // Any thread, lock-free: the host changed a parameter; shown at the next
  // idle, never reported back.
  virtual void parameterChanged() = 0;
  // Whether the user may resize it, keeping baseWidth : baseHeight.
  virtual bool resizable() const = 0;
  virtual int baseWidth() const = 0;
  virtual int baseHeight() const = 0;
  // The scale for the largest size of its aspect within width × height,
  // bounded to 1 … 3 (its own scale for a fixed editor).
  virtual double scaleForSize(int width, int height) const = 0;

  // The nearest size it takes for width × height (in place).
  void adjustSize(int& width, int& height) const {
    if (!resizable()) {
      width = getWidth();
      height = getHeight();
      return;
    }
    const double s = scaleForSize(width, height);
    width = gui::toDevice(baseWidth(), s);
    height = gui::toDevice(baseHeight(), s);
  }
};

// Qorv's editor for a host without Ceiling or meters, the Lookahead's with
// them; null when memory runs out.
std::unique_ptr<AnyEditor> makeQorvEditor(EditHost& host) noexcept;
std::unique_ptr<AnyEditor> makeLookaheadEditor(LookaheadEditHost& host) noexcept;

namespace detail {

template <class E, bool Resizable>
class EditorOf final : public AnyEditor {
 public:
  template <class Host>
  explicit EditorOf(Host& host) : e(host) {}
  bool isOpen() const override { return e.isOpen(); }
  int getWidth() const override { return e.getWidth(); }
  int getHeight() const override { return e.getHeight(); }
  bool setScale(double scale) override { return e.setScale(scale); }
  bool open(void* parent) override { return e.open(parent); }
  void close() override { e.close(); }
  int getConnectionFd() const override { return e.getConnectionFd(); }
  void idle() override { e.idle(); }
  void parameterChanged() override {
    if constexpr (Resizable)
      e.parameterChanged();
    else
      e.gainChanged();
  }
  bool resizable() const override { return Resizable; }
  int baseWidth() const override {
    if constexpr (Resizable) return E::kBaseWidth;
    return e.getWidth();
  }
  int baseHeight() const override {
    if constexpr (Resizable) return E::kBaseHeight;
    return e.getHeight();
  }
  double scaleForSize(int width, int height) const override {
    if constexpr (Resizable) return E::scaleForSize(width, height);
    (void)width;
    (void)height;
    return e.getScale();
  }

 private:
  E e;
};

}  // namespace detail

inline std::unique_ptr<AnyEditor> makeQorvEditor(EditHost& host) noexcept {
  try {
    return std::make_unique<detail::EditorOf<Editor, false>>(host);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

inline std::unique_ptr<AnyEditor> makeLookaheadEditor(LookaheadEditHost& host) noexcept {
  try {
    return std::make_unique<detail::EditorOf<LookaheadEditor, true>>(host);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace qorv::editor
