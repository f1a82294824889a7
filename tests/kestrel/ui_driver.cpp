// Kestrel's application, run with a robot that works the main dialog through real X input and
// reports what it sees, one line each on standard output, for the front-end tests to judge.
//
//   kestrel_ui_driver SCENARIO [KESTREL OPTIONS]
//
// The program is Kestrel itself (CKestrelApp, its dialogs, its library binding by file name
// with the run path $ORIGIN) plus four observers: a modal-dialog hook that answers every
// message box and the About box without showing them and reports their texts and whether the
// X server had the main dialog mapped under them, a counter around the bound PmApi_GetPower, a
// handler on the start button that reports when the capture loop has returned, and one on the
// main dialog's show that reports what had happened by then (the library's load step prints
// its banner on the same standard output, so the order of the lines is the order of the
// events). Times are steady-clock milliseconds, the clock of the test that runs the program.
// A failed wx assertion ends the program at once with status 70;
// a scenario that does not finish in time ends it with status 71, and a program that has
// stopped handling its events altogether (the robot then stands still too) with status 72.
#include <wx/file.h>
#include <wx/modalhook.h>
#include <wx/wx.h>

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_view.h"
#include "benchwnd.h"
#include "binding.h"
#include "calibrationdlg.h"
#include "kestrel.h"
#include "kestreldlg.h"
#include "templates.h"
#include "x_input.h"

wxIMPLEMENT_APP_NO_MAIN(CKestrelApp);

namespace {

using kestrel::kIdCompensation;
using kestrel::kIdFrequency;
using kestrel::kIdPort;
using kestrel::kIdPower;
using kestrel::kIdStop;

const int kScenarioSeconds = 25;

void Report(const wxString& line) {
  std::printf("%s\n", line.utf8_str().data());
  std::fflush(stdout);
}

long long SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Whether the X server has the main dialog's window mapped, asked over the toolkit's connection.
bool MainDialogMapped() { return kestrel_test::XWindowMapped(wxGetX11Display(), kestrel::kMainDialog.caption); }

// ---- Observers ------------------------------------------------------------------------------

struct Observed {
  int boxes = 0;
  wxString lastBox;
  wxString about;
  wxString menu;  // the labels of the menu the dialog opened
  int readingsStarted = 0;
  int readingsCompleted = 0;
  bool inReading = false;
  bool idle = false;  // the toolkit has been idle once since the dialog was made
  int lastPort = -1;
  int loopsRunning = 0;
  std::function<void()> atFirstReading;  // runs once, at the next reading
  std::function<void()> inBenchReading;  // runs inside each of the bench window's readings
} observed;

kestrel::GetPowerFunction realGetPower = nullptr;

PmBool PMAPI_CALL CountingGetPower(int cuSeq, int port, int freqMHz, double* dBm) {
  if (observed.atFirstReading) {
    auto once = std::move(observed.atFirstReading);
    observed.atFirstReading = nullptr;
    once();
  }
  ++observed.readingsStarted;
  observed.lastPort = port;
  observed.inReading = true;
  const PmBool measured = realGetPower(cuSeq, port, freqMHz, dBm);
  observed.inReading = false;
  ++observed.readingsCompleted;
  return measured;
}

kestrel::GetPowerFunction realBenchGetPower = nullptr;

PmBool PMAPI_CALL HookedBenchGetPower(int cuSeq, int port, int freqMHz, double* dBm) {
  if (observed.inBenchReading) observed.inBenchReading();
  return realBenchGetPower(cuSeq, port, freqMHz, dBm);
}

// A click on a button handled where this runs, as one handled inside a library call's waits is.
void ClickHere(wxWindow* button) {
  wxCommandEvent click(wxEVT_BUTTON, button->GetId());
  click.SetEventObject(button);
  button->ProcessWindowEvent(click);
}

wxString Labels(wxWindow* window) {
  wxString labels;
  for (wxWindow* child : window->GetChildren()) {
    if (dynamic_cast<wxStaticText*>(child) == nullptr && dynamic_cast<wxButton*>(child) == nullptr) continue;
    if (!labels.empty()) labels += " | ";
    labels += child->GetLabel();
  }
  return labels;
}

// ---- The robot ------------------------------------------------------------------------------

struct Step {
  const char* name;
  std::function<bool()> run;  // true when done; polled until then
};

class Robot {
 public:
  Robot(CKestrelDlg* dialog, const std::string& scenario);
  ~Robot() { timer_.Stop(); }

 private:
  void Tick();

  // Steps.
  Step WaitShown();
  Step Click(const char* name, wxWindowID id, int button = 1);
  Step ClickAt(const char* name, wxPoint dialogUnits, int button);
  Step Key(const char* keysym);
  Step Type(int id, const char* text);
  Step WaitFor(const char* name, std::function<bool()> condition);
  Step Do(const char* name, std::function<void()> action);
  Step Capture(const char* power);  // click start, wait for a running loop showing power
  Step StopAndReport();             // click stop, wait for the loop to return, report the passes
  Step ClickExit();                 // click exit, report when
  // The bench window.
  Step WaitBench();                                                 // until it is shown
  Step ClickBench(const char* name, int id);                        // a control of it, by real X input
  Step TypeBench(int id, const char* text);                         // into one of its entries
  Step WaitJobEnded();                                              // until its scan or traces have ended
  Step ReportBench(const char* name);                               // what it shows
  Step ReportScanCells();                                           // each port's cell of the scan grid
  Step Picture(const char* name, std::function<wxWindow*()> part);  // a PNG of a part of it
  // Until the window's lights say last and window.
  Step WaitView(const char* name, const char* last, const char* window);
  CBenchFrame* Bench() const { return dialog_->bench(); }
  // The calibration panel: a control of it clicked by real X input, an entry typed into.
  CCalibrationDialog* Panel() const { return Bench()->calibrationDialog(); }
  Step ClickPanel(const char* name, int id);
  Step TypePanel(int id, const char* text);
  Step WaitPrompt(int port);                                // until the panel asks for the source at port
  Step CaptureOnPort(const char* port, const char* shown);  // a capture on port until the bench shows it
  bool BenchShown() const { return Bench() != nullptr && Bench()->IsShownOnScreen(); }

  wxWindow* Control(wxWindowID id) const { return dialog_->FindWindow(id); }
  bool ClickCentre(wxWindowID id, int button = 1) const;
  wxString Text(int id) const { return wxStaticCast(Control(id), wxTextCtrl)->GetValue(); }
  bool Enabled(wxWindowID id) const { return Control(id)->IsEnabled(); }
  wxString FocusName() const;
  wxString Selection(int id) const;
  wxString State() const;

  void Scenario(const std::string& name);

  CKestrelDlg* dialog_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  wxTimer timer_;
  wxLongLong deadline_;
  int startedAtStop_ = 0;
  int completedAtStop_ = 0;
  int readingsAtMark_ = 0;  // the capture's readings at a step that notes them
  bool inReadingAtStop_ = false;
};

Robot::Robot(CKestrelDlg* dialog, const std::string& scenario) : dialog_(dialog) {
  deadline_ = wxGetLocalTimeMillis() + kScenarioSeconds * 1000;
  Scenario(scenario);
  // The start button hands its click to the dialog itself, so that the robot sees when the
  // capture loop has returned; stop and exit note how far the readings were when clicked.
  dialog_->FindWindow(wxID_OK)->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    ++observed.loopsRunning;
    dialog_->ProcessWindowEventLocally(event);
    --observed.loopsRunning;
    Report(wxString::Format("start handler returned: power=%s", Text(kIdPower)));
  });
  dialog_->Bind(wxEVT_SHOW, [](wxShowEvent& event) {
    if (event.IsShown()) {
      Report(wxString::Format("main dialog shown: mapped=%d boxes=%d library loaded=%d", MainDialogMapped(),
                              observed.boxes, g_libraryModule != nullptr));
    }
    event.Skip();
  });
  auto noteStop = [this](wxCommandEvent& event) {
    startedAtStop_ = observed.readingsStarted;
    completedAtStop_ = observed.readingsCompleted;
    inReadingAtStop_ = observed.inReading;
    event.Skip();
  };
  dialog_->FindWindow(kIdStop)->Bind(wxEVT_BUTTON, noteStop);
  dialog_->Bind(wxEVT_MENU_OPEN, [](wxMenuEvent& event) {
    if (wxMenu* menu = event.GetMenu()) {
      for (wxMenuItem* item : menu->GetMenuItems()) observed.menu += item->GetItemLabel() + ";";
      Report("menu: " + observed.menu);
    }
    event.Skip();
  });
  dialog_->FindWindow(wxID_CANCEL)->Bind(wxEVT_BUTTON, noteStop);
  // wxGTK hands the tab order to GTK only when it is first idle; until then GTK goes by the
  // controls' places on screen (port, then frequency). The robot's own timer can keep a loaded
  // machine from being idle for a while, so the scenarios start once it has been.
  dialog_->Bind(wxEVT_IDLE, [](wxIdleEvent& event) {
    observed.idle = true;
    event.Skip();
  });
  timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
  timer_.Start(5);
}

void Robot::Tick() {
  if (wxGetLocalTimeMillis() > deadline_) {
    Report(wxString::Format("timeout in step %zu: %s; %s", next_, next_ < steps_.size() ? steps_[next_].name : "-",
                            State()));
    _exit(71);
  }
  // One step per tick at most: each action gets its effects a chance to arrive.
  if (next_ < steps_.size() && steps_[next_].run()) ++next_;
}

wxString Robot::FocusName() const {
  wxWindow* focus = wxWindow::FindFocus();
  if (focus == nullptr) return "none";
  if (focus == Control(kIdPort)) return "port";
  if (focus == Control(kIdFrequency)) return "frequency";
  if (focus == Control(kIdCompensation)) return "compensation";
  if (focus == Control(kIdPower)) return "power";
  if (focus == Control(wxID_OK)) return "start";
  if (focus == Control(kIdStop)) return "stop";
  if (focus == Control(wxID_CANCEL)) return "exit";
  return "other";
}

wxString Robot::Selection(int id) const {
  long from = 0, to = 0;
  wxStaticCast(Control(id), wxTextCtrl)->GetSelection(&from, &to);
  return wxString::Format("%ld-%ld", from, to);
}

wxString Robot::State() const {
  return wxString::Format(
      "power=%s port=%s frequency=%s compensation=%s start=%d stop=%d loops=%d readings=%d boxes=%d", Text(kIdPower),
      Text(kIdPort), Text(kIdFrequency), Text(kIdCompensation), Enabled(wxID_OK), Enabled(kIdStop),
      observed.loopsRunning, observed.readingsStarted, observed.boxes);
}

Step Robot::WaitShown() {
  return {"dialog shown", [this] {
            if (!dialog_->IsShownOnScreen() || !observed.idle) return false;
            if (g_getPower != nullptr && realGetPower == nullptr) {
              realGetPower = g_getPower;
              g_getPower = &CountingGetPower;
            }
            Report(wxString::Format("shown: boxes=%d; %s", observed.boxes, State()));
            return true;
          }};
}

bool Robot::ClickCentre(wxWindowID id, int button) const {
  const wxRect rect = Control(id)->GetScreenRect();
  const wxPoint centre = rect.GetPosition() + rect.GetSize() / 2;
  return kestrel_test::XClick(centre.x, centre.y, button);
}

Step Robot::Click(const char* name, wxWindowID id, int button) {
  return {name, [this, id, button] { return ClickCentre(id, button); }};
}

Step Robot::ClickAt(const char* name, wxPoint dialogUnits, int button) {
  return {name, [this, dialogUnits, button] {
            const wxPoint at = dialog_->ClientToScreen(dialog_->ConvertDialogToPixels(dialogUnits));
            return kestrel_test::XClick(at.x, at.y, button);
          }};
}

Step Robot::Key(const char* keysym) {
  return {keysym, [keysym] { return kestrel_test::XKey(keysym); }};
}

Step Robot::Type(int id, const char* text) {
  return {"enter text", [this, id, text] {
            wxStaticCast(Control(id), wxTextCtrl)->ChangeValue(wxString::FromUTF8(text));
            return true;
          }};
}

Step Robot::WaitFor(const char* name, std::function<bool()> condition) { return {name, std::move(condition)}; }

Step Robot::Do(const char* name, std::function<void()> action) {
  return {name, [action] {
            action();
            return true;
          }};
}

Step Robot::Capture(const char* power) {
  return {"capture", [this, power, clicked = false, from = 0]() mutable {
            if (!clicked) {
              from = observed.readingsCompleted;
              clicked = ClickCentre(wxID_OK);
              return false;
            }
            if (observed.loopsRunning != 1 || observed.readingsCompleted < from + 2) return false;
            if (power != nullptr && Text(kIdPower) != power) return false;
            Report("capturing: " + State());
            return true;
          }};
}

Step Robot::StopAndReport() {
  return {"stop", [this, clicked = false, at = 0LL]() mutable {
            if (!clicked) {
              at = SteadyMs();
              clicked = ClickCentre(kIdStop);
              return false;
            }
            if (observed.loopsRunning != 0) return false;
            Report(wxString::Format(
                "stopped: started after stop=%d completed after stop=%d in reading at stop=%d ms after click=%lld; %s",
                observed.readingsStarted - startedAtStop_, observed.readingsCompleted - completedAtStop_,
                inReadingAtStop_, SteadyMs() - at, State()));
            return true;
          }};
}

Step Robot::ClickExit() {
  return {"click exit", [this] {
            const long long at = SteadyMs();
            if (!ClickCentre(wxID_CANCEL)) return false;
            Report(wxString::Format("exit clicked at ms=%lld", at));
            return true;
          }};
}

Step Robot::WaitBench() {
  return {"bench window shown", [this] {
            if (!BenchShown()) return false;
            Report(wxString::Format("bench shown: title=%s", Bench()->GetTitle()));
            return true;
          }};
}

Step Robot::ClickBench(const char* name, int id) {
  return {name, [this, id] {
            const wxRect rect = Bench()->FindWindow(id)->GetScreenRect();
            const wxPoint centre = rect.GetPosition() + rect.GetSize() / 2;
            return kestrel_test::XClick(centre.x, centre.y);
          }};
}

Step Robot::TypeBench(int id, const char* text) {
  return {"enter text in the bench window", [this, id, text] {
            wxStaticCast(Bench()->FindWindow(id), wxTextCtrl)->SetValue(wxString::FromUTF8(text));
            return true;
          }};
}

Step Robot::ClickPanel(const char* name, int id) {
  return {name, [this, id] {
            wxWindow* control = Panel()->FindWindow(id);
            if (!control->IsEnabled()) return false;
            const wxRect rect = control->GetScreenRect();
            const wxPoint centre = rect.GetPosition() + rect.GetSize() / 2;
            return kestrel_test::XClick(centre.x, centre.y);
          }};
}

Step Robot::TypePanel(int id, const char* text) {
  return {"enter text in the calibration panel", [this, id, text] {
            wxStaticCast(Panel()->FindWindow(id), wxTextCtrl)->SetValue(wxString::FromUTF8(text));
            return true;
          }};
}

Step Robot::WaitPrompt(int port) {
  return {"prompt", [this, port] {
            Panel()->UpdateView();
            if (!Panel()->PromptText().Contains(wxString::Format("port %d,", port))) return false;
            Report(wxString::Format("prompt: %s; progress: %s", Panel()->PromptText(), Panel()->ProgressText()));
            return true;
          }};
}

Step Robot::CaptureOnPort(const char* port, const char* shown) {
  return {"capture on a port", [this, port, shown, clicked = false, from = 0]() mutable {
            if (!clicked) {
              wxStaticCast(Control(kIdPort), wxTextCtrl)->ChangeValue(port);
              from = observed.readingsCompleted;
              clicked = ClickCentre(wxID_OK);
              return false;
            }
            // Two of this capture's passes seen by the window: the value is this port's, not the
            // previous capture's.
            const kestrel::CaptureReading& last = dialog_->benchModel().lastReading();
            if (observed.loopsRunning != 1 || observed.readingsCompleted < from + 2 || last.port != std::atoi(port)) {
              return false;
            }
            Bench()->UpdateView();
            if (!Bench()->ValueText().Contains(wxString::FromUTF8(shown))) return false;
            Report(wxString::Format("port %s: value=%s; path loss=%s; table=%s", port, Bench()->ValueText(),
                                    Bench()->PathLossText(), Bench()->TableText()));
            return true;
          }};
}

Step Robot::WaitJobEnded() {
  return {"bench job ended", [this] { return dialog_->benchModel().job() == kestrel::Job::kNone; }};
}

Step Robot::ReportBench(const char* name) {
  return {name, [this, name] {
            Bench()->UpdateView();
            Report(wxString::Format("%s: value=%s; stats=%s; last=%s; window=%s; status=%s", name, Bench()->ValueText(),
                                    Bench()->StatsText(), Bench()->LastVerdictText(), Bench()->WindowVerdictText(),
                                    Bench()->StatusText()));
            return true;
          }};
}

// Refreshes the view at each tick until its two lights read `last` and `window`, and reports any
// view in between whose latest reading is outside a limit while its window passes.
Step Robot::WaitView(const char* name, const char* last, const char* window) {
  return {name, [this, last, window] {
            Bench()->UpdateView();
            const wxString lastText = Bench()->LastVerdictText(), windowText = Bench()->WindowVerdictText();
            const bool lastOutside =
                lastText.Contains(wxString::FromUTF8("超上限")) || lastText.Contains(wxString::FromUTF8("低于下限"));
            const bool windowOutside = windowText.Contains(wxString::FromUTF8("超上限")) ||
                                       windowText.Contains(wxString::FromUTF8("低于下限"));
            if (lastOutside && !windowOutside) Report("view disagrees: " + lastText + "; " + windowText);
            return lastText == wxString::FromUTF8(last) && windowText == wxString::FromUTF8(window);
          }};
}

Step Robot::ReportScanCells() {
  return {"scan cells", [this] {
            for (const kestrel::ScanCell& shown : kestrel::ShowScan(dialog_->benchModel())) {
              wxString cell = wxString::FromUTF8(shown.Text().c_str());
              cell.Replace("\n", " | ");
              Report(wxString::Format("cell %d: %s", shown.port, cell));
            }
            return true;
          }};
}

// kestrel/screenshot-bench's pictures: `import` (ImageMagick) takes the part of the screen the
// window's part covers into $KESTREL_PICTURES/NAME.png.
Step Robot::Picture(const char* name, std::function<wxWindow*()> part) {
  return {name, [this, name, part, waited = 0]() mutable {
            if (waited++ == 0) {
              Bench()->Raise();
              Bench()->UpdateView();
              return false;
            }
            if (waited < 40) return false;  // a fifth of a second for the drawing to land
            const wxRect r = part()->GetScreenRect();
            const wxString command = wxString::Format("import -window root -crop %dx%d+%d+%d +repage '%s/%s.png'",
                                                      r.width, r.height, r.x, r.y, wxGetenv("KESTREL_PICTURES"), name);
            Report("picture: " + command);
            return wxExecute(command, wxEXEC_SYNC | wxEXEC_NODISABLE) == 0;
          }};
}

// The stand-in hidapi's control of its units (kestrel/screenshot-bench runs against it).
int ConfigureUnit(const char* options) {
  void* standin = dlopen(std::getenv("PMCORE_HIDAPI"), RTLD_NOW | RTLD_NOLOAD);
  if (standin == nullptr) return -1;
  auto configure = reinterpret_cast<int (*)(int, const char*)>(dlsym(standin, "pmsim_configure"));
  return configure != nullptr ? configure(0, options) : -1;
}

// The bench window's save box while it is open (it is no wxDialog: the modal hook never sees it).
GtkFileChooser* OpenSaveBox() {
  GList* windows = gtk_window_list_toplevels();
  GtkFileChooser* found = nullptr;
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      found = GTK_FILE_CHOOSER(w->data);
    }
  }
  g_list_free(windows);
  return found;
}

void Robot::Scenario(const std::string& name) {
  const Step exit = ClickExit();
  // A capture whose passes the bench window has seen: at least 20 of them.
  const auto readingsSeen = [this] {
    return WaitFor("bench readings", [this] { return dialog_->benchModel().series().Window(0).count >= 20; });
  };
  // The bench window from the menu a right click opens: its second entry.
  const std::vector<Step> benchFromMenu = {
      ClickAt("right click", wxPoint(100, 40), 3),
      WaitFor("menu open", [] { return !observed.menu.empty(); }),
      Key("Down"),
      Key("Down"),
      Key("Return"),
      WaitBench(),
  };
  if (name == "open") {
    steps_ = {WaitShown(), exit};
  } else if (name == "fresh") {
    steps_ = {
        WaitShown(),
        Do("look",
           [this] {
             Report(wxString::Format("caption=%s default=%s power box editable=%d icons=%zu", dialog_->GetTitle(),
                                     dialog_->GetDefaultItem() == Control(wxID_OK) ? "start" : "other",
                                     Control(kIdPower)->IsEnabled(), dialog_->GetIcons().GetIconCount()));
           }),
        Click("click port box", kIdPort),
        WaitFor("port focused", [this] { return FocusName() == "port"; }),
        Key("Tab"),
        WaitFor("focus moved", [this] { return FocusName() != "port"; }),
        Do("note", [this] { Report("after Tab from port: " + FocusName()); }),
        Key("Tab"),
        WaitFor("focus moved", [this] { return FocusName() != "compensation"; }),
        Do("note", [this] { Report("after second Tab: " + FocusName()); }),
        // The About entry, from the menu a right click on the dialog opens.
        ClickAt("right click", wxPoint(100, 40), 3),
        WaitFor("menu open", [] { return !observed.menu.empty(); }),
        Key("Down"),
        Key("Return"),
        WaitFor("about box", [] { return !observed.about.empty(); }),
        exit,
    };
  } else if (name == "capture") {
    steps_ = {
        WaitShown(),
        Type(kIdCompensation, "1.5"),
        Capture("-18.5"),
        StopAndReport(),
        Type(kIdCompensation, "0"),
        Capture("-20"),
        StopAndReport(),
        exit,
    };
  } else if (name == "no-unit") {
    steps_ = {WaitShown(), Capture("-99"), StopAndReport(), exit};
  } else if (name == "stop-during-capture") {
    steps_ = {WaitShown(), Capture(nullptr), StopAndReport(), exit};
  } else if (name == "exit-during-capture") {
    steps_ = {
        WaitShown(),
        Capture(nullptr),
        Do("note", [] { Report("clicking exit"); }),
        exit,
    };
  } else if (name == "no-library") {
    steps_ = {
        WaitShown(),
        Click("click start", wxID_OK),
        WaitFor("refusal", [] { return observed.boxes >= 2; }),
        Do("note", [this] { Report("after start: " + State() + "; last box: " + observed.lastBox); }),
        exit,
    };
  } else if (name == "rejected-entries") {
    auto noteRejection = [this] {
      observed.atFirstReading = [this] {
        Report(
            wxString::Format("at first reading: focus=%s selection of port=%s selection of frequency=%s "
                             "m_port=%d m_freqMHz=%d m_compensation=%g last box: %s",
                             FocusName(), Selection(kIdPort), Selection(kIdFrequency), dialog_->m_port,
                             dialog_->m_freqMHz, dialog_->m_compensation, observed.lastBox));
      };
    };
    steps_ = {
        WaitShown(),
        Type(kIdFrequency, "abc"),
        Type(kIdCompensation, "5"),
        Do("observe", noteRejection),
        Capture(nullptr),
        StopAndReport(),
        Type(kIdPort, "0"),
        Do("observe", noteRejection),
        Capture(nullptr),
        Do("note", [] { Report(wxString::Format("port asked of the library: %d", observed.lastPort)); }),
        StopAndReport(),
        exit,
    };
  } else if (name == "bench-menu") {
    steps_ = {WaitShown()};
    steps_.insert(steps_.end(), benchFromMenu.begin(), benchFromMenu.end());
    steps_.insert(steps_.end(), {
                                    Capture(nullptr),
                                    readingsSeen(),
                                    StopAndReport(),
                                    ReportBench("after capture"),
                                    Do("save",
                                       [this] {
                                         const wxString folder = wxGetenv("BENCH_OUTPUT");
                                         Report(wxString::Format("saved: csv=%d png=%d readings=%zu",
                                                                 Bench()->SaveCaptureCsv(folder + "/capture.csv"),
                                                                 Bench()->SaveChartPng(folder + "/trend.png"),
                                                                 dialog_->benchModel().series().Window(0).count));
                                       }),
                                    exit,
                                });
  } else if (name == "bench-key") {
    steps_ = {
        WaitShown(),
        Click("click port box", kIdPort),
        WaitFor("port focused", [this] { return FocusName() == "port"; }),
        {"ctrl+b", [] { return kestrel_test::XKeyChord("Control_L", "b"); }},
        WaitBench(),
        exit,
    };
  } else if (name == "chart") {
    // Started with --chart: the window is there with the dialog; limits and a reference work.
    // The upper limit changes while no capture runs, so that no reading comes between the
    // change and the look: the lights keep the verdicts the readings got, and change together
    // with the next reading.
    steps_ = {
        WaitShown(),
        WaitBench(),
        TypeBench(CBenchFrame::kIdUpper, "-19.5"),
        TypeBench(CBenchFrame::kIdLower, "-20.5"),
        Capture(nullptr),
        readingsSeen(),
        WaitView("judged in dBm", "末次: 通过", "窗口: 通过"),
        ReportBench("absolute"),
        StopAndReport(),
        ClickBench("set reference", CBenchFrame::kIdSetReference),
        WaitFor("relative", [this] { return dialog_->benchModel().reference().set; }),
        TypeBench(CBenchFrame::kIdUpper, "-20.25"),
        ReportBench("limit changed"),
        Capture(nullptr),
        WaitView("judged against -20.25 dBm", "末次: 超上限", "窗口: 超上限"),
        ReportBench("relative"),
        StopAndReport(),
        exit,
    };
  } else if (name == "bench-scan" || name == "scan-during-capture") {
    const bool capturing = name == "scan-during-capture";
    steps_ = {WaitShown(), WaitBench()};
    if (capturing) steps_.push_back(Capture(nullptr));
    steps_.insert(steps_.end(), {
                                    TypeBench(CBenchFrame::kIdCount, "2"),
                                    TypeBench(CBenchFrame::kIdSettle, "10"),
                                    TypeBench(CBenchFrame::kIdReferencePort, "1"),
                                    ClickBench("start scan", CBenchFrame::kIdScanStart),
                                    WaitFor("scan started", [this] { return dialog_->benchModel().hasScan(); }),
                                    WaitJobEnded(),
                                    ReportScanCells(),
                                });
    if (capturing) steps_.push_back(StopAndReport());
    steps_.push_back(Do("note", [this] { Report(wxString::Format("capture loops=%d", observed.loopsRunning)); }));
    steps_.push_back(exit);
  } else if (name == "restart-in-scan") {
    // A capture steps a scan; stop then start are clicked inside the scan's last reading, after
    // which no scan is left to step: the capture starts again as soon as that reading has ended.
    const auto lastReading = [this] {
      const std::vector<measure::ScanRow> rows = dialog_->benchModel().ScanRows();
      return !rows.empty() &&
             rows.back().stats.count + 1 == static_cast<size_t>(dialog_->benchModel().scanPlan().count);
    };
    steps_ = {
        WaitShown(),
        WaitBench(),
        Do("hook the window's readings",
           [] {
             realBenchGetPower = g_benchApi.PmApi_GetPower;
             g_benchApi.PmApi_GetPower = &HookedBenchGetPower;
           }),
        Capture(nullptr),
        TypeBench(CBenchFrame::kIdCount, "2"),
        TypeBench(CBenchFrame::kIdSettle, "0"),
        Do("arm",
           [this, lastReading] {
             observed.inBenchReading = [this, lastReading] {
               if (!lastReading()) return;
               observed.inBenchReading = nullptr;
               Report(wxString::Format("stop and start clicked inside the scan's last reading: in a call=%d",
                                       dialog_->benchModel().inLibraryCall()));
               ClickHere(Control(kIdStop));
               ClickHere(Control(wxID_OK));
             };
           }),
        ClickBench("start scan", CBenchFrame::kIdScanStart),
        WaitFor("scan ended",
                [this] {
                  return dialog_->benchModel().hasScan() && dialog_->benchModel().job() == kestrel::Job::kNone;
                }),
        WaitFor("capturing again", [this] { return !g_stopCapture && Enabled(kIdStop) && !Enabled(wxID_OK); }),
        Do("note", [this] { Report("capturing again: " + State()); }),
        StopAndReport(),
        exit,
    };
  } else if (name == "exit-during-scan") {
    steps_ = {
        WaitShown(),
        WaitBench(),
        TypeBench(CBenchFrame::kIdCount, "10000"),  // the most a port takes
        ClickBench("start scan", CBenchFrame::kIdScanStart),
        WaitFor("scan running", [this] { return dialog_->benchModel().job() == kestrel::Job::kScan; }),
        Do("note", [] { Report("clicking exit"); }),
        exit,
    };
  } else if (name == "pictures") {
    // kestrel/screenshot-bench: the trend during a capture with limits, the scan grid after a
    // scan, the traces; each a picture.
    const auto part = [this](int id) { return [this, id] { return Bench()->FindWindow(id)->GetParent(); }; };
    steps_ = {
        WaitShown(),
        WaitBench(),
        TypeBench(CBenchFrame::kIdUpper, "-19.75"),
        TypeBench(CBenchFrame::kIdLower, "-20.25"),
        Type(kIdCompensation, "0"),
        Capture(nullptr),
        WaitFor("a few seconds of readings", [this] { return dialog_->benchModel().series().Window(0).count >= 600; }),
        Picture("kestrel-bench-trend", part(CBenchFrame::kIdTrend)),
        StopAndReport(),
        TypeBench(CBenchFrame::kIdCount, "3"),
        ClickBench("start scan", CBenchFrame::kIdScanStart),
        WaitFor("scan started", [this] { return dialog_->benchModel().hasScan(); }),
        WaitJobEnded(),
        Picture("kestrel-bench-scan", part(CBenchFrame::kIdScanGrid)),
        Do("traces", [] { ConfigureUnit("--form trace --noise 2 --port-power 3:-30"); }),
        TypeBench(CBenchFrame::kIdTracePort, "3"),
        ClickBench("start traces", CBenchFrame::kIdTraceStart),
        WaitFor("traces", [this] { return dialog_->benchModel().traces().traces() >= 20; }),
        ClickBench("stop traces", CBenchFrame::kIdTraceStop),
        WaitJobEnded(),
        Picture("kestrel-bench-trace", part(CBenchFrame::kIdTrace)),
        exit,
    };
  } else if (name == "save-during-capture") {
    // The bench window opened during a capture, its save box open while the capture goes on.
    const std::string folder = wxGetenv("BENCH_OUTPUT");
    steps_ = {WaitShown(), Capture(nullptr)};
    steps_.insert(steps_.end(), benchFromMenu.begin(), benchFromMenu.end());
    steps_.insert(
        steps_.end(),
        {
            readingsSeen(),
            ClickBench("save the capture", CBenchFrame::kIdSaveCapture),
            WaitFor("save box open", [] { return OpenSaveBox() != nullptr; }),
            Do("note", [this] { readingsAtMark_ = observed.readingsCompleted; }),
            WaitFor("readings while the save box is open",
                    [this] { return OpenSaveBox() != nullptr && observed.readingsCompleted >= readingsAtMark_ + 50; }),
            Do("choose the folder", [folder] { gtk_file_chooser_set_current_folder(OpenSaveBox(), folder.c_str()); }),
            WaitFor("folder chosen",
                    [folder] {
                      gchar* current = gtk_file_chooser_get_current_folder(OpenSaveBox());
                      const bool chosen = current != nullptr && folder == current;
                      g_free(current);
                      return chosen;
                    }),
            Do("answer the save box",
               [] {
                 GtkFileChooser* box = OpenSaveBox();
                 gtk_file_chooser_set_current_name(box, "capture.csv");
                 gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_ACCEPT);
               }),
            WaitFor("saved", [folder] { return wxFileExists(folder + "/capture.csv"); }),
            Do("note", [this] { Report("identity: " + Bench()->IdentityText()); }),
            exit,
        });
  } else if (name == "trace-beside-capture" || name == "trace-fails") {
    // Traces on port 2, beside a capture or alone; failing ones stop by themselves.
    const bool capture = name == "trace-beside-capture";
    steps_ = {WaitShown(), WaitBench()};
    if (capture) steps_.insert(steps_.end(), {Capture(nullptr), readingsSeen()});
    steps_.insert(steps_.end(), {
                                    TypeBench(CBenchFrame::kIdTracePort, "2"),
                                    ClickBench("start traces", CBenchFrame::kIdTraceStart),
                                    Do("note", [this] { readingsAtMark_ = observed.readingsCompleted; }),
                                });
    if (capture) {
      steps_.push_back(WaitFor("traces and readings", [this] {
        return dialog_->benchModel().traces().traces() >= 3 && observed.readingsCompleted >= readingsAtMark_ + 20;
      }));
      steps_.push_back(ClickBench("stop traces", CBenchFrame::kIdTraceStop));
    } else {
      // The click reaches the window when the server delivers it: the job has not begun before
      // that, so "ended" alone could be seen before it ever ran.
      steps_.push_back(WaitFor("traces stopped by their failures", [this] {
        const kestrel::BenchModel& model = dialog_->benchModel();
        return model.traceFailures() >= kestrel::kTraceFailuresToStop && model.job() == kestrel::Job::kNone;
      }));
    }
    steps_.insert(steps_.end(), {
                                    WaitJobEnded(),
                                    Do("note",
                                       [this] {
                                         Bench()->UpdateView();
                                         wxString summary = Bench()->TraceSummaryText();
                                         summary.Replace("\n", " | ");
                                         Report(wxString::Format("traces: count=%zu readings beside=%d; %s; status=%s",
                                                                 dialog_->benchModel().traces().traces(),
                                                                 observed.readingsCompleted - readingsAtMark_, summary,
                                                                 Bench()->StatusText()));
                                       }),
                                    exit,
                                });
  } else if (name == "calibrate") {
    // A calibration of ports 1 and 2 with the source moved between them, its table used; then
    // readings corrected by it, and a table for another unit refused at every reading.
    const std::string folder = wxGetenv("BENCH_OUTPUT");
    steps_ = {
        WaitShown(),
        WaitBench(),
        ClickBench("calibrate", CBenchFrame::kIdCalibrate),
        WaitFor("calibration panel shown", [this] { return Panel() != nullptr && Panel()->IsShownOnScreen(); }),
        TypePanel(CCalibrationDialog::kIdSource, "-10"),
        TypePanel(CCalibrationDialog::kIdFrequencies, "2442"),
        TypePanel(CCalibrationDialog::kIdPorts, "1,2"),
        TypePanel(CCalibrationDialog::kIdCount, "3"),
        ClickPanel("start", CCalibrationDialog::kIdStart),
        WaitPrompt(1),
        ClickPanel("continue", CCalibrationDialog::kIdContinue),
        WaitPrompt(2),
        ClickPanel("continue", CCalibrationDialog::kIdContinue),
        WaitFor("calibrated", [this] { return Bench()->calibration().state() == kestrel::CalibrationState::kDone; }),
        Do("use the table",
           [this, folder] {
             Panel()->UpdateView();
             Report(wxString::Format("calibrated: %s; used=%d", Panel()->ProgressText(),
                                     Panel()->SaveTable(folder + "/cal.csv", true)));
           }),
        CaptureOnPort("1", "-10.00 dBm"),
        StopAndReport(),
        CaptureOnPort("2", "-10.00 dBm"),
        StopAndReport(),
        Do("another unit's table",
           [this, folder] {
             wxFile other(folder + "/other.csv", wxFile::write);
             other.Write("# serial: SIM000000099\nport,freq_mhz,loss_db\n1,2442,3.00\n2,2442,5.50\n");
             other.Close();
             dialog_->benchModel().SetPathLossTable(folder + "/other.csv");
           }),
        CaptureOnPort("1", "is for unit"),
        StopAndReport(),
        exit,
    };
  } else if (name == "trace") {
    steps_ = {
        WaitShown(),
        WaitBench(),
        TypeBench(CBenchFrame::kIdTracePort, "3"),
        ClickBench("start traces", CBenchFrame::kIdTraceStart),
        WaitFor("three traces", [this] { return dialog_->benchModel().traces().traces() >= 3; }),
        ClickBench("stop traces", CBenchFrame::kIdTraceStop),
        WaitJobEnded(),
        Do("note",
           [this] {
             const measure::TraceAccumulator& traces = dialog_->benchModel().traces();
             Report(wxString::Format("traces: port=%d count>=3 latest[0]=%.1f maxhold[0]=%.1f",
                                     dialog_->benchModel().tracePort(), traces.latest()[0], traces.maxHold()[0]));
           }),
        exit,
    };
  } else {
    Report("unknown scenario " + name);
    _exit(64);
  }
}

// ---- Message boxes and the About box, answered without being shown -------------------------

std::string g_scenario;

class Hook : public wxModalDialogHook {
 public:
  int Enter(wxDialog* dialog) override {
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
      ++observed.boxes;
      observed.lastBox = box->GetCaption() + ": " + box->GetMessage();
      Report(wxString::Format("box %d: %s", observed.boxes, observed.lastBox));
      Report(wxString::Format("under box %d: main dialog mapped=%d", observed.boxes, MainDialogMapped()));
      return wxID_OK;
    }
    if (auto* about = dynamic_cast<CAboutDlg*>(dialog)) {
      observed.about = about->GetTitle() + ": " + Labels(about);
      Report("about: " + observed.about);
      return wxID_OK;
    }
    if (auto* main = dynamic_cast<CKestrelDlg*>(dialog)) {
      Report("main dialog modal run begins");
      robot_ = new Robot(main, g_scenario);
    }
    return wxID_NONE;
  }
  void Exit(wxDialog* dialog) override {
    if (dynamic_cast<CKestrelDlg*>(dialog) != nullptr) {
      delete robot_;
      robot_ = nullptr;
      Report("main dialog modal run ended");
    }
  }

 private:
  Robot* robot_ = nullptr;
};

void StoppedHandlingEvents(int) {
  static const char message[] =
      "timeout: the program stopped handling its events (does MySleep still dispatch them?)\n";
  ssize_t written = write(STDOUT_FILENO, message, sizeof message - 1);
  (void)written;
  _exit(72);
}

void FailOnAssertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                     const wxString& message) {
  Report(wxString::Format("wx assertion failed: %s:%d %s: %s %s", file, line, function, condition, message));
  _exit(70);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SCENARIO\n", argv[0]);
    return 64;
  }
  g_scenario = argv[1];
  wxSetAssertHandler(FailOnAssertion);
  signal(SIGALRM, StoppedHandlingEvents);
  alarm(kScenarioSeconds + 5);
  Hook hook;
  hook.Register();
  // The program's own options follow the scenario: kestrel_ui_driver chart --chart.
  std::vector<char*> programArgs{argv[0]};
  for (int i = 2; i < argc; ++i) programArgs.push_back(argv[i]);
  programArgs.push_back(nullptr);
  int wxArgc = static_cast<int>(programArgs.size()) - 1;
  const int status = wxEntry(wxArgc, programArgs.data());
  Report(wxString::Format("program ends with status %d", status));
  return status;
}
