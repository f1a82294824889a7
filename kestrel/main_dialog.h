// The behaviour of Kestrel's main dialog without a toolkit: the four fields, their data
// exchange, the library binding done while the dialog initialises, and the start, stop and
// exit handlers with the capture loop. A front end derives from it, supplies the controls,
// message boxes and the end of the modal run, and routes its events to the handlers.
#pragma once

#include <cstdint>
#include <string>

#include "exchange.h"

// True means that no capture is wanted. Set at start; cleared by OnStartCapture, set by
// OnStopCapture and OnExit; only the capture loop reads it. Everything runs on the
// user-interface thread, so it needs no lock.
extern bool g_stopCapture;

namespace kestrel {

// One pass of the capture as the dialog showed it.
struct CaptureReading {
  bool measured = false;  // the library gave a reading
  double shown = -99.0;   // what the power box shows: reading plus compensation, or -99
  int port = 1;
  int freqMHz = 2442;
  double compensation = 0;
  int64_t captureStartMs = 0;  // when the capture of this pass began: ms since the epoch, UTC
};

// Told of each pass of the capture after its value is shown, outside any library call: an
// observer may call the library from there.
class CaptureObserver {
 public:
  virtual ~CaptureObserver() = default;
  virtual void OnCaptureReading(const CaptureReading& reading) = 0;
};

class MainDialog : public ExchangeControls {
 public:
  virtual ~MainDialog() = default;

  // Runs the data exchange: true reads the controls into the fields, false writes the fields
  // into the controls. False when an entry was rejected.
  bool UpdateData(bool saveAndValidate = true);
  // Power, port, frequency, compensation, in this order, each integer or real with its range.
  virtual void DoDataExchange(DataExchange& dx);

  // Binds the library, part of the dialog's initialisation, which a front end runs before the
  // dialog appears. A failure is reported once in a box captioned "Load Dll Fail" and the dialog
  // opens all the same. Returns false only when the library could not be loaded at all (then
  // no control is given the first focus).
  bool BindLibraryOnInit(const char* fileName);

  // Start: reads the fields (a rejected entry is reported, and the capture starts all the
  // same), then shows reading plus compensation, or -99 for a failed reading, pass after pass
  // until the stop flag is seen at the top of a pass. Returns only when the capture ends.
  // Without a bound library it refuses with the binding's failure box and changes nothing.
  void OnStartCapture();
  // Stop: sets the flag, disables stop, enables start. The loop ends at its next test.
  void OnStopCapture();
  // Exit: sets the flag and ends the modal run with Cancel, without reading the fields.
  void OnExit();
  // The power box's change notification: nothing to do; only the program writes that box.
  void OnPowerEditChange() {}

  // The bench window's observer of the capture; null (the default) for none.
  void SetCaptureObserver(CaptureObserver* observer) { m_captureObserver = observer; }

  double m_power = -99.0;       // dBm, shown in the power box
  int m_port = 1;               // RF port, 1 to 16
  int m_freqMHz = 2442;         // centre frequency, 300 to 6000 MHz
  double m_compensation = 0.0;  // dB added to each reading, -100 to 100

 protected:
  virtual void EnableControl(int id, bool enable) = 0;
  // A box without owner, with an OK button and no icon.
  virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
  // Ends the dialog's modal run with a result (kIdOk or kIdCancel).
  virtual void EndModalRun(int result) = 0;

 private:
  // One pass's reading, marked as a library call (see LibraryCall in binding.h).
  bool ReadPower(double* reading) const;

  CaptureObserver* m_captureObserver = nullptr;
};

}  // namespace kestrel
