/*
 * Implements the main dialog's handlers over the controls the front end supplies. UpdateData runs
 * DoDataExchange's fixed field order through one DataExchange. The start handler loops on the
 * library until g_stopCapture is set. Stop and exit only set that flag and then swap buttons or
 * end the dialog, and they take effect through the messages handled during g_mySleep.
 */
#include "main_dialog.h"

#include <chrono>

#include "binding.h"
#include "templates.h"

bool g_stopCapture = true;

namespace kestrel {

bool MainDialog::UpdateData(bool saveAndValidate) {
  DataExchange dx(*this, saveAndValidate);
  DoDataExchange(dx);
  return !dx.failed();
}

void MainDialog::DoDataExchange(DataExchange& dx) {
  dx.Text(kIdPower, m_power);
  dx.Text(kIdPort, m_port);
  // Each MinMax comes right after the Text of the same field, so a range rejection focuses that
  // field's box.
  dx.MinMax(m_port, 1, 16);
  dx.Text(kIdFrequency, m_freqMHz);
  dx.MinMax(m_freqMHz, 300, 6000);
  dx.Text(kIdCompensation, m_compensation);
  dx.MinMax(m_compensation, -100.0, 100.0);
}

bool MainDialog::BindLibraryOnInit(const char* fileName) {
  std::string reason;
  const Binding binding = BindLibrary(fileName, &reason);
  if (binding == Binding::kBound) return true;
  DebugOutput(std::string(fileName) + ": " + reason + "\n");
  ShowMessage(BindingFailureText(binding, fileName), kBindingFailureCaption);
  return binding != Binding::kLoadFailed;
}

void MainDialog::OnStartCapture() {
  const Binding binding = CurrentBinding();
  if (binding != Binding::kBound) {
    ShowMessage(BindingFailureText(binding), kBindingFailureCaption);
    return;
  }
  double reading = -100.0;
  UpdateData(true);  // a rejected entry has been reported; capture with what the fields hold
  g_stopCapture = false;
  // Taken once before the loop, so every pass's CaptureReading carries the same start time.
  const int64_t startMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // Swapped before the loop, because the loop only returns once stop or exit has been seen.
  EnableControl(kIdStart, false);
  EnableControl(kIdStop, true);
  for (;;) {
    // The flag is tested here only: a stop or exit handled during this pass's waits still
    // lets the pass finish and show its value.
    if (g_stopCapture) return;
    g_mySleep(1);
    const bool measured = ReadPower(&reading);
    // A reading of -20 with a compensation of 2.5 shows -17.5, and a failed read shows -99
    // whatever the compensation is.
    m_power = measured ? reading + m_compensation : -99.0;
    UpdateData(false);
    if (m_captureObserver != nullptr) {
      m_captureObserver->OnCaptureReading({measured, m_power, m_port, m_freqMHz, m_compensation, startMs});
    }
  }
}

bool MainDialog::ReadPower(double* reading) const {
  // The LibraryCall object lives only for the g_getPower call, so the observer call after
  // UpdateData falls outside it.
  const LibraryCall call;
  return g_getPower(0, m_port, m_freqMHz, reading);
}

void MainDialog::OnStopCapture() {
  g_stopCapture = true;
  EnableControl(kIdStop, false);
  EnableControl(kIdStart, true);
}

void MainDialog::OnExit() {
  g_stopCapture = true;
  EndModalRun(kIdCancel);
}

}  // namespace kestrel
