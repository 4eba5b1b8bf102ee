/*
 * Bounds the platform's scale and, on request, reports scales on stderr.
 */
#include "Scale.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"

namespace qorv::gui {

double systemScale(void* parent) {
  // 0.75 is raised to 1.0 and 4.0 cut to 3.0; NaN, zero and negative values become 1.0.
  const double scale = acceptScale(platform::systemScale(parent)).value_or(1.0);
  traceScale("system", scale);
  return scale;
}

bool scaleTraceOn() {
  // Read on each call, not cached.
  const char* on = std::getenv("QORV_DEBUG_SCALE");
  return on != nullptr && *on != 0 && std::strcmp(on, "0") != 0;
}

void traceScale(const char* from, double value) {
  if (scaleTraceOn()) std::fprintf(stderr, "qorv-scale: %s %g\n", from, value);
}

void traceWindow(const char* what, int32 width, int32 height, double scale) {
  if (scaleTraceOn())
    std::fprintf(stderr, "qorv-scale: window %s %dx%d at %g\n", what, static_cast<int>(width),
                 static_cast<int>(height), scale);
}

}  // namespace qorv::gui
