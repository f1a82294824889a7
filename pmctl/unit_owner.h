// The one thread that calls the library for pmctl serve, and its fair queue.
//
// The library is not for concurrent use, and a reading takes the unit's time (a millisecond to a
// second), so every call into it runs on this thread. Clients hand it one request at a time; it
// serves them in turns, round-robin over those with a request waiting and the metrics poller
// when a poll is due, one step of a request each per turn (a step is one command), so a busy
// client, or one long request, cannot starve the others or the poller. It knows nothing of
// sockets or SCPI: a request is steps to run and a callback once they have run.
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
  // Runs the request's next step; true while steps are left.
  using Step = std::function<bool()>;
  using Done = std::function<void()>;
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
  // Ends the thread after the step in progress. A request begun gets its `done`, on the caller's
  // thread, so its client is answered what was done; requests not begun are dropped.
  void Stop();

  // A new client, with no request waiting; its id is never 0 (the poller's turn).
  int AddClient();
  // Drops the client and any request of it still waiting.
  void RemoveClient(int id);
  // Queues the client's request: `step` runs on the owner thread, once in each of the client's
  // turns until no step is left, and `done` follows there. False for an unknown client or one
  // whose request is not done.
  bool Submit(int id, Step step, Done done);

 private:
  struct Request {
    Step step;
    Done done;
    bool begun = false;
  };
  static constexpr int kPollerTurn = 0;

  void Run();
  // The next turn after the last one served: a client id, kPollerTurn, or -1 for none.
  int NextTurn(bool pollDue) const;
  // Runs the next step of client `id`'s request with the lock released.
  void RunStep(int id, std::unique_lock<std::mutex>& lock);

  Poller poller_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<int, Request> waiting_;  // by client id; an entry exists only while a request waits
  std::map<int, bool> clients_;     // the clients known, by id
  int running_ = -1;                // the client whose step runs now, out of waiting_
  int lastTurn_ = kPollerTurn;
  int nextId_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pmctl
