/*
 * Builds the calibration panel's entries, buttons, prompt, progress and note lines in one sizer
 * column, then redraws them from ShowCalibration every 200 ms and after each action. Start reads
 * the entries into a plan through ReadCalibrationEntries. On a bad entry the note says why and
 * that entry takes the focus; otherwise the calibration model starts and RunReadings lets the
 * bench model run its jobs. Continue and Cancel go straight to the model. Save and Use first ask
 * for a file through the save box and then call SaveTable.
 */
#include "calibrationdlg.h"

#include <gtk/gtk.h>

#include <string>

#include "path_loss.h"

namespace {

constexpr int kRefreshMs = 200;
constexpr int kBorder = 4;
constexpr int kEntryWidth = 160;
constexpr int kPromptPointSize = 12;

wxString Utf8(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

}  // namespace

wxBEGIN_EVENT_TABLE(CCalibrationDialog, wxDialog)
  EVT_TIMER(wxID_ANY, CCalibrationDialog::OnTimer)
  EVT_BUTTON(kIdStart, CCalibrationDialog::OnStart)
  EVT_BUTTON(kIdContinue, CCalibrationDialog::OnContinue)
  EVT_BUTTON(kIdCancel, CCalibrationDialog::OnCancel)
  EVT_BUTTON(kIdSave, CCalibrationDialog::OnSave)
  EVT_BUTTON(kIdUse, CCalibrationDialog::OnSave)
  EVT_CLOSE(CCalibrationDialog::OnClose)
wxEND_EVENT_TABLE()

CCalibrationDialog::CCalibrationDialog(wxTopLevelWindow* parent, kestrel::BenchModel& bench,
                                       kestrel::CalibrationModel& calibration)
    : wxDialog(parent, wxID_ANY, Utf8(kestrel::kCalibrationCaption)),
      m_bench(bench),
      m_calibration(calibration),
      m_timer(this),
      m_saveBox(this) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  // Two columns: each entry adds its label and then its text box, so the grid pairs them row by
  // row.
  auto* entries = new wxFlexGridSizer(2, kBorder, kBorder);
  const auto entry = [&](const char* label, int id, const std::string& value) {
    entries->Add(new wxStaticText(this, wxID_ANY, Utf8(label)), 0, wxALIGN_CENTRE_VERTICAL);
    entries->Add(new wxTextCtrl(this, id, Utf8(value), wxDefaultPosition, FromDIP(wxSize(kEntryWidth, -1))));
  };
  // The entries open with values that DefaultCalibrationEntries derives from the bench model.
  const kestrel::CalibrationEntries start = kestrel::DefaultCalibrationEntries(bench);
  entry("信号源电平 (dBm)", kIdSource, start.sourceLevel);
  entry("频率 (MHz, 逗号分隔)", kIdFrequencies, start.frequencies);
  entry("端口 (如 1,2,5-8)", kIdPorts, start.ports);
  entry("次数", kIdCount, start.count);
  column->Add(entries, 0, wxALL, kBorder);
  column->Add(new wxCheckBox(this, kIdAllConnected, Utf8("全部已连接 — all connected")), 0, wxALL, kBorder);
  const auto buttons = [&](std::initializer_list<int> ids) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // Labels come from ButtonLabel by id, so each row of buttons is given as a list of ids alone.
    for (const int id : ids) row->Add(new wxButton(this, id, Utf8(kestrel::ButtonLabel(id))), 0, wxRIGHT, kBorder);
    column->Add(row, 0, wxALL, kBorder);
  };
  buttons({kIdStart, kIdContinue, kIdCancel});
  m_prompt = new wxStaticText(this, IDC_CAL_PROMPT, "");
  m_prompt->SetFont(wxFontInfo(kPromptPointSize).Bold());
  column->Add(m_prompt, 0, wxEXPAND | wxALL, kBorder);
  m_progress = new wxStaticText(this, IDC_CAL_PROGRESS, "");
  column->Add(m_progress, 0, wxEXPAND | wxALL, kBorder);
  buttons({kIdSave, kIdUse});
  m_note = new wxStaticText(this, wxID_ANY, "");
  column->Add(m_note, 0, wxEXPAND | wxALL, kBorder);
  SetSizerAndFit(column);
#ifdef __WXGTK__
  // The bench window's group: the main dialog's modal grab leaves it alone (benchwnd.cpp).
  gtk_window_group_add_window(gtk_window_get_group(GTK_WINDOW(parent->GetHandle())), GTK_WINDOW(GetHandle()));
#endif
  UpdateView();
  m_timer.Start(kRefreshMs);
}

void CCalibrationDialog::UpdateView() {
  const kestrel::CalibrationView view = kestrel::ShowCalibration(m_bench, m_calibration);
  const wxString prompt = Utf8(view.prompt), progress = Utf8(view.progress);
  // A label is set only when its text differs, so a refresh that finds nothing new leaves the
  // labels as they are.
  if (m_prompt->GetLabel() != prompt) m_prompt->SetLabel(prompt);
  if (m_progress->GetLabel() != progress) m_progress->SetLabel(progress);
  for (const kestrel::PanelButton& button : kestrel::CalibrationButtons(view)) {
    // Every refresh reapplies each button's enabled state from the current view, so it follows the
    // run's progress.
    FindWindow(button.control)->Enable(button.enabled);
  }
}

void CCalibrationDialog::OnTimer(wxTimerEvent&) { UpdateView(); }

void CCalibrationDialog::RunReadings() {
  // The first redraw shows the started or continued state before RunJobs takes the readings; the
  // second shows where they stopped.
  UpdateView();
  m_bench.RunJobs();
  UpdateView();
}

void CCalibrationDialog::OnStart(wxCommandEvent&) {
  const kestrel::ControlText text = [this](int id) {
    return std::string(wxStaticCast(FindWindow(id), wxTextCtrl)->GetValue().utf8_str());
  };
  const bool allConnected = wxStaticCast(FindWindow(kIdAllConnected), wxCheckBox)->GetValue();
  pmclient::CalibrationPlan plan;
  const kestrel::EntryError error = kestrel::ReadCalibrationEntries(m_bench, text, allConnected, &plan);
  // The note takes the message of this check whether or not it passed, replacing any earlier note.
  m_note->SetLabel(Utf8(error.message));
  if (!error.ok()) {
    // error.entry indexes kCalibrationEntryControls, the controls in the order the entries are
    // read.
    auto* entry = wxStaticCast(FindWindow(kestrel::kCalibrationEntryControls[error.entry]), wxTextCtrl);
    entry->SetFocus();
    entry->SelectAll();
    return;
  }
  // Readings run only if the model accepts the plan.
  if (m_calibration.Start(plan)) RunReadings();
}

void CCalibrationDialog::OnContinue(wxCommandEvent&) {
  m_calibration.Continue();
  RunReadings();
}

void CCalibrationDialog::OnCancel(wxCommandEvent&) {
  m_calibration.Cancel();
  UpdateView();
}

bool CCalibrationDialog::SaveTable(const wxString& path, bool use) {
  std::string error;
  const std::string file(path.utf8_str());
  const std::string date = pmclient::DateUtcNow();
  // use picks Use or Save; either way a failure's reason lands in error for the note.
  const bool saved = use ? m_calibration.Use(file, date, &error) : m_calibration.Save(file, date, &error);
  m_note->SetLabel(Utf8(saved ? kestrel::TableSavedNote(file) : kestrel::SaveFailedNote(error)));
  UpdateView();
  return saved;
}

void CCalibrationDialog::OnSave(wxCommandEvent& event) {
  // Save and Use share this handler, and the clicked button's id decides which one runs. The save
  // box reports the chosen path through the callback.
  const bool use = event.GetId() == kIdUse;
  m_saveBox.Ask(kestrel::kTableBoxTitle, kestrel::kTableProposedName,
                [this, use](const wxString& path) { SaveTable(path, use); });
}

void CCalibrationDialog::OnClose(wxCloseEvent& event) {
  // Closing only hides it, the run goes on: Calibrate… shows it again.
  if (event.CanVeto()) {
    event.Veto();
    Hide();
    return;
  }
  // A close that cannot be vetoed goes on to the toolkit's own handling instead of hiding.
  event.Skip();
}
