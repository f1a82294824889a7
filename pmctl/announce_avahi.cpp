// Announcing through avahi-daemon, the system's mDNS responder on Linux, reached over the D-Bus
// system bus (libavahi-client). Everything of Avahi's runs on the thread of its threaded poll,
// its callbacks included; Publish and the destructor take that thread's lock or stop it first.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <asio/ip/address.hpp>
#include <cstring>
#include <utility>

#include "announce.h"

namespace pmctl {

namespace {

// How long to wait before asking again for a system bus that was not there, or after losing
// the daemon: the daemon restarting takes about as long.
constexpr unsigned kReconnectMs = 1000;

std::optional<asio::ip::address> InterfaceAddress(const sockaddr* address) {
  if (address == nullptr) return std::nullopt;
  if (address->sa_family == AF_INET) {
    return asio::ip::address_v4(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6) {
    asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr, bytes.size());
    return asio::ip::address_v6(bytes);
  }
  return std::nullopt;
}

// Records of a socket bound to one address go out on the interface that has that address only:
// elsewhere the host's address is another one, which the socket does not answer. A wildcard
// (or a host name) is announced on every interface.
AvahiIfIndex InterfaceOf(const std::string& text) {
  asio::error_code error;
  const asio::ip::address bound = asio::ip::make_address(text, error);
  if (error || bound.is_unspecified()) return AVAHI_IF_UNSPEC;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return AVAHI_IF_UNSPEC;
  AvahiIfIndex index = AVAHI_IF_UNSPEC;
  for (const ifaddrs* entry = list; entry != nullptr && index == AVAHI_IF_UNSPEC; entry = entry->ifa_next) {
    if (InterfaceAddress(entry->ifa_addr) == bound) index = static_cast<AvahiIfIndex>(if_nametoindex(entry->ifa_name));
  }
  freeifaddrs(list);
  return index;
}

// An IPv4 socket is announced over IPv4 only; an IPv6 one (which takes IPv4 too, mapped) over both.
AvahiProtocol ProtocolOf(const std::string& text) {
  asio::error_code error;
  const asio::ip::address bound = asio::ip::make_address(text, error);
  return !error && bound.is_v4() ? AVAHI_PROTO_INET : AVAHI_PROTO_UNSPEC;
}

class AvahiAnnouncer : public Announcer {
 public:
  explicit AvahiAnnouncer(Log log) : log_(std::move(log)), poll_(avahi_threaded_poll_new()) {
    if (poll_ == nullptr) {
      log_("cannot announce on the network (out of memory)");
      return;
    }
    Connect();  // before the thread runs, so without its lock
    avahi_threaded_poll_start(poll_);
  }

  ~AvahiAnnouncer() override {
    if (poll_ == nullptr) return;
    avahi_threaded_poll_stop(poll_);
    // With the client go its records: the daemon says goodbye for them on the network.
    if (client_ != nullptr) avahi_client_free(client_);
    avahi_threaded_poll_free(poll_);
  }

  void Publish(const Announcement& announcement) override {
    if (poll_ == nullptr) return;
    avahi_threaded_poll_lock(poll_);
    if (!(announcement == wanted_)) {
      wanted_ = announcement;
      name_ = announcement.name;
      Register();
    }
    avahi_threaded_poll_unlock(poll_);
  }

 private:
  void Connect() {
    int error = 0;
    // NO_FAIL: without the daemon the client waits for it on the bus rather than failing.
    client_ =
        avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL, &AvahiAnnouncer::OnClient, this, &error);
    if (client_ != nullptr) return;
    Absent(avahi_strerror(error));  // no system bus at all
    ConnectLater();
  }

  void ConnectLater() {
    timeval when{};
    const AvahiPoll* api = avahi_threaded_poll_get(poll_);
    api->timeout_new(api, avahi_elapse_time(&when, kReconnectMs, 0), &AvahiAnnouncer::OnRetry, this);
  }

  static void OnRetry(AvahiTimeout* timeout, void* self) {
    const AvahiPoll* api = avahi_threaded_poll_get(static_cast<AvahiAnnouncer*>(self)->poll_);
    api->timeout_free(timeout);
    static_cast<AvahiAnnouncer*>(self)->Connect();
  }

  static void OnClient(AvahiClient* client, AvahiClientState state, void* data) {
    auto* self = static_cast<AvahiAnnouncer*>(data);
    self->client_ = client;  // also while avahi_client_new has not returned yet
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        self->absent_ = false;
        self->Register();
        break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The daemon is choosing its host name again; the records wait until it runs.
        if (self->group_ != nullptr) avahi_entry_group_reset(self->group_);
        break;
      case AVAHI_CLIENT_CONNECTING:
        self->Absent("avahi-daemon is not running");
        break;
      case AVAHI_CLIENT_FAILURE:
        // The daemon or the bus went away: this client is done, and a new one waits for them.
        self->Absent(avahi_strerror(avahi_client_errno(client)));
        avahi_client_free(client);
        self->client_ = nullptr;
        self->group_ = nullptr;  // freed with its client
        self->ConnectLater();
        break;
    }
  }

  static void OnGroup(AvahiEntryGroup* group, AvahiEntryGroupState state, void* data) {
    auto* self = static_cast<AvahiAnnouncer*>(data);
    switch (state) {
      case AVAHI_ENTRY_GROUP_ESTABLISHED: {
        Announcement published = self->wanted_;
        published.name = self->name_;
        self->log_("announced on the network as " + Describe(published));
        break;
      }
      case AVAHI_ENTRY_GROUP_COLLISION:
        self->Rename();
        self->Register();
        break;
      case AVAHI_ENTRY_GROUP_FAILURE:
        self->log_(std::string("announcing failed: ") +
                   avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
        break;
      default:
        break;
    }
  }

  // Another host announces this name: take the alternative Avahi gives ("... #2").
  void Rename() {
    char* alternative = avahi_alternative_service_name(name_.c_str());
    log_("the name \"" + name_ + "\" is taken on the network; announcing as \"" + alternative + "\"");
    name_ = alternative;
    avahi_free(alternative);
  }

  // The wanted records in place of the group's, once the daemon runs.
  void Register() {
    if (client_ == nullptr || avahi_client_get_state(client_) != AVAHI_CLIENT_S_RUNNING) return;
    if (group_ == nullptr) group_ = avahi_entry_group_new(client_, &AvahiAnnouncer::OnGroup, this);
    if (group_ == nullptr) {
      log_(std::string("cannot announce on the network: ") + avahi_strerror(avahi_client_errno(client_)));
      return;
    }
    avahi_entry_group_reset(group_);
    if (wanted_.services.empty()) return;
    for (const ServiceRecord& service : wanted_.services) {
      const int result = AddService(service);
      if (result == AVAHI_ERR_COLLISION) {  // a name this host announces already
        Rename();
        Register();
        return;
      }
      if (result < 0) {
        log_("cannot announce " + service.type + ": " + avahi_strerror(result));
        avahi_entry_group_reset(group_);
        return;
      }
    }
    const int result = avahi_entry_group_commit(group_);
    if (result < 0) log_(std::string("cannot announce on the network: ") + avahi_strerror(result));
  }

  int AddService(const ServiceRecord& service) {
    AvahiStringList* txt = nullptr;
    // Prepended one by one, so taken from the last to keep the order.
    for (auto it = service.txt.rbegin(); it != service.txt.rend(); ++it) txt = avahi_string_list_add(txt, it->c_str());
    const int result =
        avahi_entry_group_add_service_strlst(group_, InterfaceOf(service.endpoint.address),
                                             ProtocolOf(service.endpoint.address), static_cast<AvahiPublishFlags>(0),
                                             name_.c_str(), service.type.c_str(), nullptr, nullptr,
                                             service.endpoint.port, txt);
    avahi_string_list_free(txt);
    return result;
  }

  // Said once for each time the daemon is missing, not at every attempt.
  void Absent(const std::string& why) {
    if (absent_) return;
    absent_ = true;
    log_("cannot announce on the network (" + why +
         "); serving all the same, and announcing once avahi-daemon is there");
  }

  Log log_;
  AvahiThreadedPoll* poll_;
  AvahiClient* client_ = nullptr;
  AvahiEntryGroup* group_ = nullptr;
  Announcement wanted_;
  std::string name_;  // wanted_.name, or the alternative taken after a collision
  bool absent_ = false;
};

}  // namespace

std::unique_ptr<Announcer> Announcer::Start(Log log) { return std::make_unique<AvahiAnnouncer>(std::move(log)); }

}  // namespace pmctl
