// A resizable dialog's controls moved and stretched from where its template put them, so that a
// resize never accumulates rounding, and the dialog never made smaller than the template. Where
// each control goes is the dialog's own rule; this keeps the template's places and applies it.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

namespace kestrel {

class DialogLayout {
 public:
  // Where a control (its id) goes once the client area has grown by growth beyond the
  // template's, from its place in the template (rect, changed in place); false leaves it alone
  // (a control that places itself, such as a status bar).
  using Rule = std::function<bool(int id, RECT* rect, SIZE growth)>;

  // Takes the dialog's controls' places and its client size as they are now: call once the
  // template has made them, before any resize.
  void Remember(HWND dialog);
  // The control's place in the template (empty when it has none).
  RECT TemplateRect(int id) const;
  // Places every control for a client area of width by height.
  void Apply(HWND dialog, int width, int height, const Rule& rule) const;
  // Keeps the window from being made smaller than the template (WM_GETMINMAXINFO).
  void LimitTracking(HWND dialog, MINMAXINFO* info) const;

 private:
  struct Placement {
    HWND control;
    RECT rect;
  };
  std::vector<Placement> m_placements;
  SIZE m_templateClient = {};
};

}  // namespace kestrel
