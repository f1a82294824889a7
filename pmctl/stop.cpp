/*
 * A first SIGINT or SIGTERM only sets g_stop, which long runs check through StopRequested or
 * PauseUnlessStopped; a second one restores the default action and raises the signal again, so the
 * process ends. Nothing is caught until CatchStop has run.
 */
#include "stop.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

namespace pmctl {

namespace {

volatile std::sig_atomic_t g_stop = 0;

constexpr int kPauseSliceMs = 100;  // a stop during a pause is seen within this

extern "C" void OnStop(int signal) {
  if (g_stop) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  g_stop = 1;
}

}  // namespace

void CatchStop() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  // SA_RESTART makes calls cut short by the first signal resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() { return g_stop != 0; }

bool PauseUnlessStopped(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!StopRequested()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(kPauseSliceMs)));
  }
  return false;
}

}  // namespace pmctl
