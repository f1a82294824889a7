/*
 * Builds and runs the wxWidgets bench window over a BenchModel it shares with its owner. The frame
 * has three rows: the trend with its readings and settings, the scan and trace boxes, and the
 * saves with the path loss table. A timer and every operator action call UpdateView; it refreshes
 * the status bar each time but redraws the rest only when the model's revision differs from
 * m_shownRevision, which handlers reset to force a redraw. Texts and drawings come from
 * bench_view.h, and the drawing panels read the model when they paint. Saves and the table choice
 * go through m_saveBox, whose answer arrives in a callback while the capture goes on.
 */
#include "benchwnd.h"

#include <wx/dcbuffer.h>
#include <wx/dcgraph.h>
#include <wx/statusbr.h>

#include <gtk/gtk.h>

#include "bench_view.h"
#include "benchplot.h"
#include "calibrationdlg.h"
#include "templates.h"

namespace {

constexpr int kRefreshMs = 200;  // the view follows the model five times a second
constexpr int kValuePointSize = 22;
constexpr int kBorder = 4;
constexpr int kNumberEditWidth = 56;
constexpr int kPathLossWidth = 120;
constexpr int kWidth = 800, kHeight = 760;  // fits beside a centred dialog on a 1920-pixel display

wxString Utf8(const char* text) { return wxString::FromUTF8(text); }
wxString Utf8(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

// A panel that draws itself with one of the drawings of benchplot.h, double-buffered and
// anti-aliased.
wxPanel* DrawingPanel(wxWindow* parent, wxWindowID id, const wxSize& minimum,
                      void (*draw)(wxDC&, const wxRect&, const kestrel::BenchModel&), kestrel::BenchModel& model) {
  // A full repaint on resize suits drawings that scale to the client size. The paint background
  // style leaves all clearing to the drawing, so nothing is erased before a buffered paint.
  auto* panel = new wxPanel(parent, id, wxDefaultPosition, minimum, wxFULL_REPAINT_ON_RESIZE);
  panel->SetMinSize(minimum);
  panel->SetBackgroundStyle(wxBG_STYLE_PAINT);
  // The handler keeps the model by reference, so the model must outlive the panel. Each paint
  // draws the model as it is at that moment, buffered, through a graphics context that
  // anti-aliases.
  panel->Bind(wxEVT_PAINT, [panel, draw, &model](wxPaintEvent&) {
    wxAutoBufferedPaintDC paint(panel);
    wxGCDC dc(paint);
    draw(dc, wxRect(panel->GetClientSize()), model);
  });
  return panel;
}

void ShowLight(wxStaticText* light, const kestrel::LightView& shown) {
  const wxString text = Utf8(shown.text);
  // The label is set only when it changes; the colours are set every time, and Refresh repaints
  // with them.
  if (light->GetLabel() != text) light->SetLabel(text);
  const kestrel::Rgb colour = kestrel::LightColour(shown.light);
  light->SetBackgroundColour(wxColour(colour.r, colour.g, colour.b));
  light->SetForegroundColour(kestrel::LightTextWhite(shown.light) ? *wxWHITE : *wxBLACK);
  light->Refresh();
}

// The entries' texts as the bench view reads them.
kestrel::ControlText EntryText(wxWindow* frame) {
  // Looks the control up by id on each call; the id must name a wxTextCtrl within the frame.
  return
      [frame](int id) { return std::string(wxStaticCast(frame->FindWindow(id), wxTextCtrl)->GetValue().utf8_str()); };
}

}  // namespace

// Buttons that only act on the model share OnButton, which passes their id to the bench view; the
// three save buttons share OnSave.
wxBEGIN_EVENT_TABLE(CBenchFrame, wxFrame)
  EVT_TIMER(wxID_ANY, CBenchFrame::OnTimer)
  EVT_CHOICE(kIdSpan, CBenchFrame::OnSpan)
  EVT_BUTTON(kIdResetPeak, CBenchFrame::OnButton)
  EVT_BUTTON(kIdSetReference, CBenchFrame::OnButton)
  EVT_BUTTON(kIdClearReference, CBenchFrame::OnButton)
  EVT_TEXT(kIdUpper, CBenchFrame::OnLimitText)
  EVT_TEXT(kIdLower, CBenchFrame::OnLimitText)
  EVT_BUTTON(kIdScanStart, CBenchFrame::OnScanStart)
  EVT_BUTTON(kIdScanStop, CBenchFrame::OnButton)
  EVT_BUTTON(kIdTraceStart, CBenchFrame::OnTraceStart)
  EVT_BUTTON(kIdTraceStop, CBenchFrame::OnButton)
  EVT_BUTTON(kIdTraceClear, CBenchFrame::OnButton)
  EVT_BUTTON(kIdSaveCapture, CBenchFrame::OnSave)
  EVT_BUTTON(kIdSaveScan, CBenchFrame::OnSave)
  EVT_BUTTON(kIdSaveChart, CBenchFrame::OnSave)
  EVT_BUTTON(kIdTableChoose, CBenchFrame::OnTableChoose)
  EVT_BUTTON(kIdTableClear, CBenchFrame::OnTableClear)
  EVT_BUTTON(kIdCalibrate, CBenchFrame::OnCalibrate)
  EVT_CLOSE(CBenchFrame::OnClose)
wxEND_EVENT_TABLE()

CBenchFrame::CBenchFrame(wxWindow* parent, kestrel::BenchModel& model)
    : wxFrame(parent, wxID_ANY, Utf8(kestrel::kBenchCaption), wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT),
      m_model(model),
      m_timer(this),
      m_saveBox(this),
      m_calibration(model) {
  // The trend and scan rows share the spare height equally; the bottom row keeps its natural
  // height.
  auto* root = new wxPanel(this);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(BuildTrendRow(root), 1, wxEXPAND);
  column->Add(BuildScanRow(root), 1, wxEXPAND | wxTOP, kBorder);
  column->Add(BuildBottomRow(root), 0, wxEXPAND | wxALL, kBorder);
  root->SetSizer(column);
  // Tips are found by id across the whole frame; a tip whose control is absent is skipped.
  for (const kestrel::ControlTip& tip : kestrel::kBenchTips) {
    if (wxWindow* control = FindWindow(tip.control)) control->SetToolTip(Utf8(tip.text));
  }
  // The names column takes the values column's tip, as set by the loop above if any.
  m_statNames->SetToolTip(m_stats->GetToolTipText());
  CreateStatusBar(kestrel::kStatusParts);
#ifdef __WXGTK__
  // The main dialog runs modally, and GTK gives a modal window a grab on its window group: a
  // window of the same group then takes no clicks or keys. A group of its own keeps this
  // window usable beside the dialog, as a modeless window is on Windows.
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, GTK_WINDOW(GetHandle()));
  // The window holds its own reference to the group, so this one can be dropped.
  g_object_unref(group);
#endif
  // The size is in device-independent pixels and is scaled for the display.
  SetClientSize(FromDIP(wxSize(kWidth, kHeight)));
  // A first update fills the view before the timer's first tick.
  UpdateView();
  m_timer.Start(kRefreshMs);
}

wxPanel* CBenchFrame::BuildTrendRow(wxWindow* parent) {
  auto* panel = new wxPanel(parent);
  auto* column = new wxBoxSizer(wxVERTICAL);

  auto* top = new wxBoxSizer(wxHORIZONTAL);
  // A fixed width without auto-resize keeps the row from shifting as the value's text changes
  // length.
  m_value =
      new wxStaticText(panel, IDC_BENCH_VALUE, "--", wxDefaultPosition, FromDIP(wxSize(260, -1)), wxST_NO_AUTORESIZE);
  m_value->SetFont(wxFontInfo(kValuePointSize).Bold());
  top->Add(m_value, 0, wxALIGN_CENTRE_VERTICAL | wxALL, kBorder);
  m_pathLoss = new wxStaticText(panel, IDC_BENCH_PATH_LOSS, "", wxDefaultPosition, FromDIP(wxSize(kPathLossWidth, -1)),
                                wxST_NO_AUTORESIZE);
  top->Add(m_pathLoss, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, kBorder);
  // Each verdict light is a bordered, centred label of fixed width, which ShowLight later colours.
  const auto light = [&](int id) {
    auto* text = new wxStaticText(panel, id, "--", wxDefaultPosition, FromDIP(wxSize(120, -1)),
                                  wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE | wxBORDER_SIMPLE);
    top->Add(text, 0, wxALIGN_CENTRE_VERTICAL | wxALL, kBorder);
    return text;
  };
  m_lastVerdict = light(IDC_BENCH_LAST_VERDICT);
  m_windowVerdict = light(IDC_BENCH_WINDOW_VERDICT);
  m_reference = new wxStaticText(panel, wxID_ANY, "");
  top->Add(m_reference, 1, wxALIGN_CENTRE_VERTICAL | wxALL, kBorder);
  column->Add(top, 0, wxEXPAND);

  auto* controls = new wxBoxSizer(wxHORIZONTAL);
  const auto label = [&](const char* text) {
    controls->Add(new wxStaticText(panel, wxID_ANY, Utf8(text)), 0, wxALIGN_CENTRE_VERTICAL | wxLEFT | wxRIGHT,
                  kBorder);
  };
  label("时间窗");
  auto* span = new wxChoice(panel, kIdSpan);
  for (const char* name : kestrel::kWindowNames) span->Append(Utf8(name));
  // The choice lists kWindowNames in order, so a selection index and the model's window convert
  // into each other as numbers.
  span->SetSelection(static_cast<int>(m_model.window()));
  controls->Add(span, 0, wxALIGN_CENTRE_VERTICAL);
  const auto button = [&](int id) {
    controls->Add(new wxButton(panel, id, Utf8(kestrel::ButtonLabel(id))), 0, wxALIGN_CENTRE_VERTICAL | wxLEFT,
                  kBorder);
  };
  button(kIdResetPeak);
  button(kIdSetReference);
  button(kIdClearReference);
  const auto limit = [&](int id, const char* text) {
    label(text);
    controls->Add(new wxTextCtrl(panel, id, "", wxDefaultPosition, FromDIP(wxSize(kNumberEditWidth, -1))), 0,
                  wxALIGN_CENTRE_VERTICAL);
  };
  // The limit entries start empty, and every change to their text goes through OnLimitText.
  limit(kIdUpper, "上限");
  limit(kIdLower, "下限");
  label(kestrel::kLimitsNote);
  column->Add(controls, 0, wxEXPAND | wxBOTTOM, kBorder);

  auto* chart = new wxBoxSizer(wxHORIZONTAL);
  m_trend = DrawingPanel(panel, kIdTrend, FromDIP(wxSize(600, 220)), kestrel_wx::DrawTrend, m_model);
  chart->Add(m_trend, 1, wxEXPAND | wxLEFT, kBorder);
  m_statNames = new wxStaticText(panel, wxID_ANY, "");
  // The names and values columns sit beside the trend; UpdateStats fills them line by line.
  m_stats = new wxStaticText(panel, IDC_BENCH_STATS, "", wxDefaultPosition, FromDIP(wxSize(120, -1)));
  chart->Add(m_statNames, 0, wxLEFT, kBorder);
  chart->Add(m_stats, 0, wxLEFT | wxRIGHT, kBorder);
  column->Add(chart, 1, wxEXPAND);
  panel->SetSizer(column);
  return panel;
}

wxSizer* CBenchFrame::BuildScanRow(wxWindow* parent) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* scan = new wxStaticBoxSizer(wxVERTICAL, parent, Utf8("端口扫描"));
  // Controls in a static box sizer are made children of its box, so every entry and button below
  // takes the box as its owner.
  wxWindow* box = scan->GetStaticBox();
  auto* settings = new wxBoxSizer(wxHORIZONTAL);
  const auto entry = [&](wxSizer* sizer, wxWindow* owner, const char* label, int id, int value) {
    sizer->Add(new wxStaticText(owner, wxID_ANY, Utf8(label)), 0, wxALIGN_CENTRE_VERTICAL | wxLEFT | wxRIGHT, kBorder);
    // Each entry starts with the core's default value for it.
    sizer->Add(new wxTextCtrl(owner, id, wxString::Format("%d", value), wxDefaultPosition,
                              FromDIP(wxSize(kNumberEditWidth, -1))),
               0, wxALIGN_CENTRE_VERTICAL);
  };
  const auto button = [&](wxSizer* sizer, wxWindow* owner, int id) {
    sizer->Add(new wxButton(owner, id, Utf8(kestrel::ButtonLabel(id))), 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, kBorder);
  };
  entry(settings, box, "频率", kIdScanFrequency, kestrel::kDefaultFrequencyMHz);
  entry(settings, box, "稳定(ms)", kIdSettle, kestrel::kDefaultSettleMs);
  entry(settings, box, "次数", kIdCount, kestrel::kDefaultCount);
  entry(settings, box, "参考端口", kIdReferencePort, kestrel::kDefaultReferencePort);
  scan->Add(settings, 0, wxBOTTOM, kBorder);
  auto* scanButtons = new wxBoxSizer(wxHORIZONTAL);
  button(scanButtons, box, kIdScanStart);
  button(scanButtons, box, kIdScanStop);
  scan->Add(scanButtons, 0, wxBOTTOM, kBorder);
  m_grid = DrawingPanel(box, kIdScanGrid, FromDIP(wxSize(460, 160)), kestrel_wx::DrawScanGrid, m_model);
  scan->Add(m_grid, 1, wxEXPAND);
  m_scanLegend = new wxStaticText(box, wxID_ANY, Utf8(kestrel::kScanLegend));
  scan->Add(m_scanLegend, 0, wxTOP, kBorder);
  // The scan box takes three parts of the row's width and the trace box two.
  row->Add(scan, 3, wxEXPAND | wxLEFT | wxRIGHT, kBorder);

  auto* trace = new wxStaticBoxSizer(wxVERTICAL, parent, Utf8("迹线"));
  box = trace->GetStaticBox();
  auto* traceSettings = new wxBoxSizer(wxHORIZONTAL);
  entry(traceSettings, box, "端口", kIdTracePort, kestrel::kDefaultTracePort);
  entry(traceSettings, box, "频率", kIdTraceFrequency, kestrel::kDefaultFrequencyMHz);
  trace->Add(traceSettings, 0, wxBOTTOM, kBorder);
  auto* traceButtons = new wxBoxSizer(wxHORIZONTAL);
  button(traceButtons, box, kIdTraceStart);
  button(traceButtons, box, kIdTraceStop);
  button(traceButtons, box, kIdTraceClear);
  trace->Add(traceButtons, 0, wxBOTTOM, kBorder);
  m_trace = DrawingPanel(box, kIdTrace, FromDIP(wxSize(360, 140)), kestrel_wx::DrawTrace, m_model);
  trace->Add(m_trace, 1, wxEXPAND);
  m_traceSummary = new wxStaticText(box, wxID_ANY, "");
  trace->Add(m_traceSummary, 0, wxTOP, kBorder);
  row->Add(trace, 2, wxEXPAND | wxRIGHT, kBorder);
  return row;
}

// The saves, then the path loss table in use with its buttons: one row under the scan.
wxSizer* CBenchFrame::BuildBottomRow(wxWindow* parent) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // One button per save kind, with the kind's control as its id, which OnSave maps back to the
  // kind.
  for (const kestrel::SaveKind& kind : kestrel::kSaveKinds) {
    row->Add(new wxButton(parent, kind.control, Utf8(kind.title)), 0, wxRIGHT, kBorder);
  }
  // Ellipsizing in the middle keeps both ends of a long name visible; UpdateView puts the whole
  // text in the tooltip.
  m_table = new wxStaticText(parent, IDC_BENCH_TABLE, "", wxDefaultPosition, wxDefaultSize,
                             wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
  row->Add(m_table, 1, wxALIGN_CENTRE_VERTICAL | wxLEFT | wxRIGHT, kBorder);
  for (const int id : {kIdTableChoose, kIdTableClear, kIdCalibrate}) {
    row->Add(new wxButton(parent, id, Utf8(kestrel::ButtonLabel(id))), 0, wxLEFT, kBorder);
  }
  return row;
}

// ---- The view -------------------------------------------------------------------------------

void CBenchFrame::UpdateView() {
  // The status bar is checked on every call, because the note it shows can change without a new
  // model revision; each part is set only when its text differs.
  const auto parts = kestrel::StatusParts(m_model, m_note);
  for (int part = 0; part < kestrel::kStatusParts; ++part) {
    const wxString text = Utf8(parts[part]);
    if (GetStatusBar()->GetStatusText(part) != text) SetStatusText(text, part);
  }
  // Everything below runs only when the model's revision differs from the one last shown.
  if (m_model.revision() == m_shownRevision) return;
  m_shownRevision = m_model.revision();
  // One snapshot for the value, the lights and the statistics, so that they agree.
  const kestrel::ReadingView shown = kestrel::ShowReadings(m_model.View());
  const wxString value = Utf8(shown.value);
  if (m_value->GetLabel() != value) m_value->SetLabel(value);
  m_reference->SetLabel(Utf8(shown.reference));
  m_pathLoss->SetLabel(Utf8(shown.pathLoss));
  const wxString table = Utf8(shown.table);
  if (m_table->GetLabel() != table) {
    m_table->SetLabel(table);
    m_table->SetToolTip(table);  // the whole of a name or reason the row cuts
  }
  UpdateStats(shown.stats);
  ShowLight(m_lastVerdict, shown.last);
  ShowLight(m_windowVerdict, shown.window);
  UpdateButtons();
  // ShowTrace is used here only for its summary; the trace panel builds its own view when it
  // paints.
  const wxString summary = Utf8(kestrel::ShowTrace(m_model).summary);
  if (m_traceSummary->GetLabel() != summary) m_traceSummary->SetLabel(summary);
  // Refresh only queues the paints, which read the model when they run.
  m_trend->Refresh();
  m_grid->Refresh();
  m_trace->Refresh();
}

void CBenchFrame::UpdateStats(const std::vector<kestrel::StatRow>& rows) {
  wxString names, values;
  for (const kestrel::StatRow& row : rows) {
    names += Utf8(row.name) + "\n";
    values += Utf8(row.value) + "\n";
  }
  if (m_statNames->GetLabel() != names) m_statNames->SetLabel(names);
  if (m_stats->GetLabel() != values) m_stats->SetLabel(values);
  // Layout runs again because each column's width follows its longest line.
  m_stats->GetParent()->Layout();
}

wxString CBenchFrame::StatsText() const {
  // "name value" a line, as the two columns show them.
  const wxArrayString names = wxSplit(m_statNames->GetLabel(), '\n'), values = wxSplit(m_stats->GetLabel(), '\n');
  wxString text;
  for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
    if (!names[i].empty()) text += names[i] + " " + values[i] + "; ";
  }
  return text;
}

void CBenchFrame::UpdateButtons() {
  // Every control id given by JobButtons and kIdSaveScan must exist in the frame, since
  // FindWindow's result is used unchecked.
  for (const kestrel::JobButton& button : kestrel::JobButtons(m_model))
    FindWindow(button.control)->Enable(button.enabled);
  FindWindow(kIdSaveScan)->Enable(kestrel::ShowButtons(m_model).saveScan);
}

void CBenchFrame::OnTimer(wxTimerEvent&) {
  // The model's timed step runs first, so the view shows its result on the same tick.
  m_model.CountUnitsWhenDue();
  UpdateView();
}

// ---- The operator's settings ----------------------------------------------------------------

void CBenchFrame::OnSpan(wxCommandEvent& event) {
  kestrel::ChooseWindow(m_model, event.GetSelection());
  // The shown revision is reset so that UpdateView does not stop early because the revision seems
  // unchanged.
  m_shownRevision = ~0u;
  UpdateView();
}

void CBenchFrame::OnButton(wxCommandEvent& event) {
  kestrel::RunButton(m_model, event.GetId(), &m_note);
  m_shownRevision = ~0u;  // a reset peak or reference, or traces forgotten, change what is shown
  UpdateView();
}

void CBenchFrame::OnLimitText(wxCommandEvent&) {
  kestrel::ApplyLimits(m_model, EntryText(this), &m_note);
  m_shownRevision = ~0u;
  UpdateView();
}

bool CBenchFrame::EntriesRead(const kestrel::EntryError& error, const int* controls) {
  // The note is set even on success, which clears an earlier error's text. On an error, the view
  // shows it, and the entry named by error.entry, found through controls, gets the focus with its
  // text selected.
  m_note = error.message;
  if (error.ok()) return true;
  UpdateView();
  wxWindow* entry = FindWindow(controls[error.entry]);
  entry->SetFocus();
  wxStaticCast(entry, wxTextCtrl)->SelectAll();
  return false;
}

// ---- Scan and traces ------------------------------------------------------------------------

void CBenchFrame::OnScanStart(wxCommandEvent&) {
  measure::ScanPlan plan;
  // A start refused by the entries or by the model returns with the view as it was, except for the
  // note.
  if (!EntriesRead(kestrel::ReadScanEntries(m_model, EntryText(this), &plan), kestrel::kScanEntryControls) ||
      !m_model.StartScan(plan)) {
    return;
  }
  // This update shows the started job before RunJobs takes over; the one after it shows where the
  // job stands once RunJobs returns.
  UpdateView();
  // Returns once the scan has ended, unless a capture runs: its passes step the scan then.
  m_model.RunJobs();
  UpdateView();
}

void CBenchFrame::OnTraceStart(wxCommandEvent&) {
  int port = 0, freqMHz = 0;
  const kestrel::EntryError error = kestrel::ReadTraceEntries(m_model, EntryText(this), &port, &freqMHz);
  // Same order as the scan: read and check the entries, start, show, run, show again.
  if (!EntriesRead(error, kestrel::kTraceEntryControls) || !m_model.StartTrace(port, freqMHz)) return;
  UpdateView();
  m_model.RunJobs();
  UpdateView();
}

// ---- Saving ---------------------------------------------------------------------------------

bool CBenchFrame::SaveCsv(kestrel::SaveTarget target, const wxString& path) {
  std::string error;
  // The path goes to the core as UTF-8; on failure, the core's error text becomes the note.
  if (kestrel::SaveCsv(m_model, target, std::string(path.utf8_str()), &error)) return true;
  ReportSaveFailure(error);
  return false;
}

bool CBenchFrame::SaveChartPng(const wxString& path, const wxSize& size) {
  // The PNG handler is added only on first use.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  wxBitmap bitmap(size);
  {
    wxMemoryDC memory(bitmap);
    wxGCDC dc(memory);
    kestrel_wx::DrawTrend(dc, wxRect(size), m_model);
  }
  if (bitmap.ConvertToImage().SaveFile(path, wxBITMAP_TYPE_PNG)) return true;
  ReportSaveFailure("cannot write " + std::string(path.utf8_str()));
  return false;
}

void CBenchFrame::ReportSaveFailure(const std::string& error) {
  m_note = kestrel::SaveFailedNote(error);
  UpdateView();
}

void CBenchFrame::OnSave(wxCommandEvent& event) {
  // The callback captures the kind by reference, so it relies on SaveKindOf returning an entry
  // that outlives the box; every id bound to OnSave must be known to it.
  const kestrel::SaveKind& kind = *kestrel::SaveKindOf(event.GetId());
  // The capture goes on while the box is open. Saving calls no library function, so it may run
  // from inside a reading's wait.
  m_saveBox.Ask(kind.title, kind.fileName, [this, &kind](const wxString& path) {
    if (kind.target == kestrel::SaveTarget::kChart) {
      // The picture has the trend panel's current on-screen size.
      SaveChartPng(path, m_trend->GetClientSize());
    } else {
      SaveCsv(kind.target, path);
    }
  });
}

// ---- Path loss ------------------------------------------------------------------------------

void CBenchFrame::OnTableChoose(wxCommandEvent&) {
  // The model sets it at once, or after the reading in progress: the row shows what became of it.
  m_saveBox.AskOpen(kestrel::kTableBoxTitle, [this](const wxString& path) {
    m_model.SetPathLossTable(std::string(path.utf8_str()));
    UpdateView();
  });
}

void CBenchFrame::OnTableClear(wxCommandEvent&) {
  // An empty name takes the table out of use.
  m_model.SetPathLossTable("");
  UpdateView();
}

void CBenchFrame::OnCalibrate(wxCommandEvent&) {
  // The calibration dialog is created once and kept; later clicks show and raise the same one.
  if (m_calibrationDialog == nullptr) m_calibrationDialog = new CCalibrationDialog(this, m_model, m_calibration);
  m_calibrationDialog->Show();
  m_calibrationDialog->Raise();
}

void CBenchFrame::OnClose(wxCloseEvent& event) {
  // Closing only hides it: the model keeps observing the capture, and the menu shows it again.
  if (event.CanVeto()) {
    event.Veto();
    Hide();
    return;
  }
  // When the close cannot be vetoed, the default handling goes ahead and destroys the window.
  event.Skip();
}
