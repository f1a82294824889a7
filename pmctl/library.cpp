#include "library.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "loaded_library.h"

namespace pmctl {

namespace {

// The banner's version line: "-       Dll Ver. 6.2.0.1                -".
const char kBannerVersion[] = "Dll Ver. ";

std::FILE* g_output = nullptr;
bool g_outputIsTerminal = false;
int g_capture = -1;              // the file in memory where the library's standard output goes
bool g_toStandardError = false;  // --verbose: the library prints on standard error

// Points file descriptor 1 at `fd`, with what the process has buffered for it written first.
void PointStandardOutputAt(int fd) {
  std::fflush(stdout);
  if (fd >= 0) dup2(fd, STDOUT_FILENO);
}

// A text field of at most 15 characters from a 16-byte buffer the library filled.
std::string Field(const char* buffer) { return std::string(buffer, strnlen(buffer, 16)); }

// The version a banner names, "" for none.
std::string BannerVersion(const std::string& banner) {
  const size_t at = banner.find(kBannerVersion);
  if (at == std::string::npos) return "";
  const size_t start = at + sizeof kBannerVersion - 1;
  const size_t end = banner.find_first_of(" \r\n", start);
  return banner.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

void TakeStandardOutput() {
  const int copy = dup(STDOUT_FILENO);
  if (copy >= 0) {
    fcntl(copy, F_SETFD, FD_CLOEXEC);
    g_output = fdopen(copy, "w");
    g_outputIsTerminal = isatty(copy) == 1;
  }
  if (g_output == nullptr) g_output = std::fopen("/dev/null", "w");
  g_capture = memfd_create("pmctl-library-output", MFD_CLOEXEC);
  PointStandardOutputAt(g_capture >= 0 ? g_capture : open("/dev/null", O_WRONLY | O_CLOEXEC));
}

std::FILE* Output() { return g_output != nullptr ? g_output : stdout; }

bool OutputIsTerminal() { return g_outputIsTerminal; }

std::string LibraryOutput() {
  std::fflush(stdout);
  std::string text;
  if (g_capture < 0) return text;
  char buffer[4096];
  ssize_t n = 0;
  for (off_t at = 0; (n = pread(g_capture, buffer, sizeof buffer, at)) > 0; at += n) text.append(buffer, n);
  return text;
}

void ForgetLibraryOutput() {
  std::fflush(stdout);
  if (g_capture < 0) return;
  // Standard output shares the capture's offset: both start again at the beginning.
  if (ftruncate(g_capture, 0) == 0) lseek(g_capture, 0, SEEK_SET);
}

void DiscardLibraryOutput() {
  if (g_toStandardError) return;
  const int discard = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (discard < 0) return;
  ForgetLibraryOutput();
  PointStandardOutputAt(discard);
  close(discard);
}

bool Library::Load(const std::string& path, bool verbose, std::string* error) {
  pmclient::LoadedLibrary library;
  std::string reason;
  const bool opened = library.Open(path, &reason);
  file_ = library.file();
  const std::string banner = LibraryOutput();
  version_ = BannerVersion(banner);
  ForgetLibraryOutput();
  if (verbose) {
    std::fputs(banner.c_str(), stderr);
    PointStandardOutputAt(STDERR_FILENO);
    g_toStandardError = true;
  }
  if (!opened) {
    *error = "cannot load " + file_ + (reason.empty() ? std::string() : ": " + reason);
    return false;
  }
  using pmapi::Api;
  const char* missing =
      library.Bind(api_, &Api::PmApi_Init, &Api::PmApi_GetInitResult, &Api::PmApi_Get_List, &Api::PmApi_Get_Device,
                   &Api::PmApi_GetModel, &Api::PmApi_GetRecordField, &Api::PmApi_GetLastError,
                   &Api::PmApi_ClearLastError, &Api::PmApi_ReadSta, &Api::PmApi_RTS, &Api::PmApi_WTS,
                   &Api::PmApi_SetPort, &Api::PmApi_GetPower, &Api::PmApi_GetPower3, &Api::PmApi_Close);
  if (missing != nullptr) *error = file_ + " has no " + missing + " (a library older than this pmctl)";
  return missing == nullptr;
}

pmclient::Outcome Library::Call(const std::function<bool()>& call) const {
  ForgetLibraryOutput();
  return pmclient::FreshCall(api_, call);
}

pmclient::Outcome Library::LoadOutcome() const {
  pmclient::Outcome outcome;
  outcome.ok = api_.PmApi_GetInitResult() > 0;
  if (outcome.ok) return outcome;
  const char* text = api_.PmApi_GetLastError();
  outcome.text = pmclient::Trimmed(text != nullptr ? text : "");
  outcome.condition = pmclient::Classify(outcome.text);
  return outcome;
}

int Fail(int code, const std::string& what, const std::string& text) {
  std::fflush(Output());
  if (text.empty()) {
    std::fprintf(stderr, "pmctl: %s\n", what.c_str());
  } else {
    std::fprintf(stderr, "pmctl: %s (%s)\n", text.c_str(), what.c_str());
  }
  return code;
}

int Fail(int code, const std::string& what, const pmclient::Outcome& call) {
  Fail(code, what, call.text);
  const std::string printed = LibraryOutput();
  size_t at = 0;
  while (at < printed.size()) {
    const size_t end = std::min(printed.find('\n', at), printed.size());
    const std::string line = pmclient::Trimmed(printed.substr(at, end - at));
    if (!line.empty()) std::fprintf(stderr, "pmctl: the library printed: %s\n", line.c_str());
    at = end + 1;
  }
  return code;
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

std::string Library::RecordField(int field) const {
  char buffer[16] = {};
  return api_.PmApi_GetRecordField(0, field, buffer) ? Field(buffer) : std::string();
}

std::string Library::OpenedSerial() const {
  if (!chosenSerial_.empty()) return chosenSerial_;
  const std::vector<std::string> serials = Serials();
  return serials.size() == 1 ? serials.front() : std::string();
}

bool Library::UnitReady(std::string* why) const {
  const int result = api_.PmApi_GetInitResult();
  if (result > 0) return true;
  if (result != PMAPI_INIT_DISCOVERY_FAILED) {
    *why = "the unit's record could not be read or was not accepted";
    return false;
  }
  const std::vector<std::string> serials = Serials();
  if (!chosenSerial_.empty()) {
    std::string attached;
    for (const std::string& serial : serials) attached += (attached.empty() ? "" : ", ") + serial;
    *why = serials.empty() ? "no unit attached" : "attached: " + attached;
  } else if (serials.empty()) {
    *why = "no unit attached";
  } else if (serials.size() > 1) {
    *why = std::to_string(serials.size()) + " units attached; choose one with --serial";
  } else {
    *why = "the unit could not be opened (can this user open its hidraw node?)";
  }
  return false;
}

}  // namespace pmctl
