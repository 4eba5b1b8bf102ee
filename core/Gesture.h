// The depth of the editor's gestures on one parameter. The knob brackets a
// wheel or arrow step as a gesture of its own, also while a drag holds one;
// a host knows one gesture per parameter at a time, so only the outermost
// begin and end reach it, and the nested pair's values belong to the outer
// gesture. UI thread.
#pragma once

#include <cstdint>

namespace qorv {

class GestureDepth {
 public:
  // True for the outermost begin: the one to pass on.
  bool begin() noexcept { return depth++ == 0; }
  // True for the end that closes the outermost begin; an end without a
  // begin is ignored.
  bool end() noexcept { return depth != 0 && --depth == 0; }
  bool open() const noexcept { return depth != 0; }

 private:
  std::uint32_t depth = 0;
};

}  // namespace qorv
