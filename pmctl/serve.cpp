// pmctl serve: the unit on the network, as lab instruments are served. SCPI on a raw TCP socket
// (a line per message) for VISA clients, and Prometheus metrics over HTTP when asked for.
//
// Threads: the main thread runs the sockets (one Asio io_context), the owner thread alone calls
// the library (unit_owner.h, instrument.h), and the HTTP server's threads only render the
// metrics the owner thread keeps (metrics.h).
#include <signal.h>
#include <sys/socket.h>

#include <httplib.h>

#include <CLI/CLI.hpp>
#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "allow_list.h"
#include "announce.h"
#include "command.h"
#include "exit_codes.h"
#include "http_server.h"
#include "instrument.h"
#include "metrics.h"
#include "path_loss.h"
#include "unit_owner.h"

namespace pmctl {

namespace {

struct ServeOptions {
  std::string scpi = "127.0.0.1:5025";
  std::string metrics;  // empty: no HTTP server
  std::string poll;     // PORT@MHZ,...
  int pollIntervalMs = 1000;
  int idleTimeoutS = 300;
  std::vector<std::string> allow;  // ADDR/BITS each; none: every client that reaches the address
  bool noAnnounce = false;
};

using asio::ip::tcp;

// The limits that keep one client from holding the others up.
constexpr size_t kMaxLineBytes = 4096;
constexpr size_t kMaxClients = 16;
// How long a refused client has to read why before its connection is dropped.
constexpr auto kRefusalLinger = std::chrono::seconds(1);
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

void Log(const std::string& line) { std::fprintf(stderr, "pmctl serve: %s\n", line.c_str()); }

// "ADDR:PORT", "[v6addr]:PORT".
bool SplitAddress(const std::string& text, const char* option, std::string* host, unsigned short* port,
                  std::string* error) {
  const size_t colon = text.rfind(':');
  unsigned long number = 0;
  char* end = nullptr;
  if (colon != std::string::npos && colon + 1 < text.size()) number = std::strtoul(text.c_str() + colon + 1, &end, 10);
  if (colon == std::string::npos || colon == 0 || end == nullptr || *end != '\0' || number > 65535) {
    *error = std::string(option) + ": \"" + text + "\" is not ADDRESS:PORT";
    return false;
  }
  *host = text.substr(0, colon);
  if (host->size() > 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  *port = static_cast<unsigned short>(number);
  return true;
}

// "ADDR:PORT" as an address is written in a URL, an IPv6 one in brackets ("[::1]:5025").
std::string HostPort(const std::string& host, int port) {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string Describe(const tcp::endpoint& endpoint) {
  return HostPort(endpoint.address().to_string(), endpoint.port());
}

// Says why to a client the service will not serve, then lets it go: the message is written, the
// sending side shut, and what the client still sends is read and dropped until it closes or the
// linger ends, so that closing does not reset the connection before the client has read why.
void Refuse(tcp::socket socket, const std::string& message) {
  struct Refusal {
    tcp::socket socket;
    asio::steady_timer timer;
    std::string message;
    char scratch[512];
    void Drain(const std::shared_ptr<Refusal>& self) {
      socket.async_read_some(asio::buffer(scratch), [self](const asio::error_code& error, size_t) {
        if (error) {
          self->timer.cancel();
          asio::error_code ignored;
          self->socket.close(ignored);
        } else {
          self->Drain(self);
        }
      });
    }
  };
  auto executor = socket.get_executor();
  auto refusal =
      std::make_shared<Refusal>(Refusal{std::move(socket), asio::steady_timer(executor), message + "\n", {}});
  refusal->timer.expires_after(kRefusalLinger);
  refusal->timer.async_wait([refusal](const asio::error_code&) {
    asio::error_code ignored;
    refusal->socket.close(ignored);
  });
  asio::async_write(refusal->socket, asio::buffer(refusal->message), [refusal](const asio::error_code& error, size_t) {
    asio::error_code ignored;
    if (!error) refusal->socket.shutdown(tcp::socket::shutdown_send, ignored);
    refusal->Drain(refusal);
  });
}

// Whether a client from this address is served; a refused one is logged, and its connection is
// closed by the caller before anything is read from it.
bool Admitted(const AllowList& allowed, const std::string& address, const std::string& peer, const char* side) {
  if (allowed.Allows(address)) return true;
  Log(std::string(side) + " client " + peer + " refused (not within --allow)");
  return false;
}

class ScpiServer;

// One SCPI client: reads a line, hands it to the owner thread, writes the answer, reads the next.
// One request at a time, so a client that never reads its answers stops being read, and its
// idle time-out ends it.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, ScpiServer* server, int id, std::string peer)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), server_(server), id_(id), peer_(std::move(peer)) {}

  void Start() { ReadLine(); }
  void Close(const std::string& reason);
  const std::string& peer() const { return peer_; }

 private:
  void ReadLine();
  void OnLine(const asio::error_code& error, size_t length);
  void RefuseLongLine();
  void Submit(std::string text);
  // The answer written at once where the socket takes it; what is left for Answer.
  std::string SendNow(std::string answer);
  void ReadNextNow();
  void Answer(std::string answer);
  void ArmTimer();

  tcp::socket socket_;
  asio::streambuf buffer_{kMaxLineBytes + 2};  // a line and its "\r\n"
  asio::steady_timer timer_;
  ScpiServer* server_;
  int id_;
  std::string peer_;
  std::string out_;
  std::shared_ptr<Session> session_ = std::make_shared<Session>();
  // Written by the socket thread only, under socketMutex_; the owner thread reads it there too
  // (SendNow, ReadNextNow), and the mutex keeps the socket and its timer from being closed
  // while the owner thread uses them.
  bool closed_ = false;
  std::mutex socketMutex_;
};

class ScpiServer {
 public:
  ScpiServer(asio::io_context& io, UnitOwner& owner, Instrument& instrument, Metrics& metrics,
             std::chrono::seconds idleTimeout, const AllowList& allowed)
      : io_(io),
        acceptor_(io),
        acceptRetry_(io),
        owner_(owner),
        instrument_(instrument),
        metrics_(metrics),
        idleTimeout_(idleTimeout),
        allowed_(allowed) {}

  bool Listen(const std::string& host, unsigned short port, std::string* error) {
    asio::error_code code;
    const asio::ip::address address = asio::ip::make_address(host, code);
    if (code) {
      *error = "--scpi: \"" + host + "\" is not an IP address";
      return false;
    }
    const tcp::endpoint endpoint(address, port);
    acceptor_.open(endpoint.protocol(), code);
    if (!code) acceptor_.set_option(tcp::acceptor::reuse_address(true), code);
    if (!code) acceptor_.bind(endpoint, code);
    if (!code) acceptor_.listen(asio::socket_base::max_listen_connections, code);
    if (code) {
      *error = "cannot serve SCPI on " + Describe(endpoint) + ": " + code.message();
      return false;
    }
    Accept();
    return true;
  }

  tcp::endpoint Endpoint() const {
    asio::error_code ignored;
    return acceptor_.local_endpoint(ignored);
  }

  void Stop() {
    asio::error_code ignored;
    acceptor_.close(ignored);
    acceptRetry_.cancel();
    const std::set<std::shared_ptr<Connection>> open = connections_;
    for (const auto& connection : open) connection->Close("the service is stopping");
  }

  // A connection that has ended, or stops being a client (refused a line).
  void Forget(Connection* connection, int id, const std::string& reason) {
    owner_.RemoveClient(id);
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      if (it->get() != connection) continue;
      Log("client " + connection->peer() + " disconnected (" + reason + ")");
      connections_.erase(it);
      break;
    }
    metrics_.SetClients(static_cast<int>(connections_.size()));
  }

  UnitOwner& owner() { return owner_; }
  Instrument& instrument() { return instrument_; }
  asio::io_context& io() { return io_; }
  std::chrono::seconds idleTimeout() const { return idleTimeout_; }

 private:
  void Accept() {
    acceptor_.async_accept([this](const asio::error_code& error, tcp::socket socket) {
      if (error == asio::error::operation_aborted) return;  // stopping
      if (!error) {
        Welcome(std::move(socket));
        Accept();
        return;
      }
      // Out of descriptors, say, while refused clients linger: try again shortly rather than
      // spin on the same failure.
      Log("accepting a client failed (" + error.message() + ")");
      acceptRetry_.expires_after(kAcceptRetry);
      acceptRetry_.async_wait([this](const asio::error_code& code) {
        if (!code) Accept();
      });
    });
  }

  void Welcome(tcp::socket socket) {
    asio::error_code code;
    const tcp::endpoint remote = socket.remote_endpoint(code);
    if (code) return;  // gone already
    const std::string peer = Describe(remote);
    if (!Admitted(allowed_, remote.address().to_string(), peer, "SCPI")) {
      socket.close(code);
      return;
    }
    // Keep-alive probes find a peer that vanished without closing (a bench PC switched off).
    socket.set_option(asio::socket_base::keep_alive(true), code);
    socket.set_option(tcp::no_delay(true), code);
    if (connections_.size() >= kMaxClients) {
      Log("client " + peer + " refused (" + std::to_string(kMaxClients) + " clients connected)");
      Refuse(std::move(socket), "ERROR: pmctl serve: too many clients (at most " + std::to_string(kMaxClients) +
                                    " at once); try again later");
      return;
    }
    auto connection = std::make_shared<Connection>(std::move(socket), this, owner_.AddClient(), peer);
    connections_.insert(connection);
    metrics_.SetClients(static_cast<int>(connections_.size()));
    Log("client " + peer + " connected (" + std::to_string(connections_.size()) + " of " + std::to_string(kMaxClients) +
        ")");
    connection->Start();
  }

  asio::io_context& io_;
  tcp::acceptor acceptor_;
  asio::steady_timer acceptRetry_;
  UnitOwner& owner_;
  Instrument& instrument_;
  Metrics& metrics_;
  std::chrono::seconds idleTimeout_;
  const AllowList& allowed_;
  std::set<std::shared_ptr<Connection>> connections_;
};

void Connection::ArmTimer() {
  timer_.expires_after(server_->idleTimeout());
  timer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
    if (!error && !self->closed_)
      self->Close("idle for " + std::to_string(self->server_->idleTimeout().count()) + " s");
  });
}

void Connection::ReadLine() {
  ArmTimer();
  asio::async_read_until(socket_, buffer_, '\n',
                         [self = shared_from_this()](const asio::error_code& error, size_t length) {
                           self->OnLine(error, length);
                         });
}

void Connection::OnLine(const asio::error_code& error, size_t length) {
  if (closed_) return;
  if (error == asio::error::not_found) {
    RefuseLongLine();
    return;
  }
  if (error) {
    Close(error == asio::error::eof ? "closed by the client" : error.message());
    return;
  }
  const auto begin = asio::buffers_begin(buffer_.data());
  std::string line(begin, begin + static_cast<std::ptrdiff_t>(length - 1));
  buffer_.consume(length);
  // The '\r' of a "\r\n" is no part of the line, so it does not count against the limit.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxLineBytes) {
    RefuseLongLine();
    return;
  }
  timer_.cancel();  // waiting for its turn at the unit is not idling
  Submit(std::move(line));
}

void Connection::RefuseLongLine() {
  // No request follows a line past the limit, so the client is told and let go.
  std::lock_guard<std::mutex> lock(socketMutex_);
  closed_ = true;
  timer_.cancel();
  server_->Forget(this, id_, "refused a line longer than " + std::to_string(kMaxLineBytes) + " bytes");
  Refuse(std::move(socket_),
         "ERROR: pmctl serve: line longer than " + std::to_string(kMaxLineBytes) + " bytes; closing the connection");
}

void Connection::Submit(std::string text) {
  // One command a turn at the unit; the answer goes out once the line's last command has run, or
  // with what was done when the service stops in between.
  auto line = std::make_shared<Instrument::Line>(text);
  std::shared_ptr<Session> session = session_;
  Instrument& instrument = server_->instrument();
  asio::io_context& io = server_->io();
  server_->owner().Submit(
      id_, [line, session, &instrument] { return instrument.Step(line.get(), session.get()); },
      [self = shared_from_this(), line, &io] {
        const std::string answer = line->Answer();
        std::string rest = self->SendNow(answer.empty() ? answer : answer + "\n");
        if (rest.empty()) {
          self->ReadNextNow();
          return;
        }
        asio::post(io, [self, rest = std::move(rest)]() mutable { self->Answer(std::move(rest)); });
      });
}

std::string Connection::SendNow(std::string answer) {
  // On the owner thread, while no socket operation of this connection is pending (its next
  // line is read only after the answer): the client gets its answer without waiting for the
  // socket thread to wake, which on a 1 ms unit is a few per cent of the reading rate. What
  // does not fit into the socket at once is written by the socket thread.
  std::lock_guard<std::mutex> lock(socketMutex_);
  if (answer.empty() || closed_) return answer;
  const ssize_t sent = ::send(socket_.native_handle(), answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  return sent > 0 ? answer.substr(static_cast<size_t>(sent)) : answer;
}

void Connection::ReadNextNow() {
  // Likewise on the owner thread, once the whole answer is out: the next read starts without
  // waking the socket thread first (its completion runs there, as always).
  std::lock_guard<std::mutex> lock(socketMutex_);
  if (!closed_) ReadLine();
}

void Connection::Answer(std::string answer) {
  if (closed_) return;
  if (answer.empty()) {
    ReadLine();
    return;
  }
  out_ = std::move(answer);
  ArmTimer();  // a client that never reads its answer is idle too
  asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this()](const asio::error_code& error, size_t) {
    if (self->closed_) return;
    if (error) {
      self->Close(error.message());
    } else {
      self->ReadLine();
    }
  });
}

void Connection::Close(const std::string& reason) {
  if (closed_) return;
  const auto self = shared_from_this();
  {
    std::lock_guard<std::mutex> lock(socketMutex_);
    closed_ = true;
    asio::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    timer_.cancel();
  }
  server_->Forget(this, id_, reason);
}

// /metrics over HTTP on its own threads; they read the metrics' copy, never the library.
class MetricsServer {
 public:
  MetricsServer(const Metrics& metrics, const AllowList& allowed) {
    server_.SetAdmit([&allowed](const std::string& address) { return Admitted(allowed, address, address, "HTTP"); });
    server_.Get("/metrics", [&metrics](const httplib::Request&, httplib::Response& response) {
      response.set_content(metrics.Render(), "text/plain; version=0.0.4; charset=utf-8");
    });
    server_.Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("pmctl serve: metrics at /metrics\n", "text/plain; charset=utf-8");
    });
  }
  ~MetricsServer() { Stop(); }

  bool Listen(const std::string& host, unsigned short port, std::string* error) {
    const int bound = server_.Bind(host, port);
    if (bound < 0) {
      *error = "cannot serve metrics on " + HostPort(host, port);
      return false;
    }
    port_ = bound;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    return true;
  }
  int port() const { return port_; }

  void Stop() {
    server_.Stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  HttpServer server_;
  std::thread thread_;
  int port_ = 0;
};

CLI::App* AddServeOptions(CLI::App* app, ServeOptions* options) {
  // Checked while the command line is read, so that a typing error costs no library load.
  // CLI11 names the option in front of the text.
  const CLI::Validator address(
      [](std::string& text) {
        std::string host, error;
        unsigned short port = 0;
        return SplitAddress(text, "", &host, &port, &error) ? std::string() : "\"" + text + "\" is not ADDRESS:PORT";
      },
      "ADDRESS:PORT");
  const CLI::Validator points(
      [](std::string& text) {
        std::vector<PollPoint> parsed;
        std::string error;
        if (ParsePollPoints(text, &parsed, &error)) return std::string();
        const std::string prefix = "--poll: ";
        return error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error;
      },
      "PORT@MHZ,...");
  CLI::App* serve = app->add_subcommand("serve", "Serve the unit over the network: SCPI on TCP, Prometheus metrics");
  serve->add_option("--scpi", options->scpi, "ADDRESS:PORT for SCPI clients (default 127.0.0.1:5025)")->check(address);
  CLI::Option* metrics =
      serve->add_option("--metrics", options->metrics, "ADDRESS:PORT for Prometheus, at /metrics (default: none)")
          ->check(address);
  serve->add_option("--poll", options->poll, "points read for the metrics, PORT@MHZ,... (1@2442,2@2442)")
      ->needs(metrics)
      ->check(points);
  serve
      ->add_option("--poll-interval", options->pollIntervalMs,
                   "milliseconds between polls of each point (default 1000)")
      ->check(CLI::Range(0, 3600 * 1000));
  const CLI::Validator network(
      [](std::string& text) {
        AllowList list;
        std::string error;
        const std::string prefix = "--allow: ";
        return list.Add(text, &error) ? std::string() : error.substr(prefix.size());
      },
      "ADDRESS/BITS");
  serve
      ->add_option("--allow", options->allow,
                   "clients served, ADDRESS/BITS (repeatable; default: every client that reaches the address)")
      ->check(network);
  serve
      ->add_option("--idle-timeout", options->idleTimeoutS,
                   "seconds after which a client that sends nothing, or reads no answer, is dropped (default 300)")
      ->check(CLI::Range(1, 24 * 3600));
  serve->add_flag("--no-announce", options->noAnnounce,
                  "do not announce the service on the network (DNS-SD over mDNS: _scpi-raw, _lxi, _http)");
  serve->footer(
      "SCPI (a line per message, ';' joins commands, short or long forms, any case):\n"
      "  *IDN? *RST *CLS *OPC *OPC? *WAI *TST? *ESE *ESR? *SRE *STB?  SYST:ERR[:ALL|:COUN]? SYST:VERS?\n"
      "  STAT:OPER|QUES[:EVEN]? :COND? :ENAB  STAT:PRES\n"
      "  SENS:FREQ <v>[HZ|KHZ|MHZ|GHZ] and ?  ROUT:CLOS (@n) and ?  SENS:CORR:OFFS <dB> and ?\n"
      "  SENS:CORR:LOSS? SENS:CORR:LOSS:STAT?\n"
      "  MEAS:POW? READ? FETC? [(@1:16)]  TRAC:DATA? CALC:STAT?\n"
      "  CALC:LIM:UPP|LOW <dBm>, CALC:LIM:STAT ON|OFF and ?  CALC:LIM:FAIL? [(@list)]\n"
      "  MIN, MAX and DEF wherever a number is taken\n"
      "The path loss table (pmctl --path-loss FILE serve, or the library's setting) corrects every\n"
      "reading; no command loads one.\n"
      "Binds to the loopback address unless told otherwise. Ends on SIGINT or SIGTERM.");
  return serve;
}

// The table every reading is corrected with, named once at the start for whoever reads the log.
void LogPathLossTable(const Library& library) {
  const pmclient::TableInUse table = pmclient::PathLossTable(library.api());
  if (table.state == pmclient::TableState::kInUse) Log("path loss table " + table.file + " corrects every reading");
  if (table.state == pmclient::TableState::kRefused)
    Log("path loss table " + table.file + " refused; every reading fails with the reason");
}

// Announces the sockets not bound to loopback on the network, under the unit's identity, which
// is announced anew when another unit is found. Nothing (not even the responder asked) when
// every socket is loopback. Call before the owner thread starts.
std::unique_ptr<Announcer> Announce(Instrument& instrument, const Endpoint& scpi, const std::optional<Endpoint>& http) {
  if (MakeAnnouncement(instrument.CurrentIdentity(), scpi, http).services.empty()) return nullptr;
  std::unique_ptr<Announcer> announcer = Announcer::Start(Log);
  instrument.WatchIdentity([announcer = announcer.get(), scpi, http](const Identity& identity) {
    announcer->Publish(MakeAnnouncement(identity, scpi, http));
  });
  return announcer;
}

int RunServe(const Library& library, const ServeOptions& options) {
  std::string error, scpiHost, metricsHost;
  unsigned short scpiPort = 0, metricsPort = 0;
  std::vector<PollPoint> points;
  if (!SplitAddress(options.scpi, "--scpi", &scpiHost, &scpiPort, &error) ||
      (!options.metrics.empty() && !SplitAddress(options.metrics, "--metrics", &metricsHost, &metricsPort, &error)) ||
      (!options.poll.empty() && !ParsePollPoints(options.poll, &points, &error))) {
    std::fprintf(stderr, "pmctl: %s\n", error.c_str());
    return kUsage;
  }
  AllowList allowed;
  for (const std::string& network : options.allow) {
    if (!allowed.Add(network, &error)) {
      std::fprintf(stderr, "pmctl: %s\n", error.c_str());
      return kUsage;
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  DiscardLibraryOutput();  // it runs for days; its readings' lines would only pile up

  std::string why;
  if (!library.UnitReady(&why)) Log("no unit yet (" + why + "); readings fail until the library finds one");
  LogPathLossTable(library);
  Metrics metrics(points);
  Instrument instrument(library.api(), library.chosenSerial(), &metrics, points,
                        std::chrono::milliseconds(options.pollIntervalMs));
  UnitOwner::Poller poller;
  if (!points.empty()) poller = {[&] { return instrument.PollDue(); }, [&] { instrument.Poll(); }};
  UnitOwner owner(poller);

  asio::io_context io;
  ScpiServer scpi(io, owner, instrument, metrics, std::chrono::seconds(options.idleTimeoutS), allowed);
  if (!scpi.Listen(scpiHost, scpiPort, &error)) {
    std::fprintf(stderr, "pmctl: %s\n", error.c_str());
    return kUsage;
  }
  std::unique_ptr<MetricsServer> http;
  if (!options.metrics.empty()) {
    http = std::make_unique<MetricsServer>(metrics, allowed);
    if (!http->Listen(metricsHost, metricsPort, &error)) {
      std::fprintf(stderr, "pmctl: %s\n", error.c_str());
      return kUsage;
    }
  }
  Log("SCPI on " + Describe(scpi.Endpoint()) +
      (http ? ", metrics on http://" + HostPort(metricsHost, http->port()) + "/metrics" : std::string()));

  asio::error_code unparsed;
  const bool httpBeyondLoopback = http && !asio::ip::make_address(metricsHost, unparsed).is_loopback();
  if (allowed.Empty() && (!scpi.Endpoint().address().is_loopback() || httpBeyondLoopback))
    Log("no --allow: every client that reaches the service's addresses is served");
  // Declared after the instrument, whose identity it watches, so that it goes first; it
  // withdraws the records as it goes.
  std::unique_ptr<Announcer> announcer;
  if (!options.noAnnounce) {
    const Endpoint scpiAt{scpi.Endpoint().address().to_string(), scpi.Endpoint().port()};
    announcer = Announce(instrument, scpiAt,
                         http ? std::optional<Endpoint>({metricsHost, static_cast<unsigned short>(http->port())})
                              : std::nullopt);
  }

  owner.Start();
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const asio::error_code& code, int signal) {
    if (code) return;
    Log(std::string("stopping (") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + ")");
    // At the next command boundary: a line under way is answered with what it did so far, and
    // only then are the connections closed.
    owner.Stop();
    scpi.Stop();
    io.stop();
  });
  io.run();

  owner.Stop();
  if (http) http->Stop();
  if (library.api().PmApi_Close != nullptr) library.api().PmApi_Close();
  Log("stopped; unit closed");
  return kOk;
}

}  // namespace

Command AddServeCommand(CLI::App& app, const GlobalOptions& /*global*/) {
  auto options = std::make_shared<ServeOptions>();
  // The library loaded is enough: a unit may come later.
  return MakeCommand(AddServeOptions(&app, options.get()), Needs::kLibrary, options, RunServe);
}

}  // namespace pmctl
