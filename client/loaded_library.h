// The library file opened at run time, one way for every C++ tool: where it is looked for, how it
// is opened (locally, so that its hid_* exports take the place of nobody's), and its exports
// bound into a pmapi::Api table. It is never closed: the library goes with the process, which
// may still hold pointers into it at exit.
#pragma once

#include <string>

#include "pmapi_loader.h"

namespace pmclient {

// "libPmcore.so", or "Pmcore.dll" on Windows.
extern const char kLibraryFileName[];

class LoadedLibrary {
 public:
  // Opens `file` as given: a bare name goes through the platform's own search (the run path, or
  // the program's folder first on Windows). False with *error set (the loader's reason) when it
  // cannot be opened.
  bool OpenFile(const std::string& file, std::string* error);
  // Opens the library `where` names (the file, or its folder) when it is not empty, else the copy
  // beside the running program, else the one the platform's search finds by its file name.
  bool Open(const std::string& where, std::string* error);

  bool opened() const { return handle_ != nullptr; }
  void* handle() const { return handle_; }
  // The file opened (or tried last), as it was given to the loader.
  const std::string& file() const { return file_; }

  // Binds the named exports of api (every export when none is named); pmapi::Resolve's rules:
  // the name of the first one missing, or nullptr. Nothing is bound while nothing is open.
  template <typename... Pointers>
  const char* Bind(pmapi::Api& api, Pointers pmapi::Api::*... slots) const {
    return pmapi::Resolve(
        api, [this](const char* name) { return Lookup(name); }, slots...);
  }

 private:
  using Address = void (*)();
  Address Lookup(const char* name) const;

  void* handle_ = nullptr;
  std::string file_;
};

}  // namespace pmclient
