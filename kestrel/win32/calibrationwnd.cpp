/*
 * Runs the calibration panel as a modeless dialog. Open creates it once from its template, with
 * ObjectDialogProc binding this object so that HandleMessage gets its messages; later calls only
 * show it. Clicks go to the calibration model (start, continue, cancel), and Refresh then redraws
 * the prompt, progress and button states from ShowCalibration; a timer keeps that view current
 * while the panel is visible. Readings run through the bench model's RunJobs. Saving asks for a
 * path on another thread and finishes in OnSaveAnswered when kSaveAnswered arrives, with m_asking
 * and m_use carrying the request between the two.
 */
#include "calibrationwnd.h"

#include <iterator>

#include "path_loss.h"
#include "resource.h"
#include "wintext.h"

namespace {

constexpr UINT_PTR kRefreshTimer = 1;
// Refresh period while visible: five views a second.
constexpr UINT kRefreshMs = 200;
// The save box's answer, posted by its thread: lParam carries the request.
constexpr UINT kSaveAnswered = WM_APP + 1;

}  // namespace

CCalibrationWindow::CCalibrationWindow(HINSTANCE instance, HWND owner, kestrel::BenchModel& bench,
                                       kestrel::CalibrationModel& calibration)
    : m_instance(instance), m_owner(owner), m_bench(bench), m_calibration(calibration) {}

CCalibrationWindow::~CCalibrationWindow() {
  // ObjectDialogProc sets m_hWnd back to null at WM_NCDESTROY, so a window already destroyed is
  // not destroyed twice.
  if (m_hWnd != nullptr) DestroyWindow(m_hWnd);
}

void CCalibrationWindow::Open() {
  if (m_hWnd == nullptr) {
    CreateDialogParamW(m_instance, MAKEINTRESOURCEW(IDD_CALIBRATION), m_owner,
                       kestrel::ObjectDialogProc<CCalibrationWindow>, reinterpret_cast<LPARAM>(this));
    // m_hWnd is set by ObjectDialogProc at WM_INITDIALOG, so it is still null here only when the
    // dialog was not made.
    if (m_hWnd == nullptr) return;
  }
  ShowWindow(m_hWnd, SW_SHOW);
  SetForegroundWindow(m_hWnd);
  Refresh();
}

INT_PTR CCalibrationWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog();
      return TRUE;
    case WM_COMMAND:
      // Only button clicks act; other notifications are still reported as handled.
      if (HIWORD(wParam) == BN_CLICKED) OnCommand(LOWORD(wParam));
      return TRUE;
    case WM_TIMER:
      // The timer keeps running while the panel is hidden, but a hidden panel skips the work.
      if (wParam == kRefreshTimer && IsWindowVisible(m_hWnd)) Refresh();
      return TRUE;
    case kSaveAnswered:
      OnSaveAnswered(kestrel::TakeSaveBoxAnswer(lParam));
      return TRUE;
    case WM_CLOSE:
      // Closing only hides: a run goes on, and Calibrate… shows it again.
      ShowWindow(m_hWnd, SW_HIDE);
      return TRUE;
    default:
      return FALSE;
  }
}

void CCalibrationWindow::OnInitDialog() {
  const kestrel::CalibrationEntries start = kestrel::DefaultCalibrationEntries(m_bench);
  // Same order as kCalibrationEntryControls, since i indexes both arrays.
  const std::string* texts[] = {&start.sourceLevel, &start.frequencies, &start.ports, &start.count};
  for (size_t i = 0; i < std::size(texts); ++i)
    kestrel::SetItemText(m_hWnd, kestrel::kCalibrationEntryControls[i], *texts[i]);
  SetTimer(m_hWnd, kRefreshTimer, kRefreshMs, nullptr);
}

void CCalibrationWindow::OnCommand(int id) {
  switch (id) {
    // Returns rather than breaks: hiding changes nothing the Refresh below would show.
    case IDCANCEL:  // Esc and the system menu's close
      ShowWindow(m_hWnd, SW_HIDE);
      return;
    case IDC_CAL_START:
      Start();
      break;
    case IDC_CAL_CONTINUE:
      m_calibration.Continue();
      RunReadings();
      break;
    case IDC_CAL_CANCEL:
      m_calibration.Cancel();
      break;
    case IDC_CAL_SAVE:
    case IDC_CAL_USE:
      // Both ask for a path; m_use later decides between Save and Use.
      AskToSave(id == IDC_CAL_USE);
      break;
    default:
      // Unknown ids skip the Refresh.
      return;
  }
  Refresh();
}

void CCalibrationWindow::Refresh() {
  if (m_hWnd == nullptr) return;
  const kestrel::CalibrationView view = kestrel::ShowCalibration(m_bench, m_calibration);
  kestrel::SetItemText(m_hWnd, IDC_CAL_PROMPT, view.prompt);
  kestrel::SetItemText(m_hWnd, IDC_CAL_PROGRESS, view.progress);
  for (const kestrel::PanelButton& button : kestrel::CalibrationButtons(view)) {
    EnableWindow(GetDlgItem(m_hWnd, button.control), button.enabled);
  }
}

void CCalibrationWindow::Start() {
  // The view reads each entry by control id through this lambda, getting the control's current
  // text.
  const kestrel::ControlText text = [this](int id) { return kestrel::WindowText(GetDlgItem(m_hWnd, id)); };
  const bool allConnected = IsDlgButtonChecked(m_hWnd, IDC_CAL_ALL_CONNECTED) == BST_CHECKED;
  pmclient::CalibrationPlan plan;
  const kestrel::EntryError error = kestrel::ReadCalibrationEntries(m_bench, text, allConnected, &plan);
  // Written before the check, so the note always shows this read's message.
  kestrel::SetItemText(m_hWnd, IDC_CAL_NOTE, error.message);
  if (!error.ok()) {
    // error.entry indexes the entry controls; the failing box takes the focus with its text
    // selected for retyping.
    HWND box = GetDlgItem(m_hWnd, kestrel::kCalibrationEntryControls[error.entry]);
    SetFocus(box);
    SendMessageW(box, EM_SETSEL, 0, -1);
    return;
  }
  // Readings run only when the model accepts the plan.
  if (m_calibration.Start(plan)) RunReadings();
}

void CCalibrationWindow::RunReadings() {
  // Refreshed before and after, so the panel shows both the state the jobs start from and the one
  // they leave.
  Refresh();
  m_bench.RunJobs();
  Refresh();
}

void CCalibrationWindow::AskToSave(bool use) {
  if (m_asking) return;  // one box at a time
  using kestrel::Widen;
  const kestrel::SaveBoxQuestion question = {Widen(kestrel::kTableBoxTitle), Widen(kestrel::kTableFilterName),
                                             Widen(kestrel::kTableFilterPattern), Widen(kestrel::kTableExtension),
                                             Widen(kestrel::kTableProposedName)};
  // On failure nothing is pending: m_asking stays false and a later click may try again.
  if (!kestrel::AskSaveBoxOnThread(m_hWnd, kSaveAnswered, question)) {
    kestrel::SetItemText(m_hWnd, IDC_CAL_NOTE, kestrel::SaveFailedNote("the save box could not be opened"));
    return;
  }
  m_asking = true;
  m_use = use;
}

void CCalibrationWindow::OnSaveAnswered(const kestrel::SaveBoxAnswer& answer) {
  // Cleared first, so a cancelled box also allows a new one.
  m_asking = false;
  // A cancelled box writes nothing and leaves the note as it was.
  if (!answer.chosen) return;
  std::string error;
  const std::string file = kestrel::NarrowPath(answer.path);
  const std::string date = pmclient::DateUtcNow();
  const bool saved = m_use ? m_calibration.Use(file, date, &error) : m_calibration.Save(file, date, &error);
  kestrel::SetItemText(m_hWnd, IDC_CAL_NOTE, saved ? kestrel::TableSavedNote(file) : kestrel::SaveFailedNote(error));
  Refresh();
}
