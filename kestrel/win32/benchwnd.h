// Kestrel.exe's bench window: a modeless, resizable dialog beside the main one (template 103),
// the Win32 view of the toolkit-free kestrel::BenchModel. The model observes the main dialog's
// capture (trend, statistics, relative reading, limits, the CSV of every reading) and runs the
// jobs this window starts (port scan, traces) at its safe points; this file draws and handles the
// controls, and calls the library only through the model.
//
// The main dialog runs modally and, during a capture, its loop pumps messages through the
// library's MySleep: neither loop knows the bench window. The thread's key hook (keyhook.h) gives
// the window the dialog manager's keyboard handling (Tab, Esc).
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_controls.h"
#include "bench_view.h"
#include "calibration_model.h"
#include "calibrationwnd.h"
#include "dialoglayout.h"
#include "dialogproc.h"
#include "plot.h"
#include "savebox.h"

class CBenchWindow {
 public:
  // The window of mainDialog over its model, made from the program's resources (its template in
  // instance, its icon).
  CBenchWindow(HINSTANCE instance, HICON icon, HWND mainDialog, kestrel::BenchModel& model);
  ~CBenchWindow();
  CBenchWindow(const CBenchWindow&) = delete;
  CBenchWindow& operator=(const CBenchWindow&) = delete;

  // Shows the window (made on first use, placed beside the main dialog) and brings it forward.
  void Open();
  HWND window() const { return m_hWnd; }

 private:
  friend INT_PTR CALLBACK kestrel::ObjectDialogProc<CBenchWindow>(HWND, UINT, WPARAM, LPARAM);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog();
  void OnCommand(int id, int notification);
  void OnTimer();
  void OnSize(int width, int height);
  HBRUSH OnColourStatic(HDC dc, HWND control);
  LRESULT OnScanGridDraw(NMLVCUSTOMDRAW* draw) const;

  // Controls
  void SetUpLists();
  void SetUpTooltips();
  std::string Text(int id) const;
  kestrel::ControlText Texts() const;  // the controls' texts, for the bench view to read
  // True when the entries (controls, in the order the view read them) all read; else the note
  // says why and the one that did not read takes the focus.
  bool EntriesRead(const kestrel::EntryError& error, const int* controls);
  void EnableButtons();

  // Views of the model, as the bench view says
  void Refresh();
  void RefreshReadings(const kestrel::ReadingView& shown);
  void RefreshTrend();
  void RefreshScan();
  void RefreshTrace();
  void RefreshStatus();

  // Jobs
  void StartScan();
  void StartTrace();
  void RunJob();  // the one started, until it ends (or, during a capture, at once)

  // Saving: the save box runs on a thread of its own (AskToSave), the file is written once its
  // answer comes back as a message (OnSaveAnswered) with the path chosen.
  void AskToSave(const kestrel::SaveKind& kind);
  void OnSaveAnswered(const kestrel::SaveBoxAnswer& answer);
  void Save(const kestrel::SaveKind& kind, const std::wstring& path);
  bool SaveChart(const std::wstring& path);

  // Path loss: the table chosen in an open box on its thread (AskForTable), set once its answer
  // comes back; the calibration panel, made on first use.
  void AskForTable();
  void OpenCalibration();

  HINSTANCE m_instance;
  HICON m_icon;
  HWND m_mainDialog;
  HWND m_hWnd = nullptr;
  HWND m_tooltip = nullptr;
  HFONT m_valueFont = nullptr;
  static constexpr int kLights = 4;  // kestrel::Light's values
  HBRUSH m_lightBrushes[kLights] = {};
  kestrel::Light m_lastLight = kestrel::Light::kOff;
  kestrel::Light m_windowLight = kestrel::Light::kOff;
  std::vector<kestrel::CellState> m_cellStates;  // the scan grid's rows, as drawn

  // The layout as the template made it, so that a resize moves and stretches from there.
  kestrel::DialogLayout m_layout;
  // A control's place (rect, from the template's) once the client area has grown by growth
  // beyond the template's; false for the status bar, which places itself.
  bool Placed(int id, RECT* rect, SIZE growth) const;
  // Where the template's bands end: the trend's, the scan grid's, and where the trace begins.
  struct {
    LONG trendBottom = 0, gridBottom = 0, traceLeft = 0;
  } m_bands;

  kestrel::BenchModel& m_model;
  unsigned m_shownRevision = 0;  // the model's revision the view shows
  bool m_shownAny = false;
  std::string m_note;  // a line about the latest action, shown before the status in the status bar
  const kestrel::SaveKind* m_saving = nullptr;  // what the open save box is for, or null
  bool m_choosingTable = false;                 // the table's open box is open
  kestrel::CalibrationModel m_calibration;
  std::unique_ptr<CCalibrationWindow> m_calibrationWindow;
  kestrel::PlotData m_trendPlot;
  kestrel::PlotData m_tracePlot;
};
