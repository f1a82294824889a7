#include "http_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace pmctl {

namespace {

using Clock = std::chrono::steady_clock;

// A write that the client does not take for this long ends the connection.
constexpr auto kWriteTimeout = std::chrono::seconds(5);
constexpr size_t kReadBufferBytes = 4096;

// The library's task queue: a thread for each connection, up to HttpServer::kMaxConnections at
// once; past that, connections wait for one to come free. Threads end when no connection waits,
// so an idle service has none.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(fn));
    if (threads_ >= HttpServer::kMaxConnections) return;
    try {
      std::thread([this] { Work(); }).detach();
      ++threads_;
    } catch (const std::system_error&) {
      // No thread to be had now: the connection waits for a running one, or the next one started.
    }
  }

  void shutdown() override {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return threads_ == 0; });
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!jobs_.empty()) {
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
    --threads_;
    // Under the lock, which the queue's owner needs before it may go: nothing of it is touched
    // once the lock is let go.
    finished_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable finished_;
  std::deque<std::function<void()>> jobs_;
  size_t threads_ = 0;
};

// How the library reads and writes a connection, with the request's deadline: a read waits at
// most until then, whatever trickles in meanwhile.
class DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(socket_t sock, Clock::time_point readDeadline) : sock_(sock), readDeadline_(readDeadline) {}

  bool is_readable() const override { return Wait(POLLIN, readDeadline_); }
  bool is_writable() const override { return Wait(POLLOUT, Clock::now() + kWriteTimeout); }

  ssize_t read(char* ptr, size_t size) override {
    // The library reads a request's line and headers a byte at a time: they come from a buffer.
    if (begin_ == end_) {
      if (!is_readable()) return -1;
      const ssize_t got = ::recv(sock_, buffer_, sizeof buffer_, 0);
      if (got <= 0) return got;
      begin_ = 0;
      end_ = static_cast<size_t>(got);
    }
    const size_t count = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, count);
    begin_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return ::send(sock_, ptr, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { Name(::getpeername, &ip, &port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Name(::getsockname, &ip, &port); }
  socket_t socket() const override { return sock_; }

 private:
  bool Wait(short events, Clock::time_point deadline) const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd entry{sock_, events, 0};
    return left > 0 && ::poll(&entry, 1, static_cast<int>(left)) > 0;
  }

  void Name(int (*which)(int, sockaddr*, socklen_t*), std::string* ip, int* port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    char host[NI_MAXHOST] = "", service[NI_MAXSERV] = "0";
    if (which(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      ::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV);
    }
    *ip = host;
    *port = std::atoi(service);
  }

  socket_t sock_;
  Clock::time_point readDeadline_;
  char buffer_[kReadBufferBytes];
  size_t begin_ = 0, end_ = 0;
};

}  // namespace

HttpServer::HttpServer() {
  new_task_queue = [] { return new ConnectionThreads; };
}

HttpServer::~HttpServer() { Stop(); }

int HttpServer::Bind(const std::string& host, int port) {
  const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
  // Listening again on a listening socket only sets its backlog.
  if (bound >= 0 && ::listen(svr_sock_, SOMAXCONN) != 0) return -1;
  return bound;
}

void HttpServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (socket_t sock : open_) ::shutdown(sock, SHUT_RDWR);
  }
  stop();
}

namespace {

// The peer's address as text ("" when it has none left).
std::string PeerAddress(socket_t sock) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  char text[INET6_ADDRSTRLEN] = "";
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return "";
  const void* bytes = peer.ss_family == AF_INET6
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr)
                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr);
  return ::inet_ntop(peer.ss_family, bytes, text, sizeof text) != nullptr ? text : "";
}

}  // namespace

bool HttpServer::process_and_close_socket(socket_t sock) {
  bool serve = !admit_ || admit_(PeerAddress(sock));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    serve = serve && !stopping_;
    if (serve) open_.insert(sock);
  }
  // One request a connection: a client that keeps its connection open costs a thread no longer.
  bool served = false;
  if (serve) {
    DeadlineStream stream(sock, Clock::now() + kRequestDeadline);
    bool closed = false;
    served = process_request(stream, true, closed, {});
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(sock);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

}  // namespace pmctl
