// pmctl serve found on the network: DNS-SD records over multicast DNS, so that lab software
// (lxi discover, avahi-browse, a VISA resource finder) lists the unit without being told its
// address. Which records a service gets is decided here, once, for every platform; publishing
// them is the system's responder's work (avahi-daemon on Linux, announce_avahi.cpp), reached
// through an Announcer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instrument.h"

namespace pmctl {

// A socket the service listens on: its bound address as written ("0.0.0.0", "::",
// "198.51.100.1") and its port.
struct Endpoint {
  std::string address;
  unsigned short port = 0;
};

// One DNS-SD service: its type ("_scpi-raw._tcp"), where it listens, and its TXT strings
// ("key=value", in order).
struct ServiceRecord {
  std::string type;
  Endpoint endpoint;
  std::vector<std::string> txt;
  bool operator==(const ServiceRecord& other) const {
    return type == other.type && endpoint.address == other.endpoint.address && endpoint.port == other.endpoint.port &&
           txt == other.txt;
  }
};

// What the service announces: one instance name for all its records. No records: nothing to
// announce.
struct Announcement {
  std::string name;
  std::vector<ServiceRecord> services;
  bool operator==(const Announcement& other) const { return name == other.name && services == other.services; }
};

// The records of a service with this identity whose SCPI socket is `scpi`, and whose HTTP socket
// is `http` when it serves HTTP: the SCPI port as _scpi-raw._tcp, the HTTP port as _lxi._tcp and
// _http._tcp. A socket bound to a loopback address is reachable from this host alone, so it is
// announced nowhere.
Announcement MakeAnnouncement(const Identity& identity, const Endpoint& scpi, const std::optional<Endpoint>& http);

// One line of the service's log ("announced as ...").
std::string Describe(const Announcement& announcement);

// Publishes an announcement through the system's DNS-SD responder for as long as it lives, and
// withdraws it when destroyed. A responder that is absent, or goes away, costs a line on the
// log, never the service: the records are published once it is there (again). A name another
// host already uses is replaced by the responder's alternative ("... #2"), also logged.
class Announcer {
 public:
  using Log = std::function<void(const std::string&)>;
  // The platform's announcer; where there is none, one that says so on `log` and does nothing.
  static std::unique_ptr<Announcer> Start(Log log);
  virtual ~Announcer() = default;
  // Publishes `announcement` in place of what was published before (nothing when it has no
  // records). Any thread may call it.
  virtual void Publish(const Announcement& announcement) = 0;
};

}  // namespace pmctl
