// Systems without an announcer of ours (Windows, until its DNS-SD registration, DnsServiceRegister,
// is taken up): the service runs unannounced, and says so once when it has something to announce.
#include <atomic>
#include <utility>

#include "announce.h"

namespace pmctl {

namespace {

class UnavailableAnnouncer : public Announcer {
 public:
  explicit UnavailableAnnouncer(Log log) : log_(std::move(log)) {}

  void Publish(const Announcement& announcement) override {
    if (!announcement.services.empty() && !told_.exchange(true))
      log_("announcing on the network is not available on this system; clients need the address");
  }

 private:
  Log log_;
  std::atomic<bool> told_{false};
};

}  // namespace

std::unique_ptr<Announcer> Announcer::Start(Log log) { return std::make_unique<UnavailableAnnouncer>(std::move(log)); }

}  // namespace pmctl
