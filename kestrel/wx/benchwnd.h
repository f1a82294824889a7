// Kestrel's bench window on wxWidgets, beside the main dialog: the trend of the capture with
// its statistics, peak hold, relative reading and limits; the port scan and its grid; the trace
// view; saving as CSV and PNG; a status line. Everything it shows comes from the BenchModel,
// which the main dialog owns and feeds; the window only draws it and hands it the operator's
// settings and starts.
#pragma once

#include <wx/wx.h>

#include <string>
#include <vector>

#include "bench_controls.h"
#include "bench_view.h"
#include "calibration_model.h"
#include "savebox.h"

class CCalibrationDialog;

class CBenchFrame : public wxFrame {
 public:
  // The window of the dialog `parent`, over its model; hidden until Show.
  CBenchFrame(wxWindow* parent, kestrel::BenchModel& model);

  // Shows the model's state now (the timer does so five times a second).
  void UpdateView();

  // Saving without a file box (the buttons ask for the file first).
  bool SaveCsv(kestrel::SaveTarget target, const wxString& path);
  bool SaveCaptureCsv(const wxString& path) { return SaveCsv(kestrel::SaveTarget::kCapture, path); }
  bool SaveChartPng(const wxString& path, const wxSize& size = wxSize(800, 400));

  // What the window shows, for the front-end tests.
  wxString ValueText() const { return m_value->GetLabel(); }
  wxString StatsText() const;  // "最小 -20.00 dBm; 最大 ...; "
  wxString StatusText() const { return GetStatusBar()->GetStatusText(); }
  wxString IdentityText() const { return GetStatusBar()->GetStatusText(kestrel::kStatusIdentity); }
  wxString TraceSummaryText() const { return m_traceSummary->GetLabel(); }
  wxString LastVerdictText() const { return m_lastVerdict->GetLabel(); }
  wxString WindowVerdictText() const { return m_windowVerdict->GetLabel(); }
  wxString PathLossText() const { return m_pathLoss->GetLabel(); }
  wxString TableText() const { return m_table->GetLabel(); }
  // The calibration panel, once Calibrate… has opened it (else null), and its run.
  CCalibrationDialog* calibrationDialog() const { return m_calibrationDialog; }
  kestrel::CalibrationModel& calibration() { return m_calibration; }

  // The scan's and the trace's entries and buttons (ids below), for the tests to work them.
  enum Ids {
    kIdSpan = IDC_BENCH_SPAN,
    kIdResetPeak = IDC_BENCH_RESET_PEAK,
    kIdSetReference = IDC_BENCH_SET_REFERENCE,
    kIdClearReference = IDC_BENCH_CLEAR_REFERENCE,
    kIdUpper = IDC_BENCH_UPPER,
    kIdLower = IDC_BENCH_LOWER,
    kIdScanFrequency = IDC_BENCH_SCAN_FREQUENCY,
    kIdSettle = IDC_BENCH_SETTLE,
    kIdCount = IDC_BENCH_COUNT,
    kIdReferencePort = IDC_BENCH_REFERENCE_PORT,
    kIdScanStart = IDC_BENCH_SCAN_START,
    kIdScanStop = IDC_BENCH_SCAN_STOP,
    kIdTracePort = IDC_BENCH_TRACE_PORT,
    kIdTraceFrequency = IDC_BENCH_TRACE_FREQUENCY,
    kIdTraceStart = IDC_BENCH_TRACE_TAKE,
    kIdTraceStop = IDC_BENCH_TRACE_STOP,
    kIdTraceClear = IDC_BENCH_TRACE_CLEAR,
    kIdSaveCapture = IDC_BENCH_SAVE_CAPTURE,
    kIdSaveScan = IDC_BENCH_SAVE_SCAN,
    kIdSaveChart = IDC_BENCH_SAVE_CHART,
    kIdTrend = IDC_BENCH_TREND,
    kIdScanGrid = IDC_BENCH_SCAN_GRID,
    kIdTrace = IDC_BENCH_TRACE,
    kIdTableChoose = IDC_BENCH_TABLE_CHOOSE,
    kIdTableClear = IDC_BENCH_TABLE_CLEAR,
    kIdCalibrate = IDC_BENCH_CALIBRATE,
  };

 private:
  wxPanel* BuildTrendRow(wxWindow* parent);
  wxSizer* BuildScanRow(wxWindow* parent);
  wxSizer* BuildTraceRow(wxWindow* parent);
  wxSizer* BuildBottomRow(wxWindow* parent);
  void UpdateStats(const std::vector<kestrel::StatRow>& rows);
  void UpdateButtons();
  // True when the entries (controls, in the order the view read them) all read; else the status line
  // says why and the one that did not read takes the focus.
  bool EntriesRead(const kestrel::EntryError& error, const int* controls);

  void OnTimer(wxTimerEvent&);
  void OnSpan(wxCommandEvent&);
  void OnButton(wxCommandEvent& event);  // the buttons that are one step of the model
  void OnLimitText(wxCommandEvent&);
  void OnScanStart(wxCommandEvent&);
  void OnTraceStart(wxCommandEvent&);
  void OnSave(wxCommandEvent& event);
  void OnTableChoose(wxCommandEvent&);
  void OnTableClear(wxCommandEvent&);
  void OnCalibrate(wxCommandEvent&);
  void OnClose(wxCloseEvent& event);
  void ReportSaveFailure(const std::string& error);

  kestrel::BenchModel& m_model;
  wxStaticText* m_value = nullptr;
  wxStaticText* m_pathLoss = nullptr;
  wxStaticText* m_table = nullptr;
  wxStaticText* m_lastVerdict = nullptr;
  wxStaticText* m_windowVerdict = nullptr;
  wxStaticText* m_reference = nullptr;
  wxStaticText* m_statNames = nullptr;
  wxStaticText* m_stats = nullptr;
  wxStaticText* m_traceSummary = nullptr;
  wxStaticText* m_scanLegend = nullptr;
  wxPanel* m_trend = nullptr;
  wxPanel* m_grid = nullptr;
  wxPanel* m_trace = nullptr;
  wxTimer m_timer;
  kestrel_wx::SaveBox m_saveBox;  // leaves the capture running while it is open
  kestrel::CalibrationModel m_calibration;
  CCalibrationDialog* m_calibrationDialog = nullptr;
  unsigned m_shownRevision = ~0u;
  std::string m_note;  // why the latest action did nothing, or ""

  wxDECLARE_EVENT_TABLE();
};
