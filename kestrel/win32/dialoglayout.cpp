/*
 * Keeps every child control's rectangle, in client coordinates, and the client size as Remember
 * found them. Apply works out each place afresh from those, handing the dialog's rule the growth
 * beyond the template, and LimitTracking turns the template's client size into the minimum window
 * size. Before Remember, Apply does nothing and LimitTracking leaves the minimum alone.
 */
#include "dialoglayout.h"

#include <algorithm>

namespace kestrel {

void DialogLayout::Remember(HWND dialog) {
  RECT client;
  GetClientRect(dialog, &client);
  m_templateClient = {client.right, client.bottom};
  m_placements.clear();
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT rect;
    GetWindowRect(child, &rect);
    // GetWindowRect gives screen coordinates; the rect's two corners are mapped into the dialog's
    // client area.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    m_placements.push_back({child, rect});
  }
}

RECT DialogLayout::TemplateRect(int id) const {
  for (const Placement& p : m_placements) {
    // An id matching no control gives an all-zero rect.
    if (GetDlgCtrlID(p.control) == id) return p.rect;
  }
  return RECT{};
}

void DialogLayout::Apply(HWND dialog, int width, int height, const Rule& rule) const {
  if (m_placements.empty()) return;
  // Clamped at zero: with a template 400 wide, a client 520 wide gives growth.cx 120, and one 380
  // wide gives 0.
  const SIZE growth = {std::max<LONG>(0, width - m_templateClient.cx), std::max<LONG>(0, height - m_templateClient.cy)};
  HDWP moves = BeginDeferWindowPos(static_cast<int>(m_placements.size()));
  for (const Placement& p : m_placements) {
    RECT r = p.rect;
    // A false rule leaves the control where it is.
    if (!rule(GetDlgCtrlID(p.control), &r, growth)) continue;
    moves = DeferWindowPos(moves, p.control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
  }
  EndDeferWindowPos(moves);
  InvalidateRect(dialog, nullptr, TRUE);
}

// Never smaller than the template: the controls are laid out for at least that.
void DialogLayout::LimitTracking(HWND dialog, MINMAXINFO* info) const {
  if (m_templateClient.cx == 0) return;
  RECT frame = {0, 0, m_templateClient.cx, m_templateClient.cy};
  // Adds the frame for the window's styles (no menu) to the template client size.
  AdjustWindowRectEx(&frame, GetWindowLongW(dialog, GWL_STYLE), FALSE, GetWindowLongW(dialog, GWL_EXSTYLE));
  info->ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
}

}  // namespace kestrel
