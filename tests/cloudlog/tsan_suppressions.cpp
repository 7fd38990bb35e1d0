// libzmq is not built with ThreadSanitizer: frames handed to it are freed on its I/O
// threads through lock-free queues the sanitizer cannot see. Races reported inside it are
// not ours to judge; races in our own code still are.
//
// The process-wide watches thread lives as long as the process by design (the logger's
// process-wide objects are never released), so it is never joined: not a leak. It runs in
// TWatchBody (TWatch is its rtl::TJoined<> wrapper).
extern "C" const char* __tsan_default_suppressions() {
  return "race:libzmq.so\n"
         "called_from_lib:libzmq.so.5\n"
         "thread:applog::TWatchBody::\n";
}
