/*
 * Fills and paints report list views for any dialog through free functions over raw HWNDs, and
 * keeps no state of its own. Columns are added once, with widths mapped from dialog units.
 * SetListRowCount sizes the list, and SetListCell rewrites a cell only when its text differs.
 * DrawListRows answers custom draw, so that a caller's function picks each row's background.
 */
#include "listview.h"

#include "wintext.h"

namespace kestrel {

namespace {
constexpr int kCellChars = 128;
}

void AddListColumns(HWND dialog, HWND list, const ListColumn* columns, size_t count) {
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  for (size_t i = 0; i < count; ++i) {
    // MapDialogRect converts only the right edge, which becomes the column's pixel width; the
    // other fields stay zero.
    RECT width = {0, 0, columns[i].widthDlu, 0};
    MapDialogRect(dialog, &width);
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = i == 0 ? LVCFMT_LEFT : LVCFMT_RIGHT;
    column.cx = width.right;
    column.pszText = const_cast<wchar_t*>(columns[i].title);
    ListView_InsertColumn(list, static_cast<int>(i), &column);
  }
}

void SetListRowCount(HWND list, int rows) {
  while (ListView_GetItemCount(list) > rows) ListView_DeleteItem(list, ListView_GetItemCount(list) - 1);
  while (ListView_GetItemCount(list) < rows) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = ListView_GetItemCount(list);
    item.pszText = const_cast<wchar_t*>(L"");
    ListView_InsertItem(list, &item);
  }
}

void SetListCell(HWND list, int row, int column, const std::string& text) {
  wchar_t current[kCellChars] = L"";
  // A cell text longer than kCellChars-1 characters comes back truncated, compares unequal and is
  // rewritten on every call.
  ListView_GetItemText(list, row, column, current, kCellChars);
  const std::wstring wide = Widen(text);
  if (wide == current) return;
  ListView_SetItemText(list, row, column, const_cast<wchar_t*>(wide.c_str()));
}

LRESULT DrawListRows(NMLVCUSTOMDRAW* draw, const std::function<bool(size_t row, COLORREF* colour)>& rowColour) {
  if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (draw->nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
  COLORREF colour = 0;
  if (rowColour(draw->nmcd.dwItemSpec, &colour)) draw->clrTextBk = colour;
  return CDRF_NEWFONT;
}

}  // namespace kestrel
