#include "announce.h"

#include <asio/ip/address.hpp>

namespace pmctl {

namespace {

const char kScpiType[] = "_scpi-raw._tcp";
const char kLxiType[] = "_lxi._tcp";
const char kHttpType[] = "_http._tcp";
// The version of the TXT strings' layout, first as DNS-SD has it, so that browsers can tell it.
const char kTxtVersion[] = "txtvers=1";
// Where the web pages start, for the LXI and HTTP records.
const char kWebPath[] = "path=/";
// The instance name while no unit has answered: still the kind of instrument it serves.
const char kUnitUnknown[] = "power meter";

// Reachable from this host alone: 127.0.0.0/8, ::1, 127.x.y.z written as an IPv6 address, and
// the name "localhost" (the HTTP side takes names).
bool IsLoopback(const std::string& text) {
  if (text == "localhost") return true;
  asio::error_code error;
  const asio::ip::address address = asio::ip::make_address(text, error);
  if (error) return false;
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback();
  return address.is_loopback();
}

std::string InstanceName(const Identity& identity) {
  if (identity.serial.empty()) return identity.manufacturer + " " + kUnitUnknown;
  std::string name = identity.manufacturer;
  for (const std::string* word : {&identity.model, &identity.serial})
    if (!word->empty()) name += " " + *word;
  return name;
}

// The keys LXI instruments give, each only when known.
std::vector<std::string> IdentityTxt(const Identity& identity) {
  std::vector<std::string> txt = {kTxtVersion};
  const std::pair<const char*, const std::string*> fields[] = {{"Manufacturer", &identity.manufacturer},
                                                               {"Model", &identity.model},
                                                               {"SerialNumber", &identity.serial},
                                                               {"FirmwareVersion", &identity.firmware}};
  for (const auto& [key, value] : fields)
    if (!value->empty()) txt.push_back(std::string(key) + "=" + *value);
  return txt;
}

}  // namespace

Announcement MakeAnnouncement(const Identity& identity, const Endpoint& scpi, const std::optional<Endpoint>& http) {
  Announcement announcement;
  announcement.name = InstanceName(identity);
  const std::vector<std::string> txt = IdentityTxt(identity);
  if (!IsLoopback(scpi.address)) announcement.services.push_back({kScpiType, scpi, txt});
  if (http && !IsLoopback(http->address)) {
    std::vector<std::string> web = txt;
    web.push_back(kWebPath);
    announcement.services.push_back({kLxiType, *http, web});
    announcement.services.push_back({kHttpType, *http, web});
  }
  return announcement;
}

std::string Describe(const Announcement& announcement) {
  std::string text = "\"" + announcement.name + "\" (";
  for (size_t k = 0; k < announcement.services.size(); ++k) {
    const ServiceRecord& service = announcement.services[k];
    text += (k > 0 ? ", " : "") + service.type + " " + std::to_string(service.endpoint.port);
  }
  return text + ")";
}

}  // namespace pmctl
