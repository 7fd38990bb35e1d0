// TJSerial: serializer choice, text and file operations, the logger configuration file,
// and the download against a local HTTP server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "korvane/log/log_registry.h"
#include "log/sent_capture.h"
#include "korvane/rtl/files.h"
#include "serial/http_server.h"
#include "korvane/serial/json_serial.h"
#include "serial/sample_classes.h"
#include "korvane/serial/text_files.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using serial::TJSerial;

// Gives each test an empty folder of its own and a serializer. The process id in the name keeps
// test runs at the same time apart, and the folder is cleared before use as well as after, in case
// an aborted run left files behind.
class JSerial : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("korvane_jserial_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  fs::path dir;
  TJSerial js;
};

TEST_F(JSerial, SerializerLevelFollowsTheOptions) {
  sample::TSample s;
  s.Secret = 4;
  EXPECT_FALSE(ordered_json::parse(js.GetJSRaw(&s)).contains("Secret"));
  // makeso builds options already tied to the object. The same options are then reused, with the
  // flag switched on and off, to show that the level is read on each run.
  auto o = TJSerial::makeso(&s);
  EXPECT_EQ(o->faObject, &s);
  o->fLevelpublic = true;
  EXPECT_EQ(ordered_json::parse(js.GetJSRaw(&s, o.get()))["Secret"], 4);
  o->fLevelpublic = false;
  EXPECT_FALSE(ordered_json::parse(js.GetJSRaw(&s, o.get())).contains("Secret"));
  // Indented text hands the compact text of the same run to the options.
  std::string indented = js.GetJS(&s, o.get());
  EXPECT_NE(indented.find('\n'), std::string::npos);
  EXPECT_EQ(o->fJS, js.GetJSRaw(&s, o.get()));
  // Clean drops the double quotes and keeps the blank between them.
  EXPECT_EQ(TJSerial::Clean(R"("a" "b")"), "a b");
}

TEST_F(JSerial, SerializerFailureGivesEmptyText) {
  sample::TNode a;
  a.Next = new sample::TNode;
  a.Next->Next = &a;
  serial::tSerializeroptions o;
  // With fUnique off, the loop from a to the new node and back makes the run fail. Both calls
  // report that as empty text, not as an exception.
  o.fUnique = false;
  EXPECT_EQ(js.GetJS(&a, &o), "");
  EXPECT_EQ(js.GetJSRaw(&a, &o), "");
  // Cuts the loop before a leaves scope, so nothing that follows Next can come back to this stack
  // object.
  a.Next->Next = nullptr;
}

TEST_F(JSerial, SaveAndLoadFiles) {
  sample::TSample s;
  s.Name = "caf\xC3\xA9 \xE2\x82\xAC";
  // The two blanks matter: compacting the file text must drop blanks between tokens but keep those
  // inside strings.
  s.Tags()->Add("a  b");
  std::string fn = path("deeper/still/s.json");  // folders made on the way
  std::string indented;
  ASSERT_TRUE(js.SaveObjectGetJS(&s, fn, indented, nullptr));
  std::string text;
  ASSERT_EQ(serial::StringFromFile(text, fn), 0);
  // The text handed back is the same indented text that went to the file, while LoadJSFile returns
  // the compact form.
  EXPECT_EQ(text, indented);
  EXPECT_NE(js.LoadJSFile(fn).find(R"("Tags":["a  b"])"), std::string::npos);

  sample::TSample t;
  // Loadobject fills the object and returns the compact text it read, so the caller need not read
  // the file again.
  std::string J = js.Loadobject(&t, fn, nullptr);
  EXPECT_EQ(J, js.LoadJSFile(fn));
  EXPECT_EQ(t.Name, s.Name);
  EXPECT_EQ(t.Tags()->Get(0), "a  b");

  sample::TSample u;
  // Empty text is no error here: it comes back as empty text, unlike a value of the wrong type,
  // which throws below.
  EXPECT_EQ(js.LoadobjectJS(&u, "", nullptr), "");
  EXPECT_EQ(js.LoadobjectJS(&u, "{ \"Name\" : \"n m\" }", nullptr), R"({"Name":"n m"})");
  EXPECT_EQ(u.Name, "n m");
  EXPECT_THROW(js.LoadobjectJS(&u, "{ \"Name\" : 1 }", nullptr), serial::ESerialError);
}

TEST_F(JSerial, MissingOrBlankFileLogsCouldNotLoad) {
  testlog::TSentCapture cap;
  sample::TSample t;
  std::string blank = path("blank.json");
  ASSERT_EQ(serial::StringtoFile(" \r\n\t ", blank), 0);
  EXPECT_EQ(js.Loadobject(&t, path("none.json"), nullptr), "");
  EXPECT_EQ(js.Loadobject(&t, blank, nullptr), "");
  // A missing file and one holding just white space are treated alike: one line each, with the
  // path, in the order of the calls.
  EXPECT_EQ(cap.Matching("Could not load"),
            (std::vector<std::string>{"Could not load = " + path("none.json"), "Could not load = " + blank}));
  EXPECT_EQ(cap.Records()[0].level, "Error");
}

TEST_F(JSerial, TextFilesReportTheirOutcome) {
  testlog::TSentCapture cap;
  std::string text = "line \xC3\xA9\xF0\x9F\x98\x80\n";
  std::string fn = path("a/b/c.txt");
  EXPECT_EQ(serial::StringtoFile(text, fn), 0);
  std::string back = "unchanged";
  // The codes tell the cases apart: 0 is success, -1 a file that is not there, and 2 a path that
  // exists but cannot be read. On -1 the target string is left alone.
  EXPECT_EQ(serial::StringFromFile(back, path("a/b/none.txt")), -1);
  EXPECT_EQ(back, "unchanged");
  EXPECT_EQ(serial::StringFromFile(back, fn), 0);
  EXPECT_EQ(back, text);
  // A byte-order mark names the encoding.
  rtl::WriteBinaryFile(path("u16.txt"), {0xFF, 0xFE, 'h', 0, 'i', 0});
  // The mark is dropped and the little-endian UTF-16 units come back as UTF-8.
  EXPECT_EQ(serial::StringFromFile(back, path("u16.txt")), 0);
  EXPECT_EQ(back, "hi");
  // A folder is there but cannot be read as a file.
  EXPECT_EQ(serial::StringFromFile(back, path("a")), 2);

  // A file where a folder should be: the write fails, once logged.
  sample::TSample s;
  // fn is an ordinary file, so no folder of that name can be made for x.json. SaveObject answers
  // false and does not throw.
  EXPECT_FALSE(js.SaveObject(&s, fn + "/x.json", nullptr));
  auto lines = cap.Matching("Stringtofile");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(cap.Records().back().level, "Error");
  EXPECT_EQ(serial::StringFromFile(back, fn), 0);
  EXPECT_EQ(back, text);  // the file in the way is untouched
}

TEST_F(JSerial, ReadsAndWritesTheLoggerConfiguration) {
  std::string fn = path("vrid.json");
  ASSERT_EQ(serial::StringtoFile(R"({
  "server" : "broker.local",
  "profile" : "dev",
  "Enabled" : true,
  "WatchesEnabled" : false,
  "port" : 7337,
  "classes" : [
    { "enable" : false, "OwnerClass" : "TuMF", "OwnerClassLC" : "ignored", "AutoCreated" : false },
    { "enable" : true, "OwnerClass" : "twsClient" }
  ],
  "loaded" : true,
  "onAfterSend" : null
})",
                                 fn),
            0);
  applog::tLogCFG cfg;
  auto* stray = new applog::tLogClassCFG;  // emptied out of the list on load
  cfg.classes()->Add(stray);
  TJSerial().Loadobject(&cfg, fn, nullptr);
  delete stray;
  EXPECT_EQ(cfg.server, "broker.local");
  EXPECT_EQ(cfg.profile, "dev");
  EXPECT_TRUE(cfg.Enabled);
  EXPECT_EQ(cfg.port, 7337);
  EXPECT_FALSE(cfg.loaded());
  ASSERT_EQ(cfg.classes()->Count(), 2);
  applog::tLogClassCFG* first = (*cfg.classes())[0];
  EXPECT_FALSE(first->enable());
  EXPECT_EQ(first->OwnerClass(), "TuMF");
  EXPECT_TRUE(first->AutoCreated());  // read only: ignored
  EXPECT_EQ((*cfg.classes())[1]->OwnerClass(), "twsClient");

  std::string out = path("out/vrid.json");
  ASSERT_TRUE(serial::GSZ().SaveObject(&cfg, out, nullptr));
  ordered_json j = ordered_json::parse(js.LoadJSFile(out));
  std::vector<std::string> names;
  for (const auto& [k, v] : j.items()) names.push_back(k);
  // The members of the on/off form first, in their order; the logger's additions after them.
  EXPECT_EQ(names, (std::vector<std::string>{"server", "profile", "Enabled", "WatchesEnabled", "port", "classes",
                                             "loaded", "PrivateInfo"}));
  EXPECT_EQ(j["classes"][0].dump(),
            R"({"enable":false,"OwnerClass":"TuMF","OwnerClassLC":"tumf","AutoCreated":true,"level":"debug"})");
  for (applog::tLogClassCFG* e : *cfg.classes()) delete e;  // the list does not own them
  cfg.classes()->Clear();

  // Wrong types and malformed text raise; the configuration keeps what it had.
  for (const char* bad : {R"({"server":"x","port":"7337"})", R"({"server":"x","classes":{}})",
                          R"({"server":"x","classes":[{"enable":"no"}]})", R"({"server":"x")"}) {
    ASSERT_EQ(serial::StringtoFile(bad, fn), 0);
    EXPECT_THROW(TJSerial().Loadobject(&cfg, fn, nullptr), serial::ESerialError) << bad;
    EXPECT_EQ(cfg.server, "broker.local") << bad;
    EXPECT_EQ(cfg.classes()->Count(), 0) << bad;
  }
}

TEST_F(JSerial, DownloadFromALocalServer) {
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  testhttp::THttpServer server;
  testlog::TSentCapture cap;
  std::string fn = path("dl/file.txt");
  // The target folder exists beforehand, so a failure below comes from the download and not from a
  // missing folder.
  ASSERT_TRUE(rtl::ForceDirectories(path("dl")));

  EXPECT_FALSE(js.downloadfile(server.Url("/missing"), fn));
  EXPECT_FALSE(fs::exists(fn));
  // An answer other than success logs "Failed to download", while a request that gets no answer at
  // all logs "Error downloading" further down.
  EXPECT_EQ(cap.Matching("Failed to download "),
            std::vector<std::string>{"Failed to download " + server.Url("/missing")});

  EXPECT_TRUE(js.downloadfile(server.Url("/ok"), fn));
  std::string body;
  ASSERT_EQ(serial::StringFromFile(body, fn), 0);
  // The body has a two-byte character and a line end, so equality shows that the bytes reach the
  // file unchanged.
  EXPECT_EQ(body, testhttp::THttpServer::kBody);
  EXPECT_EQ(cap.Matching("Downloaded "), std::vector<std::string>{"Downloaded " + server.Url("/ok")});

  // Nobody listening, and a scheme the client refuses: false, logged, no exception.
  int port;
  {
    // This server exists just to obtain a port number. It is destroyed at the end of the block,
    // which leaves a port that was free a moment ago and has no listener.
    testhttp::THttpServer gone;
    // Url with an empty path ends in the port, so cutting the fixed front part leaves the number.
    port = std::stoi(gone.Url("").substr(std::string("http://127.0.0.1:").size()));
  }
  EXPECT_FALSE(js.downloadfile("http://127.0.0.1:" + std::to_string(port) + "/ok", fn + ".2"));
  EXPECT_FALSE(js.downloadfile("file:///etc/hostname", fn + ".3"));
  EXPECT_EQ(cap.Matching("Error downloading ").size(), 2u);
  // Neither failure may leave a file behind, not even an empty one.
  EXPECT_FALSE(fs::exists(fn + ".2"));
  EXPECT_FALSE(fs::exists(fn + ".3"));
}

}  // namespace
