/*
 * Stands in for hidapi by installing a table of functions that work on the state of one live Hid,
 * which every function reaches through the file's `current` pointer. The Hid constructor sets that
 * pointer and installs the table, and the destructor removes both, so only one Hid may be live at
 * a time. Writes go to the Hid's AnswerSource, which queues answers that reads hand out front
 * first. Counters and lists on the Hid record each call.
 */
#include "fake_hidapi.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace fake {

namespace {

// The unit tests' answers: the device's unit model, or its answerGet for "get" commands.
class UnitAnswers : public AnswerSource {
 public:
  // A "get" command needs more than the report number and the three letters. Its text runs to the
  // first zero byte or the end, so {0,'g','e','t','2','4','4','2'} gives "get2442". The unit
  // model's reply to it is dropped, and answerGet's text, zero-padded or cut to 64 bytes, is
  // queued with no empty polls; nullopt queues nothing. Returning true lets every write succeed
  // here.
  bool Written(Hid& hid, Device& device, const unsigned char* data, size_t length) override {
    if (device.answerGet && length > 4 && std::memcmp(data + 1, "get", 3) == 0) {
      const std::string command(reinterpret_cast<const char*>(data + 1),
                                strnlen(reinterpret_cast<const char*>(data + 1), length - 1));
      if (device.unit) device.unit->answer(data + 1, length - 1);  // recorded with the rest
      if (auto text = device.answerGet(command)) {
        std::vector<unsigned char> answer(64, 0);
        std::memcpy(answer.data(), text->data(), std::min<size_t>(text->size(), 64));
        hid.answers.push_back({answer, 0});
      }
    } else if (device.unit && length > 1) {
      // hidapi passes the report number on; the unit receives the bytes after it.
      if (auto answer = device.unit->answer(data + 1, length - 1))
        hid.answers.push_back({std::vector<unsigned char>(answer->begin(), answer->end()), 0});
    }
    return true;
  }
};

// Serves each Hid built with a null source.
UnitAnswers unitAnswers;
Hid* current = nullptr;

// An empty throwIn matches none of the names passed here, so no call throws.
void ThrowIfChosen(const char* call) {
  if (current->throwIn == call) throw std::runtime_error(std::string("fake hidapi: ") + call);
}

// A zero vendorId or productId matches any device. The tail pointer keeps the list in the order of
// current->devices, and serial_number stays null for a device without a serial.
hid_device_info* Enumerate(unsigned short vendorId, unsigned short productId) {
  ThrowIfChosen("enumerate");
  hid_device_info* head = nullptr;
  hid_device_info** tail = &head;
  for (const Device& d : current->devices) {
    if (vendorId != 0 && d.vendorId != vendorId) continue;
    if (productId != 0 && d.productId != productId) continue;
    auto* info = new hid_device_info{};
    info->path = new char[d.path.size() + 1];
    std::memcpy(info->path, d.path.c_str(), d.path.size() + 1);
    info->vendor_id = d.vendorId;
    info->product_id = d.productId;
    if (d.serial) {
      info->serial_number = new wchar_t[d.serial->size() + 1];
      std::wmemcpy(info->serial_number, d.serial->c_str(), d.serial->size() + 1);
    }
    *tail = info;
    tail = &info->next;
  }
  return head;
}

void FreeEnumeration(hid_device_info* devices) {
  while (devices != nullptr) {
    hid_device_info* next = devices->next;
    delete[] devices->path;
    delete[] devices->serial_number;
    delete devices;
    devices = next;
  }
}

// hidapi's handle is opaque: the fake hands out the address of the opened device's entry.
void* OpenPath(const char* path) {
  // openFails refuses before any path is compared, so neither opened nor openHandles changes.
  if (current->openFails) return nullptr;
  for (Device& d : current->devices) {
    if (d.path != path) continue;
    current->opened.emplace_back(path);
    ++current->openHandles;
    return &d;
  }
  return nullptr;
}

int Write(void* handle, const unsigned char* data, size_t length) {
  ThrowIfChosen("write");
  if (current->writeFails) return -1;
  if (!current->source->Written(*current, *static_cast<Device*>(handle), data, length)) return -1;
  current->writes.emplace_back(data, data + length);
  return static_cast<int>(length);
}

// The call and its timeout are recorded before readFails is checked. An answer with
// emptyPollsFirst 2 yields 0, then 0, then its bytes. Bytes beyond length are dropped together
// with the answer.
int ReadTimeout(void*, unsigned char* data, size_t length, int milliseconds) {
  ++current->readCalls;
  current->readTimeouts.push_back(milliseconds);
  if (current->readFails) return -1;
  if (current->answers.empty()) return current->source->NothingWaiting();
  Hid::Answer& next = current->answers.front();
  if (next.emptyPollsFirst > 0) {
    --next.emptyPollsFirst;
    return 0;
  }
  const size_t count = next.bytes.size() < length ? next.bytes.size() : length;
  std::memcpy(data, next.bytes.data(), count);
  current->answers.pop_front();
  return static_cast<int>(count);
}

// The handle is not looked at, so a handle that outlives its device list stays harmless.
void Close(void*) {
  ThrowIfChosen("close");
  --current->openHandles;
}
int Ok() { return 0; }
int Exit() {
  ++current->exitCalls;
  return 0;
}
int SetNonblocking(void*, int) { return 0; }
int Feature(void*, const unsigned char*, size_t) { return -1; }
int GetFeature(void*, unsigned char*, size_t) { return -1; }
int String(void*, wchar_t*, size_t) { return -1; }
int Indexed(void*, int, wchar_t*, size_t) { return -1; }
const wchar_t* Error(void*) { return L"fake error"; }

// Positional initialisation fills Backend's members in declaration order, and String fills three
// of them in a row.
const pmcore::hid::Backend kBackend = {
    Ok,      Exit,       Enumerate, FreeEnumeration, OpenPath, Write,  ReadTimeout, SetNonblocking,
    Feature, GetFeature, Close,     String,          String,   String, Indexed,     Error,
};

}  // namespace

Hid::Hid(AnswerSource* answers) : source(answers != nullptr ? answers : &unitAnswers) {
  current = this;
  pmcore::hid::UseBackend(&kBackend);
}

Hid::~Hid() {
  pmcore::hid::UseBackend(nullptr);
  current = nullptr;
}

}  // namespace fake
