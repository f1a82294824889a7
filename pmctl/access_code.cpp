#include "access_code.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace pmctl {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) { g_interrupted = 1; }

void Write(int fd, const char* text) {
  for (size_t left = std::strlen(text); left > 0;) {
    const ssize_t n = write(fd, text, left);
    if (n <= 0 && errno != EINTR) return;
    if (n > 0) {
      text += n;
      left -= static_cast<size_t>(n);
    }
  }
}

}  // namespace

void Forget(std::string* secret) {
  volatile char* p = secret->empty() ? nullptr : &(*secret)[0];
  for (size_t i = 0; i < secret->size(); ++i) p[i] = '\0';
  secret->clear();
}

bool PromptAccessCode(std::string* code, std::string* error) {
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios saved{};
  if (tty < 0 || tcgetattr(tty, &saved) != 0) {
    if (tty >= 0) close(tty);
    *error = "no terminal to ask for the counter access code on; set PMCTL_ACCESS_CODE";
    return false;
  }

  // Ctrl-C (and a hang-up or kill) ends the entry without ending the program, so that the
  // terminal gets its echo back. Without SA_RESTART the read below returns at once.
  struct sigaction interrupt {};
  interrupt.sa_handler = OnInterrupt;
  sigemptyset(&interrupt.sa_mask);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction previous[3];
  for (int k = 0; k < 3; ++k) sigaction(signals[k], &interrupt, &previous[k]);

  // Echo off before the prompt shows, so that nothing typed after it can be echoed.
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(tty, TCSAFLUSH, &quiet);
  Write(tty, "Counter access code: ");

  std::string entered;
  bool ended = false;
  while (!ended && !g_interrupted) {
    char c = 0;
    const ssize_t n = read(tty, &c, 1);
    if (n == 1 && c != '\n' && c != '\r') {
      if (entered.size() < 255) entered += c;
    } else if (n == 1 || n == 0 || errno != EINTR) {
      ended = true;
    }
  }

  tcsetattr(tty, TCSAFLUSH, &saved);
  Write(tty, "\n");
  close(tty);
  for (int k = 0; k < 3; ++k) sigaction(signals[k], &previous[k], nullptr);

  if (g_interrupted || entered.empty()) {
    Forget(&entered);
    *error = g_interrupted ? "no counter access code entered (interrupted)" : "no counter access code entered";
    return false;
  }
  *code = std::move(entered);
  return true;
}

}  // namespace pmctl
