// Kestrel.exe's calibration panel: a small modeless dialog over the bench window (template 105),
// the Win32 view of the toolkit-free kestrel::CalibrationModel. It hands the model the operator's
// entries and clicks and shows what the bench view makes of its state; the readings run as the
// bench model's job, at its safe points, so the capture and both windows stay live.
#pragma once

#include <windows.h>

#include <string>

#include "bench_view.h"
#include "calibration_model.h"
#include "dialogproc.h"
#include "savebox.h"

class CCalibrationWindow {
 public:
  CCalibrationWindow(HINSTANCE instance, HWND owner, kestrel::BenchModel& bench,
                     kestrel::CalibrationModel& calibration);
  ~CCalibrationWindow();
  CCalibrationWindow(const CCalibrationWindow&) = delete;
  CCalibrationWindow& operator=(const CCalibrationWindow&) = delete;

  // Shows the panel (made on first use) and brings it forward.
  void Open();
  HWND window() const { return m_hWnd; }

 private:
  friend INT_PTR CALLBACK kestrel::ObjectDialogProc<CCalibrationWindow>(HWND, UINT, WPARAM, LPARAM);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog();
  void OnCommand(int id);
  void Refresh();
  void Start();
  // After a start or a continue: the readings until the next prompt or the end (during a
  // capture, its passes take them).
  void RunReadings();
  void AskToSave(bool use);
  void OnSaveAnswered(const kestrel::SaveBoxAnswer& answer);

  HINSTANCE m_instance;
  HWND m_owner;
  HWND m_hWnd = nullptr;
  kestrel::BenchModel& m_bench;
  kestrel::CalibrationModel& m_calibration;
  bool m_asking = false;  // a save box is open
  bool m_use = false;     // what it is for: save, or save and use
};
