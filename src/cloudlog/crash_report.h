#pragma once
// The crash report: on SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and std::terminate the
// live broker client sends one Error record naming the signal (or the uncaught exception's
// type and what() text) and the thread, with the stack as a string list, then flushes what
// was logged before, and the process dies as it would have: handlers installed before ours
// are called next, and the signal is raised again with its default action (exit status and
// core dump unchanged).
//
// Everything the handler needs is made at installation: the symbol tables' index, an
// alternate signal stack for the installing thread, the saved handlers. A watchdog timer
// (SIGALRM) ends the process at the flush deadline whatever the report is doing; a fault
// inside the report, or a crash on the client's worker thread (which cannot flush itself),
// ends it at once. Process-wide by nature: installed once, switched off by a flag.
#include <chrono>

#include "korvane/cloudlog/cloud_logger_fwd.h"

namespace cloudlog {

// Installs the handlers once (later calls do nothing).
void InstallCrashReport();
// Off: the handlers pass the signal straight on.
void SetCrashReportOn(bool on);
bool CrashReportOn();

// Given by the facade: the client a report goes through (none: no report), and how long
// the report and its flush may take.
TCloudLogger* CrashReportClient();
std::chrono::milliseconds CrashReportDeadline();

}  // namespace cloudlog
