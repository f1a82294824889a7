#include "kestreldlg.h"

#include "benchwnd.h"
#include "binding.h"
#include "keyhook.h"
#include "resource.h"
#include "templates.h"
#include "wintext.h"

static_assert(IDC_POWER == kestrel::kIdPower && IDC_PORT == kestrel::kIdPort &&
                  IDC_COMPENSATION == kestrel::kIdCompensation && IDC_FREQUENCY == kestrel::kIdFrequency &&
                  IDC_STOP == kestrel::kIdStop && IDOK == kestrel::kIdStart && IDCANCEL == kestrel::kIdExit &&
                  IDM_ABOUTBOX == kestrel::kIdAbout && IDM_BENCH == kestrel::kIdBench,
              "resource.h and templates.h name the same controls");

namespace {

// Centres a dialog over its owner, or on the screen's work area when it has none.
void CentreWindow(HWND window) {
  RECT area;
  HWND owner = GetWindow(window, GW_OWNER);
  if (owner == nullptr || !GetWindowRect(owner, &area)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  RECT rect;
  GetWindowRect(window, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  int x = area.left + (area.right - area.left - width) / 2;
  int y = area.top + (area.bottom - area.top - height) / 2;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// ---- Modal dialog ---------------------------------------------------------------------------

INT_PTR CModalDialog::DoModal() {
  return DialogBoxParamW(m_instance, MAKEINTRESOURCEW(m_templateId), m_parent, kestrel::ObjectDialogProc<CModalDialog>,
                         reinterpret_cast<LPARAM>(this));
}

INT_PTR CModalDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      CentreWindow(m_hWnd);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(m_hWnd, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// ---- About box ------------------------------------------------------------------------------

CAboutDlg::CAboutDlg(HINSTANCE instance, HWND parent) : CModalDialog(instance, IDD_ABOUTBOX, parent) {}

// ---- Main dialog ----------------------------------------------------------------------------

CKestrelDlg::CKestrelDlg(HINSTANCE instance, std::wstring appName, HWND parent)
    : CModalDialog(instance, IDD_KESTREL_DIALOG, parent),
      m_icon(LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME))),
      m_appName(std::move(appName)) {}

CKestrelDlg::~CKestrelDlg() {
  SetCaptureObserver(nullptr);
  kestrel::RemoveKeyHook();
}

void CKestrelDlg::DoDataExchange(kestrel::DataExchange& dx) {
  if (m_powerEdit == nullptr) m_powerEdit = GetDlgItem(m_hWnd, IDC_POWER);
  kestrel::MainDialog::DoDataExchange(dx);
  if (m_startButton == nullptr) m_startButton = GetDlgItem(m_hWnd, IDOK);
  if (m_stopButton == nullptr) m_stopButton = GetDlgItem(m_hWnd, IDC_STOP);
}

INT_PTR CKestrelDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == IDM_BENCH) {
        OpenBench();
        return TRUE;
      }
      if ((wParam & 0xFFF0) != IDM_ABOUTBOX) return FALSE;  // move, size, close and the rest
      OnSysCommand(static_cast<UINT>(wParam), lParam);
      return TRUE;
    case WM_DESTROY:
      kestrel::RemoveKeyHook();
      return FALSE;
    case WM_PAINT:
      return OnPaint();
    case WM_QUERYDRAGICON:
      // One of the messages whose result the dialog procedure returns itself.
      return reinterpret_cast<INT_PTR>(OnQueryDragIcon());
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

void CKestrelDlg::OnCommand(int id, int notification) {
  // Start and exit carry the OK and Cancel ids, so Enter, Esc, the close box and the system
  // menu's Close arrive here as clicks on them. The capture runs through the bench model, open
  // window or not, so that a bench window opened during it knows it runs: the model then steps
  // the window's scan or traces at each pass, and a start clicked inside a library call waits
  // for the call's end.
  if (id == IDOK && notification == BN_CLICKED) {
    m_benchModel.StartCapture([this] { OnStartCapture(); });
  } else if (id == IDCANCEL && notification == BN_CLICKED) {
    m_benchModel.StopAll();
    OnExit();
  } else if (id == IDC_POWER && notification == EN_CHANGE) {
    OnPowerEditChange();
  } else if (id == IDC_STOP && notification == BN_CLICKED) {
    OnStopCapture();
  }
}

BOOL CKestrelDlg::OnInitDialog() {
  UpdateData(false);  // the dialog opens showing -99, 1, 2442 and 0
  CentreWindow(m_hWnd);

  if (HMENU menu = GetSystemMenu(m_hWnd, FALSE)) {
    wchar_t about[128] = L"";
    if (LoadStringW(m_instance, IDS_ABOUTBOX, about, 128) > 0 && about[0] != L'\0') {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, about);
    }
    wchar_t bench[128] = L"";
    if (LoadStringW(m_instance, IDS_BENCHBOX, bench, 128) > 0) AppendMenuW(menu, MF_STRING, IDM_BENCH, bench);
  }
  // Ctrl+B opens the bench window from either window, whichever loop runs.
  kestrel::InstallKeyHook(m_hWnd, 'B', IDM_BENCH);

  SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
  SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));

  // False only when the library could not be loaded: then no control gets the first focus.
  const bool focus = BindLibraryOnInit(kestrel::kLibraryFileName);
  // Opened once the dialog runs, after any box about the library.
  if (m_openBenchAtStart) PostMessageW(m_hWnd, WM_SYSCOMMAND, IDM_BENCH, 0);
  return focus ? TRUE : FALSE;
}

void CKestrelDlg::OpenBench() {
  if (m_bench == nullptr) {
    m_bench = std::make_unique<CBenchWindow>(m_instance, m_icon, m_hWnd, m_benchModel);
    SetCaptureObserver(&m_benchModel);
  }
  m_bench->Open();
}

void CKestrelDlg::OnSysCommand(UINT, LPARAM) {
  CAboutDlg about(m_instance, m_hWnd);
  about.DoModal();
}

bool CKestrelDlg::OnPaint() {
  if (!IsIconic(m_hWnd)) return false;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(m_hWnd, &paint);
  SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  const int iconWidth = GetSystemMetrics(SM_CXICON);
  const int iconHeight = GetSystemMetrics(SM_CYICON);
  RECT client;
  GetClientRect(m_hWnd, &client);
  const int x = (client.right - client.left - iconWidth + 1) / 2;
  const int y = (client.bottom - client.top - iconHeight + 1) / 2;
  DrawIcon(dc, x, y, m_icon);
  EndPaint(m_hWnd, &paint);
  return true;
}

std::string CKestrelDlg::ControlText(int id) const { return kestrel::WindowText(GetDlgItem(m_hWnd, id)); }

void CKestrelDlg::SetControlText(int id, const std::string& text) {
  SetDlgItemTextW(m_hWnd, id, kestrel::Widen(text).c_str());
}

void CKestrelDlg::RejectEntry(int id, const std::string& message) {
  MessageBoxW(m_hWnd, kestrel::Widen(message).c_str(), m_appName.c_str(), MB_OK | MB_ICONEXCLAMATION);
  HWND box = GetDlgItem(m_hWnd, id);
  SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(box), TRUE);
  SendMessageW(box, EM_SETSEL, 0, -1);
}

void CKestrelDlg::DebugOutput(const std::string& line) { OutputDebugStringW(kestrel::Widen(line).c_str()); }

void CKestrelDlg::EnableControl(int id, bool enable) { EnableWindow(GetDlgItem(m_hWnd, id), enable ? TRUE : FALSE); }

void CKestrelDlg::ShowMessage(const std::string& text, const std::string& caption) {
  MessageBoxW(nullptr, kestrel::Widen(text).c_str(), kestrel::Widen(caption).c_str(), MB_OK);
}

void CKestrelDlg::EndModalRun(int result) { EndDialog(m_hWnd, result); }
