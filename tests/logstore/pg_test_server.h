#pragma once
// A PostgreSQL 15 server of a test program's own: initdb into a fresh folder under /tmp,
// its socket in that folder, TCP on 127.0.0.1 at a free port (password login there, trust
// on the socket), stopped and its folder removed by the destructor. The server refuses to
// run as root, so under root it runs as a dedicated system user ("korvane-pg", made with
// useradd when missing) through setpriv, which also has the kernel kill it should the
// test program die first; folders such a dead program left behind are removed by the next
// start. Ready() false, with the reason in Error(), where the server cannot run here.
// One object per program (tests and benchmarks); its calls are for one thread.
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace logstore::testing {

class TPgTestServer {
 public:
  explicit TPgTestServer(std::vector<std::string> settings = {"fsync=off", "full_page_writes=off"})
      : FSettings(std::move(settings)) {
    FReady = Start();
  }
  ~TPgTestServer() { Stop(); }
  TPgTestServer(const TPgTestServer&) = delete;
  TPgTestServer& operator=(const TPgTestServer&) = delete;

  bool Ready() const { return FReady; }
  const std::string& Error() const { return FError; }
  int Port() const { return FPort; }
  const std::string& SocketDir() const { return FDir; }

  // The URI of `database` as `user` over the socket (no password needed there).
  std::string Uri(const std::string& database, const std::string& user = "postgres") const {
    return "postgresql:///" + database + "?host=" + FDir + "&port=" + std::to_string(FPort) + "&user=" + user;
  }
  // The same over TCP with a password.
  std::string TcpUri(const std::string& database, const std::string& user, const std::string& password) const {
    return "postgresql://" + user + ":" + password + "@127.0.0.1:" + std::to_string(FPort) + "/" + database;
  }

  // Runs fixed statements as the superuser in `database`; false with Error() on failure.
  bool Run(const std::string& sql, const std::string& database = "postgres") {
    PGconn* c = PQconnectdb(Uri(database).c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
      PGresult* r = PQexec(c, sql.c_str());
      ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
      PQclear(r);
    }
    if (!ok) FError = PQerrorMessage(c);
    PQfinish(c);
    return ok;
  }

  // A new empty database; its name.
  std::string CreateDatabase() {
    std::string name = "korvane_" + std::to_string(++FDatabases);
    return Run("CREATE DATABASE " + name) ? name : std::string();
  }

  // Stops the server (fast shutdown) and keeps its files, or starts it again on the same
  // port and folder.
  bool Halt() { return Signal(SIGINT); }
  bool Resume() { return Launch() && WaitReady(); }

 private:
  static constexpr const char* User = "korvane-pg";

  static std::string BinDir() {
    const char* dir = std::getenv("KORVANE_PG_BIN");
    return dir ? dir : "/usr/lib/postgresql/15/bin";
  }

  bool Fail(std::string text) {
    FError = std::move(text);
    return false;
  }

  // Runs a program to its end; true on exit status 0.
  static bool RunProgram(const std::vector<std::string>& args) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // The command prefix that runs a program as the server's user (nothing when not root).
  std::vector<std::string> AsServerUser(std::vector<std::string> command) const {
    if (::geteuid() != 0) return command;
    std::vector<std::string> out = {"setpriv", "--reuid=" + std::string(User), "--regid=" + std::to_string(FGid),
                                    "--init-groups", "--pdeathsig=SIGKILL", "--"};
    out.insert(out.end(), command.begin(), command.end());
    return out;
  }

  bool EnsureUser() {
    if (::geteuid() != 0) return true;
    if (!::getpwnam(User))
      RunProgram({"useradd", "--system", "--no-create-home", "--user-group", "--shell", "/usr/sbin/nologin", User});
    const passwd* pw = ::getpwnam(User);  // another program may have made it meanwhile
    if (!pw) return Fail(std::string("cannot make the system user ") + User + " for the server (useradd)");
    FUid = pw->pw_uid;
    FGid = pw->pw_gid;
    return true;
  }

  // Folders of earlier runs whose program is gone.
  static void RemoveStale() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/tmp", ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("korvane-pg-", 0) != 0) continue;
      const long pid = std::strtol(name.c_str() + 11, nullptr, 10);
      if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) std::filesystem::remove_all(e.path(), ec);
    }
  }

  static int FreePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
      port = ntohs(a.sin_port);
    ::close(s);
    return port;
  }

  bool Start() {
    if (!std::filesystem::exists(BinDir() + "/postgres")) return Fail("no PostgreSQL 15 server in " + BinDir());
    if (!EnsureUser()) return false;
    RemoveStale();
    std::string pattern = "/tmp/korvane-pg-" + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) return Fail("cannot make a folder for the server");
    FDir = pattern;
    if (::geteuid() == 0 && ::chown(FDir.c_str(), FUid, FGid) != 0) return Fail("cannot hand " + FDir + " to " + User);
    if (!RunProgram(AsServerUser({BinDir() + "/initdb", "-D", FDir + "/data", "-U", "postgres", "-E", "UTF8",
                                  "--locale=C", "--no-sync", "--auth-local=trust", "--auth-host=scram-sha-256"})))
      return Fail("initdb failed in " + FDir);
    for (int attempt = 0; attempt < 3; ++attempt) {
      FPort = FreePort();
      if (Launch() && WaitReady()) return true;
      Signal(SIGKILL);
    }
    return Fail("the server did not start (" + FDir + "/data/server.log)");
  }

  bool Launch() {
    std::vector<std::string> command = {BinDir() + "/postgres", "-D", FDir + "/data", "-p", std::to_string(FPort), "-k", FDir,
                                        "-c", "listen_addresses=127.0.0.1", "-c", "logging_collector=off"};
    for (const std::string& s : FSettings) command.insert(command.end(), {"-c", s});
    command = AsServerUser(command);
    FPid = ::fork();
    if (FPid == 0) {
      int log = ::open((FDir + "/server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(log, 1);
      ::dup2(log, 2);
      std::vector<char*> argv;
      for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    return FPid > 0;
  }

  bool WaitReady() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      if (PQping(Uri("postgres").c_str()) == PQPING_OK) return true;
      int status = 0;
      if (::waitpid(FPid, &status, WNOHANG) == FPid) {
        FPid = -1;
        return Fail("the server stopped while starting");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Fail("the server did not answer within 30 s");
  }

  bool Signal(int signal) {
    if (FPid <= 0) return false;
    ::kill(FPid, signal);
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FPid = -1;
    return true;
  }

  void Stop() {
    Signal(SIGINT);
    std::error_code ec;
    if (!FDir.empty()) std::filesystem::remove_all(FDir, ec);
  }

  std::vector<std::string> FSettings;
  bool FReady = false;
  std::string FError;
  std::string FDir;
  int FPort = 0;
  pid_t FPid = -1;
  uid_t FUid = 0;
  gid_t FGid = 0;
  int FDatabases = 0;
};

// The server the test program's cases share, started before its first case and stopped
// after its last (pg_environment.cpp); null outside a test run.
TPgTestServer* ProgramServer();

}  // namespace logstore::testing
