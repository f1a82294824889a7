#include "benchwnd.h"

#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>

#include <algorithm>
#include <iterator>

#include "bench_view.h"
#include "pngfile.h"
#include "resource.h"
#include "templates.h"
#include "wintext.h"

namespace {

constexpr UINT_PTR kRefreshTimer = 1;
// The view follows the model at most this often, whatever the capture's rate: drawing per
// reading would take the capture's time (the unit answers in about a millisecond).
constexpr UINT kRefreshMs = 200;
constexpr int kValueFontScale = 5;         // the large value's height, in halves of the dialog font's
constexpr int kStatusSplitPercent = 45;    // the status bar's first part: the library's state
constexpr int kIdentitySplitPercent = 70;  // then the latest action's note, then the unit and library
// The save box's answer, posted by its thread: lParam carries the request.
constexpr UINT kSaveAnswered = WM_APP + 1;
constexpr int kCellChars = 128;

COLORREF Colour(const kestrel::Rgb& rgb) { return RGB(rgb.r, rgb.g, rgb.b); }

std::vector<kestrel::PlotKey> Legend(const kestrel::LegendKey (&keys)[3]) {
  std::vector<kestrel::PlotKey> legend;
  for (const kestrel::LegendKey& key : keys) legend.push_back({kestrel::Widen(key.text), Colour(key.colour)});
  return legend;
}

struct Column {
  const wchar_t* title;
  int widthDlu;
};
const Column kStatsColumns[] = {{L"项目", 40}, {L"数值", 50}};
// The scan grid: one row a port.
enum ScanColumn {
  kPortColumn,
  kMeanColumn,
  kMinColumn,
  kMaxColumn,
  kSigmaColumn,
  kCountColumn,
  kRelativeColumn,
  kVerdictColumn,
  kScanColumnCount
};
const Column kScanColumns[kScanColumnCount] = {{L"端口", 24},   {L"平均 (dBm)", 44}, {L"最小", 36},      {L"最大", 36},
                                               {L"σ (dB)", 30}, {L"次数", 30},       {L"相对 (dB)", 44}, {L"判定", 36}};

HWND Item(HWND window, int id) { return GetDlgItem(window, id); }

void SetText(HWND window, int id, const std::string& text) {
  if (kestrel::WindowText(Item(window, id)) != text) SetDlgItemTextW(window, id, kestrel::Widen(text).c_str());
}

// Sets a list view's cell, only when it changes: a list rewritten five times a second flickers.
void SetCell(HWND list, int row, int column, const std::string& text) {
  wchar_t current[kCellChars] = L"";
  ListView_GetItemText(list, row, column, current, kCellChars);
  const std::wstring wide = kestrel::Widen(text);
  if (wide == current) return;
  ListView_SetItemText(list, row, column, const_cast<wchar_t*>(wide.c_str()));
}

void SetRowCount(HWND list, int rows) {
  while (ListView_GetItemCount(list) > rows) ListView_DeleteItem(list, ListView_GetItemCount(list) - 1);
  while (ListView_GetItemCount(list) < rows) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = ListView_GetItemCount(list);
    item.pszText = const_cast<wchar_t*>(L"");
    ListView_InsertItem(list, &item);
  }
}

void AddColumns(HWND dialog, HWND list, const Column* columns, size_t count) {
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  for (size_t i = 0; i < count; ++i) {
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

// A path the C library's narrow file functions open: the system code page's form of the name.
std::string NarrowPath(const std::wstring& path) {
  const int length = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(length > 0 ? length - 1 : 0, '\0');
  if (length > 1) WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, &narrow[0], length, nullptr, nullptr);
  return narrow;
}

}  // namespace

// ---- Thread message hook ----------------------------------------------------------------------

namespace {

HHOOK g_hook = nullptr;
HWND g_hookMain = nullptr;
CBenchWindow* g_hookBench = nullptr;

bool BelongsTo(HWND window, HWND top) { return top != nullptr && (window == top || IsChild(top, window)); }

bool IsBenchShortcut(const MSG& msg) {
  return msg.message == WM_KEYDOWN && msg.wParam == 'B' && GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0 &&
         (BelongsTo(msg.hwnd, g_hookMain) || (g_hookBench != nullptr && BelongsTo(msg.hwnd, g_hookBench->window())));
}

// Sees each message a loop of this thread takes out of the queue, before it is dispatched; a
// message handled here is turned into WM_NULL, which dispatching ignores.
LRESULT CALLBACK GetMessageHook(int code, WPARAM removal, LPARAM lParam) {
  MSG* msg = reinterpret_cast<MSG*>(lParam);
  if (code == HC_ACTION && removal == PM_REMOVE) {
    if (IsBenchShortcut(*msg)) {
      PostMessageW(g_hookMain, WM_SYSCOMMAND, IDM_BENCH, 0);
      msg->message = WM_NULL;
    } else if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && g_hookBench != nullptr &&
               BelongsTo(msg->hwnd, g_hookBench->window()) && IsDialogMessageW(g_hookBench->window(), msg)) {
      msg->message = WM_NULL;
    }
  }
  return CallNextHookEx(g_hook, code, removal, lParam);
}

}  // namespace

void InstallBenchHook(HWND mainDialog, CBenchWindow* bench) {
  g_hookMain = mainDialog;
  g_hookBench = bench;
  if (g_hook == nullptr) g_hook = SetWindowsHookExW(WH_GETMESSAGE, GetMessageHook, nullptr, GetCurrentThreadId());
}

void RemoveBenchHook() {
  if (g_hook != nullptr) UnhookWindowsHookEx(g_hook);
  g_hook = nullptr;
  g_hookMain = nullptr;
  g_hookBench = nullptr;
}

// ---- Window -----------------------------------------------------------------------------------

CBenchWindow::CBenchWindow(HINSTANCE instance, HICON icon, HWND mainDialog, kestrel::BenchModel& model)
    : m_instance(instance), m_icon(icon), m_mainDialog(mainDialog), m_model(model) {
  m_trendPlot.emptyText = L"开始捕捉后显示趋势";
  m_trendPlot.xLabel = [](double seconds) { return kestrel::Widen(kestrel::ElapsedText(seconds)); };
  m_trendPlot.xTime = true;
  m_trendPlot.legend = Legend(kestrel::kTrendLegend);
  m_tracePlot.yUnit = L"dBm";
  m_tracePlot.xMinStep = 1;  // sample numbers
  m_tracePlot.xLow = 0;
  m_tracePlot.xHigh = measure::kTraceSamples - 1;
  m_tracePlot.legend = Legend(kestrel::kTraceLegend);
  m_tracePlot.emptyText = L"开始迹线后显示";
  // The library is bound (or not) by now: the dialog binds it while it initialises.
  m_model.Attach();
}

CBenchWindow::~CBenchWindow() {
  if (m_hWnd != nullptr) DestroyWindow(m_hWnd);
  if (m_valueFont != nullptr) DeleteObject(m_valueFont);
  for (HBRUSH brush : m_lightBrushes) {
    if (brush != nullptr) DeleteObject(brush);
  }
}

void CBenchWindow::Open() {
  if (m_hWnd == nullptr) {
    kestrel::RegisterPlotClass(m_instance);
    CreateDialogParamW(m_instance, MAKEINTRESOURCEW(IDD_BENCH), nullptr, kestrel::ObjectDialogProc<CBenchWindow>,
                       reinterpret_cast<LPARAM>(this));
    if (m_hWnd == nullptr) return;
    // Beside the main dialog where the screen has room, else as far right and up as it fits.
    RECT dialog, bench, area;
    GetWindowRect(m_mainDialog, &dialog);
    GetWindowRect(m_hWnd, &bench);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const int width = bench.right - bench.left, height = bench.bottom - bench.top;
    const int x = std::max<int>(area.left, std::min<int>(dialog.right, area.right - width));
    const int y = std::max<int>(area.top, std::min<int>(dialog.top, area.bottom - height));
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(m_hWnd, IsIconic(m_hWnd) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(m_hWnd);
  Refresh();
}

INT_PTR CBenchWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog();
      return TRUE;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_SIZE:
      OnSize(LOWORD(lParam), HIWORD(lParam));
      return TRUE;
    case WM_GETMINMAXINFO:
      OnMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
      return TRUE;
    case WM_TIMER:
      if (wParam == kRefreshTimer) OnTimer();
      return TRUE;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header->idFrom != IDC_BENCH_SCAN_GRID || header->code != NM_CUSTOMDRAW) return FALSE;
      SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, OnScanGridDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(lParam)));
      return TRUE;
    }
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<INT_PTR>(OnColourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
    case kSaveAnswered:
      OnSaveAnswered(reinterpret_cast<SaveRequest*>(lParam));
      return TRUE;
    case WM_CLOSE:
      // Closing only hides: the readings, the scan and the traces stay for the next opening.
      ShowWindow(m_hWnd, SW_HIDE);
      return TRUE;
    default:
      return FALSE;
  }
}

void CBenchWindow::OnInitDialog() {
  SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
  SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
  LOGFONTW font = {};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0)), sizeof font, &font);
  font.lfHeight = font.lfHeight * kValueFontScale / 2;
  font.lfWeight = FW_BOLD;
  m_valueFont = CreateFontIndirectW(&font);
  SendDlgItemMessageW(m_hWnd, IDC_BENCH_VALUE, WM_SETFONT, reinterpret_cast<WPARAM>(m_valueFont), FALSE);
  for (int light = 0; light < kLights; ++light) {
    m_lightBrushes[light] = CreateSolidBrush(Colour(kestrel::LightColour(static_cast<kestrel::Light>(light))));
  }

  for (const char* name : kestrel::kWindowNames) {
    SendDlgItemMessageW(m_hWnd, IDC_BENCH_SPAN, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(kestrel::Widen(name).c_str()));
  }
  SendDlgItemMessageW(m_hWnd, IDC_BENCH_SPAN, CB_SETCURSEL, 0, 0);
  // The scan and the trace start at the frequency and port the dialog holds.
  const std::string frequency = kestrel::WindowText(Item(m_mainDialog, kestrel::kIdFrequency));
  const std::string port = kestrel::WindowText(Item(m_mainDialog, kestrel::kIdPort));
  SetText(m_hWnd, IDC_BENCH_SCAN_FREQUENCY, frequency);
  SetDlgItemInt(m_hWnd, IDC_BENCH_SETTLE, kestrel::kDefaultSettleMs, FALSE);
  SetDlgItemInt(m_hWnd, IDC_BENCH_COUNT, kestrel::kDefaultCount, FALSE);
  SetDlgItemInt(m_hWnd, IDC_BENCH_REFERENCE_PORT, kestrel::kDefaultReferencePort, FALSE);
  SetText(m_hWnd, IDC_BENCH_LIMITS_NOTE, kestrel::kLimitsNote);
  SetText(m_hWnd, IDC_BENCH_SCAN_LEGEND, kestrel::kScanLegend);
  SetText(m_hWnd, IDC_BENCH_TRACE_PORT, port);
  SetText(m_hWnd, IDC_BENCH_TRACE_FREQUENCY, frequency);

  SetUpLists();
  SetUpTooltips();
  kestrel::SetPlotData(Item(m_hWnd, IDC_BENCH_TREND), &m_trendPlot);
  kestrel::SetPlotData(Item(m_hWnd, IDC_BENCH_TRACE), &m_tracePlot);
  RememberLayout();
  SetTimer(m_hWnd, kRefreshTimer, kRefreshMs, nullptr);
}

void CBenchWindow::SetUpLists() {
  AddColumns(m_hWnd, Item(m_hWnd, IDC_BENCH_STATS), kStatsColumns, sizeof kStatsColumns / sizeof kStatsColumns[0]);
  AddColumns(m_hWnd, Item(m_hWnd, IDC_BENCH_SCAN_GRID), kScanColumns, sizeof kScanColumns / sizeof kScanColumns[0]);
}

void CBenchWindow::SetUpTooltips() {
  m_tooltip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr, m_instance, nullptr);
  for (const kestrel::ControlTip& tip : kestrel::kBenchTips) {
    const std::wstring text = kestrel::Widen(tip.text);
    TOOLINFOW tool = {};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = m_hWnd;
    tool.uId = reinterpret_cast<UINT_PTR>(Item(m_hWnd, tip.control));
    tool.lpszText = const_cast<wchar_t*>(text.c_str());
    SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

// ---- Layout -----------------------------------------------------------------------------------

void CBenchWindow::RememberLayout() {
  RECT client;
  GetClientRect(m_hWnd, &client);
  m_templateClient = {client.right, client.bottom};
  for (HWND child = GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT rect;
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    m_layout.push_back({child, rect});
    if (GetDlgCtrlID(child) == IDC_BENCH_TREND) m_bands.trendBottom = rect.bottom;
    if (GetDlgCtrlID(child) == IDC_BENCH_SCAN_GRID) m_bands.gridBottom = rect.bottom;
    if (GetDlgCtrlID(child) == IDC_BENCH_TRACE) m_bands.traceLeft = rect.left;
  }
}

// The window grows in two bands: the trend and statistics take the upper half of the extra
// height, the scan grid and the trace the lower half; the grid and the trace share the extra
// width. Each control moves or stretches by where the template put it.
void CBenchWindow::OnSize(int width, int height) {
  HWND status = Item(m_hWnd, IDC_BENCH_STATUS);
  SendMessageW(status, WM_SIZE, 0, 0);
  const int parts[kestrel::kStatusParts] = {width * kStatusSplitPercent / 100, width * kIdentitySplitPercent / 100, -1};
  SendMessageW(status, SB_SETPARTS, sizeof parts / sizeof parts[0], reinterpret_cast<LPARAM>(parts));
  if (m_layout.empty()) return;
  const SIZE growth = {std::max<LONG>(0, width - m_templateClient.cx), std::max<LONG>(0, height - m_templateClient.cy)};
  HDWP moves = BeginDeferWindowPos(static_cast<int>(m_layout.size()));
  for (const Placement& p : m_layout) {
    if (GetDlgCtrlID(p.control) == IDC_BENCH_STATUS) continue;  // it places itself
    const RECT r = Placed(p, growth);
    moves = DeferWindowPos(moves, p.control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
  }
  EndDeferWindowPos(moves);
  InvalidateRect(m_hWnd, nullptr, TRUE);
}

RECT CBenchWindow::Placed(const Placement& p, SIZE growth) const {
  const int dx = growth.cx, dy = growth.cy, upper = dy / 2, half = dx / 2;
  RECT r = p.rect;
  const bool right = r.left >= m_bands.traceLeft;
  switch (GetDlgCtrlID(p.control)) {
    case IDC_BENCH_TREND:
      r.right += dx, r.bottom += upper;
      return r;
    case IDC_BENCH_STATS:
      OffsetRect(&r, dx, 0), r.bottom += upper;
      return r;
    case IDC_BENCH_SCAN_GRID:
      OffsetRect(&r, 0, upper), r.right += half, r.bottom += dy - upper;
      return r;
    case IDC_BENCH_TRACE:
      OffsetRect(&r, half, upper), r.right += dx - half, r.bottom += dy - upper;
      return r;
    default:
      break;
  }
  if (r.top >= m_bands.gridBottom) {  // the saving buttons, the trace's summary
    OffsetRect(&r, right ? half : 0, dy);
    if (right) r.right += dx - half;
  } else if (r.top >= m_bands.trendBottom) {  // the scan's and the trace's entries
    OffsetRect(&r, right ? half : 0, upper);
  }
  return r;
}

// Never smaller than the template: the controls are laid out for at least that.
void CBenchWindow::OnMinMaxInfo(MINMAXINFO* info) const {
  if (m_templateClient.cx == 0) return;
  RECT frame = {0, 0, m_templateClient.cx, m_templateClient.cy};
  AdjustWindowRectEx(&frame, GetWindowLongW(m_hWnd, GWL_STYLE), FALSE, GetWindowLongW(m_hWnd, GWL_EXSTYLE));
  info->ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
}

// The lights in the bench view's colours.
HBRUSH CBenchWindow::OnColourStatic(HDC dc, HWND control) {
  const int id = GetDlgCtrlID(control);
  if (id != IDC_BENCH_LAST_VERDICT && id != IDC_BENCH_WINDOW_VERDICT) return nullptr;  // the dialog's own
  const kestrel::Light light = id == IDC_BENCH_LAST_VERDICT ? m_lastLight : m_windowLight;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kestrel::LightTextWhite(light) ? RGB(255, 255, 255) : RGB(0, 0, 0));
  return m_lightBrushes[static_cast<int>(light)];
}

// A scan row in its cell's colour.
LRESULT CBenchWindow::OnScanGridDraw(NMLVCUSTOMDRAW* draw) const {
  if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (draw->nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
  const size_t row = draw->nmcd.dwItemSpec;
  if (row < m_cellStates.size()) draw->clrTextBk = Colour(kestrel::CellColour(m_cellStates[row]));
  return CDRF_NEWFONT;
}

// ---- Commands ---------------------------------------------------------------------------------

void CBenchWindow::OnCommand(int id, int notification) {
  m_note.clear();
  if (id == IDCANCEL) {  // Esc and the system menu's close
    ShowWindow(m_hWnd, SW_HIDE);
    return;
  }
  if (id == IDC_BENCH_SPAN && notification == CBN_SELCHANGE) {
    const LRESULT selected = SendDlgItemMessageW(m_hWnd, IDC_BENCH_SPAN, CB_GETCURSEL, 0, 0);
    if (selected >= 0 && static_cast<size_t>(selected) < std::size(kestrel::kWindowNames)) {
      m_model.SetWindow(static_cast<kestrel::TrendWindow>(selected));
    }
  } else if ((id == IDC_BENCH_UPPER || id == IDC_BENCH_LOWER) && notification == EN_CHANGE) {
    kestrel::ApplyLimits(m_model, Texts(), &m_note);
  } else if (notification != BN_CLICKED) {
    return;
  }
  switch (id) {
    case IDC_BENCH_SCAN_START:
      StartScan();
      break;
    case IDC_BENCH_TRACE_TAKE:
      StartTrace();
      break;
    case IDC_BENCH_SAVE_SCAN:
      if (!m_model.hasScan()) {
        m_note = "尚无扫描 — no scan taken";
        break;
      }
      AskToSave(*kestrel::SaveKindOf(id));
      break;
    case IDC_BENCH_SAVE_CAPTURE:
    case IDC_BENCH_SAVE_CHART:
      AskToSave(*kestrel::SaveKindOf(id));
      break;
    default:  // the buttons that are one step of the model
      kestrel::RunButton(m_model, id, &m_note);
      break;
  }
  Refresh();
}

std::string CBenchWindow::Text(int id) const { return kestrel::WindowText(Item(m_hWnd, id)); }

kestrel::ControlText CBenchWindow::Texts() const {
  return [this](int id) { return Text(id); };
}

bool CBenchWindow::EntriesRead(const kestrel::EntryError& error, const int* controls) {
  if (error.ok()) return true;
  m_note = error.message;
  HWND box = Item(m_hWnd, controls[error.entry]);
  SetFocus(box);
  SendMessageW(box, EM_SETSEL, 0, -1);
  return false;
}

// Start and stop of the scan and of the traces. Those turned on go first; a button turned off
// while it has the focus hands it to its counterpart, so the keyboard keeps its place in the
// window (a disabled control keeps the focus and takes no key).
void CBenchWindow::EnableButtons() {
  const auto buttons = kestrel::JobButtons(m_model);
  for (const auto& b : buttons) {
    if (b.enabled) EnableWindow(Item(m_hWnd, b.control), TRUE);
  }
  for (const auto& b : buttons) {
    if (b.enabled) continue;
    HWND button = Item(m_hWnd, b.control);
    HWND counterpart = Item(m_hWnd, b.counterpart);
    if (GetFocus() == button && IsWindowEnabled(counterpart)) {
      SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(counterpart), TRUE);
    }
    EnableWindow(button, FALSE);
  }
}

// ---- Views ------------------------------------------------------------------------------------

void CBenchWindow::OnTimer() {
  if (!IsWindowVisible(m_hWnd)) return;
  m_model.CountUnitsWhenDue();
  if (!m_shownAny || m_model.revision() != m_shownRevision) Refresh();
}

void CBenchWindow::Refresh() {
  if (m_hWnd == nullptr) return;
  m_shownRevision = m_model.revision();
  m_shownAny = true;
  // One snapshot for the value, the lights and the statistics, so that they agree.
  RefreshReadings(kestrel::ShowReadings(m_model.View()));
  RefreshTrend();
  RefreshScan();
  RefreshTrace();
  RefreshStatus();
  EnableButtons();
}

void CBenchWindow::RefreshReadings(const kestrel::ReadingView& shown) {
  // A light's colour changes with its text, which repaints it.
  m_lastLight = shown.last.light;
  m_windowLight = shown.window.light;
  SetText(m_hWnd, IDC_BENCH_VALUE, shown.value);
  SetText(m_hWnd, IDC_BENCH_LAST_VERDICT, shown.last.text);
  SetText(m_hWnd, IDC_BENCH_WINDOW_VERDICT, shown.window.text);
  SetText(m_hWnd, IDC_BENCH_REFERENCE, shown.reference);
  HWND list = Item(m_hWnd, IDC_BENCH_STATS);
  SetRowCount(list, static_cast<int>(shown.stats.size()));
  for (size_t i = 0; i < shown.stats.size(); ++i) {
    SetCell(list, static_cast<int>(i), 0, shown.stats[i].name);
    SetCell(list, static_cast<int>(i), 1, shown.stats[i].value);
  }
}

// The trend: one column of the envelope a pixel, its extremes joined, so that the plot costs the
// same for a minute and for a day; columns reaching past a limit get a red mark at that extreme.
void CBenchWindow::RefreshTrend() {
  HWND plot = Item(m_hWnd, IDC_BENCH_TREND);
  RECT client;
  GetClientRect(plot, &client);
  const kestrel::TrendView trend = kestrel::ShowTrend(m_model, static_cast<size_t>(std::max<LONG>(1, client.right)));
  kestrel::PlotSeries line, outside;
  line.colour = Colour(kestrel::kLevelColour);
  outside.kind = kestrel::PlotSeries::Kind::kMarkers;
  outside.colour = Colour(kestrel::kOutsideColour);
  for (const kestrel::TrendColumn& column : trend.columns) {
    if (!column.hasLevel) continue;
    line.x.insert(line.x.end(), {column.t, column.t});
    line.y.insert(line.y.end(), {column.low, column.high});
    if (column.above) outside.x.push_back(column.t), outside.y.push_back(column.high);
    if (column.below) outside.x.push_back(column.t), outside.y.push_back(column.low);
  }
  m_trendPlot.series = {line, outside};
  m_trendPlot.levels.clear();
  if (trend.hasUpper) m_trendPlot.levels.push_back({trend.upper, Colour(kestrel::kLimitColour), true});
  if (trend.hasLower) m_trendPlot.levels.push_back({trend.lower, Colour(kestrel::kLimitColour), true});
  if (trend.hasPeak) m_trendPlot.levels.push_back({trend.peak, Colour(kestrel::kPeakColour), true});
  m_trendPlot.yUnit = kestrel::Widen(trend.unit);
  m_trendPlot.xLow = trend.tLow;
  m_trendPlot.xHigh = trend.tHigh;
  m_trendPlot.yLow = trend.axis.low;
  m_trendPlot.yHigh = trend.axis.high;
  kestrel::SetPlotData(plot, &m_trendPlot);
}

void CBenchWindow::RefreshScan() {
  HWND grid = Item(m_hWnd, IDC_BENCH_SCAN_GRID);
  // Before any scan the grid stays empty: its rows are the scan's.
  const std::vector<kestrel::ScanCell> cells =
      m_model.hasScan() ? kestrel::ShowScan(m_model) : std::vector<kestrel::ScanCell>();
  SetRowCount(grid, static_cast<int>(cells.size()));
  const bool recoloured = m_cellStates.size() != cells.size() ||
                          !std::equal(cells.begin(), cells.end(), m_cellStates.begin(),
                                      [](const kestrel::ScanCell& c, kestrel::CellState s) { return c.state == s; });
  m_cellStates.clear();
  for (size_t i = 0; i < cells.size(); ++i) {
    const kestrel::ScanCell& cell = cells[i];
    m_cellStates.push_back(cell.state);
    const std::string texts[kScanColumnCount] = {
        std::to_string(cell.port), cell.mean, cell.min, cell.max, cell.sigma, cell.count, cell.relative, cell.verdict};
    for (int c = 0; c < kScanColumnCount; ++c) SetCell(grid, static_cast<int>(i), c, texts[c]);
  }
  if (recoloured) InvalidateRect(grid, nullptr, FALSE);
}

void CBenchWindow::RefreshTrace() {
  const kestrel::TraceView trace = kestrel::ShowTrace(m_model);
  m_tracePlot.series.clear();
  for (const kestrel::TraceCurve& curve : kestrel::TraceCurves(m_model)) {
    kestrel::PlotSeries line;
    line.colour = Colour(curve.colour);
    for (size_t i = 0; i < curve.samples.size(); ++i)
      line.x.push_back(static_cast<double>(i)), line.y.push_back(curve.samples[i]);
    m_tracePlot.series.push_back(line);
  }
  m_tracePlot.yLow = trace.axis.low;
  m_tracePlot.yHigh = trace.axis.high;
  SetText(m_hWnd, IDC_BENCH_TRACE_SUMMARY, trace.summary);
  kestrel::SetPlotData(Item(m_hWnd, IDC_BENCH_TRACE), &m_tracePlot);
}

void CBenchWindow::RefreshStatus() {
  const auto parts = kestrel::StatusParts(m_model, m_note);
  for (int part = 0; part < kestrel::kStatusParts; ++part) {
    const std::wstring wide = kestrel::Widen(parts[part]);
    SendDlgItemMessageW(m_hWnd, IDC_BENCH_STATUS, SB_SETTEXTW, part, reinterpret_cast<LPARAM>(wide.c_str()));
  }
}

// ---- Jobs -------------------------------------------------------------------------------------

// The scan runs from here as the capture runs from its start handler: the model's job loop lets
// the library's MySleep handle the window messages between steps, so the dialog's buttons, this
// window and its stop button stay live. During a capture the capture's passes step it instead.
void CBenchWindow::StartScan() {
  measure::ScanPlan plan;
  if (!EntriesRead(kestrel::ReadScanEntries(m_model, Texts(), &plan), kestrel::kScanEntryControls) ||
      !m_model.StartScan(plan)) {
    return;
  }
  RunJob();
}

void CBenchWindow::StartTrace() {
  int port = 0, freqMHz = 0;
  const kestrel::EntryError error = kestrel::ReadTraceEntries(m_model, Texts(), &port, &freqMHz);
  if (!EntriesRead(error, kestrel::kTraceEntryControls) || !m_model.StartTrace(port, freqMHz)) {
    return;
  }
  RunJob();
}

void CBenchWindow::RunJob() {
  Refresh();
  m_model.RunJobs();
  if (m_hWnd != nullptr) Refresh();
}

// ---- Saving -----------------------------------------------------------------------------------

// GetSaveFileName is modal and runs a message loop of its own: on this thread that loop would
// stand on top of the capture loop, which would wait for the box to close. On a thread of its
// own the box leaves the capture running here (the owner's messages reach this thread's
// MySleep as before); its answer comes back as a message, and the file is written here.
struct CBenchWindow::SaveRequest {
  HWND owner;
  const kestrel::SaveKind* kind;
  wchar_t file[MAX_PATH];
  bool chosen;
};

namespace {

DWORD WINAPI SaveBoxThread(void* parameter) {
  auto* request = static_cast<CBenchWindow::SaveRequest*>(parameter);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the box's shell parts need it
  const kestrel::SaveKind& kind = *request->kind;
  const std::wstring title = kestrel::Widen(kind.title), extension = kestrel::Widen(kind.extension);
  // The filter's name and pattern, each ended by a null, the list by another.
  const std::wstring filter = kestrel::Widen(kind.filterName) + L'\0' + kestrel::Widen(kind.pattern) + L'\0';
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.lpstrTitle = title.c_str();
  dialog.hwndOwner = request->owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = request->file;
  dialog.nMaxFile = MAX_PATH;
  dialog.lpstrDefExt = extension.c_str();
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
  request->chosen = GetSaveFileNameW(&dialog) != FALSE;
  if (SUCCEEDED(com)) CoUninitialize();
  // Gone with its window (the program ends): nobody takes the answer.
  if (!PostMessageW(request->owner, kSaveAnswered, 0, reinterpret_cast<LPARAM>(request))) delete request;
  return 0;
}

}  // namespace

void CBenchWindow::AskToSave(const kestrel::SaveKind& kind) {
  if (m_saveBoxOpen) return;  // one box at a time
  auto* request = new SaveRequest{m_hWnd, &kind, {}, false};
  lstrcpynW(request->file, kestrel::Widen(kind.fileName).c_str(), MAX_PATH);
  HANDLE thread = CreateThread(nullptr, 0, SaveBoxThread, request, 0, nullptr);
  if (thread == nullptr) {
    delete request;
    m_note = kestrel::SaveFailedNote("the save box could not be opened");
    return;
  }
  CloseHandle(thread);
  m_saveBoxOpen = true;
}

void CBenchWindow::OnSaveAnswered(SaveRequest* request) {
  m_saveBoxOpen = false;
  if (request->chosen) Save(*request->kind, request->file);
  delete request;
  Refresh();
}

void CBenchWindow::Save(const kestrel::SaveKind& kind, const std::wstring& path) {
  std::string error = "the PNG could not be written";
  const bool saved = kind.target == kestrel::SaveTarget::kChart
                         ? SaveChart(path)
                         : kestrel::SaveCsv(m_model, kind.target, NarrowPath(path), &error);
  m_note = saved ? std::string("已保存 — ") + kind.what + " saved: " + kestrel::Narrow(path)
                 : kestrel::SaveFailedNote(error);
}

bool CBenchWindow::SaveChart(const std::wstring& path) {
  HWND plot = Item(m_hWnd, IDC_BENCH_TREND);
  RECT client;
  GetClientRect(plot, &client);
  HBITMAP bitmap = kestrel::RenderPlot(plot, m_trendPlot, client.right, client.bottom);
  const bool saved = bitmap != nullptr && kestrel::SavePng(bitmap, path);
  if (bitmap != nullptr) DeleteObject(bitmap);
  return saved;
}
