// The kit's platform layer on X11 (through xcb) with cairo and fontconfig.
//
// The editor speaks X over a connection of its own, opened with the window
// and closed with it, so it never shares the host's connection or its event
// queue. xcb rather than Xlib: X errors arrive as events and a lost server
// is a flag, where Xlib's default handlers end the whole host process and
// replacing them would change the host's own error handling.
//
// Drawing goes to an image back buffer; the window gets copies of it.
#include <X11/keysym.h>
#include <cairo-ft.h>
#include <cairo-xcb.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "../CBitmap.h"
#include "../CFrame.h"
#include "../Scale.h"
#include "Platform.h"

namespace qorv::gui::platform {

// Holds the one reference to an ARGB32 surface. The struct has no destructor, so destroyImage must
// release it; a plain delete would leak the surface.
struct Image {
  cairo_surface_t* surface = nullptr;
};

namespace {

// Slots fill from the front and are not reused while the canvas lives. Once eight families are
// held, faceFor returns null for a ninth and drawText draws nothing.
constexpr int kFontCacheSize = 8;

// A null family marks a free slot. A family with a null face records a lookup that failed, so it
// is not tried again on every draw.
struct CachedFace {
  const char* family = nullptr;  // the font table's own string
  cairo_font_face_t* face = nullptr;
};

}  // namespace

// Owns its surface and its cached faces; destroyCanvas releases both. The size is kept here for
// the bounds check in canvasPixel.
struct Canvas {
  cairo_surface_t* surface = nullptr;
  int32 width = 0;
  int32 height = 0;
  CachedFace faces[kFontCacheSize];
};

struct Window {
  xcb_connection_t* connection = nullptr;
  xcb_window_t parent = 0;
  xcb_window_t window = 0;
  cairo_surface_t* target = nullptr;
  Canvas* backBuffer = nullptr;
  xcb_get_keyboard_mapping_reply_t* keyboard = nullptr;
  xcb_keycode_t minKeycode = 0;
  std::uint16_t numLockMask = 0;  // the modifier that Num_Lock sets
  CRect exposed;
  // The visual's colour masks and depth, for the window's background pixel.
  std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
  std::uint8_t depth = 0;
  bool backgroundSet = false;
};

namespace {

// ---- drawing ---------------------------------------------------------------

void setColour(cairo_t* cr, CColor c) {
  cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

// A context per call: an error in one drawing call (cairo's errors stick to
// the context) cannot stop the next.
cairo_t* begin(Canvas* canvas, const CRect& clip) {
  // Null means there is nothing to draw or cairo failed, and the caller just returns. Any other
  // result must be given to cairo_destroy by the caller.
  if (canvas == nullptr || clip.isEmpty()) return nullptr;
  cairo_t* cr = cairo_create(canvas->surface);
  // cairo_create returns a context even on failure, with the error stored in it, so the status has
  // to be asked for and the context destroyed all the same.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    return nullptr;
  }
  cairo_rectangle(cr, clip.left, clip.top, clip.width(), clip.height());
  // cairo_clip also clears the current path, so the caller's own rectangle does not get the clip
  // rectangle added to it.
  cairo_clip(cr);
  return cr;
}

// Shared by the font match and by drawText, so a face is chosen and drawn with the same settings.
// The caller destroys the result.
cairo_font_options_t* textOptions() {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  return options;
}

// The family through fontconfig, with Liberation Sans (metric-compatible
// with Arial) where the family is not installed.
cairo_font_face_t* resolveFace(const char* family) {
  // Returns a new reference that the canvas's cache keeps, or null. The order of the two FC_FAMILY
  // values is the order of preference.
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return nullptr;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Liberation Sans"));
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  cairo_font_options_t* options = textOptions();
  cairo_ft_font_options_substitute(options, pattern);
  cairo_font_options_destroy(options);
  // FcFontMatch expects a pattern that has been through both substitutions: the configuration's
  // rules here, then defaults for whatever is still unset.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return nullptr;
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
  // The face keeps its own reference to the pattern, so this one can go at once.
  FcPatternDestroy(match);
  if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    return nullptr;
  }
  return face;
}

// Compares addresses, not letters, so the family string must outlive the canvas, and equal names
// at two addresses take two slots. The face returned still belongs to the canvas. A null family
// gives null.
cairo_font_face_t* faceFor(Canvas* canvas, const char* family) {
  for (CachedFace& cached : canvas->faces) {
    if (cached.family == family) return cached.face;
    // Slots are taken in order, so the first free one proves that the family is not cached yet.
    if (cached.family == nullptr) {
      cached.family = family;
      cached.face = resolveFace(family);
      return cached.face;
    }
  }
  return nullptr;  // more families than the kit's table holds
}

// What cairo's text functions accept: valid UTF-8. The kit's texts are
// ASCII; anything else shows as '?'.
std::string printable(const char* text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) c = '?';
  return out;
}

// ---- input -----------------------------------------------------------------

int32 modifiersOf(std::uint16_t state) {
  // Mod1 is taken as Alt. Caps Lock, Num Lock and the other modifiers are dropped here; keysymOf
  // looks at Num Lock by itself.
  int32 buttons = 0;
  if ((state & XCB_MOD_MASK_SHIFT) != 0) buttons |= kShift;
  if ((state & XCB_MOD_MASK_CONTROL) != 0) buttons |= kControl;
  if ((state & XCB_MOD_MASK_1) != 0) buttons |= kAlt;
  return buttons;
}

// X counts the middle button as 2 and the right one as 3.
int32 buttonsOf(std::uint16_t state) {
  int32 buttons = modifiersOf(state);
  if ((state & XCB_BUTTON_MASK_1) != 0) buttons |= kLButton;
  if ((state & XCB_BUTTON_MASK_2) != 0) buttons |= kMButton;
  if ((state & XCB_BUTTON_MASK_3) != 0) buttons |= kRButton;
  return buttons;
}

// The kit's key for a keysym; the keypad's arrows (Num Lock off) included.
CVirtualKey virtualKeyOf(xcb_keysym_t sym) {
  switch (sym) {
    case XK_Left:
    case XK_KP_Left:
      return kKeyLeft;
    case XK_Up:
    case XK_KP_Up:
      return kKeyUp;
    case XK_Right:
    case XK_KP_Right:
      return kKeyRight;
    case XK_Down:
    case XK_KP_Down:
      return kKeyDown;
    default:
      return kKeyNone;
  }
}

// The keysym of a keycode at column (0 plain, 1 shifted); 0 for none.
xcb_keysym_t symAt(const Window& w, xcb_keycode_t code, int column) {
  // A missing table, from a failed fetch, makes every key come out as 0 rather than crash.
  if (w.keyboard == nullptr || code < w.minKeycode) return 0;
  const int perCode = w.keyboard->keysyms_per_keycode;
  const int length = xcb_get_keyboard_mapping_keysyms_length(w.keyboard);
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(w.keyboard);
  // The table is one row of perCode keysyms for each keycode, starting at minKeycode. With
  // minKeycode 8 and 7 per row, code 10 has base 14, and its shifted keysym is at index 15.
  const int base = (code - w.minKeycode) * perCode;
  if (column >= perCode || base + perCode > length) return 0;
  return syms[base + column];
}

// Which of the eight modifiers holds a key whose keysym is Num_Lock.
std::uint16_t findNumLock(Window& w) {
  // Looks keycodes up through symAt, so the keyboard table must be loaded first. Returns 0 when no
  // modifier has the key.
  xcb_get_modifier_mapping_reply_t* mapping =
      xcb_get_modifier_mapping_reply(w.connection, xcb_get_modifier_mapping(w.connection), nullptr);
  if (mapping == nullptr) return 0;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping);
  const int perModifier = mapping->keycodes_per_modifier;
  std::uint16_t mask = 0;
  // The reply is eight rows of perModifier keycodes. With 4 per row, a match at index 17 is in row
  // 4 and gives the mask 1 << 4, which is 0x10. Unused entries are keycode 0, which symAt turns
  // into 0, so they cannot match.
  for (int modifier = 0; modifier < 8 && mask == 0; ++modifier)
    for (int i = 0; i < perModifier; ++i)
      if (symAt(w, codes[modifier * perModifier + i], 0) == XK_Num_Lock)
        mask = static_cast<std::uint16_t>(1u << modifier);
  std::free(mapping);
  return mask;
}

// Waits for replies from the server. It runs once in connect and again whenever the mapping
// changes, replacing the old table.
void fetchKeyboard(Window& w) {
  std::free(w.keyboard);
  w.keyboard = nullptr;
  const xcb_setup_t* setup = xcb_get_setup(w.connection);
  w.minKeycode = setup->min_keycode;
  // X keycodes run from 8 to 255 at most, so the count is at most 248 and fits in eight bits.
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  w.keyboard = xcb_get_keyboard_mapping_reply(
      w.connection, xcb_get_keyboard_mapping(w.connection, setup->min_keycode, count), nullptr);
  // Must follow the table's assignment, because findNumLock reads it.
  w.numLockMask = findNumLock(w);
}

bool isKeypad(xcb_keysym_t sym) { return sym >= XK_KP_Space && sym <= XK_KP_Equal; }

// X's rule: on the keypad Num Lock selects the second column (and Shift
// undoes it); elsewhere Shift does.
xcb_keysym_t keysymOf(const Window& w, xcb_keycode_t code, std::uint16_t state) {
  const xcb_keysym_t plain = symAt(w, code, 0);
  const xcb_keysym_t shifted = symAt(w, code, 1);
  // A key with a single keysym gives it whether or not Shift is down.
  if (shifted == 0) return plain;
  const bool shift = (state & XCB_MOD_MASK_SHIFT) != 0;
  // Tests the shifted keysym, which on a digit key is the digit. For a key with KP_Left and KP_4,
  // Num Lock gives KP_4, Num Lock with Shift gives KP_Left, and Shift alone gives KP_4.
  if (w.numLockMask != 0 && (state & w.numLockMask) != 0 && isKeypad(shifted))
    return shift ? plain : shifted;
  return shift ? shifted : plain;
}

// The frame gets the virtual key, the character and the modifiers together. The character comes
// from the keysym after Shift and Num Lock, so Shift with a letter gives the capital.
CKeyCode keyCodeOf(const Window& w, const xcb_key_press_event_t& e) {
  const xcb_keysym_t sym = keysymOf(w, e.detail, e.state);
  CKeyCode key{0, virtualKeyOf(sym), modifiersOf(e.state)};
  // Latin-1 keysyms in the ASCII range are the characters themselves, and
  // the keypad's digits type digits as on Windows.
  if (key.virt == kKeyNone && sym >= 0x20 && sym <= 0x7e) key.character = static_cast<int32>(sym);
  if (sym >= XK_KP_0 && sym <= XK_KP_9) key.character = static_cast<int32>('0' + (sym - XK_KP_0));
  return key;
}

// A key the editor has no use for goes on to the host's window.
void forwardKey(const Window& w, const xcb_key_press_event_t& e) {
  // xcb_send_event reads 32 bytes, the size of an X event, so the event is copied into a zeroed
  // buffer of that size.
  char raw[32] = {};
  xcb_key_press_event_t copy = e;
  // The top bit marks events made by SendEvent. It is cleared so the comparison with XCB_KEY_PRESS
  // below holds, and the server sets it anew on delivery.
  copy.response_type = e.response_type & 0x7f;
  copy.event = w.parent;
  copy.child = 0;
  static_assert(sizeof copy <= sizeof raw);
  std::memcpy(raw, &copy, sizeof copy);
  const bool press = copy.response_type == XCB_KEY_PRESS;
  // The mask selects which clients of the parent receive the event. The request is only queued
  // here; the flush at the end of pumpEvents sends it.
  xcb_send_event(w.connection, 1, w.parent,
                 press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE, raw);
}

void dispatchMotion(const xcb_motion_notify_event_t& e, CFrame& frame) {
  frame.onMouseMoved(frame.fromDevice(CPoint{e.event_x, e.event_y}), buttonsOf(e.state));
}

void dispatch(Window& w, const xcb_generic_event_t* event, CFrame& frame) {
  switch (event->response_type & 0x7f) {
    case XCB_EXPOSE: {
      const auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
      w.exposed.unite(CRect(e->x, e->y, e->x + e->width, e->y + e->height));
      break;
    }
    case XCB_BUTTON_PRESS: {
      const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(event);
      const CPoint where = frame.fromDevice(CPoint{e->event_x, e->event_y});
      // state holds what was down before this press
      const int32 held = buttonsOf(e->state);
      if (e->detail == 1) frame.onMouseDown(where, held | kLButton);
      if (e->detail == 4) frame.onWheel(where, 1.0f, held);
      if (e->detail == 5) frame.onWheel(where, -1.0f, held);
      break;
    }
    case XCB_BUTTON_RELEASE: {
      const auto* e = reinterpret_cast<const xcb_button_release_event_t*>(event);
      if (e->detail == 1)
        frame.onMouseUp(frame.fromDevice(CPoint{e->event_x, e->event_y}), buttonsOf(e->state));
      break;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
      const auto* e = reinterpret_cast<const xcb_key_press_event_t*>(event);
      const CKeyCode key = keyCodeOf(w, *e);
      const bool press = (event->response_type & 0x7f) == XCB_KEY_PRESS;
      const bool used = press ? frame.onKeyDown(key) : frame.onKeyUp(key);
      if (!used && !frame.isClosing()) forwardKey(w, *e);
      break;
    }
    case XCB_MAPPING_NOTIFY:
      fetchKeyboard(w);
      break;
    default:
      break;  // errors included: a vanished parent is not the editor's to report
  }
}

xcb_visualtype_t* findVisual(xcb_connection_t* c, xcb_visualid_t id, std::uint8_t& depthOf) {
  for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(c)); screen.rem != 0;
       xcb_screen_next(&screen))
    for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem != 0;
         xcb_depth_next(&depth))
      for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem != 0;
           xcb_visualtype_next(&visual))
        if (visual.data->visual_id == id) {
          depthOf = depth.data->depth;
          return visual.data;
        }
  return nullptr;
}

// A colour as a pixel of a true-colour visual: each component scaled into
// its mask; on a 32-bit visual the bits outside them (alpha) all set.
std::uint32_t pixelOf(const Window& w, CColor c) {
  const auto part = [](std::uint32_t mask, std::uint8_t value) -> std::uint32_t {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const std::uint32_t top = mask >> shift;
    return ((value * top + 127) / 255) << shift;
  };
  std::uint32_t pixel =
      part(w.redMask, c.red) | part(w.greenMask, c.green) | part(w.blueMask, c.blue);
  if (w.depth == 32) pixel |= ~(w.redMask | w.greenMask | w.blueMask);
  return pixel;
}

// False when there is no display or the parent is not a window of it.
bool connect(Window& w, void* parent, int32 width, int32 height) {
  w.connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(w.connection) != 0) return false;
  w.parent = static_cast<xcb_window_t>(reinterpret_cast<std::uintptr_t>(parent));

  xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
      w.connection, xcb_get_window_attributes(w.connection, w.parent), nullptr);
  if (attributes == nullptr) return false;
  xcb_visualtype_t* visual = findVisual(w.connection, attributes->visual, w.depth);
  std::free(attributes);
  if (visual == nullptr) return false;
  if (visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
      visual->_class == XCB_VISUAL_CLASS_DIRECT_COLOR) {
    w.redMask = visual->red_mask;
    w.greenMask = visual->green_mask;
    w.blueMask = visual->blue_mask;
  }

  const std::uint32_t events[] = {XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                  XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                                  XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
  const xcb_window_t id = xcb_generate_id(w.connection);
  xcb_generic_error_t* error = xcb_request_check(
      w.connection, xcb_create_window_checked(w.connection, XCB_COPY_FROM_PARENT, id, w.parent, 0,
                                              0, static_cast<std::uint16_t>(width),
                                              static_cast<std::uint16_t>(height), 0,
                                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                                              XCB_CW_EVENT_MASK, events));
  if (error != nullptr) {
    std::free(error);
    return false;
  }
  w.window = id;
  fetchKeyboard(w);
  w.target = cairo_xcb_surface_create(w.connection, w.window, visual, width, height);
  if (cairo_surface_status(w.target) != CAIRO_STATUS_SUCCESS) return false;
  xcb_map_window(w.connection, w.window);
  xcb_flush(w.connection);
  return true;
}

}  // namespace

// ---- resources -------------------------------------------------------------

std::span<const std::uint8_t> moduleResource(std::int32_t) noexcept { return {}; }

// ---- images and canvases ---------------------------------------------------

Image* createImage(const CBitmap& bitmap, int32 drawnScale, bool whiteTransparent) {
  const int32 width = bitmap.drawingWidth(drawnScale);
  const int32 height = bitmap.drawingHeight(drawnScale);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int32 y = 0; y < height; ++y) {
    for (int32 x = 0; x < width; ++x) {
      const CColor c = bitmap.getPixel(x, y, drawnScale);
      // Premultiplied ARGB: a left-out pixel is all zero.
      const std::uint32_t pixel =
          whiteTransparent && c == CBitmap::kTransparentColor
              ? 0u
              : 0xff000000u | (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue;
      std::memcpy(data + y * stride + 4 * x, &pixel, sizeof pixel);
    }
  }
  cairo_surface_mark_dirty(surface);
  Image* image = new (std::nothrow) Image{surface};
  if (image == nullptr) cairo_surface_destroy(surface);
  return image;
}

// Premultiplied alpha: the left-out pixels fade the edges instead of
// leaving a white fringe.
Image* scaleImage(const Image* source, int32 width, int32 height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_t* cr = cairo_create(surface);
  const double sx = static_cast<double>(width) / cairo_image_surface_get_width(source->surface);
  const double sy = static_cast<double>(height) / cairo_image_surface_get_height(source->surface);
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, source->surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // The edges come from the picture itself, not from transparency past it.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  Image* image = ok ? new (std::nothrow) Image{surface} : nullptr;
  if (image == nullptr) cairo_surface_destroy(surface);
  return image;
}

void destroyImage(Image* image) {
  if (image == nullptr) return;
  cairo_surface_destroy(image->surface);
  delete image;
}

// RGB24 has no alpha, so the canvas is opaque, and a new one starts out black. Returns null on
// failure, with nothing left allocated.
Canvas* createOffscreen(int32 width, int32 height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  Canvas* canvas = new (std::nothrow) Canvas{};
  if (canvas == nullptr) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  canvas->surface = surface;
  canvas->width = width;
  canvas->height = height;
  return canvas;
}

void destroyCanvas(Canvas* canvas) {
  if (canvas == nullptr) return;
  for (CachedFace& cached : canvas->faces)
    if (cached.face != nullptr) cairo_font_face_destroy(cached.face);
  cairo_surface_destroy(canvas->surface);
  delete canvas;
}

CPoint canvasSize(const Canvas* canvas) { return CPoint{canvas->width, canvas->height}; }

// A point outside the canvas reads as black. Alpha is set to 255 because the top byte of an RGB24
// pixel is unused.
CColor canvasPixel(const Canvas* canvas, int32 x, int32 y) {
  if (x < 0 || y < 0 || x >= canvas->width || y >= canvas->height) return kBlackCColor;
  cairo_surface_flush(canvas->surface);
  const unsigned char* data = cairo_image_surface_get_data(canvas->surface);
  std::uint32_t pixel;
  std::memcpy(&pixel, data + y * cairo_image_surface_get_stride(canvas->surface) + 4 * x,
              sizeof pixel);
  return CColor{static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
                static_cast<std::uint8_t>(pixel), 255};
}

// A colour with alpha below 255 is blended over what is there. Edges on whole numbers cover whole
// pixels, so they stay sharp.
void fillRect(Canvas* canvas, const CRect& clip, const CRect& rect, CColor color) {
  cairo_t* cr = begin(canvas, clip);
  if (cr == nullptr) return;
  setColour(cr, color);
  cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
  cairo_fill(cr);
  cairo_destroy(cr);
}

void frameRect(Canvas* canvas, const CRect& clip, const CRect& rect, CColor color) {
  cairo_t* cr = begin(canvas, clip);
  if (cr == nullptr) return;
  setColour(cr, color);
  cairo_set_line_width(cr, 1.0);
  // A line one pixel wide is centred on its path, so the path runs through pixel centres. For left
  // 10 and width 20 it goes from 10.5 to 29.5 and fills columns 10 and 29 exactly, inside the
  // rectangle.
  cairo_rectangle(cr, rect.left + 0.5, rect.top + 0.5, rect.width() - 1, rect.height() - 1);
  cairo_stroke(cr);
  cairo_destroy(cr);
}

void drawImage(Canvas* canvas, const CRect& clip, Image* image, const CRect& dest,
               const CPoint& offset) {
  if (image == nullptr) return;
  cairo_t* cr = begin(canvas, clip);
  if (cr == nullptr) return;
  // Places the image so that its pixel at offset falls on dest's top left corner: dest.left 100
  // with offset.x 40 puts the image's origin at 60. Only that corner of dest is used; what limits
  // the drawing is clip.
  cairo_set_source_surface(cr, image->surface, dest.left - offset.x, dest.top - offset.y);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_destroy(cr);
}

void drawText(Canvas* canvas, const CRect& clip, const char* text, const CRect& rect,
              const CFontDesc& font, CColor color, CHoriTxtAlign align) {
  // begin checks the canvas too, but faceFor reads it before that.
  if (canvas == nullptr) return;
  cairo_font_face_t* face = faceFor(canvas, font.family);
  if (face == nullptr) return;
  cairo_t* cr = begin(canvas, clip);
  if (cr == nullptr) return;
  const std::string line = printable(text);
  cairo_font_options_t* options = textOptions();
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, font.size);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  cairo_text_extents_t te;
  cairo_text_extents(cr, line.c_str(), &te);
  double x = rect.left;
  // With left 10, width 100 and an advance of 40, x is 40. Text wider than the rectangle sticks
  // out evenly on both sides and is cut only by clip.
  if (align == kCenterText) x = rect.left + (rect.width() - te.x_advance) / 2.0;
  if (align == kRightText) x = rect.right - te.x_advance;
  // Uses the font's height, not that of the letters, so texts with and without descenders share a
  // baseline. For top 0, height 20, ascent 11 and descent 3 it is 3 + 11 = 14.
  const double baseline = rect.top + (rect.height() - (fe.ascent + fe.descent)) / 2.0 + fe.ascent;
  setColour(cr, color);
  // Whole pixel positions keep the glyphs equally sharp wherever the text is placed.
  cairo_move_to(cr, std::round(x), std::round(baseline));
  cairo_show_text(cr, line.c_str());
  cairo_destroy(cr);
}

// ---- windows ---------------------------------------------------------------

Window* createWindow(void* parent, int32 width, int32 height) {
  // Fails in two ways: null when there is no usable display or parent, and an exception when
  // memory runs out. Both release what was built so far through destroyWindow.
  auto* w = new Window{};
  try {
    if (!connect(*w, parent, width, height)) {
      destroyWindow(w);
      return nullptr;
    }
    w->backBuffer = createOffscreen(width, height);
    if (w->backBuffer == nullptr) throw std::bad_alloc();
  } catch (...) {
    destroyWindow(w);
    throw;
  }
  return w;
}

bool resizeWindow(Window* w, int32 width, int32 height) {
  Canvas* buffer = createOffscreen(width, height);
  if (buffer == nullptr) return false;
  destroyCanvas(w->backBuffer);
  w->backBuffer = buffer;
  const std::uint32_t values[] = {static_cast<std::uint32_t>(width),
                                  static_cast<std::uint32_t>(height)};
  xcb_configure_window(w->connection, w->window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       values);
  cairo_xcb_surface_set_size(w->target, width, height);
  w->exposed = CRect();
  w->backgroundSet = false;
  xcb_flush(w->connection);
  return true;
}

namespace {

// The value of "name:" in an X resource database's text, or 0.
double resourceNumber(const std::string& database, const char* name) {
  const std::size_t length = std::strlen(name);
  std::size_t line = 0;
  while (line < database.size()) {
    const std::size_t end = std::min(database.find('\n', line), database.size());
    if (database.compare(line, length, name) == 0 && line + length < end &&
        database[line + length] == ':') {
      const std::string value = database.substr(line + length + 1, end - line - length - 1);
      char* rest = nullptr;
      const double number = std::strtod(value.c_str(), &rest);
      if (rest != value.c_str()) return number;
    }
    line = end + 1;
  }
  return 0.0;
}

// The RESOURCE_MANAGER property of the screen's root (what xrdb sets).
std::string resourceDatabase(xcb_connection_t* c, int screenNumber) {
  auto screen = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && screen.rem != 0; ++i) xcb_screen_next(&screen);
  if (screen.rem == 0) return {};
  std::string text;
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(c,
                             xcb_get_property(c, 0, screen.data->root, XCB_ATOM_RESOURCE_MANAGER,
                                              XCB_ATOM_STRING, 0, 1 << 20),
                             nullptr);
  if (reply == nullptr) return text;
  const int length = xcb_get_property_value_length(reply);
  if (reply->format == 8 && length > 0)
    text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                static_cast<std::size_t>(length));
  std::free(reply);
  return text;
}

}  // namespace

// GDK_SCALE is the user's explicit word for the whole desktop; else the
// font DPI that desktops set for high-density screens.
double systemScale(void*) {
  if (const char* gdk = std::getenv("GDK_SCALE"); gdk != nullptr && *gdk != 0) {
    char* rest = nullptr;
    const long factor = std::strtol(gdk, &rest, 10);
    if (*rest == 0 && factor >= 1) {
      traceScale("GDK_SCALE", static_cast<double>(factor));
      return static_cast<double>(factor);
    }
  }
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  double scale = 1.0;
  if (xcb_connection_has_error(c) == 0) {
    const double dpi = resourceNumber(resourceDatabase(c, screenNumber), "Xft.dpi");
    traceScale("Xft.dpi", dpi);
    if (dpi > 0.0) scale = dpi / 96.0;
  }
  xcb_disconnect(c);
  return scale;
}

// Accepts a window at any stage of construction. The order matters: the cairo surface and device
// use the connection, so they go before it.
void destroyWindow(Window* w) {
  if (w == nullptr) return;
  destroyCanvas(w->backBuffer);
  if (w->target != nullptr) {
    // cairo keeps per-connection state: finish it before the connection goes.
    cairo_device_t* device = cairo_device_reference(cairo_surface_get_device(w->target));
    // The reference taken above keeps the device alive after its surface is gone, so it can still
    // be finished.
    cairo_surface_destroy(w->target);
    if (device != nullptr) {
      cairo_device_finish(device);
      cairo_device_destroy(device);
    }
  }
  std::free(w->keyboard);
  if (w->connection != nullptr) {
    // The host may have destroyed its window, and ours with it, already;
    // the error that brings is dropped with the connection.
    if (w->window != 0) xcb_destroy_window(w->connection, w->window);
    xcb_flush(w->connection);
    xcb_disconnect(w->connection);
  }
  delete w;
}

void hideWindow(Window* w) {
  if (w == nullptr || w->window == 0) return;
  xcb_unmap_window(w->connection, w->window);
  xcb_flush(w->connection);
}

// For the caller to wait on. xcb may already hold events it has read, which no longer make the
// descriptor readable, so pumpEvents drains the queue rather than taking one event.
int connectionFd(const Window* w) { return xcb_get_file_descriptor(w->connection); }

void* nativeHandle(const Window* w) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(w->window));
}

// The canvas stays the window's own and goes with it in destroyWindow.
Canvas* windowCanvas(Window* w) { return w->backBuffer; }

void pumpEvents(Window* w, CFrame& frame) {
  // Consecutive moves are handled as one: only the last position counts.
  xcb_motion_notify_event_t motion{};
  bool moved = false;
  // Any handler may start closing the frame, so this is asked before each event; what is still
  // queued then stays unread.
  while (!frame.isClosing()) {
    xcb_generic_event_t* event = xcb_poll_for_event(w->connection);
    if (event == nullptr) break;
    if ((event->response_type & 0x7f) == XCB_MOTION_NOTIFY) {
      motion = *reinterpret_cast<xcb_motion_notify_event_t*>(event);
      moved = true;
      std::free(event);
      continue;
    }
    // The held move goes out before the event that ended the run. Moves to 5, 9 and 14 followed by
    // a press give one onMouseMoved at 14 and then onMouseDown.
    if (moved) {
      moved = false;
      dispatchMotion(motion, frame);
    }
    // The move just delivered may have closed the frame. The event is freed either way.
    if (!frame.isClosing()) dispatch(*w, event, frame);
    std::free(event);
  }
  // The queue ended on a move, so no later event has delivered it.
  if (moved && !frame.isClosing()) dispatchMotion(motion, frame);
  xcb_flush(w->connection);  // keys passed on to the host's window
}

// Reading also resets the area, so each exposed region is handed out once and the caller must
// repaint what it gets.
CRect takeExposed(Window* w) {
  const CRect area = w->exposed;
  w->exposed = CRect();
  return area;
}

void present(Window* w, const CRect& area) {
  if (area.isEmpty()) return;
  cairo_surface_flush(w->backBuffer->surface);
  cairo_t* cr = cairo_create(w->target);
  cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, w->backBuffer->surface, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(w->target);
  // Hosts may make the window larger than the editor (Ardour widens it to
  // its toolbar): the server fills what the editor does not draw with the
  // colour of the editor's bottom-right corner instead of leaving whatever
  // was on the screen there.
  if (!w->backgroundSet && w->redMask != 0) {
    const CPoint size = canvasSize(w->backBuffer);
    const std::uint32_t pixel = pixelOf(*w, canvasPixel(w->backBuffer, size.x - 1, size.y - 1));
    xcb_change_window_attributes(w->connection, w->window, XCB_CW_BACK_PIXEL, &pixel);
    w->backgroundSet = true;
  }
  xcb_flush(w->connection);
}

}  // namespace qorv::gui::platform
