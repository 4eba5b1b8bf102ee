/*
 * Holds a counted reference to the background bitmap.
 */
#include "CView.h"

#include "CBitmap.h"

namespace qorv::gui {

CView::CView(const CRect& rect) : size(rect) {}

CView::~CView() {
  if (background != nullptr) background->forget();
}

void CView::setBackground(CBitmap* bitmap) {
  // Remember first: setting the same bitmap again must not delete it.
  if (bitmap != nullptr) bitmap->remember();
  if (background != nullptr) background->forget();
  background = bitmap;
  setDirty(true);
}

}  // namespace qorv::gui
