// A save box (and an open box) for a window whose thread must keep running while the box is open:
// GTK's file chooser and its overwrite question as modeless dialogs in the window's own window
// group.
//
// A modal box (wxFileDialog, and GTK's own overwrite question) runs a loop of its own on top of
// whatever loop runs (Kestrel's capture loop, which then stands still until the box closes).
// These boxes' events are handled by the loop that runs, as the window's are; a window in a
// group of its own keeps them usable while another window's modal grab holds its group.
#pragma once

#include <wx/wx.h>

#include <functional>

namespace kestrel_wx {

class SaveBox {
 public:
  // Boxes over owner, in its window group; they go with it.
  explicit SaveBox(wxTopLevelWindow* owner) : m_owner(owner) {}
  ~SaveBox();
  SaveBox(const SaveBox&) = delete;
  SaveBox& operator=(const SaveBox&) = delete;

  // Asks for a file to save (title, the name proposed); once one is chosen, and a file already
  // there may be replaced, calls save with its path. While a box is open, brings it forward.
  void Ask(const char* title, const char* fileName, std::function<void(const wxString&)> save);
  // Asks for a file to open, the same way; calls open with the path of the one chosen.
  void AskOpen(const char* title, std::function<void(const wxString&)> open);

 private:
  void Choose(const char* title, int action, const char* fileName, std::function<void(const wxString&)> done);
  void ChooserAnswered(bool accepted);
  void ReplaceAnswered(bool accepted);
  void Show(void* dialog, void (*respond)(void* dialog, int response, void* box));
  void Close();

  wxTopLevelWindow* m_owner;
  void* m_dialog = nullptr;  // the open box or its question (a GtkWidget), or null
  wxString m_path;
  std::function<void(const wxString&)> m_save;
  bool m_opening = false;  // a file to open: no question about replacing it
};

}  // namespace kestrel_wx
