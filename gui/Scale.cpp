#include "Scale.h"

#include "platform/Platform.h"

namespace qorv::gui {

double systemScale(void* parent) {
  return acceptScale(platform::systemScale(parent)).value_or(1.0);
}

}  // namespace qorv::gui
