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
  // Their callbacks hold what the caller is about to tear down.
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_.clear();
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

bool UnitOwner::Submit(int id, Work work, Done done) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (clients_.count(id) == 0 || waiting_.count(id) != 0) return false;
    waiting_[id] = Request{std::move(work), std::move(done)};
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
    Request request = std::move(waiting_[turn]);
    waiting_.erase(turn);
    lock.unlock();
    std::string answer = request.work();
    request.done(std::move(answer));
    lock.lock();
  }
}

}  // namespace pmctl
