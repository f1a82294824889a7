#include "kestrel.h"

#include <commctrl.h>
#include <shellapi.h>

#include "kestreldlg.h"

CKestrelApp theApp;

namespace {

// The executable's base name: its file name without folder and extension.
std::wstring ProgramBaseName(HINSTANCE instance) {
  wchar_t path[MAX_PATH] = L"";
  const DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
  std::wstring name(path, length < MAX_PATH ? length : 0);
  const size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  const size_t dot = name.find_last_of(L'.');
  if (dot != std::wstring::npos) name.erase(dot);
  return name;
}

// True when the command line asks for the bench window at start: /chart or --chart.
bool ChartRequested() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  bool requested = false;
  for (int i = 1; arguments != nullptr && i < count; ++i) {
    requested = requested || lstrcmpiW(arguments[i], L"/chart") == 0 || lstrcmpiW(arguments[i], L"--chart") == 0;
  }
  LocalFree(arguments);
  return requested;
}

}  // namespace

CKestrelApp::CKestrelApp() : m_hInstance(GetModuleHandleW(nullptr)), m_appName(ProgramBaseName(m_hInstance)) {}

bool CKestrelApp::InitInstance() {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  // Restart support only: no recovery callback, no autosave.
  RegisterApplicationRestart(nullptr, 0);

  m_openBench = ChartRequested();
  CKestrelDlg dlg(m_hInstance, m_appName);
  dlg.m_openBenchAtStart = m_openBench;
  dlg.ChooseSerial(m_chosenSerial);
  const INT_PTR result = dlg.DoModal();
  if (result == -1) {
    OutputDebugStringW(L"警告: 对话框创建失败，应用程序将意外终止。\n");
    OutputDebugStringW(L"警告: 如果您在对话框上使用 MFC 控件，则无法 #define _AFX_NO_MFC_CONTROLS_IN_DIALOGS。\n");
  }
  // Normally IDCANCEL: exit ends the dialog with Cancel.
  return false;
}
