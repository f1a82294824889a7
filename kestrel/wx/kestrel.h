// Kestrel's application object: runs the main dialog modally and ends when it closes.
#pragma once

#include <wx/wx.h>

#include <string>

class CKestrelApp : public wxApp {
 public:
  CKestrelApp();

  // Kestrel takes one command-line option: --chart opens the bench window with the dialog.
  bool OnInit() override;
  // Runs InitInstance instead of the toolkit's main loop; 0 is the program's exit status.
  int OnRun() override;

  // The start-up sequence: the main dialog, modally. Always false: the program ends as soon as
  // the dialog has closed, without a main loop.
  virtual bool InitInstance();

  // The unit chosen on the command line (--serial), given before the application is made.
  static void ChooseSerial(std::string serial) { ChosenSerial() = std::move(serial); }

 private:
  static std::string& ChosenSerial() {
    static std::string serial;
    return serial;
  }
  bool m_chart = false;
};

wxDECLARE_APP(CKestrelApp);
