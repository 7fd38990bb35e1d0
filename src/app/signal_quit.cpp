/*
 * Turns a signal into an ordinary event: the handler writes a byte into one end of a socket pair,
 * and a notifier on the other end makes the event loop quit. The pair and notifier exist before
 * the handlers are installed.
 */
#include "signal_quit.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace app {

namespace {
int gWriteFd = -1;

// Only async-signal-safe work here: one byte down the pipe; the event loop does the rest.
extern "C" void onSignal(int) {
  // write may change errno, which the interrupted code might be about to read.
  const int saved = errno;
  const char b = 1;
  if (gWriteFd >= 0) [[maybe_unused]] ssize_t n = ::write(gWriteFd, &b, 1);
  errno = saved;
}
}  // namespace

struct TSignalQuit::Impl {
  int fds[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier;
  struct sigaction oldInt {}, oldTerm {};
};

TSignalQuit::TSignalQuit() : d(std::make_unique<Impl>()) {
  // Non-blocking, so a full buffer cannot stall the handler and the draining read loop ends once
  // the socket is empty.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, d->fds) != 0)
    throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
  gWriteFd = d->fds[0];
  d->notifier = std::make_unique<QSocketNotifier>(d->fds[1], QSocketNotifier::Read);
  QObject::connect(d->notifier.get(), &QSocketNotifier::activated, d->notifier.get(), [this] {
    char buf[16];
    while (::read(d->fds[1], buf, sizeof buf) > 0) {
    }
    QCoreApplication::quit();
  });
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, &d->oldInt);
  ::sigaction(SIGTERM, &sa, &d->oldTerm);
}

TSignalQuit::~TSignalQuit() {
  ::sigaction(SIGINT, &d->oldInt, nullptr);
  ::sigaction(SIGTERM, &d->oldTerm, nullptr);
  gWriteFd = -1;
  // The notifier goes before the descriptor it watches is closed.
  d->notifier.reset();
  ::close(d->fds[0]);
  ::close(d->fds[1]);
}

}  // namespace app
