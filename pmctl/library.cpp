#include "library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace pmctl {

namespace {

const char kLibraryFileName[] = "libPmcore.so";

std::FILE* g_output = nullptr;
bool g_outputIsTerminal = false;

// Points file descriptor 1 at `fd`, with what the process has buffered for it written first.
void PointStandardOutputAt(int fd) {
  std::fflush(stdout);
  if (fd >= 0) dup2(fd, STDOUT_FILENO);
}

// The folder of the running executable, with a trailing slash; "" when unknown.
std::string ExecutableFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  path[length] = '\0';
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? std::string() : std::string(path, static_cast<size_t>(slash + 1 - path));
}

// A text field of at most 15 characters from a 16-byte buffer the library filled.
std::string Field(const char* buffer) { return std::string(buffer, strnlen(buffer, 16)); }

}  // namespace

void TakeStandardOutput() {
  const int copy = dup(STDOUT_FILENO);
  if (copy >= 0) {
    fcntl(copy, F_SETFD, FD_CLOEXEC);
    g_output = fdopen(copy, "w");
    g_outputIsTerminal = isatty(copy) == 1;
  }
  if (g_output == nullptr) g_output = std::fopen("/dev/null", "w");
  PointStandardOutputAt(STDERR_FILENO);
}

std::FILE* Output() { return g_output != nullptr ? g_output : stdout; }

bool OutputIsTerminal() { return g_outputIsTerminal; }

bool Library::Load(const std::string& path, bool verbose, std::string* error) {
  std::string file = path;
  struct stat status {};
  if (!file.empty() && stat(file.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    file += std::string(file.back() == '/' ? "" : "/") + kLibraryFileName;
  } else if (file.empty()) {
    const std::string beside = ExecutableFolder() + kLibraryFileName;
    file = access(beside.c_str(), F_OK) == 0 ? beside : kLibraryFileName;
  }
  // Local binding: the library exports hidapi's names with signatures of its own, which must
  // not stand in for anything else's. dlmopen into the program's own namespace is dlopen, which
  // sanitizer runtimes leave alone (their dlopen searches their own run path, not pmctl's).
  handle_ = dlmopen(LM_ID_BASE, file.c_str(), RTLD_NOW | RTLD_LOCAL);
  // The banner has gone to standard error; the library's later lines go nowhere.
  if (!verbose) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    PointStandardOutputAt(null);
    if (null >= 0) close(null);
  }
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    *error = "cannot load " + file + (reason != nullptr ? std::string(": ") + reason : std::string());
    return false;
  }
  using pmapi::Api;
  const char* missing = pmapi::Resolve(
      api_, [this](const char* name) { return dlsym(handle_, name); }, &Api::PmApi_Init, &Api::PmApi_Get_List,
      &Api::PmApi_Get_Device, &Api::PmApi_GetModel, &Api::PmApi_GetLastError, &Api::PmApi_ReadSta, &Api::PmApi_RTS,
      &Api::PmApi_WTS, &Api::PmApi_SetPort, &Api::PmApi_GetPower, &Api::PmApi_GetPower3, &Api::PmApi_Close);
  if (missing != nullptr) *error = std::string(kLibraryFileName) + " has no " + missing;
  return missing == nullptr;
}

std::string Library::LastError() const {
  const char* text = api_.PmApi_GetLastError != nullptr ? api_.PmApi_GetLastError() : nullptr;
  return text != nullptr ? text : "";
}

std::vector<std::string> Library::Serials() const {
  int count = 0;
  api_.PmApi_Get_List(&count);
  std::vector<std::string> serials;
  for (int k = 0; k < count; ++k) {
    // 13 bytes, the last a terminator only when the serial number is shorter than 13.
    char buffer[14] = {};
    char* out = buffer;
    if (!api_.PmApi_Get_Device(&out)) break;
    serials.emplace_back(buffer);
  }
  return serials;
}

Model Library::GetModel() const {
  char fields[5][16] = {};
  char* out[5] = {fields[0], fields[1], fields[2], fields[3], fields[4]};
  char spare[16] = {};
  char* reserved = spare;
  Model model;
  api_.PmApi_GetModel(&model.ports, &out[0], &out[1], &out[2], &out[3], &out[4], &reserved);
  // A failed copy leaves the pointers cleared.
  std::string* const texts[5] = {&model.type, &model.detail3, &model.detail4, &model.date, &model.detail8};
  for (int k = 0; k < 5; ++k) {
    if (out[k] != nullptr) *texts[k] = Field(fields[k]);
  }
  return model;
}

bool Library::UnitReady(std::string* why) const {
  if (LastError().empty()) return true;
  // The load keeps no PmApi_Init result, and calling it again would repeat the discovery, which
  // the unit and the logs would see: the text that pmapi.h names for PMAPI_INIT_DISCOVERY_FAILED
  // tells a failed discovery from a record that failed.
  if (LastError() == "ExecInit_VQ712 fail") {
    const size_t units = Serials().size();
    if (units == 0) {
      *why = "no unit attached";
    } else if (units > 1) {
      *why = std::to_string(units) + " units attached; the library works with exactly one";
    } else {
      *why = "the unit could not be opened (can this user open its hidraw node?)";
    }
  } else {
    *why = "the unit's record could not be read or was not accepted";
  }
  return false;
}

}  // namespace pmctl
