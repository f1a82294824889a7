// pmctl --version: no command, so no unit is needed; a library that does not load is shown so.
#include "command.h"

namespace pmctl {

int Version(const GlobalOptions& global) {
  std::string text = "pmctl " PMCTL_VERSION " (pmapi.h " PMCORE_VERSION_STRING ")\n";
  Library library;
  std::string error;
  const bool loaded = library.Load(global.library, global.verbose, &error);
  if (!loaded && library.version().empty()) {
    text += "libPmcore.so: not loaded (" + error + ")\n";
  } else {
    text += "libPmcore.so " + (library.version().empty() ? std::string("(version not given)") : library.version()) +
            ": " + library.file() + "\n";
  }
  return EmitOrFail(text);
}

}  // namespace pmctl
