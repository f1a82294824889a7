// The answer queue of an open stand-in device and the timed read over it.
#include "standin_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace standin {

void ErrorText::set(const char* text) {
  failed_ = text != nullptr;
  if (text == nullptr) return;
  size_t i = 0;
  for (; i + 1 < kErrorSize && text[i] != '\0'; ++i) text_[i] = static_cast<unsigned char>(text[i]);
  text_[i] = L'\0';
}

namespace {

// Held while a read waits for an answer. A device's answer wakes the reader the moment the
// device delivers it; the stand-in's answers are due at a time instead, and an ordinary thread's
// timed wait on Linux may end up to 50 us late (its timer slack). So the reading thread's slack
// is cut to the least while it waits, and restored afterwards.
class PreciseWait {
 public:
#if defined(__linux__)
  PreciseWait() : slack_(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)) {
    if (slack_ > 1) prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  }
  ~PreciseWait() {
    if (slack_ > 1) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack_), 0, 0, 0);
  }

 private:
  int slack_;
#else
  // Elsewhere the wait is as precise as the platform makes it.
  ~PreciseWait() {}
#endif
};

}  // namespace

}  // namespace standin

using standin::Clock;

void hid_device_::queue(const std::optional<sim::Report>& reply, Clock::time_point due) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (reply && count_ < standin::kQueuedAnswers) {
    queue_[(first_ + count_) % standin::kQueuedAnswers] = {*reply, due};
    ++count_;
    arrived_.notify_all();
  }
  error_.set(nullptr);
}

int hid_device_::deliver(unsigned char* data, size_t length) {
  const sim::Report& answer = queue_[first_].bytes;
  const size_t n = std::min(length, answer.size());
  std::memcpy(data, answer.data(), n);
  first_ = (first_ + 1) % standin::kQueuedAnswers;
  --count_;
  error_.set(nullptr);
  return static_cast<int>(n);
}

int hid_device_::read(unsigned char* data, size_t length, int milliseconds) {
  std::unique_lock<std::mutex> hold(mutex_);
  if (data == nullptr) {
    error_.set("Invalid argument");
    return -1;
  }
  // The clock is read only when no answer is ready without it; the time-out counts from then.
  std::optional<Clock::time_point> deadline;
  for (;;) {
    if (count_ > 0 && queue_[first_].due == Clock::time_point::min()) return deliver(data, length);
    const Clock::time_point now = Clock::now();
    if (!deadline) deadline = now + std::chrono::milliseconds(std::max(0, milliseconds));
    if (count_ > 0 && queue_[first_].due <= now) return deliver(data, length);
    if (milliseconds >= 0 && now >= *deadline) {
      error_.set(nullptr);
      return 0;
    }
    // Until the next answer is due, an answer arrives, or the time-out passes. Only a wait that
    // ends when an answer is due is made precise: a time-out ends as a caller's poll would.
    if (count_ > 0 && (milliseconds < 0 || queue_[first_].due <= *deadline)) {
      const standin::PreciseWait precise;
      arrived_.wait_until(hold, queue_[first_].due);
    } else if (count_ > 0) {
      arrived_.wait_until(hold, *deadline);
    } else if (milliseconds >= 0) {
      arrived_.wait_until(hold, *deadline);
    } else {
      arrived_.wait(hold);
    }
  }
}

bool hid_device_::nonblocking() {
  std::lock_guard<std::mutex> hold(mutex_);
  return nonblocking_;
}

void hid_device_::setNonblocking(bool on) {
  std::lock_guard<std::mutex> hold(mutex_);
  nonblocking_ = on;
}

void hid_device_::fail(const char* text) {
  std::lock_guard<std::mutex> hold(mutex_);
  error_.set(text);
}

const wchar_t* hid_device_::error() {
  std::lock_guard<std::mutex> hold(mutex_);
  return error_.get();
}
