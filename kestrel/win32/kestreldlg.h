// Kestrel's dialogs on Win32: the main dialog (template 102) and the About box (template 100),
// both modal dialogs from the program's resources, Unicode throughout.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "bench_model.h"
#include "dialogproc.h"
#include "main_dialog.h"

class CBenchWindow;

// A modal dialog from a numbered template. Messages go to HandleMessage; what it leaves
// (returns FALSE for) takes the dialog manager's default handling.
class CModalDialog {
 public:
  // The dialog of template templateId among instance's resources.
  CModalDialog(HINSTANCE instance, int templateId, HWND parent)
      : m_instance(instance), m_templateId(templateId), m_parent(parent) {}
  virtual ~CModalDialog() = default;
  CModalDialog(const CModalDialog&) = delete;
  CModalDialog& operator=(const CModalDialog&) = delete;

  // Runs the dialog until it ends: its result, or -1 when it could not be created.
  INT_PTR DoModal();

  HWND m_hWnd = nullptr;

 protected:
  // Returns the dialog procedure's result for the message; the default handling ends the
  // dialog with OK and Cancel.
  virtual INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  HINSTANCE m_instance;  // the program's: its templates, strings and icon

 private:
  friend INT_PTR CALLBACK kestrel::ObjectDialogProc<CModalDialog>(HWND, UINT, WPARAM, LPARAM);

  int m_templateId;
  HWND m_parent;
};

// The About box: its OK button, Esc and the close box end it.
class CAboutDlg : public CModalDialog {
 public:
  CAboutDlg(HINSTANCE instance, HWND parent);
};

class CKestrelDlg : public CModalDialog, public kestrel::MainDialog {
 public:
  // The program's dialog from instance's resources; appName titles its message boxes.
  CKestrelDlg(HINSTANCE instance, std::wstring appName, HWND parent = nullptr);
  ~CKestrelDlg() override;

  // Opens the bench window as soon as the dialog runs (Kestrel.exe /chart).
  bool m_openBenchAtStart = false;
  // The unit chosen on the command line, for the bench window's files and identity.
  void ChooseSerial(const std::string& serial) { m_benchModel.ChooseSerial(serial); }

  void DoDataExchange(kestrel::DataExchange& dx) override;

 protected:
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // kestrel::MainDialog
  std::string ControlText(int id) const override;
  void SetControlText(int id, const std::string& text) override;
  void RejectEntry(int id, const std::string& message) override;
  void DebugOutput(const std::string& line) override;
  void EnableControl(int id, bool enable) override;
  void ShowMessage(const std::string& text, const std::string& caption) override;
  void EndModalRun(int result) override;

 private:
  BOOL OnInitDialog();
  void OnSysCommand(UINT nID, LPARAM lParam);
  // Paints the icon centred while the window is minimised; false leaves painting to the
  // dialog manager.
  bool OnPaint();
  HCURSOR OnQueryDragIcon() const { return reinterpret_cast<HCURSOR>(m_icon); }
  void OnCommand(int id, int notification);
  void OpenBench();

  HICON m_icon;
  std::wstring m_appName;
  // The bench window's model, there from the start: every capture runs through it.
  kestrel::BenchModel m_benchModel;
  std::unique_ptr<CBenchWindow> m_bench;  // made when first opened
  HWND m_powerEdit = nullptr;
  HWND m_startButton = nullptr;
  HWND m_stopButton = nullptr;
};
