// Kestrel's dialogs on wxWidgets: the main dialog (template 102) and the About box
// (template 100), laid out in dialog units from the shared templates.
#pragma once

#include <wx/wx.h>

#include <string>

#include "bench_model.h"
#include "main_dialog.h"

class CBenchFrame;

// The About box: its OK button, Esc and the close box end it with the toolkit's own handling.
class CAboutDlg : public wxDialog {
 public:
  explicit CAboutDlg(wxWindow* parent);
};

class CKestrelDlg : public wxDialog, public kestrel::MainDialog {
 public:
  explicit CKestrelDlg(wxWindow* parent = nullptr);

  // The toolkit's data transfer runs the dialog's own exchange, in its order.
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;
  bool Validate() override { return true; }  // the exchange validates as it reads
  // The first show initialises the dialog before its window is mapped: see kestreldlg.cpp.
  bool Show(bool show = true) override;

  // The menu the dialog offers on a right click, the Menu key or Shift+F10: the About entry and
  // the bench window's entry.
  static wxMenu* CreateDialogMenu();

  // Shows the bench window (made the first time, when it also starts observing the capture).
  void OpenBench();
  // Kestrel --chart: the bench window opens with the dialog.
  void OpenBenchWhenShown(bool open) { m_openBenchWhenShown = open; }
  // The bench window, once opened; null before.
  CBenchFrame* bench() const { return m_bench; }
  kestrel::BenchModel& benchModel() { return m_benchModel; }

 protected:
  // kestrel::MainDialog
  std::string ControlText(int id) const override;
  void SetControlText(int id, const std::string& text) override;
  void RejectEntry(int id, const std::string& message) override;
  void DebugOutput(const std::string& line) override;
  void EnableControl(int id, bool enable) override;
  void ShowMessage(const std::string& text, const std::string& caption) override;
  void EndModalRun(int result) override;

 private:
  wxTextCtrl* Edit(int id) const;

  void OnInitDialog(wxInitDialogEvent& event);
  void OnSysCommand(wxCommandEvent& event);
  void OnContextMenu(wxContextMenuEvent& event);
  void OnStartButton(wxCommandEvent&);
  void OnExitButton(wxCommandEvent&) { ExitWithBench(); }
  void OnStopButton(wxCommandEvent&) { OnStopCapture(); }
  void OnPowerEditText(wxCommandEvent&) { OnPowerEditChange(); }
  void OnClose(wxCloseEvent&) { ExitWithBench(); }
  void OnBenchCommand(wxCommandEvent&) { OpenBench(); }
  void ExitWithBench();
  void PlaceBeside(wxWindow* window) const;

  wxIconBundle m_icon;
  wxTextCtrl* m_powerEdit = nullptr;
  wxButton* m_startButton = nullptr;
  wxButton* m_stopButton = nullptr;
  bool m_initialised = false;  // by the first show
  bool m_focusStart = false;   // the library was loaded: start gets the first focus
  kestrel::BenchModel m_benchModel;
  CBenchFrame* m_bench = nullptr;  // a child window: destroyed with the dialog
  bool m_openBenchWhenShown = false;

  wxDECLARE_EVENT_TABLE();
};
