#include "crash_report.h"

#define UNW_LOCAL_ONLY
#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <libunwind.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <typeinfo>

#include "korvane/cloudlog/cloud_logger.h"
#include "korvane/rtl/strings.h"

namespace cloudlog {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 64;
constexpr size_t kAltStackSize = 256 * 1024;  // the symbol lookup reads DWARF on it

struct TSaved {
  struct sigaction Action {};
  bool Set = false;
};

// Process-wide by nature: there is one set of signal dispositions per process.
TSaved gSaved[NSIG];
std::terminate_handler gPreviousTerminate = nullptr;
std::atomic<bool> gOn{true};
std::atomic<bool> gReported{false};  // the report went out (or was given up): pass on
std::atomic<pid_t> gReporter{0};     // the thread making the report
std::atomic<int> gSignal{0};         // the signal the process dies of
Dwfl* gDwfl = nullptr;               // made at installation, read only at crash time

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

int64_t NowNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Dies of `sig` with its default action: the exit status and core dump of the crash.
[[noreturn]] void DieOf(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);  // a signal that the process ignores even now
}

// Hands the signal to the handler that was there before ours, then dies of it.
[[noreturn]] void PassOn(int sig, siginfo_t* info, void* uc) {
  const TSaved& s = gSaved[sig];
  if (s.Set) {
    ::sigaction(sig, &s.Action, nullptr);
    if (s.Action.sa_flags & SA_SIGINFO) {
      if (s.Action.sa_sigaction != nullptr) s.Action.sa_sigaction(sig, info, uc);
    } else if (s.Action.sa_handler != SIG_DFL && s.Action.sa_handler != SIG_IGN) {
      s.Action.sa_handler(sig);
    }
  }
  DieOf(sig);
}

void OnWatchdog(int) {
  int sig = gSignal.load();
  DieOf(sig != 0 ? sig : SIGABRT);
}

// Once the report is done the handlers after ours take their own time (a sanitizer's
// report symbolizes its stack).
void DisarmWatchdog() {
  itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
}

void ArmWatchdog(std::chrono::milliseconds deadline) {
  struct sigaction a {};
  a.sa_handler = OnWatchdog;
  sigemptyset(&a.sa_mask);
  a.sa_flags = SA_ONSTACK;
  ::sigaction(SIGALRM, &a, nullptr);
  itimerval t{};
  const int64_t ms = deadline.count() > 0 ? deadline.count() : 1;
  t.it_value.tv_sec = static_cast<time_t>(ms / 1000);
  t.it_value.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  ::setitimer(ITIMER_REAL, &t, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGALRM);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

std::string Demangled(const char* name) {
  if (name == nullptr) return {};
  int status = 0;
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && d != nullptr ? d : name;
  std::free(d);
  return out;
}

// "#3 Function at file.cpp:42", or with the module and offset where no line is known.
std::string FrameText(int n, unw_word_t pc, bool first) {
  // A return address points after the call: look up the call itself.
  const Dwarf_Addr at = first ? pc : pc - 1;
  std::string text = "#" + std::to_string(n) + " ";
  Dwfl_Module* m = gDwfl != nullptr ? dwfl_addrmodule(gDwfl, at) : nullptr;
  const char* function = m != nullptr ? dwfl_module_addrname(m, at) : nullptr;
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(pc));
  text += function != nullptr ? Demangled(function) : std::string(hex);
  if (m == nullptr) return text;
  int line = 0;
  const char* file = nullptr;
  if (Dwfl_Line* l = dwfl_module_getsrc(m, at)) file = dwfl_lineinfo(l, nullptr, &line, nullptr, nullptr, nullptr);
  if (file != nullptr) return text + " at " + file + ":" + std::to_string(line);
  Dwarf_Addr base = 0;
  const char* module = dwfl_module_info(m, nullptr, &base, nullptr, nullptr, nullptr, nullptr, nullptr);
  std::snprintf(hex, sizeof hex, "+0x%llx", static_cast<unsigned long long>(at - base));
  return text + " (" + (module != nullptr ? module : "?") + hex + ")";
}

// The stack from the crashed frame (the signal's context) or from the caller.
std::string StackText(void* uc) {
  unw_context_t own;
  unw_cursor_t cursor;
  int rc;
  if (uc != nullptr) {
    rc = unw_init_local2(&cursor, static_cast<unw_context_t*>(uc), UNW_INIT_SIGNAL_FRAME);
  } else {
    unw_getcontext(&own);
    rc = unw_init_local(&cursor, &own);
  }
  if (rc != 0) return {};
  rtl::TStringList lines;
  int skip = uc != nullptr ? 0 : 2;  // the terminate handler and this report
  for (int n = 0; n < kMaxFrames + skip; ++n) {
    unw_word_t pc = 0;
    if (unw_get_reg(&cursor, UNW_REG_IP, &pc) != 0 || pc == 0) break;
    if (n >= skip) lines.Add(FrameText(n - skip, pc, n == 0 && uc != nullptr));
    if (unw_step(&cursor) <= 0) break;
  }
  return lines.CommaText();
}

// Sends the report and flushes, for at most the deadline less a margin.
void Report(const std::string& what, void* uc) {
  TCloudLogger* client = CrashReportClient();
  if (client == nullptr) return;
  const auto deadline = CrashReportDeadline();
  // The watchdog ends the process at the deadline; the flush leaves it a margin to die.
  ArmWatchdog(deadline);
  const int64_t margin = std::min<int64_t>(200, deadline.count() / 5);
  const int64_t flushUntil = NowNs() + (deadline.count() - margin) * 1000000;
  const std::string text = "crash: " + what + " in thread " + CurrentThreadName();
  const std::string stack = StackText(uc);
  client->Send(std::string(), text, static_cast<int32_t>(TLogLevel::Error), LOG_FORMAT_TSTRINGS,
               TBytes(stack.begin(), stack.end()), std::string(), TBytes());
  client->RequestFlushFromSignal(flushUntil);
  if (!client->WaitFlushedFromSignal(flushUntil)) {
    static constexpr char kNote[] = "cloudlog: the crash report and the last records may not have been delivered\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, kNote, sizeof kNote - 1);
  }
}

// Claims the report for this thread. False: pass the signal on (off, done, or a fault
// inside the report itself); another thread's report makes this one wait for its end.
bool ClaimReport(int sig) {
  if (!gOn.load() || gReported.load()) return false;
  const pid_t self = ::gettid();
  pid_t none = 0;
  if (gReporter.compare_exchange_strong(none, self)) {
    gSignal.store(sig);
    return true;
  }
  if (none == self) DieOf(gSignal.load());  // a fault while reporting: no second report
  for (;;) ::pause();                       // the reporting thread (or its watchdog) ends us
}

void OnCrashSignal(int sig, siginfo_t* info, void* uc) {
  const int saved = errno;
  if (ClaimReport(sig)) {
    char what[96];
    if ((sig == SIGSEGV || sig == SIGBUS) && info != nullptr)
      std::snprintf(what, sizeof what, "%s (address 0x%llx)", SignalName(sig),
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(info->si_addr)));
    else
      std::snprintf(what, sizeof what, "%s", SignalName(sig));
    Report(what, uc);
    gReported.store(true);
    DisarmWatchdog();
  }
  errno = saved;
  PassOn(sig, info, uc);
}

std::string CurrentExceptionText() {
  std::exception_ptr e = std::current_exception();
  if (!e) return "std::terminate";
  const std::type_info* type = abi::__cxa_current_exception_type();
  std::string text = "uncaught exception " + (type != nullptr ? Demangled(type->name()) : std::string("?"));
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    text += std::string(": ") + x.what();
  } catch (...) {
  }
  return text;
}

void OnTerminate() {
  if (ClaimReport(SIGABRT)) {
    Report(CurrentExceptionText(), nullptr);
    gReported.store(true);
    DisarmWatchdog();
  }
  if (gPreviousTerminate != nullptr) gPreviousTerminate();
  std::abort();
}

void PrepareAltStack() {
  stack_t old{};
  if (::sigaltstack(nullptr, &old) == 0 && !(old.ss_flags & SS_DISABLE) && old.ss_size >= kAltStackSize) return;
  void* p = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  stack_t ss{};
  ss.ss_sp = p;
  ss.ss_size = kAltStackSize;
  if (::sigaltstack(&ss, nullptr) != 0) ::munmap(p, kAltStackSize);
}

void PrepareSymbols() {
  static const Dwfl_Callbacks callbacks = {
      .find_elf = dwfl_linux_proc_find_elf,
      .find_debuginfo = dwfl_standard_find_debuginfo,
      .section_address = nullptr,
      .debuginfo_path = nullptr,
  };
  gDwfl = dwfl_begin(&callbacks);
  if (gDwfl == nullptr) return;
  if (dwfl_linux_proc_report(gDwfl, ::getpid()) != 0 || dwfl_report_end(gDwfl, nullptr, nullptr) != 0) {
    dwfl_end(gDwfl);
    gDwfl = nullptr;
  }
}

}  // namespace

void SetCrashReportOn(bool on) { gOn.store(on); }
bool CrashReportOn() { return gOn.load(); }

void InstallCrashReport() {
  static std::once_flag once;
  std::call_once(once, [] {
    PrepareSymbols();
    PrepareAltStack();
    // libunwind reads the unwind tables lazily; a first walk now keeps that off the crash.
    { [[maybe_unused]] std::string warm = StackText(nullptr); }
    for (int sig : kSignals) {
      struct sigaction a {};
      a.sa_sigaction = OnCrashSignal;
      sigemptyset(&a.sa_mask);
      a.sa_flags = SA_SIGINFO | SA_ONSTACK;
      TSaved& s = gSaved[sig];
      s.Set = ::sigaction(sig, &a, &s.Action) == 0;
    }
    gPreviousTerminate = std::set_terminate(OnTerminate);
  });
}

}  // namespace cloudlog
