// Builds without the editor: the controller answers createView with null,
// which hosts take as "no editor".
#include "Gui.h"

namespace qorv::vst3 {

EditorView* createEditorView(ViewOwner&) noexcept { return nullptr; }

}  // namespace qorv::vst3
