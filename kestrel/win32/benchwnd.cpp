#include "benchwnd.h"

#include <commctrl.h>

#include <algorithm>

#include "bench_view.h"
#include "keyhook.h"
#include "listview.h"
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
// The path loss table's open box's answer, the same way.
constexpr UINT kTableChosen = WM_APP + 2;

COLORREF Colour(const kestrel::Rgb& rgb) { return RGB(rgb.r, rgb.g, rgb.b); }

std::vector<kestrel::PlotKey> Legend(const kestrel::LegendKey (&keys)[3]) {
  std::vector<kestrel::PlotKey> legend;
  for (const kestrel::LegendKey& key : keys) legend.push_back({kestrel::Widen(key.text), Colour(key.colour)});
  return legend;
}

const kestrel::ListColumn kStatsColumns[] = {{L"项目", 40}, {L"数值", 50}};
// The scan grid: one row a port, in the bench view's columns.
const kestrel::ListColumn kScanColumns[kestrel::kScanColumnCount] = {
    {L"端口", 24}, {L"平均 (dBm)", 44}, {L"最小", 36}, {L"最大", 36},     {L"σ (dB)", 30},
    {L"次数", 30}, {L"相对 (dB)", 44},  {L"判定", 36}, {L"路损 (dB)", 40}};

HWND Item(HWND window, int id) { return GetDlgItem(window, id); }

}  // namespace

// ---- Window -----------------------------------------------------------------------------------

CBenchWindow::CBenchWindow(HINSTANCE instance, HICON icon, HWND mainDialog, kestrel::BenchModel& model)
    : m_instance(instance), m_icon(icon), m_mainDialog(mainDialog), m_model(model), m_calibration(model) {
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
  m_calibrationWindow.reset();  // the panel goes before the window it stands over
  if (m_hWnd != nullptr) {
    kestrel::SetHookedModeless(nullptr);
    DestroyWindow(m_hWnd);
  }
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
    kestrel::SetHookedModeless(m_hWnd);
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
      m_layout.LimitTracking(m_hWnd, reinterpret_cast<MINMAXINFO*>(lParam));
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
      OnSaveAnswered(kestrel::TakeSaveBoxAnswer(lParam));
      return TRUE;
    case kTableChosen: {
      m_choosingTable = false;
      const kestrel::SaveBoxAnswer answer = kestrel::TakeSaveBoxAnswer(lParam);
      // Set at once, or after the reading in progress: the row shows what became of it.
      if (answer.chosen) m_model.SetPathLossTable(kestrel::NarrowPath(answer.path));
      Refresh();
      return TRUE;
    }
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
  kestrel::SetItemText(m_hWnd, IDC_BENCH_SCAN_FREQUENCY, frequency);
  SetDlgItemInt(m_hWnd, IDC_BENCH_SETTLE, kestrel::kDefaultSettleMs, FALSE);
  SetDlgItemInt(m_hWnd, IDC_BENCH_COUNT, kestrel::kDefaultCount, FALSE);
  SetDlgItemInt(m_hWnd, IDC_BENCH_REFERENCE_PORT, kestrel::kDefaultReferencePort, FALSE);
  kestrel::SetItemText(m_hWnd, IDC_BENCH_LIMITS_NOTE, kestrel::kLimitsNote);
  kestrel::SetItemText(m_hWnd, IDC_BENCH_SCAN_LEGEND, kestrel::kScanLegend);
  kestrel::SetItemText(m_hWnd, IDC_BENCH_TRACE_PORT, port);
  kestrel::SetItemText(m_hWnd, IDC_BENCH_TRACE_FREQUENCY, frequency);

  SetUpLists();
  SetUpTooltips();
  kestrel::SetPlotData(Item(m_hWnd, IDC_BENCH_TREND), &m_trendPlot);
  kestrel::SetPlotData(Item(m_hWnd, IDC_BENCH_TRACE), &m_tracePlot);
  m_layout.Remember(m_hWnd);
  m_bands.trendBottom = m_layout.TemplateRect(IDC_BENCH_TREND).bottom;
  m_bands.gridBottom = m_layout.TemplateRect(IDC_BENCH_SCAN_GRID).bottom;
  m_bands.traceLeft = m_layout.TemplateRect(IDC_BENCH_TRACE).left;
  SetTimer(m_hWnd, kRefreshTimer, kRefreshMs, nullptr);
}

void CBenchWindow::SetUpLists() {
  kestrel::AddListColumns(m_hWnd, Item(m_hWnd, IDC_BENCH_STATS), kStatsColumns);
  kestrel::AddListColumns(m_hWnd, Item(m_hWnd, IDC_BENCH_SCAN_GRID), kScanColumns);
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

// The window grows in two bands: the trend and statistics take the upper half of the extra
// height, the scan grid and the trace the lower half; the grid and the trace share the extra
// width. Each control moves or stretches by where the template put it.
void CBenchWindow::OnSize(int width, int height) {
  HWND status = Item(m_hWnd, IDC_BENCH_STATUS);
  SendMessageW(status, WM_SIZE, 0, 0);
  const int parts[kestrel::kStatusParts] = {width * kStatusSplitPercent / 100, width * kIdentitySplitPercent / 100, -1};
  SendMessageW(status, SB_SETPARTS, sizeof parts / sizeof parts[0], reinterpret_cast<LPARAM>(parts));
  m_layout.Apply(m_hWnd, width, height, [this](int id, RECT* r, SIZE growth) { return Placed(id, r, growth); });
}

bool CBenchWindow::Placed(int id, RECT* rect, SIZE growth) const {
  const int dx = growth.cx, dy = growth.cy, upper = dy / 2, half = dx / 2;
  RECT& r = *rect;
  const bool right = r.left >= m_bands.traceLeft;
  switch (id) {
    case IDC_BENCH_STATUS:
      return false;  // it places itself
    case IDC_BENCH_TREND:
      r.right += dx, r.bottom += upper;
      return true;
    case IDC_BENCH_STATS:
      OffsetRect(&r, dx, 0), r.bottom += upper;
      return true;
    case IDC_BENCH_SCAN_GRID:
      OffsetRect(&r, 0, upper), r.right += half, r.bottom += dy - upper;
      return true;
    case IDC_BENCH_TRACE:
      OffsetRect(&r, half, upper), r.right += dx - half, r.bottom += dy - upper;
      return true;
    case IDC_BENCH_TABLE:  // the bottom row: the table's name takes the width, its buttons the right end
      OffsetRect(&r, 0, dy), r.right += dx;
      return true;
    case IDC_BENCH_TABLE_CHOOSE:
    case IDC_BENCH_TABLE_CLEAR:
    case IDC_BENCH_CALIBRATE:
      OffsetRect(&r, dx, dy);
      return true;
    default:
      break;
  }
  if (r.top >= m_bands.gridBottom) {  // the saving buttons, the trace's summary
    OffsetRect(&r, right ? half : 0, dy);
    if (right) r.right += dx - half;
  } else if (r.top >= m_bands.trendBottom) {  // the scan's and the trace's entries
    OffsetRect(&r, right ? half : 0, upper);
  }
  return true;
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
  return kestrel::DrawListRows(draw, [this](size_t row, COLORREF* colour) {
    if (row >= m_cellStates.size()) return false;
    *colour = Colour(kestrel::CellColour(m_cellStates[row]));
    return true;
  });
}

// ---- Commands ---------------------------------------------------------------------------------

void CBenchWindow::OnCommand(int id, int notification) {
  m_note.clear();
  if (id == IDCANCEL) {  // Esc and the system menu's close
    ShowWindow(m_hWnd, SW_HIDE);
    return;
  }
  if (id == IDC_BENCH_SPAN && notification == CBN_SELCHANGE) {
    kestrel::ChooseWindow(m_model, static_cast<long>(SendDlgItemMessageW(m_hWnd, IDC_BENCH_SPAN, CB_GETCURSEL, 0, 0)));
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
    case IDC_BENCH_SAVE_CAPTURE:
    case IDC_BENCH_SAVE_CHART:
      AskToSave(*kestrel::SaveKindOf(id));
      break;
    case IDC_BENCH_TABLE_CHOOSE:
      AskForTable();
      break;
    case IDC_BENCH_TABLE_CLEAR:
      m_model.SetPathLossTable("");
      break;
    case IDC_BENCH_CALIBRATE:
      OpenCalibration();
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
  kestrel::SetItemText(m_hWnd, IDC_BENCH_VALUE, shown.value);
  kestrel::SetItemText(m_hWnd, IDC_BENCH_LAST_VERDICT, shown.last.text);
  kestrel::SetItemText(m_hWnd, IDC_BENCH_WINDOW_VERDICT, shown.window.text);
  kestrel::SetItemText(m_hWnd, IDC_BENCH_REFERENCE, shown.reference);
  kestrel::SetItemText(m_hWnd, IDC_BENCH_PATH_LOSS, shown.pathLoss);
  kestrel::SetItemText(m_hWnd, IDC_BENCH_TABLE, shown.table);
  HWND list = Item(m_hWnd, IDC_BENCH_STATS);
  kestrel::SetListRowCount(list, static_cast<int>(shown.stats.size()));
  for (size_t i = 0; i < shown.stats.size(); ++i) {
    kestrel::SetListCell(list, static_cast<int>(i), 0, shown.stats[i].name);
    kestrel::SetListCell(list, static_cast<int>(i), 1, shown.stats[i].value);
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
  }
  for (const kestrel::TrendMark& mark : kestrel::OutsideMarks(trend)) {
    outside.x.push_back(mark.t), outside.y.push_back(mark.level);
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
  const std::vector<kestrel::ScanCell> cells = kestrel::ShowScanRows(m_model);
  kestrel::SetListRowCount(grid, static_cast<int>(cells.size()));
  const bool recoloured = m_cellStates.size() != cells.size() ||
                          !std::equal(cells.begin(), cells.end(), m_cellStates.begin(),
                                      [](const kestrel::ScanCell& c, kestrel::CellState s) { return c.state == s; });
  m_cellStates.clear();
  for (size_t i = 0; i < cells.size(); ++i) {
    const kestrel::ScanCell& cell = cells[i];
    m_cellStates.push_back(cell.state);
    const auto texts = kestrel::ScanRowTexts(cell);
    for (int c = 0; c < kestrel::kScanColumnCount; ++c) kestrel::SetListCell(grid, static_cast<int>(i), c, texts[c]);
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
  kestrel::SetItemText(m_hWnd, IDC_BENCH_TRACE_SUMMARY, trace.summary);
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

void CBenchWindow::AskToSave(const kestrel::SaveKind& kind) {
  m_note = kestrel::SaveRefusedNote(m_model, kind);
  if (!m_note.empty() || m_saving != nullptr) return;  // one box at a time
  using kestrel::Widen;
  const kestrel::SaveBoxQuestion question = {Widen(kind.title), Widen(kind.filterName), Widen(kind.pattern),
                                             Widen(kind.extension), Widen(kind.fileName)};
  if (!kestrel::AskSaveBoxOnThread(m_hWnd, kSaveAnswered, question)) {
    m_note = kestrel::SaveFailedNote("the save box could not be opened");
    return;
  }
  m_saving = &kind;
}

void CBenchWindow::OnSaveAnswered(const kestrel::SaveBoxAnswer& answer) {
  const kestrel::SaveKind* kind = m_saving;
  m_saving = nullptr;
  if (answer.chosen && kind != nullptr) Save(*kind, answer.path);
  Refresh();
}

void CBenchWindow::Save(const kestrel::SaveKind& kind, const std::wstring& path) {
  std::string error = "the PNG could not be written";
  const bool saved = kind.target == kestrel::SaveTarget::kChart
                         ? SaveChart(path)
                         : kestrel::SaveCsv(m_model, kind.target, kestrel::NarrowPath(path), &error);
  m_note = saved ? kestrel::SavedNote(kind, kestrel::Narrow(path)) : kestrel::SaveFailedNote(error);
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

// ---- Path loss --------------------------------------------------------------------------------

void CBenchWindow::AskForTable() {
  if (m_choosingTable) return;  // one box at a time
  using kestrel::Widen;
  kestrel::SaveBoxQuestion question = {Widen(kestrel::kTableBoxTitle), Widen(kestrel::kTableFilterName),
                                       Widen(kestrel::kTableFilterPattern), Widen(kestrel::kTableExtension), L""};
  question.open = true;
  if (!kestrel::AskSaveBoxOnThread(m_hWnd, kTableChosen, question)) return;
  m_choosingTable = true;
}

void CBenchWindow::OpenCalibration() {
  if (!m_calibrationWindow) {
    m_calibrationWindow = std::make_unique<CCalibrationWindow>(m_instance, m_hWnd, m_model, m_calibration);
  }
  m_calibrationWindow->Open();
}
