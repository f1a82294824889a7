#include "kestrel.h"

#include "kestreldlg.h"

// No application name is set: the toolkit takes the executable's base name, which also titles
// the dialog's own message boxes.
CKestrelApp::CKestrelApp() = default;

bool CKestrelApp::OnInit() {
  // Anything else on the command line is ignored, as before the option existed.
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == "--chart") m_chart = true;
  }
  return true;
}

int CKestrelApp::OnRun() {
  // wxIMPLEMENT_APP lowers the log level in builds with NDEBUG (every build but Debug), which
  // silences wxLogTrace; the developer notes WXTRACE asks for are wanted in every build.
  if (wxGetenv("WXTRACE") != nullptr) wxLog::SetLogLevel(wxLOG_Max);
  InitInstance();
  return 0;
}

bool CKestrelApp::InitInstance() {
  CKestrelDlg dlg(nullptr);
  dlg.OpenBenchWhenShown(m_chart);
  dlg.benchModel().ChooseSerial(ChosenSerial());
  SetTopWindow(&dlg);
  const int result = dlg.ShowModal();
  if (result == -1) {
    wxLogTrace("kestrel", "%s", wxString::FromUTF8("警告: 对话框创建失败，应用程序将意外终止。"));
  }
  // Normally wxID_CANCEL: exit ends the dialog with Cancel.
  SetTopWindow(nullptr);
  return false;
}
