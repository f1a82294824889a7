// pmctl serve against a unit of the umockdev bench (through the real hidapi-hidraw) that is
// unplugged while a query waits on it: the query answers SCPI's "not a number" and queues the
// library's text, the other client keeps being served, a unit plugged in again is found, and
// SIGTERM still ends the service cleanly.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The service as a child process with the bench's environment, its standard error in a file.
class Service {
 public:
  Service(const sim::Bench& bench, const fs::path& folder) : log_(folder / "serve.err") {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const auto& [name, value] : bench.childEnvironment()) env.push_back(name + "=" + value);
    env.push_back("PMCORE_UNIT_LOG_DIR=" + (folder / "logs").string());
    const std::vector<std::string> args = {PMCTL_PATH, "serve", "--scpi", "127.0.0.1:0", "--idle-timeout", "30"};
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, PMCTL_PATH, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Service() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The SCPI port from the line the service logs once it listens; 0 when it does not come.
  int Port() {
    const std::string line = "SCPI on 127.0.0.1:";
    for (const auto end = Clock::now() + std::chrono::seconds(15); Clock::now() < end;) {
      const std::string text = ReadFile(log_);
      const size_t at = text.find(line);
      if (at != std::string::npos && text.find('\n', at) != std::string::npos)
        return std::atoi(text.c_str() + at + line.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }

  // Sends SIGTERM; the exit status, or -1 when it does not end within a few seconds.
  int Terminate() {
    kill(pid_, SIGTERM);
    for (const auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  std::string Log() const { return ReadFile(log_); }

 private:
  fs::path log_;
  pid_t pid_ = -1;
};

// One SCPI client on a plain socket.
class Client {
 public:
  explicit Client(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return fd_ >= 0; }

  void Send(const std::string& line) {
    const std::string message = line + "\n";
    ASSERT_EQ(write(fd_, message.data(), message.size()), static_cast<ssize_t>(message.size()));
  }
  // The next answer line, without its '\n'; "<none>" when none comes within `seconds`.
  std::string Answer(int seconds = 10) {
    for (const auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end;) {
      const size_t newline = pending_.find('\n');
      if (newline != std::string::npos) {
        const std::string line = pending_.substr(0, newline);
        pending_.erase(0, newline + 1);
        return line;
      }
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      pending_.append(buffer, static_cast<size_t>(got));
    }
    return "<none>";
  }
  std::string Query(const std::string& line) {
    Send(line);
    return Answer();
  }

 private:
  int fd_ = -1;
  std::string pending_;
};

TEST(ServeUnplug, AQueryOnAnUnpluggedUnitFailsClearlyAndTheServiceGoesOn) {
  const fs::path folder = fs::temp_directory_path() / ("serve-unplug-" + std::to_string(getpid()));
  fs::create_directories(folder);
  sim::Bench bench;
  sim::UnitConfig slow;
  slow.answerDelayMs = 400;  // long enough to unplug the unit while the reading waits
  bench.addUnit(slow);

  Service service(bench, folder);
  const int port = service.Port();
  ASSERT_NE(port, 0) << service.Log();
  Client waiting(port), other(port);
  ASSERT_TRUE(waiting.connected() && other.connected());
  EXPECT_NE(other.Query("*IDN?").find(",SIM000000001,"), std::string::npos);

  waiting.Send("MEAS:POW?");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  bench.removeUnit(0);
  EXPECT_EQ(waiting.Answer(), "9.91E37");
  const std::string error = waiting.Query("SYST:ERR?");
  EXPECT_EQ(error, "1,\"reading failed: unit lost (Unit lost)\"");
  EXPECT_EQ(waiting.Query("SYST:ERR?"), "0,\"No error\"");

  // The other client is still served: at once where the unit is not needed, and with a clear
  // failure where it is.
  EXPECT_NE(other.Query("*IDN?").find("KVT,"), std::string::npos);
  // Every such reading fails with its own text, the same one again, not one it may have inherited.
  for (int reading = 0; reading < 2; ++reading) {
    EXPECT_EQ(other.Query("MEAS:POW?"), "9.91E37");
    EXPECT_EQ(other.Query("SYST:ERR?"), "1,\"reading failed: no unit attached (ExecInit_VQ712 fail)\"")
        << "the library looked for the unit again";
  }

  // Plugged in again: the library finds it at a later call.
  bench.addUnit();
  std::string reading;
  // -23.45 dBm with the record's band offset at 2442 MHz.
  for (int attempt = 0; attempt < 20 && reading != "-22.95"; ++attempt) reading = other.Query("MEAS:POW?");
  EXPECT_EQ(reading, "-22.95");

  EXPECT_EQ(service.Terminate(), 0) << service.Log();
  const std::string log = service.Log();
  EXPECT_NE(log.find("disconnected (the service is stopping)"), std::string::npos) << log;
  EXPECT_NE(log.find("stopped; unit closed"), std::string::npos) << log;
  fs::remove_all(folder);
}

}  // namespace
