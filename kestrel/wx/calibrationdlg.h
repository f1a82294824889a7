// The calibration panel on wxWidgets: a small window of its own beside the bench window, so that
// the bench keeps its size and its view while a calibration runs. It draws the calibration model
// (calibration_model.h, through the bench view's ShowCalibration) and hands it the operator's
// entries and clicks; the readings run as the bench model's job, at its safe points.
#pragma once

#include <wx/wx.h>

#include "bench_controls.h"
#include "bench_view.h"
#include "calibration_model.h"
#include "savebox.h"

class CCalibrationDialog : public wxDialog {
 public:
  // Over the bench window `parent`, in its window group (it takes input while the main dialog is
  // modal), hidden until shown.
  CCalibrationDialog(wxTopLevelWindow* parent, kestrel::BenchModel& bench, kestrel::CalibrationModel& calibration);

  void UpdateView();
  // Saving without a file box (the buttons ask for the file first); use: then set it.
  bool SaveTable(const wxString& path, bool use);

  // What it shows, for the front-end tests.
  wxString PromptText() const { return m_prompt->GetLabel(); }
  wxString ProgressText() const { return m_progress->GetLabel(); }

  enum Ids {
    kIdSource = IDC_CAL_SOURCE,
    kIdFrequencies = IDC_CAL_FREQUENCIES,
    kIdPorts = IDC_CAL_PORTS,
    kIdCount = IDC_CAL_COUNT,
    kIdAllConnected = IDC_CAL_ALL_CONNECTED,
    kIdStart = IDC_CAL_START,
    kIdContinue = IDC_CAL_CONTINUE,
    kIdCancel = IDC_CAL_CANCEL,
    kIdSave = IDC_CAL_SAVE,
    kIdUse = IDC_CAL_USE,
  };

 private:
  void OnTimer(wxTimerEvent&);
  void OnStart(wxCommandEvent&);
  void OnContinue(wxCommandEvent&);
  void OnCancel(wxCommandEvent&);
  void OnSave(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  // After a start or a continue: runs the readings until the next prompt or the end (unless a
  // capture runs: its passes take them then).
  void RunReadings();

  kestrel::BenchModel& m_bench;
  kestrel::CalibrationModel& m_calibration;
  wxStaticText* m_prompt = nullptr;
  wxStaticText* m_progress = nullptr;
  wxStaticText* m_note = nullptr;
  wxTimer m_timer;
  kestrel_wx::SaveBox m_saveBox;

  wxDECLARE_EVENT_TABLE();
};
