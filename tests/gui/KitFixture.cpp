/*
 * Builds small bitmaps in memory and supplies an effect and an editor that write down what the kit
 * tells them, so the tests need no window. The bitmaps are made once, when installResources first
 * runs, and stay registered as the module's resources. Host calls arrive in record and find their
 * effect through cEffect.user; value changes arrive in the editor's valueChanged. The effect
 * closes its editor before its own records go.
 */
#include "KitFixture.h"

#include <cstdint>

#include "Resources.h"

namespace kittest {

namespace {

void put16(std::vector<std::uint8_t>& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::int32_t v) {
  put16(out, v & 0xffff);
  put16(out, static_cast<int>(static_cast<std::uint32_t>(v) >> 16));
}

// A DIB without file header; height < 0 stores the rows top-down.
std::vector<std::uint8_t> dib(int width, int height, qorv::gui::CColor (*pixel)(int, int),
                              int bitCount = 24) {
  std::vector<std::uint8_t> out;
  const int rows = height < 0 ? -height : height;
  // Rows are padded to a multiple of four bytes: width 3 gives (9 + 3) / 4 * 4 = 12, so three
  // bytes of padding. This counts three bytes a pixel whatever bitCount says, so the 32-bit
  // variant differs only in its header.
  const int rowBytes = (width * 3 + 3) / 4 * 4;
  put32(out, 40);
  put32(out, width);
  put32(out, height);
  put16(out, 1);
  put16(out, bitCount);
  put32(out, 0);
  put32(out, rowBytes * rows + 2);
  put32(out, 3779);
  put32(out, 3779);
  put32(out, 0);
  put32(out, 0);
  for (int stored = 0; stored < rows; ++stored) {
    // pixel counts y from the top. With height 2 the first stored row is y = 1; with height -2 it
    // is y = 0.
    const int y = height < 0 ? stored : rows - 1 - stored;
    for (int x = 0; x < width; ++x) {
      const qorv::gui::CColor c = pixel(x, y);
      out.push_back(c.blue);
      out.push_back(c.green);
      out.push_back(c.red);
    }
    for (int pad = width * 3; pad < rowBytes; ++pad) out.push_back(0xee);
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

qorv::gui::CColor facePixel(int x, int y) { return x == 0 && y == 0 ? kFaceCorner : kFaceGrey; }

qorv::gui::CColor handlePixel(int x, int y) {
  const bool dot = x >= 3 && x <= 6 && y >= 3 && y <= 6;
  return dot ? qorv::gui::kBlackCColor : qorv::gui::kWhiteCColor;
}

struct Bitmaps {
  std::vector<std::uint8_t> bottomUp = dib(3, 2, patternAt);
  std::vector<std::uint8_t> topDown = dib(3, -2, patternAt);
  std::vector<std::uint8_t> thirtyTwo = dib(3, 2, patternAt, 32);
  std::vector<std::uint8_t> truncated = [] {
    auto bytes = dib(3, 2, patternAt);
    // The full 3 × 2 bitmap is 40 + 2 * 12 + 2 = 66 bytes; 50 keeps the header and only 10 bytes
    // of pixels.
    bytes.resize(50);
    return bytes;
  }();
  std::vector<std::uint8_t> badHeader = [] {
    auto bytes = dib(3, 2, patternAt);
    bytes[0] = 12;  // an old OS/2 header size
    return bytes;
  }();
  std::vector<std::uint8_t> face = dib(60, 60, facePixel);
  std::vector<std::uint8_t> handle = dib(10, 10, handlePixel);
  // Must stay the last member: members are initialised in declaration order, and these entries are
  // built from the vectors above.
  qorv::gui::Resource table[7] = {
      {kBottomUp, bottomUp},   {kTopDown, topDown},     {kThirtyTwoBit, thirtyTwo},
      {kTruncated, truncated}, {kBadHeader, badHeader}, {kFace, face},
      {kHandle, handle},
  };
};

}  // namespace

qorv::gui::CColor patternAt(int x, int y) {
  return qorv::gui::CColor{static_cast<std::uint8_t>(10 + 50 * x),
                           static_cast<std::uint8_t>(20 + 100 * y), 7, 255};
}

void installResources() {
  static const Bitmaps bitmaps;
  qorv::gui::setModuleResources(bitmaps.table);
}

TestEffect::TestEffect() : qorv::vst2::AudioEffect(record, 1, 3) { cEffect.user = this; }

// The editor goes while the records still exist: a gesture it ends on the
// way out is still recorded.
TestEffect::~TestEffect() {
  if (editor != nullptr) editor->close();
  // The base destructor runs after calls is gone; with user null, record drops a host call made
  // from there.
  cEffect.user = nullptr;
}

qorv::vst2::intptr TestEffect::record(qorv::vst2::AEffect* e, qorv::vst2::int32 opcode,
                                      qorv::vst2::int32 index, qorv::vst2::intptr, void*,
                                      float opt) {
  auto* self = static_cast<TestEffect*>(e->user);
  if (self != nullptr) self->calls.push_back({opcode, index, opt});
  return 0;
}

void TestEffect::masterIdle() {
  qorv::vst2::AudioEffect::masterIdle();
  if (onIdle) onIdle();
}

std::vector<HostCall> TestEffect::edits() const {
  std::vector<HostCall> out;
  for (const HostCall& c : calls)
    if (c.opcode == qorv::vst2::audioMasterBeginEdit || c.opcode == qorv::vst2::audioMasterEndEdit)
      out.push_back(c);
  return out;
}

qorv::gui::CFrame* TestEditor::openHeadless(const qorv::gui::CRect& size) {
  auto* frame = new qorv::gui::CFrame(size, nullptr, this);
  attachFrame(frame);
  return frame;
}

void TestEditor::close() {
  qorv::gui::CFrame::destroy(detachFrame());
  qorv::vst2::AEffGUIEditor::close();
}

void TestEditor::valueChanged(qorv::gui::CDrawContext*, qorv::gui::CControl* control) {
  changes.push_back(control->getValue());
}

}  // namespace kittest
