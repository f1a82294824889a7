// A report-style list view (common controls) filled from UTF-8 texts: its columns, its rows and
// cells written only where they change, and each row's background chosen by custom draw. Any
// dialog's list control can use it; it knows nothing of what the rows mean.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstddef>
#include <functional>
#include <string>

namespace kestrel {

struct ListColumn {
  const wchar_t* title;
  int widthDlu;  // in dialog units, so that the column follows the dialog's font
};

// Gives list, a control of dialog, full-row selection, grid lines and these columns (the first
// one left-aligned, the others right-aligned: they hold numbers).
void AddListColumns(HWND dialog, HWND list, const ListColumn* columns, size_t count);
template <size_t N>
void AddListColumns(HWND dialog, HWND list, const ListColumn (&columns)[N]) {
  AddListColumns(dialog, list, columns, N);
}

// Adds empty rows at the end or removes the last ones until the list has rows.
void SetListRowCount(HWND list, int rows);

// Sets a cell's text, only when it changes: a list rewritten five times a second flickers.
void SetListCell(HWND list, int row, int column, const std::string& text);

// The answer to a list's NM_CUSTOMDRAW that paints each row's background in rowColour(row)'s
// colour; rowColour returns false for a row drawn as the list draws it.
LRESULT DrawListRows(NMLVCUSTOMDRAW* draw, const std::function<bool(size_t row, COLORREF* colour)>& rowColour);

}  // namespace kestrel
