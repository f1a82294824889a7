// The one thread that calls the library for pmctl serve, and its fair queue.
//
// The library is not for concurrent use, and a reading takes the unit's time (a millisecond to a
// second), so every call into it runs on this thread. Clients hand it one request at a time; it
// serves them in turns, round-robin over those with a request waiting and the metrics poller
// when a poll is due, one request each per turn, so a busy client cannot starve the others or
// the poller. It knows nothing of sockets or SCPI: a request is work to run and a callback for
// its answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace pmctl {

class UnitOwner {
 public:
  using Clock = std::chrono::steady_clock;
  using Work = std::function<std::string()>;
  using Done = std::function<void(std::string answer)>;
  // The metrics poller, called on the owner thread only: `due` says when it next wants a turn
  // (Clock::time_point::max(): never), `poll` takes that turn.
  struct Poller {
    std::function<Clock::time_point()> due;
    std::function<void()> poll;
  };

  explicit UnitOwner(Poller poller = {});
  ~UnitOwner();
  UnitOwner(const UnitOwner&) = delete;
  UnitOwner& operator=(const UnitOwner&) = delete;

  void Start();
  // Ends the thread after the request in progress; requests still waiting are dropped unanswered.
  void Stop();

  // A new client, with no request waiting; its id is never 0 (the poller's turn).
  int AddClient();
  // Drops the client and any request of it still waiting.
  void RemoveClient(int id);
  // Queues the client's request: `work` runs on the owner thread in the client's turn and
  // `done` gets its answer there. False for an unknown client or one whose request still waits.
  bool Submit(int id, Work work, Done done);

 private:
  struct Request {
    Work work;
    Done done;
  };
  static constexpr int kPollerTurn = 0;

  void Run();
  // The next turn after the last one served: a client id, kPollerTurn, or -1 for none.
  int NextTurn(bool pollDue) const;

  Poller poller_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<int, Request> waiting_;  // by client id; an entry exists only while a request waits
  std::map<int, bool> clients_;     // the clients known, by id
  int lastTurn_ = kPollerTurn;
  int nextId_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pmctl
