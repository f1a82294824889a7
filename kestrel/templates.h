// Kestrel's dialog templates and texts, shared by its front ends: each control's kind, id,
// text, and place in dialog units. The controls are listed in tab order.
#pragma once

#include <cstddef>

namespace kestrel {

// Control ids. Start and exit carry the dialog's OK and Cancel ids.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdStart = kIdOk;
constexpr int kIdExit = kIdCancel;
constexpr int kIdStop = 4;
constexpr int kIdPower = 1000;
constexpr int kIdPort = 1002;
constexpr int kIdCompensation = 1003;
constexpr int kIdFrequency = 1005;
constexpr int kIdNone = -1;  // static texts and the icon
// The About entry's command (the menu offered on the main dialog).
constexpr int kIdAbout = 16;
// The bench window's entry below it, also given by its keyboard shortcut (Ctrl+B).
constexpr int kIdBench = 0x20;

enum class ItemKind { kButton, kEdit, kStatic, kIcon };

enum ItemStyle : unsigned {
  kTabStop = 1u << 0,
  kDefaultButton = 1u << 1,
  kDisabled = 1u << 2,
  kCentred = 1u << 3,   // static text centred in its box
  kNoPrefix = 1u << 4,  // '&' shown as it is
};

struct DialogItem {
  ItemKind kind;
  int id;
  const char* text;  // UTF-8
  int x, y, cx, cy;  // dialog units
  unsigned style;
};

struct DialogTemplate {
  const char* caption;
  int pointSize;
  bool bold;
  int cx, cy;  // client area, dialog units
  const DialogItem* items;
  size_t itemCount;
};

extern const DialogTemplate kMainDialog;   // template 102
extern const DialogTemplate kAboutDialog;  // template 100

extern const char kAboutMenuText[];  // "关于 Kestrel(&A)..."
extern const char kBenchMenuText[];  // "测量窗口(&B)...\tCtrl+B"
extern const char kBenchCaption[];   // "Kestrel 测量窗口"

}  // namespace kestrel
