#include "unit_info.h"

#include <cstring>

namespace pmclient {

namespace {

// The library's text fields: at most 15 characters in 16 bytes.
constexpr size_t kFieldSize = 16;
// A serial number is 13 bytes, the last a terminator only when the number is shorter.
constexpr size_t kSerialSize = 13;
constexpr int kModelFields = 5;

std::string Field(const char* buffer) { return std::string(buffer, strnlen(buffer, kFieldSize)); }

}  // namespace

std::vector<std::string> Serials(const pmapi::Api& api) {
  int count = 0;
  api.PmApi_Get_List(&count);
  std::vector<std::string> serials;
  for (int k = 0; k < count; ++k) {
    char buffer[kSerialSize + 1] = {};
    char* out = buffer;
    if (!api.PmApi_Get_Device(&out)) break;
    serials.emplace_back(buffer);
  }
  return serials;
}

Model GetModel(const pmapi::Api& api) {
  char fields[kModelFields][kFieldSize] = {};
  char* out[kModelFields] = {fields[0], fields[1], fields[2], fields[3], fields[4]};
  char spare[kFieldSize] = {};
  char* reserved = spare;
  Model model;
  api.PmApi_GetModel(&model.ports, &out[0], &out[1], &out[2], &out[3], &out[4], &reserved);
  // A failed copy leaves the pointers cleared.
  std::string* const texts[kModelFields] = {&model.type, &model.detail3, &model.detail4, &model.date, &model.detail8};
  for (int k = 0; k < kModelFields; ++k) {
    if (out[k] != nullptr) *texts[k] = Field(fields[k]);
  }
  return model;
}

std::string RecordField(const pmapi::Api& api, int field) {
  char buffer[kFieldSize] = {};
  return api.PmApi_GetRecordField(0, field, buffer) ? Field(buffer) : std::string();
}

std::string OpenedSerial(const pmapi::Api& api, const std::string& chosenSerial) {
  if (!chosenSerial.empty()) return chosenSerial;
  const std::vector<std::string> serials = Serials(api);
  return serials.size() == 1 ? serials.front() : std::string();
}

}  // namespace pmclient
