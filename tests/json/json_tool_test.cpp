// Runs the built korvane-json on real files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the built command line tool as a separate process and compares its exit code and both
// output streams with what is expected. The fixture locates the program and gives each test a
// folder of its own; File puts an input there, and Exec runs a command line through the shell and
// hands back a ToolRun with what the run left. The tests agree on three codes: 0 for success, 1
// for a fault in the document, 2 for a bad command line or a file that cannot be opened. On a
// document fault the output stays empty and the error stream carries one exact line.
struct ToolRun {
  int code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// A file that cannot be opened gives an empty string, the same as an empty file, so a caller
// cannot tell the two apart.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class JsonTool : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("KORVANE_TEST_BIN");
    // Without KORVANE_TEST_BIN the program is looked for below the current directory, as
    // ./tools/json/korvane-json.
    tool_ = fs::path(bin ? bin : ".") / "tools" / "json" / "korvane-json";
    // A fatal failure here makes googletest skip the test body, so no command is run against a
    // missing program.
    ASSERT_TRUE(fs::exists(tool_)) << tool_ << " is not built (cmake --build ... --target korvane-json)";
    // The process id keeps test programs that run side by side apart, and the test's name does so
    // within one process; EchoNormalises in process 4711 gets
    // korvane-json-test-4711-EchoNormalises.
    dir_ = fs::temp_directory_path() /
           ("korvane-json-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code passed in, a folder that cannot be removed does not throw, and so does
    // not fail a test whose checks passed.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path File(const std::string& name, const std::string& content) {
    const fs::path p = dir_ / name;
    // The stream is a temporary, flushed and closed at the end of this statement, so the tool
    // finds the whole content. The string is written by its length, so a zero byte inside it
    // reaches the file; an existing file of that name is replaced.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

  // `args` are passed through the shell; paths made here contain no special characters.
  ToolRun Exec(const std::string& args) {
    // The two names are the same for each run, so a later Exec in the same test overwrites them;
    // ToolRun therefore holds copies. An input must not be called stdout or stderr, since the
    // shell empties those files before the tool starts.
    const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
    const std::string cmd =
        tool_.string() + " " + args + " >" + out.string() + " 2>" + err.string();
    const int status = std::system(cmd.c_str());
    ToolRun r;
    // system returns a wait status, from which the exit code has to be extracted. If the shell did
    // not end normally the code is -1, which no test here expects, so such a run fails its
    // comparison.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
  }

  fs::path tool_;
  fs::path dir_;
};

TEST_F(JsonTool, CheckAcceptsASoundDocument) {
  // Literals in capitals and blanks around tokens are accepted. Success is silent on both streams.
  const auto f = File("ok.json", "{ \"a\" : [1, 2.5, \"x\\u00e9\", TRUE, null], \"b\": {} }\n");
  const ToolRun r = Exec("check " + f.string());
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // Standard input works the same way.
  EXPECT_EQ(Exec("check < " + f.string()).code, 0);
}

TEST_F(JsonTool, CheckReportsTheFirstFault) {
  // The text [tru stops inside a literal and is reported as the end of the input, whereas a closed
  // [tru] is a wrong value in the next test. 256 open brackets already exceed the depth limit, and
  // that is reported ahead of the missing closing brackets.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"a" 1})", "XJSONReader.EColonExpected: Colon expected\n"},
      {"[1,]", "XJSONReader.EExpectedValue: Value expected but invalid character found\n"},
      {"{}{}", "XJSONReader.EMultipleRootNotAllowed: Multiple root values not allowed\n"},
      {"", "XJSONReader.EObjectOrArrayExpected: Object or array expected as top-level value\n"},
      {"[tru", "XJSONStreamReader.EEndOfInputReached: End of JSON input reached.\n"},
      {std::string(256, '['), "XJSONReader.ETooManyDepthLevels: Maximum level of nested structured reached.\n"},
  };
  int i = 0;
  for (const auto& [text, line] : cases) {
    SCOPED_TRACE(text);
    const ToolRun r = Exec("check " + File("bad" + std::to_string(i++) + ".json", text).string());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, line);
    EXPECT_EQ(r.out, "");
  }
}

// check reads every value as echo does: a document that echo cannot read fails check with
// the very same line.
TEST_F(JsonTool, CheckFailsWhereEchoFails) {
  const std::string kInvalidCode = "Exception: Invalid code at position ";
  const std::string kExpectedValue =
      "XJSONReader.EExpectedValue: Value expected but invalid character found\n";
  const std::string kTooDeep =
      "XJSONReader.ETooManyDepthLevels: Maximum level of nested structured reached.\n";
  // None of these levels is closed, so the depth fault has to be raised before the end of the text
  // is reached.
  std::string deepObjects;
  for (int i = 0; i < 100000; ++i) deepObjects += R"({"a":)";
  // Numbers fail at two stages: 1e999 is well formed but beyond the range of a double, so its
  // conversion fails, while 01 or 1. breaks the grammar. The text with a zero byte is given its
  // length, 6, because a plain C string would end at that byte.
  const std::pair<std::string, std::string> cases[] = {
      // escapes in values and in names
      {R"(["\x"])", kInvalidCode + "1\n"},
      {R"({"a":[1,{"b":"ok\q"}]})", kInvalidCode + "3\n"},
      {R"({"n\z":1})", kInvalidCode + "2\n"},
      {R"(["\u"])", kInvalidCode + "1\n"},
      {R"(["\u12"])", kInvalidCode + "1\n"},
      {R"(["x\u12G4"])", kInvalidCode + "2\n"},
      {R"(["\uD83D\u"])", kInvalidCode + "7\n"},
      {"[\"a\\", "Exception: Unexpected end of string\n"},
      // numbers
      {"[1e999]", "EConvertError: '1e999' is not a valid floating point value\n"},
      {R"({"n":-1E400})", "EConvertError: '-1E400' is not a valid floating point value\n"},
      {"[01]", kExpectedValue},
      {"[1.]", kExpectedValue},
      {"[1e+]", kExpectedValue},
      {"[-]", kExpectedValue},
      {"[1.5.2]", kExpectedValue},
      {"[+1]", kExpectedValue},
      {"[" + std::string(255, '7') + "]", kExpectedValue},
      // control characters outside strings
      {"[1,\x01]", kExpectedValue},
      {"[1\x02]", kExpectedValue},
      {std::string("[tr\0e]", 6), kExpectedValue},
      {"{\"a\"\x1f:1}", "XJSONReader.EColonExpected: Colon expected\n"},
      // literals
      {"[tru]", kExpectedValue},
      {"[truex]", kExpectedValue},
      {"[nul", "XJSONStreamReader.EEndOfInputReached: End of JSON input reached.\n"},
      // trailing text
      {"{}x", "XJSONReader.EMultipleRootNotAllowed: Multiple root values not allowed\n"},
      {"[1]]", "XJSONReader.EMultipleRootNotAllowed: Multiple root values not allowed\n"},
      {"[1] [2]", "XJSONReader.EMultipleRootNotAllowed: Multiple root values not allowed\n"},
      // nesting
      {std::string(256, '[') + std::string(256, ']'), kTooDeep},
      {std::string(100000, '['), kTooDeep},
      {deepObjects, kTooDeep},
  };
  int i = 0;
  for (const auto& [text, line] : cases) {
    // The longest text has 500000 characters, so the trace shows just the start.
    SCOPED_TRACE(text.substr(0, 60));
    const auto f = File("bad" + std::to_string(i++) + ".json", text);
    // For echo the empty output matters in cases such as [1] [2], where a complete value comes
    // before the fault.
    for (const char* command : {"check ", "echo "}) {
      SCOPED_TRACE(command);
      const ToolRun r = Exec(command + f.string());
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.err, line);
      EXPECT_EQ(r.out, "");
    }
  }
}

// Megabytes of escapes are checked and echoed in one pass (this took most of a minute when
// the closing quote was looked for again after every backslash).
TEST_F(JsonTool, EscapeHeavyDocument) {
  std::string accents, quotes;
  for (int i = 0; i < 800000; ++i) accents += "\\u00e9";
  for (int i = 0; i < 800000; ++i) quotes += "\\\"";
  const auto f = File("escapes.json", "[\"" + accents + "\",\"" + quotes + "\"]");
  const ToolRun checked = Exec("check " + f.string());
  EXPECT_EQ(checked.code, 0) << checked.err;
  const ToolRun echoed = Exec("echo " + f.string());
  ASSERT_EQ(echoed.code, 0) << echoed.err;
  // Each string gives 800000 * 6 characters and 2 quotes, 4800002 in all; two of them with the
  // brackets, the comma and the line end make 9600008.
  EXPECT_EQ(echoed.out.size(), 2 + (800000 * 6 + 2) * 2 + 1 + 1);  // [ "..." , "..." ] and a line end
  // These 14 characters are the bracket, the quote and two escapes of six; the hex digits come
  // back in capitals.
  EXPECT_EQ(echoed.out.substr(0, 14), "[\"\\u00E9\\u00E9");
}

TEST_F(JsonTool, EchoNormalises) {
  // The accented letter is given as its two UTF-8 bytes and comes out as one escape, while the
  // escaped blank in the name comes out as a plain character. 9223372036854775808 is one more than
  // the largest signed 64-bit integer and is written as a floating point number with 15 digits.
  const auto f = File("in.json",
                      "{ \"name\\u0020x\" : \"caf\xC3\xA9 \\\"q\\\" \\n\",\n"
                      "  \"n\": [ 1 , -0, 1.50, 1E3, 9223372036854775808, true, NULL ], \"o\": { } }");
  const ToolRun r = Exec("echo " + f.string());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"name x\":\"caf\\u00E9 \\u0022q\\u0022 \\u000A\","
            "\"n\":[1,0,1.5,1000,9.22337203685478E18,true,null],\"o\":{}}\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(JsonTool, EchoWithIndentation) {
  const auto f = File("in.json", R"({"a":1,"b":[1,2],"c":[]})");
  const ToolRun r = Exec("echo --indent 2 " + f.string());
  EXPECT_EQ(r.code, 0) << r.err;
  // Lines inside the document end in a carriage return and a line feed, but the tool's own last
  // line end is a line feed alone. An empty array stays on one line.
  EXPECT_EQ(r.out, "{\r\n  \"a\": 1,\r\n  \"b\": [\r\n    1,\r\n    2\r\n  ],\r\n  \"c\": []\r\n}\n");
}

TEST_F(JsonTool, EchoFaultPrintsOnlyTheErrorLine) {
  // Good values precede the fault, so echo must hold its output back until the document has been
  // read to its end.
  const auto f = File("bad.json", R"({"a":[1,2,{"b":"\q"}]})");
  const ToolRun r = Exec("echo " + f.string());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Exception: Invalid code at position 1\n");
}

TEST_F(JsonTool, UsageAndFileErrors) {
  EXPECT_EQ(Exec("").code, 2);
  EXPECT_EQ(Exec("frobnicate x").code, 2);
  EXPECT_EQ(Exec("echo --indent").code, 2);
  EXPECT_EQ(Exec("echo --indent 9999 x").code, 2);
  const ToolRun missing = Exec("check " + (dir_ / "missing.json").string());
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
}

// Command lines good and bad: the exit code, the stream written to (the other stays empty)
// and the first line. {F} is a sound document, {D} a folder, {M} a file that is not there.
TEST_F(JsonTool, CommandLines) {
  // The text in first is matched as a prefix, so a case can leave out the part that varies. Marks
  // in it are replaced as in args, which lets an expected message name a path.
  struct Case {
    std::string args;
    int code;
    bool onStdout;
    std::string first;
  };
  const std::string help = "korvane-json: checks or normalises JSON text with the persistence engine's streaming";
  const std::string hint = "(korvane-json --help lists the commands)";
  // Help wins over an indentation that is out of range, as in echo --indent 999 --help. An
  // indentation of 1 leaves the opening bracket alone on the first line, while 0 keeps [1]
  // together. The number of twenty digits does not fit in 64 bits, yet it gets the same range
  // message as 65.
  const Case cases[] = {
      {"--help", 0, true, help},
      {"-h", 0, true, help},
      {"check --help", 0, true, "reads the whole document and reports its first fault"},
      {"echo --indent 999 --help", 0, true, "writes the document again through the writer, once it is read whole"},
      {"--version", 0, true, std::string("korvane-json ") + KORVANE_VERSION},
      {"echo --indent=1 {F}", 0, true, "["},
      {"echo {F} --indent 0", 0, true, "[1]"},
      {"echo --indent 064 - < {F}", 0, true, "["},
      {"check - < {F}", 0, true, ""},
      {"", 2, false, "korvane-json: no command given (check or echo)"},
      {"echo --indent '' {F}", 2, false, "korvane-json: --indent: '' is not a whole number"},
      {"frobnicate {F}", 2, false, "korvane-json: 'frobnicate' is not a command (check or echo)"},
      {"--frobnicate", 2, false, "korvane-json: The following argument was not expected: --frobnicate"},
      {"check {F} {F}", 2, false, "korvane-json: The following argument was not expected: "},
      {"check --indent 2 {F}", 2, false, "korvane-json: The following argument"},
      {"echo --indent", 2, false, "korvane-json: --indent: "},
      {"echo --indent 65 {F}", 2, false, "korvane-json: --indent: 65 is more than the most it takes, 64"},
      {"echo --indent 99999999999999999999 {F}", 2, false,
       "korvane-json: --indent: 99999999999999999999 is more than the most it takes, 64"},
      {"echo --indent -1 {F}", 2, false, "korvane-json: --indent: '-1' is not a whole number"},
      {"echo --indent 2x {F}", 2, false, "korvane-json: --indent: '2x' is not a whole number"},
      {"check {M}", 2, false, "korvane-json: cannot open {M}: No such file or directory"},
      {"echo {D}", 2, false, "korvane-json: cannot open {D}: Is a directory"},
      {"check ''", 2, false, "korvane-json: cannot open : No such file or directory"},
  };
  const std::string sound = File("sound.json", "[1]").string();
  // The inner loop replaces a mark until none is left, as check {F} {F} needs. A value must not
  // contain its own mark, or the loop would not end.
  auto fill = [&](std::string s) {
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{F}", sound},
                                      {"{D}", dir_.string()},
                                      {"{M}", (dir_ / "missing.json").string()}})
      for (size_t at; (at = s.find(mark)) != std::string::npos;) s.replace(at, mark.size(), value);
    return s;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("korvane-json " + c.args);
    const ToolRun r = Exec(fill(c.args));
    EXPECT_EQ(r.code, c.code) << r.err;
    const std::string& written = c.onStdout ? r.out : r.err;
    const std::string first = written.substr(0, written.find('\n'));
    // A search with rfind from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(first.rfind(fill(c.first), 0), 0u) << "first line: " << first;
    EXPECT_EQ(c.onStdout ? r.err : r.out, "");
    // Usage faults point at --help; file faults name the file and the reason alone.
    if (c.code == 2 && c.first.find("cannot open") == std::string::npos) {
      EXPECT_NE(r.err.find(hint), std::string::npos) << r.err;
    }
  }
}

}  // namespace
