// pmprobe: loads the Pmcore library by file name, as a caller program does, and runs the
// steps named on its command line, printing one "name=value" line per step.
//
//   pmprobe LIBRARY STEP...
//
// Steps: init [MODE] | factory-init TEXT | close | list | device | model | error | error2 |
//        sleep MS | set-port PORT | read-sta | rts [CUSEQ] | wts CODE VALUE |
//        power PORT FREQ | power3 PORT FREQ | trace PORT FREQ |
//        capture COUNT PORT FREQ | capture-until-ok MAX PORT FREQ | signal NAME | await NAME |
//        soak COUNT PORT FREQ | read-until NAME PORT FREQ |
//        hid-open | hid-write TEXT | hid-read | hid-close | unload | load
#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pmapi_loader.h"
#include "resident_memory.h"

namespace {

// Meeting points with a test that changes the units meanwhile: files in $PMPROBE_SYNC.
std::string SyncPath(const char* name) {
  // When PMPROBE_SYNC is unset, the files are looked for in the current directory, so the test and
  // the probe must then share a working directory.
  const char* folder = std::getenv("PMPROBE_SYNC");
  return std::string(folder != nullptr ? folder : ".") + "/" + name;
}

// The exports, and the library they were resolved in.
struct Loaded : pmapi::Api {
  // Handle from dlopen. Every export is resolved through it, and the unload step passes it to
  // dlclose before clearing the whole struct.
  void* library = nullptr;
};

// Opens the library with all symbols bound at once and kept private to this handle, then resolves
// each export. If the library won't open, this returns false and main exits with 1; if it lacks an
// export, the process ends here with status 2.
bool Load(Loaded& api, const char* path) {
  api.library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (api.library == nullptr) {
    std::printf("load=fail %s\n", dlerror());
    return false;
  }
  using pmapi::Api;
  // Resolve gets a lookup that asks this handle for a name, plus the member pointers to fill. A
  // non-null result is printed as the name that could not be found.
  const char* missing = pmapi::Resolve(
      api, [&api](const char* name) { return dlsym(api.library, name); }, &Api::PmApi_Init, &Api::PmApi_Close,
      &Api::PmApi_Get_List, &Api::PmApi_Get_Device, &Api::PmApi_GetModel, &Api::PmApi_GetLastError,
      &Api::PmApi_GetLastError2, &Api::MySleep, &Api::PmApi_SetPort, &Api::PmApi_ReadSta, &Api::PmApi_RTS,
      &Api::PmApi_WTS, &Api::PmApi_GetPower, &Api::PmApi_GetPower3, &Api::hid_open, &Api::hid_write, &Api::hid_read,
      &Api::hid_close);
  if (missing != nullptr) {
    std::printf("missing=%s\n", missing);
    std::exit(2);
  }
  std::printf("load=ok\n");
  return true;
}

long long NowMs() {
  using namespace std::chrono;
  // Uses the steady clock, so the durations printed by sleep and hid-read can't jump when the wall
  // clock changes.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Printable form of a report: text up to the first zero, other bytes as \xNN.
std::string Printable(const unsigned char* data, size_t length) {
  std::string text;
  // Stops at length or at the first zero byte, whichever comes first. Bytes 0x20 to 0x7E are kept,
  // so 'O','K',0x0A,0 prints as OK\x0A.
  for (size_t i = 0; i < length && data[i] != 0; ++i) {
    char piece[8];
    if (data[i] >= 0x20 && data[i] < 0x7F) {
      text += static_cast<char>(data[i]);
    } else {
      std::snprintf(piece, sizeof piece, "\\x%02X", data[i]);
      text += piece;
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);  // keep our lines in order with the library's
  if (argc < 2) {
    std::fprintf(stderr, "usage: pmprobe LIBRARY STEP...\n");
    return 2;
  }
  // Kept so the load step can open the same file again after unload.
  const char* path = argv[1];
  Loaded api;
  if (!Load(api, path)) return 1;
  // Handle shared by the hid-* steps. hid-write, hid-read and hid-close pass it as it stands,
  // which is null if hid-open was not run or failed.
  hid_device* device = nullptr;

  // Steps run in order, and a step with arguments advances i past them. A step whose arguments are
  // absent falls through to the unknown-step branch, which ends the run with status 2.
  for (int i = 2; i < argc; ++i) {
    const std::string step = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (step == "init") {
      int mode = 0;
      // The mode is optional and is taken only when the next word starts with a digit or '-'. So
      // "init close" runs init with mode 0 and then close.
      if (next != nullptr && (std::isdigit(static_cast<unsigned char>(next[0])) || next[0] == '-')) {
        mode = std::atoi(next);
        ++i;
      }
      std::printf("init=%d\n", api.PmApi_Init(nullptr, mode));
    } else if (step == "factory-init" && next != nullptr) {
      ++i;
      // The mode comes from PMCORE_FACTORY_WRITE_MODE when set, otherwise the fixed default. The
      // text argument goes where the plain init step passes null.
      const char* mode = std::getenv("PMCORE_FACTORY_WRITE_MODE");
      std::printf("init=%d\n", api.PmApi_Init(next, mode != nullptr ? std::atoi(mode) : 493027));
    } else if (step == "close") {
      api.PmApi_Close();
      std::printf("close=done\n");
    } else if (step == "list") {
      // If the library never writes the count, -99 is printed unchanged.
      int count = -99;
      api.PmApi_Get_List(&count);
      std::printf("list=%d\n", count);
    } else if (step == "device") {
      char buffer[16];
      // Bytes the library does not write stay '#', so the 13 printed bytes show how far it wrote,
      // up to its first zero.
      std::memset(buffer, '#', sizeof buffer);
      char* out = buffer;
      const bool ok = api.PmApi_Get_Device(&out);
      std::printf("device=%d %s\n", ok ? 1 : 0,
                  ok ? Printable(reinterpret_cast<unsigned char*>(buffer), 13).c_str() : "");
    } else if (step == "model") {
      int ports = -1;
      char fields[5][16] = {};
      char* p[5] = {fields[0], fields[1], fields[2], fields[3], fields[4]};
      // The seventh out pointer also points at fields[0], so whatever the library stores there
      // shares the first field's storage.
      char* reserved = fields[0];
      api.PmApi_GetModel(&ports, &p[0], &p[1], &p[2], &p[3], &p[4], &reserved);
      std::printf("model=%d|%s|%s|%s|%s|%s\n", ports, fields[0], fields[1], fields[2], fields[3], fields[4]);
    } else if (step == "error") {
      const char* text = api.PmApi_GetLastError();
      std::printf("error=%s\n", text != nullptr ? text : "(null)");
    } else if (step == "error2") {
      // Zeroed so the print ends inside the buffer even if nothing is written.
      char buffer[256] = {};
      char* out = buffer;
      api.PmApi_GetLastError2(&out);
      std::printf("error2=%s\n", buffer);
    } else if (step == "sleep" && next != nullptr) {
      ++i;
      const long long start = NowMs();
      // Prints the measured duration in milliseconds, so a test can compare it with the one
      // requested.
      api.MySleep(static_cast<unsigned>(std::strtoul(next, nullptr, 10)));
      std::printf("sleep=%lld\n", NowMs() - start);
    } else if (step == "set-port" && next != nullptr) {
      ++i;
      // Always addresses unit 0 and passes 0 as the third argument.
      std::printf("set-port=%d\n", api.PmApi_SetPort(0, std::atoi(next), 0) ? 1 : 0);
    } else if (step == "read-sta") {
      int counter = -1;
      char detail4[16] = {};
      char detail3[16] = {};
      // Addresses unit 0. The two 16-byte buffers start zeroed and counter starts at -1, so
      // outputs left unwritten are visible in the line.
      const bool ok = api.PmApi_ReadSta(0, &counter, detail4, detail3);
      std::printf("read-sta=%d %d|%s|%s\n", ok ? 1 : 0, counter, detail4, detail3);
    } else if (step == "rts") {
      int cuSeq = 0;
      // Unlike init, only a leading digit counts here, so a negative unit index is left to be read
      // as the next step.
      if (next != nullptr && std::isdigit(static_cast<unsigned char>(next[0]))) {
        cuSeq = std::atoi(next);
        ++i;
      }
      int counter = -1;
      const bool ok = api.PmApi_RTS(cuSeq, &counter);
      std::printf("rts=%d %d\n", ok ? 1 : 0, counter);
    } else if (step == "wts" && i + 2 < argc) {
      const char* code = argv[++i];
      // Takes the code and the value from the two following words; strtoul with base 10 turns
      // non-numeric text into 0.
      const unsigned value = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
      std::printf("wts=%d\n", api.PmApi_WTS(0, code, value) ? 1 : 0);
    } else if ((step == "power" || step == "power3" || step == "trace") && i + 2 < argc) {
      const int port = std::atoi(argv[++i]);
      const int freq = std::atoi(argv[++i]);
      // Filled with 999 so slots the library leaves alone are visible. All 60 are printed for
      // trace, but only the first for power and power3.
      double values[60];
      for (double& v : values) v = 999.0;
      // power uses PmApi_GetPower, while power3 and trace both use PmApi_GetPower3 and differ only
      // in how much is printed.
      const auto fn = step == "power" ? api.PmApi_GetPower : api.PmApi_GetPower3;
      const bool ok = fn(0, port, freq, values);
      std::printf("%s=%d %g", step.c_str(), ok ? 1 : 0, values[0]);
      if (step == "trace") {
        for (int k = 1; k < 60; ++k) std::printf(",%g", values[k]);
      }
      std::printf("\n");
    } else if ((step == "capture" || step == "capture-until-ok") && i + 3 < argc) {
      // As the viewer's capture loop does it: a wait, a reading, -99 when it failed.
      const int count = std::atoi(argv[++i]);
      const int port = std::atoi(argv[++i]);
      const int freq = std::atoi(argv[++i]);
      // capture records every pass, a failed one as -99. capture-until-ok stops at the first
      // success and prints 1 with the passes used, or 0 with count + 1 when every pass failed.
      const bool untilOk = step == "capture-until-ok";
      std::string values;
      int pass = 0;
      for (; pass < count; ++pass) {
        // This -100 is either overwritten by the library or ignored, since a failed pass is
        // recorded as -99.
        double reading = -100.0;
        api.MySleep(1);
        const bool ok = api.PmApi_GetPower(0, port, freq, &reading);
        if (!untilOk) values += (values.empty() ? "" : ",") + std::to_string(ok ? reading : -99.0);
        if (untilOk && ok) break;
      }
      if (untilOk) {
        std::printf("%s=%d passes=%d\n", step.c_str(), pass < count ? 1 : 0, pass + 1);
      } else {
        std::printf("%s=%s\n", step.c_str(), values.c_str());
      }
    } else if (step == "soak" && i + 3 < argc) {
      // Many readings in a row: how many succeeded, and how much the resident size grew.
      const long count = std::atol(argv[++i]);
      const int port = std::atoi(argv[++i]);
      const int freq = std::atoi(argv[++i]);
      // Resident size is read after the warm-up call and again after the loop, so growth_kb covers
      // only the count readings.
      long good = 0;
      double reading = 0;
      api.PmApi_GetPower(0, port, freq, &reading);  // everything in place before the first measure
      const long before = bench::ResidentKb();
      for (long k = 0; k < count; ++k) good += api.PmApi_GetPower(0, port, freq, &reading) ? 1 : 0;
      // The summary goes to stderr; stdout is flushed first so earlier lines come out before it.
      std::fflush(stdout);
      std::fprintf(stderr, "soak=%ld good=%ld growth_kb=%ld\n", count, good, bench::ResidentKb() - before);
    } else if (step == "read-until" && i + 3 < argc) {
      // Readings as the viewer's capture loop takes them until the test says stop.
      const std::string stop = SyncPath(argv[++i]);
      const int port = std::atoi(argv[++i]);
      const int freq = std::atoi(argv[++i]);
      long good = 0;
      long failed = 0;
      // No time limit: loops until the named file exists in the sync folder, counting each
      // MySleep(1) plus reading as good or failed.
      while (access(stop.c_str(), F_OK) != 0) {
        double reading = 0;
        api.MySleep(1);
        (api.PmApi_GetPower(0, port, freq, &reading) ? good : failed) += 1;
      }
      std::printf("read-until=good %ld failed %ld\n", good, failed);
    } else if ((step == "signal" || step == "await") && next != nullptr) {
      ++i;
      const std::string path = SyncPath(next);
      if (step == "signal") {
        // An empty file is enough, since await only checks that it exists.
        std::fclose(std::fopen(path.c_str(), "w"));
      } else {
        // Waits in 10 ms steps through the library's MySleep, at most 3000 steps. The await line
        // is printed whether or not the file appeared.
        for (int waited = 0; waited < 30000 && access(path.c_str(), F_OK) != 0; waited += 10) api.MySleep(10);
      }
      std::printf("%s=%s\n", step.c_str(), next);
    } else if (step == "hid-open") {
      // Room for 12 wide characters and a terminator, printed as left by hid_open.
      wchar_t serial[13] = {};
      device = api.hid_open(PMCORE_VENDOR_ID, PMCORE_PRODUCT_ID, serial);
      std::printf("hid-open=%d %ls\n", device != nullptr ? 1 : 0, serial);
    } else if (step == "hid-write" && next != nullptr) {
      ++i;
      // Byte 0 stays zero ahead of the text, which is cut to 63 characters, so byte 64 is always
      // zero; all 65 bytes are written.
      unsigned char report[65] = {};
      std::strncpy(reinterpret_cast<char*>(report + 1), next, 63);
      std::printf("hid-write=%d\n", api.hid_write(device, report, sizeof report));
    } else if (step == "hid-read") {
      unsigned char report[65];
      // 0xEE marks bytes hid_read leaves untouched. "last" shows whether the 65th byte was
      // written, and the text is printed only for a positive result.
      std::memset(report, 0xEE, sizeof report);
      const long long start = NowMs();
      const int result = api.hid_read(device, report, sizeof report);
      std::printf("hid-read=%d ms=%lld last=%02X text=%s\n", result, NowMs() - start, report[64],
                  result > 0 ? Printable(report, static_cast<size_t>(result)).c_str() : "");
    } else if (step == "hid-close") {
      api.hid_close(device);
      device = nullptr;
      std::printf("hid-close=done\n");
    } else if (step == "unload") {
      dlclose(api.library);
      // Clears all function pointers and the handle; a later load step resolves them again from
      // the same path.
      api = Loaded{};
      std::printf("unload=done\n");
    } else if (step == "load") {
      if (!Load(api, path)) return 1;
    } else {
      std::fprintf(stderr, "pmprobe: unknown step '%s'\n", step.c_str());
      return 2;
    }
  }
  return 0;
}
