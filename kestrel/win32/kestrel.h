// Kestrel's application object: runs the main dialog modally and ends when it closes.
#pragma once

#include <windows.h>

#include <string>

class CKestrelApp {
 public:
  // Passes no application name: the program's name is the executable's base name, which also
  // titles the dialog's own message boxes.
  CKestrelApp();
  virtual ~CKestrelApp() = default;
  CKestrelApp(const CKestrelApp&) = delete;
  CKestrelApp& operator=(const CKestrelApp&) = delete;

  // The start-up sequence: common controls, restart registration, the main dialog, modally.
  // Always false: the program ends as soon as the dialog has closed, without a message loop.
  virtual bool InitInstance();

  HINSTANCE m_hInstance;
  std::wstring m_appName;      // "Kestrel" for Kestrel.exe
  bool m_openBench = false;    // /chart or --chart on the command line
  std::string m_chosenSerial;  // /serial or --serial on the command line; "" for none
};

// The one application object, constructed before wWinMain runs.
extern CKestrelApp theApp;
