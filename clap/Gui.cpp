// The editor through the gui extension: embedded only, at the host's scale
// (physical pixels, set_scale), else the system's; Qorv's of a fixed size,
// Qorv Lookahead's resizable by the user from 1x to 3x keeping its aspect;
// x11 on Linux (idle from the host's timer and the X connection's
// descriptor), win32 on Windows (the host's timers, or a thread timer of
// our own).
#include <algorithm>
#include <cstring>
#include <new>

#include "AnyEditor.h"
#include "Plugin.h"
#include "Scale.h"

#if defined(_WIN32)
#include "OwnTimer.h"
#endif

namespace qorv::clap {

namespace {

// Often enough for a knob that follows the mouse; hosts may stretch it.
constexpr std::uint32_t kIdlePeriodMs = 30;

#if defined(_WIN32)
constexpr const char* kApi = clap::kWindowApiWin32;
#else
constexpr const char* kApi = clap::kWindowApiX11;
#endif

bool isOurApi(const char* api, bool isFloating) {
  return api != nullptr && !isFloating && std::strcmp(api, kApi) == 0;
}

}  // namespace

const void* ClapPlugin::guiExtension(const char* id) noexcept {
  // Every entry filled, the floating ones too: hosts call them unchecked.
  static const clap::PluginGui gui{
      &guiIsApiSupported, &guiGetPreferredApi, &guiCreate,         &guiDestroy,    &guiSetScale,
      &guiGetSize,        &guiCanResize,       &guiGetResizeHints, &guiAdjustSize, &guiSetSize,
      &guiSetParent,      &guiSetTransient,    &guiSuggestTitle,   &guiShow,       &guiHide};
  static const clap::PluginTimerSupport timers{&onTimer};
  if (std::strcmp(id, clap::kExtGui) == 0) return &gui;
  if (std::strcmp(id, clap::kExtTimerSupport) == 0) return &timers;
#if !defined(_WIN32)
  static const clap::PluginPosixFdSupport fds{&onFd};
  if (std::strcmp(id, clap::kExtPosixFdSupport) == 0) return &fds;
#endif
  return nullptr;
}

// A record with an entry missing counts as not offered: the entries are
// called unchecked from then on.
void ClapPlugin::lookUpGuiHost() noexcept {
  if (host->getExtension == nullptr) return;
  const auto* timers =
      static_cast<const clap::HostTimerSupport*>(host->getExtension(host, clap::kExtTimerSupport));
  if (timers != nullptr && timers->registerTimer != nullptr && timers->unregisterTimer != nullptr)
    hostTimers = timers;
  const auto* gui = static_cast<const clap::HostGui*>(host->getExtension(host, clap::kExtGui));
  if (gui != nullptr && gui->requestResize != nullptr) hostGui = gui;
#if !defined(_WIN32)
  const auto* fds = static_cast<const clap::HostPosixFdSupport*>(
      host->getExtension(host, clap::kExtPosixFdSupport));
  if (fds != nullptr && fds->registerFd != nullptr && fds->unregisterFd != nullptr) hostFds = fds;
#endif
}

// Whatever a scanner's bare host offers: the answer must not depend on the
// host's timers (qtractor keeps the first answer it gets).
bool ClapPlugin::guiIsApiSupported(const clap::Plugin*, const char* api, bool isFloating) {
  return isOurApi(api, isFloating);
}

bool ClapPlugin::guiGetPreferredApi(const clap::Plugin*, const char** api, bool* isFloating) {
  if (api == nullptr || isFloating == nullptr) return false;
  *api = kApi;
  *isFloating = false;
  return true;
}

bool ClapPlugin::guiCreate(const clap::Plugin* self, const char* api, bool isFloating) {
  ClapPlugin& p = of(self);
  if (!isOurApi(api, isFloating) || p.editor != nullptr) return false;
#if !defined(_WIN32)
  // Without the host's timers or descriptors nothing would ever run the
  // editor's input and redraws on the main thread.
  if (p.hostTimers == nullptr && p.hostFds == nullptr) {
    p.log(clap::kLogWarning, "Qorv: the host offers no timer or fd support; no editor");
    return false;
  }
#endif
  // The Lookahead's meters are measured while its editor exists.
  std::unique_ptr<editor::AnyEditor> made =
      p.instance.isLookahead() ? editor::makeLookaheadEditor(p) : editor::makeQorvEditor(p);
  if (made == nullptr) return false;
  p.editor = made.release();
  if (p.instance.isLookahead()) p.instance.wantMeters(true);
  if (p.hostTimers != nullptr && !p.hostTimers->registerTimer(p.host, kIdlePeriodMs, &p.timerId))
    p.timerId = clap::kInvalidId;
#if defined(_WIN32)
  if (p.timerId == clap::kInvalidId)
    p.ownTimer = editor::startOwnTimer(
        kIdlePeriodMs, [](void* c) { static_cast<ClapPlugin*>(c)->idleEditor(); }, &p);
#endif
  p.editorOpen.store(true);
  return true;
}

void ClapPlugin::guiDestroy(const clap::Plugin* self) { of(self).destroyEditor(); }

void ClapPlugin::destroyEditor() noexcept {
  if (editor == nullptr) return;
  editorOpen.store(false);
  if (registeredFd >= 0 && hostFds != nullptr) hostFds->unregisterFd(host, registeredFd);
  registeredFd = -1;
  // Closing during a drag ends the gesture through this instance: it is
  // still whole here.
  delete editor;
  editor = nullptr;
  if (instance.isLookahead()) instance.wantMeters(false);
  if (timerId != clap::kInvalidId && hostTimers != nullptr)
    hostTimers->unregisterTimer(host, timerId);
  timerId = clap::kInvalidId;
#if defined(_WIN32)
  editor::stopOwnTimer(ownTimer);
#endif
}

// x11 and win32 windows are in physical pixels: the host's scale is the
// editor's. A scale given while the window is open resizes it; the host
// hears of the new size.
bool ClapPlugin::guiSetScale(const clap::Plugin* self, double scale) {
  ClapPlugin& p = of(self);
  gui::traceScale("clap set_scale", scale);
  if (p.editor == nullptr) return false;
  const bool open = p.editor->isOpen();
  const int width = p.editor->getWidth();
  const int height = p.editor->getHeight();
  if (!p.editor->setScale(scale)) return false;
  if (open && (width != p.editor->getWidth() || height != p.editor->getHeight()))
    p.editorResized(p.editor->getWidth(), p.editor->getHeight());
  return true;
}

void ClapPlugin::editorResized(int width, int height) {
  if (hostGui != nullptr)
    hostGui->requestResize(host, static_cast<std::uint32_t>(width),
                           static_cast<std::uint32_t>(height));
}

bool ClapPlugin::guiGetSize(const clap::Plugin* self, std::uint32_t* width, std::uint32_t* height) {
  const ClapPlugin& p = of(self);
  if (p.editor == nullptr || width == nullptr || height == nullptr) return false;
  *width = static_cast<std::uint32_t>(p.editor->getWidth());
  *height = static_cast<std::uint32_t>(p.editor->getHeight());
  return true;
}

bool ClapPlugin::guiCanResize(const clap::Plugin* self) {
  const ClapPlugin& p = of(self);
  return p.editor != nullptr && p.editor->resizable();
}

bool ClapPlugin::guiGetResizeHints(const clap::Plugin* self, clap::GuiResizeHints* hints) {
  const ClapPlugin& p = of(self);
  if (hints == nullptr || p.editor == nullptr || !p.editor->resizable()) return false;
  hints->canResizeHorizontally = true;
  hints->canResizeVertically = true;
  hints->preserveAspectRatio = true;
  hints->aspectRatioWidth = static_cast<std::uint32_t>(p.editor->baseWidth());
  hints->aspectRatioHeight = static_cast<std::uint32_t>(p.editor->baseHeight());
  return true;
}

// A fixed editor takes only its own size; a resizable one answers the
// nearest size it can take: the aspect kept, from 1x to 3x.
bool ClapPlugin::guiAdjustSize(const clap::Plugin* self, std::uint32_t* width,
                               std::uint32_t* height) {
  const ClapPlugin& p = of(self);
  std::uint32_t w = 0, h = 0;
  if (width == nullptr || height == nullptr || !guiGetSize(self, &w, &h)) return false;
  if (!p.editor->resizable()) return *width == w && *height == h;
  int aw = static_cast<int>(std::min<std::uint32_t>(*width, 1u << 20));
  int ah = static_cast<int>(std::min<std::uint32_t>(*height, 1u << 20));
  p.editor->adjustSize(aw, ah);
  *width = static_cast<std::uint32_t>(aw);
  *height = static_cast<std::uint32_t>(ah);
  return true;
}

// Only a size that adjust_size would answer unchanged is taken.
bool ClapPlugin::guiSetSize(const clap::Plugin* self, std::uint32_t width, std::uint32_t height) {
  ClapPlugin& p = of(self);
  std::uint32_t w = width, h = height;
  if (!guiAdjustSize(self, &w, &h) || w != width || h != height) return false;
  if (!p.editor->resizable()) return true;
  return p.editor->setScale(
      p.editor->scaleForSize(static_cast<int>(width), static_cast<int>(height)));
}

bool ClapPlugin::guiSetParent(const clap::Plugin* self, const clap::Window* window) {
  ClapPlugin& p = of(self);
  if (p.editor == nullptr || window == nullptr || window->api == nullptr ||
      std::strcmp(window->api, kApi) != 0)
    return false;
#if defined(_WIN32)
  void* parent = window->win32;
#else
  void* parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window->x11));
#endif
  // The editor takes a null parent for a frame without a window, which a
  // host would never see.
  if (parent == nullptr) return false;
  if (p.registeredFd >= 0 && p.hostFds != nullptr) p.hostFds->unregisterFd(p.host, p.registeredFd);
  p.registeredFd = -1;
  // The child window is mapped and the connection flushed before this returns.
  if (!p.editor->open(parent)) return false;
  const int fd = p.editor->getConnectionFd();
  if (fd >= 0 && p.hostFds != nullptr && p.hostFds->registerFd(p.host, fd, clap::kPosixFdRead))
    p.registeredFd = fd;
  return true;
}

bool ClapPlugin::guiSetTransient(const clap::Plugin*, const clap::Window*) { return false; }

void ClapPlugin::guiSuggestTitle(const clap::Plugin*, const char*) {}

// The window is shown from set_parent on and stays so until destroy.
bool ClapPlugin::guiShow(const clap::Plugin* self) {
  const ClapPlugin& p = of(self);
  return p.editor != nullptr && p.editor->isOpen();
}

bool ClapPlugin::guiHide(const clap::Plugin*) { return false; }

void ClapPlugin::onTimer(const clap::Plugin* self, clap::id id) {
  ClapPlugin& p = of(self);
  if (id == p.timerId) p.idleEditor();
}

void ClapPlugin::onFd(const clap::Plugin* self, int fd, std::uint32_t) {
  ClapPlugin& p = of(self);
  if (fd == p.registeredFd) p.idleEditor();
}

void ClapPlugin::idleEditor() noexcept {
  // Cleared with no editor too, or the audio thread would never ask again
  // for the next one (which shows Gain as it opens).
  const bool stale = editorShowsStaleGain.exchange(false, std::memory_order_acquire);
  if (editor == nullptr) return;
  if (stale) editor->parameterChanged();
  if (editor->isOpen()) editor->idle();
}

}  // namespace qorv::clap
