/*
 * Runs GTK file choosers and the overwrite question as non-modal dialogs over an owner window, in
 * the owner's window group, so their events go through whatever loop is already running. Choose
 * builds the chooser and stores the callback in m_save. The "response" signal leads to
 * ChooserAnswered, which may Show a yes/no question answered through ReplaceAnswered;
 * ReplaceAnswered then calls the stored callback with m_path. m_dialog holds the single open
 * dialog, and Close destroys it.
 */
#include "savebox.h"

#include <gtk/gtk.h>

namespace kestrel_wx {

// Destroys any open dialog so that none outlives the box its response handler points to.
SaveBox::~SaveBox() { Close(); }

void SaveBox::Close() {
  // The null check lets Close run more than once; both answer handlers and the destructor call it.
  if (m_dialog != nullptr) gtk_widget_destroy(GTK_WIDGET(m_dialog));
  m_dialog = nullptr;
}

// Shown without a modal loop in the owner's group (another window's grab leaves that group
// alone), answered through respond.
void SaveBox::Show(void* dialog, void (*respond)(void* dialog, int response, void* box)) {
  GtkWindow* window = GTK_WINDOW(m_owner->GetHandle());
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_window_group_add_window(gtk_window_get_group(window), GTK_WINDOW(dialog));
  // this goes to the handler as user data, which the captureless lambdas below cast back to the
  // box.
  g_signal_connect(dialog, "response", G_CALLBACK(respond), this);
  gtk_widget_show(GTK_WIDGET(dialog));
  m_dialog = dialog;
}

void SaveBox::Ask(const char* title, const char* fileName, std::function<void(const wxString&)> save) {
  Choose(title, GTK_FILE_CHOOSER_ACTION_SAVE, fileName, std::move(save));
}

void SaveBox::AskOpen(const char* title, std::function<void(const wxString&)> open) {
  Choose(title, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, std::move(open));
}

void SaveBox::Choose(const char* title, int action, const char* fileName, std::function<void(const wxString&)> done) {
  // A request while a dialog or question is open only raises it; the new callback is dropped, and
  // the pending m_save stays.
  if (m_dialog != nullptr) {
    gtk_window_present(GTK_WINDOW(m_dialog));
    return;
  }
  // Kept in a member because ChooserAnswered needs it after the chooser is destroyed.
  m_opening = action == GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWidget* box =
      gtk_file_chooser_dialog_new(title, GTK_WINDOW(m_owner->GetHandle()), static_cast<GtkFileChooserAction>(action),
                                  "取消(_C)", GTK_RESPONSE_CANCEL, m_opening ? "打开(_O)" : "保存(_S)",
                                  GTK_RESPONSE_ACCEPT, nullptr);
  // Only a save proposes a name; AskOpen passes null.
  if (fileName != nullptr) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(box), fileName);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_ACCEPT);
  m_save = std::move(done);
  // A captureless lambda converts to the plain function pointer Show takes.
  Show(box, [](void*, int response, void* self) {
    static_cast<SaveBox*>(self)->ChooserAnswered(response == GTK_RESPONSE_ACCEPT);
  });
}

void SaveBox::ChooserAnswered(bool accepted) {
  // The filename is read before Close destroys the chooser; a cancel or a null name leaves an
  // empty path.
  gchar* name = accepted ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(m_dialog)) : nullptr;
  m_path = name != nullptr ? wxString::FromUTF8(name) : wxString();
  g_free(name);
  Close();
  // An open, a cancel or a new file skips the question; ReplaceAnswered with an empty path only
  // drops the callback.
  if (m_opening || m_path.empty() || !wxFileExists(m_path)) {
    ReplaceAnswered(!m_path.empty());
    return;
  }
  GtkWidget* ask = gtk_message_dialog_new(GTK_WINDOW(m_owner->GetHandle()), GTK_DIALOG_DESTROY_WITH_PARENT,
                                          GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "%s", "文件已存在，替换吗？");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(ask), "%s", m_path.utf8_str().data());
  Show(ask, [](void*, int response, void* self) {
    static_cast<SaveBox*>(self)->ReplaceAnswered(response == GTK_RESPONSE_YES);
  });
}

void SaveBox::ReplaceAnswered(bool accepted) {
  Close();
  // The callback is moved out before it is called, so it can start a new Ask whose Choose stores a
  // fresh m_save without disturbing this call.
  const std::function<void(const wxString&)> save = std::move(m_save);
  m_save = nullptr;
  if (accepted && save) save(m_path);
}

}  // namespace kestrel_wx
