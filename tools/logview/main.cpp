// korvane-logview: binds where Korvane programs send their log records, prints each record
// as one line (or, with --json, as the JSON line vrid exports: ISO-8601 UTC time, the level
// by name, host, program, class, text, data decoded), and sends viewer commands read from standard input or
// given with --command to every program heard from. A graceful stop (SIGINT, SIGTERM,
// SIGHUP, SIGUSR1, SIGPIPE, the end of --seconds or of the input) first prints what already
// arrived, for at most about a second (--stop-drain), then a summary on standard error.
// Records are printed from a buffer bounded by bytes (--output-buffer) on a thread of their
// own: a standard output nobody reads never holds up receiving, storing or commands; what
// could not be printed is counted in the summary. Gaps in a program's sequence numbers are
// printed as "N records lost: APP (process P)" and counted. With --store FILE (or a
// postgresql:// URI, a store a team shares) every record received is also kept in a record
// store; --query prints what a store holds, and exits without binding. A store's URI is
// only ever shown with its password masked, and a password in it is warned about once.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "korvane/cloudlog/record_view.h"
#include "korvane/cloudlog/zmq_protocol.h"
#include "korvane/rtl/message_manager.h"
#include "bounded_output.h"
#include "logview_options.h"
#include "logbroker/log_view_broker.h"
#include "logbroker/recent_map.h"
#include "logstore/pg_connection.h"
#include "logstore/record_export.h"
#include "logstore/record_store.h"
#include "logstore/store_time.h"
#include "vrid/record_details.h"

// libzmq is not built with ThreadSanitizer: what it hands between its own threads through
// lock-free queues looks racy to the sanitizer. Only used in sanitizer builds.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libzmq.so\n"
         "called_from_lib:libzmq.so.5\n";
}

namespace {

std::atomic<bool> GStop{false};
void OnSignal(int) { GStop = true; }

// Every signal that asks a terminal program to end ends this one the orderly way: the
// records already received are printed and stored, and the summary is written.
void StopOnSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGPIPE}) ::sigaction(sig, &sa, nullptr);
}

// The host each program runs on, as its information reply tells it: shown in its JSON lines
// and kept with its records. Bounded as the broker's own list of programs; worker thread only.
class THostBook {
 public:
  // The host of the program with the broker's `key`, learned from `r` when it tells it.
  const std::string& Take(const std::string& key, const cloudlog::TLogMessageProtocol& r) {
    const int64_t now = logstore::NowUs();
    bool added = false;
    if (r.DataFormat == cloudlog::LOG_FORMAT_REQINIT) {
      FHosts.Touch(key, now, added) =
          vrid::HostFromFacts(vrid::InfoFacts(std::string(r.Data.begin(), r.Data.end())));
    } else if (FHosts.Find(key)) {
      FHosts.Touch(key, now, added);
    }
    const std::string* host = FHosts.Find(key);
    return host ? *host : FNone;
  }

 private:
  logview::TRecentMap<std::string, std::string> FHosts{logview::TBrokerLimits{}.MaxClients,
                                                        logview::TBrokerLimits{}.ForgetClientAfterUs};
  const std::string FNone;
};

// A password in a URI shows in command lines and process lists: said once, never shown.
void WarnOfPassword(const std::string& store) {
  if (logstore::UriHasPassword(store))
    std::fprintf(stderr,
                 "korvane-logview: warning: the store URI %s holds a password; a password file (PGPASSFILE,"
                 " ~/.pgpass) keeps it out of command lines and process lists\n",
                 logstore::MaskedUri(store).c_str());
}

// Waits for the store to write what it was given, then says what became of the records.
void ReportStored(logstore::IRecordStore& store) {
  constexpr auto FlushLimit = std::chrono::seconds(30);
  if (!store.Flush(FlushLimit)) std::fprintf(stderr, "korvane-logview: the record store is still writing\n");
  logstore::TStoreStats s = store.Stats();
  std::fprintf(stderr, "korvane-logview: %llu records stored, %llu dropped, %llu failed\n",
               static_cast<unsigned long long>(s.Written), static_cast<unsigned long long>(s.Dropped),
               static_cast<unsigned long long>(s.Failed));
}

// Prints the stored records the query matches; 0 when done, 1 when the store cannot be read.
int RunQuery(const std::string& path, logstore::TRecordQuery query, bool json) {
  WarnOfPassword(path);
  logstore::TRecordReader reader(path);
  auto show = [json](const logstore::TStoredRecord& r) {
    std::string line = json ? logstore::StoredRecordJson(r) : logstore::StoredRecordLine(r);
    line += '\n';
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
  };
  logstore::TQueryStatus status = logstore::StreamQuery(reader, query, show);  // the newest --limit, oldest first
  if (!status.Ok()) {
    std::fprintf(stderr, "korvane-logview: %s\n", status.Error.c_str());
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const std::optional<logview::TLogViewOptions> options =
      logview::ParseLogViewOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::fprintf(stderr, "korvane-logview: %s\n(korvane-logview --help lists the options)\n", error.c_str());
    return 2;
  }
  if (options->Help || options->Version) {
    std::fputs(options->Help ? logview::LogViewUsage().c_str() : (logview::LogViewVersion() + "\n").c_str(), stdout);
    return 0;
  }
  if (options->Query) return RunQuery(options->StorePath, options->Filters, options->Json);

  const std::string& endpoint = options->Bind;
  const bool json = options->Json;
  const double count = options->Count, seconds = options->Seconds, commandEvery = options->CommandEvery;
  const double drainSeconds = options->StopDrain;
  const std::vector<logview::TViewCommand>& initial = options->Commands;
  const std::string& storePath = options->StorePath;

  StopOnSignals();

  logview::TBoundedOutput output(STDOUT_FILENO, static_cast<size_t>(options->OutputBuffer));
  std::mutex countLock;
  double printed = 0;
  auto print = [&](const std::string& line) {
    {
      std::lock_guard lock(countLock);
      // Records arriving while the program winds down are not shown.
      if (count >= 0 && printed >= count) return;
      ++printed;
    }
    output.Write(line);
  };
  // The transport's own events go to standard error, records to standard output.
  int sub = rtl::TMessageManager::DefaultManager().Subscribe<cloudlog::TZMQLogMessage>(
      [&](const void*, cloudlog::TZMQLogMessage& m) {
        if (m.Text.rfind("Error!", 0) == 0) std::fprintf(stderr, "korvane-logview: %s\n", m.Text.c_str());
      });

  // Declared before the broker: its worker hands records to the store until it stops.
  // Its reports (outage and recovery of a server among them) go to standard error; they
  // show a URI masked.
  std::unique_ptr<logstore::IRecordStore> store;
  if (!storePath.empty()) {
    store = logstore::OpenRecordStore(storePath, logstore::TStoreOptions{}, [](const logstore::TStoreEvent& e) {
      std::fprintf(stderr, "korvane-logview: %s\n", e.Text.c_str());
    });
  }
  logview::TLogViewBroker broker(json, initial, print);
  THostBook hosts;
  std::string lastHost;  // the host of the record just printed, for the sink after it
  broker.SetRecordFormat([&](const cloudlog::TLogMessageProtocol& r, const std::string& service,
                             const cloudlog::TBytes& identity) {
    lastHost = hosts.Take(std::string(identity.begin(), identity.end()), r);
    return json ? logstore::ViewerRecordJson(r, service, lastHost, identity) : cloudlog::RecordLine(r, service);
  });
  if (store) {
    // The store's last numbers prime the gap count: what a program sent while no broker
    // took it counts as lost when it speaks again.
    logview::PrimeGaps(broker.Gaps(), store->LastSequences(), logstore::NowUs());
    broker.SetRecordSink(logview::TLogViewBroker::TNumberedRecordSink(
        [&store, &lastHost](cloudlog::TLogMessageProtocol&& r, const std::string& service, const cloudlog::TBytes& identity,
                 uint64_t lostBefore) {
          store->Add(logstore::TReceivedRecord{std::move(r), service, identity, lastHost, 0, lostBefore});
        }));
  }
  if (!broker.Bind(endpoint, cloudlog::TZSocketType::Router)) {
    std::fprintf(stderr, "korvane-logview: cannot bind %s\n", endpoint.c_str());
    rtl::TMessageManager::DefaultManager().Unsubscribe(sub);
    return 2;
  }
  std::fprintf(stderr, "korvane-logview: listening on %s\n", broker.BoundEndpoint().c_str());
  // A shared store names the broker in every record: this machine and the bound endpoint.
  if (store) store->SetBroker({}, broker.BoundEndpoint());

  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  auto nextCommands = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(commandEvery));
  bool inputOpen = true;
  std::string pending;
  bool countReached = false;
  while (!GStop) {
    if (count >= 0 && static_cast<double>(broker.Records()) >= count) {
      countReached = true;
      break;
    }
    if (commandEvery > 0 && Clock::now() >= nextCommands) {
      for (const auto& cmd : initial) broker.SendToAll(cmd);
      nextCommands += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(commandEvery));
      if (nextCommands < Clock::now()) nextCommands = Clock::now();
    }
    if (seconds >= 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds)
      break;
    if (!inputOpen) {
      if (count < 0 && seconds < 0) break;  // end of input ends a plain session
      ::usleep(20000);
      continue;
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int rc = ::poll(&p, 1, 20);
    if (rc <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      inputOpen = false;
      continue;
    }
    pending.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      logview::TViewCommand cmd;
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      if (!logview::ParseViewCommand(line, cmd)) {
        std::fprintf(stderr, "korvane-logview: unknown command: %s\n", line.c_str());
        continue;
      }
      size_t sent = broker.SendToAll(cmd);
      if (sent == 0) std::fprintf(stderr, "korvane-logview: no client yet\n");
    }
  }
  // What is already in the socket was sent before the stop: show it.
  const auto drainTime =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(drainSeconds));
  if (!countReached) broker.Drain(drainTime);
  broker.Stop();  // nothing more is printed or stored from here
  output.Close(drainTime);
  const logview::TSequenceGapStats gaps = broker.Gaps().Stats();
  std::fprintf(stderr, "korvane-logview: %llu records lost (gaps in sequence numbers), %llu late or repeated\n",
               static_cast<unsigned long long>(gaps.Lost), static_cast<unsigned long long>(gaps.Late));
  if (broker.OversizedDropped())
    std::fprintf(stderr, "korvane-logview: %llu messages with too many frames dropped\n",
                 static_cast<unsigned long long>(broker.OversizedDropped()));
  if (output.LinesNotPrinted())
    std::fprintf(stderr, "korvane-logview: %llu lines (%llu bytes) not printed: the output was not read\n",
                 static_cast<unsigned long long>(output.LinesNotPrinted()),
                 static_cast<unsigned long long>(output.BytesNotPrinted()));
  // Last but for the store's: the line scripts read the counts from.
  std::fprintf(stderr, "korvane-logview: %llu records received, %llu reported dropped by senders\n",
               static_cast<unsigned long long>(broker.Records()),
               static_cast<unsigned long long>(broker.ReportedDrops()));
  if (store) ReportStored(*store);
  rtl::TMessageManager::DefaultManager().Unsubscribe(sub);
  return 0;
}
