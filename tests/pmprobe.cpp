// pmprobe: loads the Pmcore library by file name, as a caller program does, and runs the
// steps named on its command line, printing one "name=value" line per step.
//
//   pmprobe LIBRARY STEP...
//
// Steps: init [MODE] | factory-init TEXT | close | list | device | model | error | error2 |
//        sleep MS | set-port PORT | read-sta | rts | wts CODE VALUE |
//        power PORT FREQ | power3 PORT FREQ | trace PORT FREQ |
//        capture COUNT PORT FREQ | capture-until-ok MAX PORT FREQ | signal NAME | await NAME |
//        soak COUNT PORT FREQ |
//        hid-open | hid-write TEXT | hid-read | hid-close | unload | load
#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pmapi.h"

namespace {

struct Api {
  void* library = nullptr;
  int(PMAPI_CALL* init)(const char*, int) = nullptr;
  void(PMAPI_CALL* close)() = nullptr;
  void(PMAPI_CALL* getList)(int*) = nullptr;
  PmBool(PMAPI_CALL* getDevice)(char**) = nullptr;
  void(PMAPI_CALL* getModel)(int*, char**, char**, char**, char**, char**, char**) = nullptr;
  const char*(PMAPI_CALL* lastError)() = nullptr;
  void(PMAPI_CALL* lastError2)(char**) = nullptr;
  void(PMAPI_CALL* mySleep)(unsigned) = nullptr;
  PmBool(PMAPI_CALL* setPort)(int, int, int) = nullptr;
  PmBool(PMAPI_CALL* readSta)(int, int*, char*, char*) = nullptr;
  PmBool(PMAPI_CALL* rts)(int, int*) = nullptr;
  PmBool(PMAPI_CALL* wts)(int, const char*, unsigned) = nullptr;
  PmBool(PMAPI_CALL* getPower)(int, int, int, double*) = nullptr;
  PmBool(PMAPI_CALL* getPower3)(int, int, int, double*) = nullptr;
  hid_device* (*hidOpen)(unsigned short, unsigned short, wchar_t*) = nullptr;
  int (*hidWrite)(hid_device*, const unsigned char*, size_t) = nullptr;
  int (*hidRead)(hid_device*, unsigned char*, size_t) = nullptr;
  void (*hidClose)(hid_device*) = nullptr;
};

template <typename Fn>
void Bind(void* library, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(dlsym(library, name));
  if (slot == nullptr) {
    std::printf("missing=%s\n", name);
    std::exit(2);
  }
}

bool Load(Api& api, const char* path) {
  api.library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (api.library == nullptr) {
    std::printf("load=fail %s\n", dlerror());
    return false;
  }
  Bind(api.library, "PmApi_Init", api.init);
  Bind(api.library, "PmApi_Close", api.close);
  Bind(api.library, "PmApi_Get_List", api.getList);
  Bind(api.library, "PmApi_Get_Device", api.getDevice);
  Bind(api.library, "PmApi_GetModel", api.getModel);
  Bind(api.library, "PmApi_GetLastError", api.lastError);
  Bind(api.library, "PmApi_GetLastError2", api.lastError2);
  Bind(api.library, "MySleep", api.mySleep);
  Bind(api.library, "PmApi_SetPort", api.setPort);
  Bind(api.library, "PmApi_ReadSta", api.readSta);
  Bind(api.library, "PmApi_RTS", api.rts);
  Bind(api.library, "PmApi_WTS", api.wts);
  Bind(api.library, "PmApi_GetPower", api.getPower);
  Bind(api.library, "PmApi_GetPower3", api.getPower3);
  Bind(api.library, "hid_open", api.hidOpen);
  Bind(api.library, "hid_write", api.hidWrite);
  Bind(api.library, "hid_read", api.hidRead);
  Bind(api.library, "hid_close", api.hidClose);
  std::printf("load=ok\n");
  return true;
}

long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Resident set size of this process in KiB.
long ResidentKb() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Printable form of a report: text up to the first zero, other bytes as \xNN.
std::string Printable(const unsigned char* data, size_t length) {
  std::string text;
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
  const char* path = argv[1];
  Api api;
  if (!Load(api, path)) return 1;
  hid_device* device = nullptr;

  for (int i = 2; i < argc; ++i) {
    const std::string step = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (step == "init") {
      int mode = 0;
      if (next != nullptr && (std::isdigit(static_cast<unsigned char>(next[0])) || next[0] == '-')) {
        mode = std::atoi(next);
        ++i;
      }
      std::printf("init=%d\n", api.init(nullptr, mode));
    } else if (step == "factory-init" && next != nullptr) {
      ++i;
      const char* mode = std::getenv("PMCORE_FACTORY_WRITE_MODE");
      std::printf("init=%d\n", api.init(next, mode != nullptr ? std::atoi(mode) : 493027));
    } else if (step == "close") {
      api.close();
      std::printf("close=done\n");
    } else if (step == "list") {
      int count = -99;
      api.getList(&count);
      std::printf("list=%d\n", count);
    } else if (step == "device") {
      char buffer[16];
      std::memset(buffer, '#', sizeof buffer);
      char* out = buffer;
      const bool ok = api.getDevice(&out);
      std::printf("device=%d %s\n", ok ? 1 : 0, ok ? Printable(reinterpret_cast<unsigned char*>(buffer), 13).c_str() : "");
    } else if (step == "model") {
      int ports = -1;
      char fields[5][16] = {};
      char* p[5] = {fields[0], fields[1], fields[2], fields[3], fields[4]};
      char* reserved = fields[0];
      api.getModel(&ports, &p[0], &p[1], &p[2], &p[3], &p[4], &reserved);
      std::printf("model=%d|%s|%s|%s|%s|%s\n", ports, fields[0], fields[1], fields[2], fields[3], fields[4]);
    } else if (step == "error") {
      const char* text = api.lastError();
      std::printf("error=%s\n", text != nullptr ? text : "(null)");
    } else if (step == "error2") {
      char buffer[256] = {};
      char* out = buffer;
      api.lastError2(&out);
      std::printf("error2=%s\n", buffer);
    } else if (step == "sleep" && next != nullptr) {
      ++i;
      const long long start = NowMs();
      api.mySleep(static_cast<unsigned>(std::strtoul(next, nullptr, 10)));
      std::printf("sleep=%lld\n", NowMs() - start);
    } else if (step == "set-port" && next != nullptr) {
      ++i;
      std::printf("set-port=%d\n", api.setPort(0, std::atoi(next), 0) ? 1 : 0);
    } else if (step == "read-sta") {
      int counter = -1;
      char detail4[16] = {};
      char detail3[16] = {};
      const bool ok = api.readSta(0, &counter, detail4, detail3);
      std::printf("read-sta=%d %d|%s|%s\n", ok ? 1 : 0, counter, detail4, detail3);
    } else if (step == "rts") {
      int counter = -1;
      const bool ok = api.rts(0, &counter);
      std::printf("rts=%d %d\n", ok ? 1 : 0, counter);
    } else if (step == "wts" && i + 2 < argc) {
      const char* code = argv[++i];
      const unsigned value = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
      std::printf("wts=%d\n", api.wts(0, code, value) ? 1 : 0);
    } else if ((step == "power" || step == "power3" || step == "trace") && i + 2 < argc) {
      const int port = std::atoi(argv[++i]);
      const int freq = std::atoi(argv[++i]);
      double values[60];
      for (double& v : values) v = 999.0;
      const auto fn = step == "power" ? api.getPower : api.getPower3;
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
      const bool untilOk = step == "capture-until-ok";
      std::string values;
      int pass = 0;
      for (; pass < count; ++pass) {
        double reading = -100.0;
        api.mySleep(1);
        const bool ok = api.getPower(0, port, freq, &reading);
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
      long good = 0;
      double reading = 0;
      api.getPower(0, port, freq, &reading);  // everything in place before the first measure
      const long before = ResidentKb();
      for (long k = 0; k < count; ++k) good += api.getPower(0, port, freq, &reading) ? 1 : 0;
      std::fflush(stdout);
      std::fprintf(stderr, "soak=%ld good=%ld growth_kb=%ld\n", count, good, ResidentKb() - before);
    } else if ((step == "signal" || step == "await") && next != nullptr) {
      // Meeting points with a test that changes the units meanwhile: files in $PMPROBE_SYNC.
      ++i;
      const char* folder = std::getenv("PMPROBE_SYNC");
      const std::string path = std::string(folder != nullptr ? folder : ".") + "/" + next;
      if (step == "signal") {
        std::fclose(std::fopen(path.c_str(), "w"));
      } else {
        for (int waited = 0; waited < 30000 && access(path.c_str(), F_OK) != 0; waited += 10) api.mySleep(10);
      }
      std::printf("%s=%s\n", step.c_str(), next);
    } else if (step == "hid-open") {
      wchar_t serial[13] = {};
      device = api.hidOpen(PMCORE_VENDOR_ID, PMCORE_PRODUCT_ID, serial);
      std::printf("hid-open=%d %ls\n", device != nullptr ? 1 : 0, serial);
    } else if (step == "hid-write" && next != nullptr) {
      ++i;
      unsigned char report[65] = {};
      std::strncpy(reinterpret_cast<char*>(report + 1), next, 63);
      std::printf("hid-write=%d\n", api.hidWrite(device, report, sizeof report));
    } else if (step == "hid-read") {
      unsigned char report[65];
      std::memset(report, 0xEE, sizeof report);
      const long long start = NowMs();
      const int result = api.hidRead(device, report, sizeof report);
      std::printf("hid-read=%d ms=%lld last=%02X text=%s\n", result, NowMs() - start, report[64],
                  result > 0 ? Printable(report, static_cast<size_t>(result)).c_str() : "");
    } else if (step == "hid-close") {
      api.hidClose(device);
      device = nullptr;
      std::printf("hid-close=done\n");
    } else if (step == "unload") {
      dlclose(api.library);
      api = Api{};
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
