// cpp-httplib's server, made safe to face a network: no client can hold up the others.
//
// As it comes, the library reads a request on a fixed pool of threads with a time-out per read
// that each byte restarts, and listens with a backlog of 5: a few clients sending a header byte
// every few seconds hold every thread for as long as they like, and a burst of connections
// waits for the kernel's retries. Here each connection has a thread of its own (up to a limit
// well above any crowd of scrapers, ended with its connection), a request must arrive whole
// within a deadline from its first turn, and the backlog is the system's largest.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace pmctl {

class HttpServer : public httplib::Server {
 public:
  // A request's line, headers and body must have arrived this long after its connection was
  // taken up; a client that is still sending then is dropped.
  static constexpr std::chrono::seconds kRequestDeadline{5};
  // Connections served at once; more wait for a thread to come free.
  static constexpr size_t kMaxConnections = 128;

  HttpServer();
  ~HttpServer() override;

  // Binds as bind_to_port / bind_to_any_port do (port 0: any), then raises the listen
  // backlog. The port bound, or -1.
  int Bind(const std::string& host, int port);
  // Stops listening and ends the connections under way, so that stopping waits for none of them.
  void Stop();

  // Decides, before anything is read, whether the client at this address (as text) is served;
  // a refused one is closed at once. Unset: every client is. Set before listening.
  using Admit = std::function<bool(const std::string& address)>;
  void SetAdmit(Admit admit) { admit_ = std::move(admit); }

 private:
  bool process_and_close_socket(socket_t sock) override;

  std::mutex mutex_;
  std::set<socket_t> open_;  // connections being served
  bool stopping_ = false;
  Admit admit_;
};

}  // namespace pmctl
