// Shows a control value as one line of text, converted by a string
// converter (or "%.2f" without one).
#pragma once

#include "CControl.h"

namespace qorv::gui {

// Drawing options of a parameter display. Bits 0 and 1 are the controls'
// orientation bits and change nothing here.
enum CParamDisplayStyle : int32 {
  kHorizontal = 1 << 0,
  kVertical = 1 << 1,
  kShadowText = 1 << 2,
  k3DIn = 1 << 3,
  k3DOut = 1 << 4,
  kNoTextStyle = 1 << 5,
  kNoDrawStyle = 1 << 6,
  kNoFrame = 1 << 7,
};

class CParamDisplay : public CControl {
 public:
  // The converter writes at most this many characters, terminator included.
  static constexpr int32 kTextBufferSize = 256;
  using StringConvert = void (*)(float value, char* text);

  CParamDisplay(const CRect& size, CBitmap* background = nullptr, int32 style = 0);

  void draw(CDrawContext* context) override;

  void setFont(int32 fontId) { font = fontId; }
  void setFontColor(CColor color) { fontColor = color; }
  void setBackColor(CColor color) { backColor = color; }
  void setFrameColor(CColor color) { frameColor = color; }
  void setShadowColor(CColor color) { shadowColor = color; }
  void setHoriAlign(CHoriTxtAlign align) { horiAlign = align; }
  // Text transparency: no fill behind the text.
  void setTextTransparency(bool state) { textTransparent = state; }
  void setStringConvert(StringConvert convert) { stringConvert = convert; }
  int32 getStyle() const { return style; }

 private:
  int32 style;
  int32 font = kNormalFontSmall;
  CColor fontColor = kWhiteCColor;
  CColor backColor = kBlackCColor;
  CColor frameColor = kBlackCColor;
  CColor shadowColor = kBlackCColor;
  CHoriTxtAlign horiAlign = kCenterText;
  bool textTransparent = false;
  StringConvert stringConvert = nullptr;
};

}  // namespace qorv::gui
