#include "savebox.h"

#include <commdlg.h>
#include <objbase.h>

#include <memory>

namespace kestrel {

namespace {

// The question and its answer, passed to the box's thread and back.
struct SaveRequest {
  HWND owner;
  UINT answered;
  SaveBoxQuestion question;
  wchar_t file[MAX_PATH];
  bool chosen;
};

DWORD WINAPI SaveBoxThread(void* parameter) {
  auto* request = static_cast<SaveRequest*>(parameter);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the box's shell parts need it
  const SaveBoxQuestion& question = request->question;
  // The filter's name and pattern, each ended by a null, the list by another.
  const std::wstring filter = question.filterName + L'\0' + question.pattern + L'\0';
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.lpstrTitle = question.title.c_str();
  dialog.hwndOwner = request->owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = request->file;
  dialog.nMaxFile = MAX_PATH;
  dialog.lpstrDefExt = question.extension.c_str();
  dialog.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
  dialog.Flags |= question.open ? OFN_FILEMUSTEXIST : OFN_OVERWRITEPROMPT;
  request->chosen = (question.open ? GetOpenFileNameW(&dialog) : GetSaveFileNameW(&dialog)) != FALSE;
  if (SUCCEEDED(com)) CoUninitialize();
  // Gone with its window (the program ends): nobody takes the answer.
  if (!PostMessageW(request->owner, request->answered, 0, reinterpret_cast<LPARAM>(request))) delete request;
  return 0;
}

}  // namespace

bool AskSaveBoxOnThread(HWND owner, UINT answered, const SaveBoxQuestion& question) {
  auto* request = new SaveRequest{owner, answered, question, {}, false};
  lstrcpynW(request->file, question.fileName.c_str(), MAX_PATH);
  HANDLE thread = CreateThread(nullptr, 0, SaveBoxThread, request, 0, nullptr);
  if (thread == nullptr) {
    delete request;
    return false;
  }
  CloseHandle(thread);
  return true;
}

SaveBoxAnswer TakeSaveBoxAnswer(LPARAM lParam) {
  const std::unique_ptr<SaveRequest> request(reinterpret_cast<SaveRequest*>(lParam));
  SaveBoxAnswer answer;
  answer.chosen = request->chosen;
  if (answer.chosen) answer.path = request->file;
  return answer;
}

}  // namespace kestrel
