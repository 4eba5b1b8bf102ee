// A build without the editor: no gui extension, nothing to idle.
#include "Plugin.h"

namespace qorv::clap {

const void* ClapPlugin::guiExtension(const char*) noexcept { return nullptr; }
void ClapPlugin::lookUpGuiHost() noexcept {}
void ClapPlugin::destroyEditor() noexcept {}
void ClapPlugin::idleEditor() noexcept {}

}  // namespace qorv::clap
