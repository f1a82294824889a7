/*
 * Keeps the library's printing off pmctl's standard output, loads and binds the library, and
 * reports failures. TakeStandardOutput must run before Library::Load: it keeps a private copy of
 * descriptor 1 for Output() and points descriptor 1 at an in-memory file. That way the banner
 * printed during the load, and every later line, land in the capture. Library::Call empties the
 * capture before each call, so LibraryOutput and the Fail overloads show only what the failed step
 * printed. UnitReady turns the load's init result and the attached serials into a reason in
 * pmctl's words.
 */
#include "library.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "exit_codes.h"
#include "loaded_library.h"

namespace pmctl {

namespace {

// The banner's version line: "-       Dll Ver. 6.2.0.1                -".
const char kBannerVersion[] = "Dll Ver. ";

// pmctl's own copy of the original standard output; null until TakeStandardOutput, when Output()
// falls back to stdout.
std::FILE* g_output = nullptr;
bool g_outputIsTerminal = false;
int g_capture = -1;              // the file in memory where the library's standard output goes
bool g_toStandardError = false;  // --verbose: the library prints on standard error

// Points file descriptor 1 at `fd`, with what the process has buffered for it written first.
void PointStandardOutputAt(int fd) {
  // Flushing first sends bytes that stdio already buffered to the old target rather than the new
  // one.
  std::fflush(stdout);
  if (fd >= 0) dup2(fd, STDOUT_FILENO);
}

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
    // Keeps child processes from inheriting pmctl's copy of standard output.
    fcntl(copy, F_SETFD, FD_CLOEXEC);
    g_output = fdopen(copy, "w");
    g_outputIsTerminal = isatty(copy) == 1;
  }
  // Covers a failed dup or fdopen, so Output() never returns null.
  if (g_output == nullptr) g_output = std::fopen("/dev/null", "w");
  g_capture = memfd_create("pmctl-library-output", MFD_CLOEXEC);
  // Without a capture, library output is dropped and LibraryOutput returns "". A failed open gives
  // -1, which PointStandardOutputAt skips.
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
  // pread leaves the file offset that descriptor 1 shares untouched, so the library keeps
  // appending where it was.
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
  // With --verbose, descriptor 1 already points at standard error and is left there.
  if (g_toStandardError) return;
  const int discard = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (discard < 0) return;
  // The capture is emptied but stays open, so LibraryOutput reads "" from then on.
  ForgetLibraryOutput();
  PointStandardOutputAt(discard);
  close(discard);
}

bool Library::Load(const std::string& path, bool verbose, std::string* error) {
  pmclient::LoadedLibrary library;
  std::string reason;
  const bool opened = library.Open(path, &reason);
  // Taken before the opened check so the error below names the file that was tried.
  file_ = library.file();
  const std::string banner = LibraryOutput();
  version_ = BannerVersion(banner);
  // The banner is consumed here so that a later failure does not show it as its own output.
  ForgetLibraryOutput();
  if (verbose) {
    std::fputs(banner.c_str(), stderr);
    // From here on, library prints go straight to standard error and the capture stays empty.
    PointStandardOutputAt(STDERR_FILENO);
    g_toStandardError = true;
  }
  if (!opened) {
    *error = "cannot load " + file_ + (reason.empty() ? std::string() : ": " + reason);
    return false;
  }
  using pmapi::Api;
  // Bind yields the name of the first export it could not find, or null when every one is bound.
  const char* missing = library.Bind(api_, &Api::PmApi_Init, &Api::PmApi_GetInitResult, &Api::PmApi_Get_List,
                                     &Api::PmApi_Get_Device, &Api::PmApi_GetModel, &Api::PmApi_GetRecordField,
                                     &Api::PmApi_GetLastError, &Api::PmApi_ClearLastError, &Api::PmApi_ReadSta,
                                     &Api::PmApi_RTS, &Api::PmApi_WTS, &Api::PmApi_SetPort, &Api::PmApi_GetPower,
                                     &Api::PmApi_GetPower3, &Api::PmApi_Close, &Api::PmApi_SetPathLoss,
                                     &Api::PmApi_ClearPathLoss, &Api::PmApi_GetPathLoss, &Api::PmApi_GetPathLossFile);
  if (missing != nullptr) *error = file_ + " has no " + missing + " (a library older than this pmctl)";
  return missing == nullptr;
}

pmclient::Outcome Library::Call(const std::function<bool()>& call) const {
  ForgetLibraryOutput();
  return pmclient::FreshCall(api_, call);
}

pmclient::Outcome Library::LoadOutcome() const {
  pmclient::Outcome outcome;
  // A positive init result means success; otherwise the outcome carries the library's last-error
  // text, with null read as empty.
  outcome.ok = api_.PmApi_GetInitResult() > 0;
  if (outcome.ok) return outcome;
  const char* text = api_.PmApi_GetLastError();
  outcome.text = pmclient::Trimmed(text != nullptr ? text : "");
  outcome.condition = pmclient::Classify(outcome.text);
  return outcome;
}

namespace {

// The lines the library printed during the failed step, each on a line of its own.
void ShowLibraryOutput() {
  const std::string printed = LibraryOutput();
  size_t at = 0;
  while (at < printed.size()) {
    // The last line may lack '\n': find gives npos, min clamps it to size, and at becomes size +
    // 1, which ends the loop.
    const size_t end = std::min(printed.find('\n', at), printed.size());
    const std::string line = pmclient::Trimmed(printed.substr(at, end - at));
    if (!line.empty()) std::fprintf(stderr, "pmctl: the library printed: %s\n", line.c_str());
    at = end + 1;
  }
}

// Why the unit chosen by its serial number is not open, with the units that are attached.
std::string ChosenUnitAbsent(const std::string& chosen, const std::vector<std::string>& attached) {
  if (std::find(attached.begin(), attached.end(), chosen) != attached.end()) {
    return "the unit with serial " + chosen + " did not open";
  }
  std::string list;
  for (const std::string& serial : attached) list += (list.empty() ? "" : ", ") + serial;
  return "no unit with serial " + chosen + "; " + (attached.empty() ? "none attached" : "attached: " + list);
}

}  // namespace

int Fail(int code, const std::string& what) {
  // Flushing first lets rows already written on standard output come before the message when both
  // share a terminal.
  std::fflush(Output());
  std::fprintf(stderr, "pmctl: %s\n", what.c_str());
  return code;
}

int Fail(int code, const std::string& what, const std::string& text) {
  const std::string why = pmclient::Explained(text);
  return Fail(code, why.empty() ? what : what + ": " + why);
}

int Fail(int code, const std::string& what, const pmclient::Outcome& call) {
  Fail(code, what, call.text);
  ShowLibraryOutput();
  return code;
}

int FailUnusable(const std::string& why, const pmclient::Outcome& load) {
  Fail(kNoUnit, load.text.empty() ? why : why + " (" + load.text + ")");
  ShowLibraryOutput();
  return kNoUnit;
}

std::vector<std::string> Library::Serials() const { return pmclient::Serials(api_); }

Model Library::GetModel() const { return pmclient::GetModel(api_); }

std::string Library::RecordField(int field) const { return pmclient::RecordField(api_, field); }

std::string Library::OpenedSerial() const { return pmclient::OpenedSerial(api_, chosenSerial_); }

bool Library::UnitReady(std::string* why) const {
  const int result = api_.PmApi_GetInitResult();
  if (result > 0) return true;
  // Only a discovery failure is explained by the attached units; any other non-positive result
  // blames the record.
  if (result != PMAPI_INIT_DISCOVERY_FAILED) {
    *why = "the unit's record could not be read or was not accepted";
    return false;
  }
  const std::vector<std::string> serials = Serials();
  if (!chosenSerial_.empty()) {
    *why = ChosenUnitAbsent(chosenSerial_, serials);
  } else if (serials.empty()) {
    *why = "no unit attached";
  } else if (serials.size() > 1) {
    *why = std::to_string(serials.size()) + " units attached; choose one with --serial";
  } else {
    *why = "the unit could not be opened; can this user open its hidraw node?";
  }
  return false;
}

}  // namespace pmctl
