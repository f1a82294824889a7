// One open device of the stand-in hidapi: its unit, the answers queued for reads, its last error.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "standin_units.h"

namespace standin {

constexpr size_t kQueuedAnswers = 64;  // hidraw's buffer of input reports
constexpr size_t kErrorSize = 128;

// The text of the last failure as hid_error gives it: "Success" after none. Not locked: its
// owner holds its own lock around it.
class ErrorText {
 public:
  // Null: the last call succeeded. A text is cut to fit (ASCII texts only).
  void set(const char* text);
  const wchar_t* get() const { return failed_ ? text_ : L"Success"; }

 private:
  wchar_t text_[kErrorSize] = {};
  bool failed_ = false;
};

}  // namespace standin

// Reads: one answer per read, the oldest first, once its latency has passed. A read with a
// time-out waits on a condition variable until an answer is due, one arrives, or the time-out
// passes; an answer that is not due yet stays queued for a later read. As hidraw does, a device
// handle keeps at most 64 answers waiting and drops newer ones while it is full.
struct hid_device_ {
  explicit hid_device_(std::shared_ptr<standin::Unit> u) : unit(std::move(u)) {}

  // Queues the unit's answer to a command written now (nullopt: none), due at `due`; the write
  // succeeded.
  void queue(const std::optional<sim::Report>& reply, standin::Clock::time_point due);
  // hid_read_timeout on this device: the bytes of the oldest answer due (at most length), 0 when
  // none is due within `milliseconds` (below 0: waits for one), -1 without a buffer.
  int read(unsigned char* data, size_t length, int milliseconds);
  bool nonblocking();
  void setNonblocking(bool on);
  // Records the failure of a call on this device (null: success).
  void fail(const char* text);
  const wchar_t* error();

  const std::shared_ptr<standin::Unit> unit;

 private:
  struct Waiting {
    sim::Report bytes;
    standin::Clock::time_point due;
  };

  // The oldest answer into data; the caller holds mutex_ and has checked there is one.
  int deliver(unsigned char* data, size_t length);

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::array<Waiting, standin::kQueuedAnswers> queue_{};
  size_t first_ = 0;
  size_t count_ = 0;
  bool nonblocking_ = false;
  standin::ErrorText error_;
};
