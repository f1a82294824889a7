#include "kestreldlg.h"

#include <wx/display.h>

#include <algorithm>
#include <memory>

#include "benchwnd.h"
#include "binding.h"
#include "kestrelicon.h"
#include "templates.h"

namespace {

using kestrel::DialogTemplate;
using kestrel::ItemKind;

// The mask under which the dialog's debug output goes to wxWidgets' trace log
// (shown when the environment variable WXTRACE names it).
const char kTraceMask[] = "kestrel";

wxString Utf8(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

// The toolkit's id of a template control: start and exit are the dialog's OK and Cancel.
wxWindowID WindowId(int id) {
  switch (id) {
    case kestrel::kIdOk:
      return wxID_OK;
    case kestrel::kIdCancel:
      return wxID_CANCEL;
    case kestrel::kIdNone:
      return wxID_ANY;
    default:
      return id;
  }
}

// Sets the template's font and client size and creates its controls in template order, which
// is the tab order. Places and sizes are dialog units of the template's font; there is no
// sizer, so the controls keep their places when the frame is resized.
void CreateFromTemplate(wxDialog* dialog, const DialogTemplate& layout) {
  dialog->SetFont(wxFont(wxFontInfo(layout.pointSize).Bold(layout.bold)));
  dialog->SetClientSize(dialog->ConvertDialogToPixels(wxSize(layout.cx, layout.cy)));
  bool defaultSet = false;
  for (size_t i = 0; i < layout.itemCount; ++i) {
    const kestrel::DialogItem& item = layout.items[i];
    const wxPoint at = dialog->ConvertDialogToPixels(wxPoint(item.x, item.y));
    const wxSize size = dialog->ConvertDialogToPixels(wxSize(item.cx, item.cy));
    const wxString text = Utf8(item.text);
    wxWindow* control = nullptr;
    switch (item.kind) {
      case ItemKind::kButton: {
        auto* button = new wxButton(dialog, WindowId(item.id), text, at, size);
        // Of the buttons in the default-button style, the first is the dialog's default.
        if ((item.style & kestrel::kDefaultButton) != 0 && !defaultSet) {
          button->SetDefault();
          defaultSet = true;
        }
        control = button;
        break;
      }
      case ItemKind::kEdit:
        control = new wxTextCtrl(dialog, WindowId(item.id), wxEmptyString, at, size);
        break;
      case ItemKind::kStatic: {
        const long align = (item.style & kestrel::kCentred) != 0 ? wxALIGN_CENTRE_HORIZONTAL : wxALIGN_LEFT;
        auto* label = new wxStaticText(dialog, wxID_ANY, wxEmptyString, at, size, align | wxST_NO_AUTORESIZE);
        if ((item.style & kestrel::kNoPrefix) != 0) {
          label->SetLabelText(text);
        } else {
          label->SetLabel(text);
        }
        control = label;
        break;
      }
      case ItemKind::kIcon:
        control = new wxStaticBitmap(dialog, wxID_ANY, KestrelIconBitmap(32), at, size);
        break;
    }
    if ((item.style & kestrel::kDisabled) != 0) control->Disable();
  }
}

}  // namespace

// ---- About box ------------------------------------------------------------------------------

CAboutDlg::CAboutDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, Utf8(kestrel::kAboutDialog.caption), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
  CreateFromTemplate(this, kestrel::kAboutDialog);
  CentreOnParent();
}

// ---- Main dialog ----------------------------------------------------------------------------

wxBEGIN_EVENT_TABLE(CKestrelDlg, wxDialog)
  EVT_MENU(kestrel::kIdAbout, CKestrelDlg::OnSysCommand)
  EVT_MENU(kestrel::kIdBench, CKestrelDlg::OnBenchCommand)
  EVT_CONTEXT_MENU(CKestrelDlg::OnContextMenu)
  EVT_BUTTON(wxID_OK, CKestrelDlg::OnStartButton)
  EVT_BUTTON(wxID_CANCEL, CKestrelDlg::OnExitButton)
  EVT_TEXT(kestrel::kIdPower, CKestrelDlg::OnPowerEditText)
  EVT_BUTTON(kestrel::kIdStop, CKestrelDlg::OnStopButton)
  EVT_INIT_DIALOG(CKestrelDlg::OnInitDialog)
  EVT_CLOSE(CKestrelDlg::OnClose)
wxEND_EVENT_TABLE()

CKestrelDlg::CKestrelDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, Utf8(kestrel::kMainDialog.caption), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER),
      m_icon(KestrelIcons()) {
  CreateFromTemplate(this, kestrel::kMainDialog);
  m_powerEdit = Edit(kestrel::kIdPower);
  m_startButton = wxStaticCast(FindWindow(wxID_OK), wxButton);
  m_stopButton = wxStaticCast(FindWindow(kestrel::kIdStop), wxButton);
  wxAcceleratorEntry benchKey(wxACCEL_CTRL, 'B', kestrel::kIdBench);
  SetAcceleratorTable(wxAcceleratorTable(1, &benchKey));
  Centre();
}

bool CKestrelDlg::TransferDataToWindow() { return UpdateData(false); }

bool CKestrelDlg::TransferDataFromWindow() { return UpdateData(true); }

wxMenu* CKestrelDlg::CreateDialogMenu() {
  const wxString about = Utf8(kestrel::kAboutMenuText);
  if (about.empty()) return nullptr;
  auto* menu = new wxMenu;
  menu->Append(kestrel::kIdAbout, about);
  menu->Append(kestrel::kIdBench, Utf8(kestrel::kBenchMenuText));
  return menu;
}

bool CKestrelDlg::Show(bool show) {
  // The toolkit maps the window first and sends its initialisation event after, where Windows
  // initialises a dialog before it becomes visible. So the library is bound here, before the
  // window is mapped: its load step (which opens the unit) and a binding failure's box come
  // before the dialog appears, and the box stands alone on the screen.
  if (show && !m_initialised) {
    m_initialised = true;
    TransferDataToWindow();  // the dialog opens showing -99, 1, 2442 and 0
    SetIcons(m_icon);
    m_focusStart = BindLibraryOnInit(kestrel::kLibraryFileName);
  }
  return wxDialog::Show(show);
}

void CKestrelDlg::OnInitDialog(wxInitDialogEvent&) {
  // The window is mapped now, and can take the focus.
  if (m_focusStart) m_startButton->SetFocus();
  // After the dialog's own start-up, so that the bench window comes up beside a dialog in place.
  if (m_openBenchWhenShown) CallAfter(&CKestrelDlg::OpenBench);
}

void CKestrelDlg::OpenBench() {
  if (m_bench == nullptr) {
    m_benchModel.Attach();
    SetCaptureObserver(&m_benchModel);
    m_bench = new CBenchFrame(this, m_benchModel);
    PlaceBeside(m_bench);
  }
  m_bench->Show();
  m_bench->Raise();
}

void CKestrelDlg::PlaceBeside(wxWindow* window) const {
  // Right of the dialog if it fits on the dialog's display, else left of it, else as far right
  // as the display allows: the dialog's controls stay in sight where there is room for both.
  const wxRect screen = wxDisplay(this).GetClientArea();
  const wxRect dialog = GetScreenRect();
  const wxSize size = window->GetSize();
  const int gap = FromDIP(8);
  int x = dialog.GetRight() + gap;
  if (x + size.x > screen.GetRight()) x = dialog.GetLeft() - gap - size.x;
  if (x < screen.GetLeft()) x = std::max(screen.GetLeft(), screen.GetRight() - size.x);
  window->Move(x, std::max(screen.GetTop(), std::min(dialog.GetTop(), screen.GetBottom() - size.y)));
}

void CKestrelDlg::OnStartButton(wxCommandEvent&) {
  // A start handled inside a library call (a reading or a bench job's call, which wait in
  // MySleep) would enter the library again: the model starts it once that call has ended.
  m_benchModel.StartCapture([this] { OnStartCapture(); });
}

void CKestrelDlg::ExitWithBench() {
  // A scan or traces running end with the program: their loop returns at its next test.
  m_benchModel.StopAll();
  OnExit();
}

void CKestrelDlg::OnSysCommand(wxCommandEvent& event) {
  if ((event.GetId() & 0xFFF0) == kestrel::kIdAbout) {
    CAboutDlg about(this);
    about.ShowModal();
  } else {
    event.Skip();
  }
}

void CKestrelDlg::OnContextMenu(wxContextMenuEvent& event) {
  // An edit box keeps its own menu (cut, copy, paste).
  if (dynamic_cast<wxTextCtrl*>(event.GetEventObject()) != nullptr) {
    event.Skip();
    return;
  }
  std::unique_ptr<wxMenu> menu(CreateDialogMenu());
  if (!menu) return;
  const wxPoint at = event.GetPosition();
  PopupMenu(menu.get(), at == wxDefaultPosition ? wxDefaultPosition : ScreenToClient(at));
}

wxTextCtrl* CKestrelDlg::Edit(int id) const { return wxStaticCast(FindWindow(WindowId(id)), wxTextCtrl); }

std::string CKestrelDlg::ControlText(int id) const { return std::string(Edit(id)->GetValue().utf8_str()); }

void CKestrelDlg::SetControlText(int id, const std::string& text) { Edit(id)->SetValue(Utf8(text)); }

void CKestrelDlg::RejectEntry(int id, const std::string& message) {
  wxMessageBox(Utf8(message), wxTheApp->GetAppName(), wxOK | wxICON_EXCLAMATION, this);
  wxTextCtrl* box = Edit(id);
  box->SetFocus();
  box->SelectAll();
}

void CKestrelDlg::DebugOutput(const std::string& line) {
  wxString text = Utf8(line);
  if (text.EndsWith("\n")) text.RemoveLast();
  wxLogTrace(kTraceMask, "%s", text);
}

void CKestrelDlg::EnableControl(int id, bool enable) {
  if (wxWindow* control = FindWindow(WindowId(id))) control->Enable(enable);
}

void CKestrelDlg::ShowMessage(const std::string& text, const std::string& caption) {
  wxMessageBox(Utf8(text), Utf8(caption), wxOK | wxICON_NONE);
}

void CKestrelDlg::EndModalRun(int result) {
  const int code = result == kestrel::kIdOk ? wxID_OK : wxID_CANCEL;
  if (IsModal()) {
    EndModal(code);
  } else {
    SetReturnCode(code);
    Hide();
  }
}
