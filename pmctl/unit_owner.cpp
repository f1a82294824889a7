#include "unit_owner.h"

#include <utility>

namespace pmctl {

UnitOwner::UnitOwner(Poller poller) : poller_(std::move(poller)) {}

UnitOwner::~UnitOwner() { Stop(); }

void UnitOwner::Start() {
  thread_ = std::thread([this] { Run(); });
}

void UnitOwner::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::map<int, Request> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    left.swap(waiting_);  // their callbacks hold what the caller is about to tear down
  }
  for (auto& [id, request] : left) {
    if (request.begun) request.done();
  }
}

int UnitOwner::AddClient() {
  std::lock_guard<std::mutex> lock(mutex_);
  const int id = nextId_++;
  clients_[id] = true;
  return id;
}

void UnitOwner::RemoveClient(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  clients_.erase(id);
  waiting_.erase(id);
}

bool UnitOwner::Submit(int id, Step step, Done done) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (clients_.count(id) == 0 || waiting_.count(id) != 0 || running_ == id) return false;
    waiting_[id] = Request{std::move(step), std::move(done)};
  }
  wake_.notify_all();
  return true;
}

int UnitOwner::NextTurn(bool pollDue) const {
  // Turns go by id, wrapping around after the highest; the poller's turn (0) opens each round.
  const auto after = waiting_.upper_bound(lastTurn_);
  if (after != waiting_.end()) return after->first;
  if (pollDue) return kPollerTurn;
  return waiting_.empty() ? -1 : waiting_.begin()->first;
}

void UnitOwner::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    const Clock::time_point pollAt = poller_.due ? poller_.due() : Clock::time_point::max();
    const int turn = NextTurn(Clock::now() >= pollAt);
    if (turn < 0) {
      if (pollAt == Clock::time_point::max()) {
        wake_.wait(lock);
      } else {
        wake_.wait_until(lock, pollAt);
      }
      continue;
    }
    lastTurn_ = turn;
    if (turn == kPollerTurn) {
      lock.unlock();
      poller_.poll();
      lock.lock();
      continue;
    }
    RunStep(turn, lock);
  }
}

void UnitOwner::RunStep(int id, std::unique_lock<std::mutex>& lock) {
  Request request = std::move(waiting_[id]);
  waiting_.erase(id);
  running_ = id;
  lock.unlock();
  request.begun = true;
  const bool more = request.step();
  lock.lock();
  running_ = -1;
  if (more) {
    // The rest waits for the client's next turn, unless the client has left meanwhile.
    if (clients_.count(id) != 0) waiting_[id] = std::move(request);
    return;
  }
  // Unlocked, and no longer running: `done` may let the client submit its next request.
  lock.unlock();
  request.done();
  lock.lock();
}

}  // namespace pmctl
