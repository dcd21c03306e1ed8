/*
 * Drives loggers end to end and inspects the bytes they emit, through a borrowed string stream, a
 * custom Sink, or descriptor 2 redirected to a file. Small helpers split the output into lines,
 * drop the time field, which differs from run to run, and list JSON keys in order. The tests go
 * from layout and clock through levels and child attributes to threads and the process-wide
 * default. The last group changes state that the whole process shares, so its fixture saves the
 * default logger and descriptor 2 and puts both back.
 */
#include "internal/logging/logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "internal/base/clock.h"
#include "internal/base/json.h"

namespace velmar::logging {
namespace {

// getline drops the '\n' and adds no empty entry for the one at the end, so "a\nb\n" gives two
// entries and the size is the number of records.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text of a line after its time field: "level=INFO msg=...".
std::string AfterTime(const std::string& line) {
  // The first blank ends the time field, because the text form writes time first and its value
  // holds no blank.
  const size_t space = line.find(' ');
  return space == std::string::npos ? line : line.substr(space + 1);
}

// The record's keys in the order written.
std::vector<std::string> JSONKeys(const std::string& line) {
  // This relies on the parsed object keeping its keys in the order read; with sorted keys "level"
  // would come before "time" and the order checks would fail.
  auto parsed = base::ParseJson(line);
  // ASSERT_TRUE returns without a value and so does not compile in a function with a result; hence
  // EXPECT_TRUE and the explicit return below.
  EXPECT_TRUE(parsed.has_value()) << line;
  std::vector<std::string> keys;
  if (!parsed) return keys;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(LoggerTest, TextLineLayout) {
  std::ostringstream out;
  const Logger logger = NewLogger("info", "text", &out);
  logger.Info("运行完成", {{"run_id", "r1"}, {"tool_calls", 3}});
  const auto lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_TRUE(lines[0].starts_with("time=")) << lines[0];
  // time=YYYY-MM-DDThh:mm:ss.mmm followed by Z or the local offset, then the rest.
  const std::string time = lines[0].substr(5, lines[0].find(' ') - 5);
  // "YYYY-MM-DDThh:mm:ss" takes 19 characters, so index 19 is where the milliseconds begin.
  EXPECT_EQ(time[19], '.') << time;
  // Date, time and ".mmm" make 23 characters; "Z" adds 1 for 24, an offset such as "+08:00" adds 6
  // for 29.
  EXPECT_TRUE(time.size() == 24 || time.size() == 29) << time;
  EXPECT_TRUE(base::Time::ParseRFC3339(time).has_value()) << time;
  EXPECT_EQ(AfterTime(lines[0]), "level=INFO msg=运行完成 run_id=r1 tool_calls=3");
}

TEST(LoggerTest, JSONLineLayout) {
  std::ostringstream out;
  const Logger logger = NewLogger("debug", "json", &out);
  logger.Debug("读取失败", {{"path", "/tmp/a b"}, ErrorAttr(base::Error::New("boom")), {"n", 1}});
  const auto lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 1u);
  // Attributes follow the three fixed fields in the order they were passed, and ErrorAttr supplies
  // the key "error" itself.
  EXPECT_EQ(JSONKeys(lines[0]), (std::vector<std::string>{"time", "level", "msg", "path", "error", "n"}));
  auto record = base::ParseJson(lines[0]);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ((*record)["level"], "DEBUG");
  EXPECT_EQ((*record)["msg"], "读取失败");
  EXPECT_EQ((*record)["error"], "boom");
  EXPECT_TRUE(base::Time::ParseRFC3339((*record)["time"].get<std::string>()).has_value());
}

TEST(LoggerTest, RecordsCarryTheTimeOfTheLoggersClock) {
  // The logger keeps only a pointer to this clock, so the clock must outlive it, and a later
  // Advance shows in loggers already made.
  base::ManualClock clock(base::Time::ParseRFC3339("2026-01-02T03:04:05.678Z").value());
  std::ostringstream out;
  const Logger logger = NewLogger("info", "json", &out, &clock);
  logger.Info("开始");
  // 05.678 s plus 1.5 s gives the 07.178 expected of the second record.
  clock.Advance(std::chrono::milliseconds(1500));
  logger.With({{"run_id", "r1"}}).Info("结束");
  const auto lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(base::ParseJson(lines[0]).value()["time"], "2026-01-02T03:04:05.678Z");
  EXPECT_EQ(base::ParseJson(lines[1]).value()["time"], "2026-01-02T03:04:07.178Z")
      << "a child keeps the clock";
}

TEST(LoggerTest, FormatAndLevelTexts) {
  struct Case {
    const char* level;
    const char* format;
    Level want_level;
    bool want_json;
  };
  // Unknown words raise no error but fall back to info and text. "jsonl" shows that the format
  // must equal "json" after trimming and lower-casing; a matching start is not enough.
  const Case cases[] = {
      {"", "", Level::kInfo, false},
      {"  ", "  ", Level::kInfo, false},
      {"verbose", "yaml", Level::kInfo, false},
      {"debug", "text", Level::kDebug, false},
      {" WARN ", " JSON ", Level::kWarn, true},
      {"error", "json", Level::kError, true},
      {"info", "jsonl", Level::kInfo, false},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    const Logger logger = NewLogger(c.level, c.format, &out);
    EXPECT_EQ(logger.MinLevel(), c.want_level) << c.level;
    // Error passes each minimum level in the table, so every case writes a line whose first bytes
    // reveal the format.
    logger.Error("m");
    EXPECT_EQ(out.str().starts_with("{\"time\":"), c.want_json) << c.format << ": " << out.str();
    EXPECT_EQ(out.str().starts_with("time="), !c.want_json) << c.format << ": " << out.str();
  }
}

TEST(LoggerTest, LevelFiltering) {
  struct Case {
    const char* min;
    std::vector<std::string> want;  // levels of the lines written
  };
  const Case cases[] = {
      {"debug", {"DEBUG", "INFO", "WARN", "ERROR"}},
      {"info", {"INFO", "WARN", "ERROR"}},
      {"warning", {"WARN", "ERROR"}},
      {"error", {"ERROR"}},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    const Logger logger = NewLogger(c.min, "text", &out);
    logger.Debug("d");
    logger.Info("i");
    logger.Warn("w");
    logger.Error("e");
    std::vector<std::string> got;
    for (const std::string& line : Lines(out.str())) {
      const std::string rest = AfterTime(line);
      // "level=" is 6 characters long. In "level=INFO msg=i" the blank is at 10, so 4 characters
      // are taken from index 6: "INFO".
      got.push_back(rest.substr(6, rest.find(' ') - 6));
    }
    EXPECT_EQ(got, c.want) << c.min;
  }
  const Logger warn = NewLogger("warn", "text", nullptr);
  EXPECT_FALSE(warn.Enabled(Level::kInfo));
  EXPECT_TRUE(warn.Enabled(Level::kWarn));
  // Levels without a name compare by number: with kWarn at 4, 5 passes and 3 does not.
  EXPECT_TRUE(warn.Enabled(static_cast<Level>(5)));
  EXPECT_FALSE(warn.Enabled(static_cast<Level>(3)));
}

TEST(LoggerTest, WithPrefixesChildAttributes) {
  for (const char* format : {"text", "json"}) {
    std::ostringstream out;
    const Logger root = NewLogger("info", format, &out);
    const Logger http = root.With({{"component", "http"}});
    // Separate Attr arguments select the variadic With, while the braced list above selects the
    // initializer_list one; both must append to the attributes inherited from the parent.
    const Logger request = http.With(Attr("method", "GET"), Attr("path", "/api/x"));
    // The youngest child logs first, so an attribute that leaked from a child into its parent
    // would show up in the two later lines.
    request.Info("HTTP 请求完成", {{"status", 200}});
    http.Warn("w");
    root.Info("plain");
    const auto lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 3u) << format;
    if (std::string(format) == "text") {
      EXPECT_EQ(AfterTime(lines[0]),
                "level=INFO msg=\"HTTP 请求完成\" component=http method=GET path=/api/x status=200");
      EXPECT_EQ(AfterTime(lines[1]), "level=WARN msg=w component=http");
      EXPECT_EQ(AfterTime(lines[2]), "level=INFO msg=plain");
    } else {
      EXPECT_EQ(JSONKeys(lines[0]),
                (std::vector<std::string>{"time", "level", "msg", "component", "method", "path", "status"}));
      EXPECT_EQ(JSONKeys(lines[1]), (std::vector<std::string>{"time", "level", "msg", "component"}));
      EXPECT_EQ(JSONKeys(lines[2]), (std::vector<std::string>{"time", "level", "msg"}));
    }
  }
}

TEST(LoggerTest, WithKeepsTheLevelAndOutput) {
  std::ostringstream out;
  // The parent logger is a temporary gone after this statement; the child holds its own share of
  // the output, so it can go on writing.
  const Logger child = NewLogger("error", "text", &out).With({{"a", 1}});
  EXPECT_FALSE(child.Enabled(Level::kWarn));
  child.Warn("dropped");
  child.Error("kept");
  EXPECT_EQ(Lines(out.str()).size(), 1u);
}

TEST(LoggerTest, SinkGetsOneWritePerRecord) {
  struct RecordingSink : Sink {
    std::vector<std::string> writes;
    void Write(std::string_view line) override { writes.emplace_back(line); }
  };
  auto sink = std::make_shared<RecordingSink>();
  const Logger logger = NewLogger("info", "json", sink);
  logger.Info("a", {{"k", "v"}});
  logger.Warn("b");
  ASSERT_EQ(sink->writes.size(), 2u);
  for (const std::string& w : sink->writes) {
    EXPECT_EQ(w.back(), '\n');
    // The first newline is also the last byte, so a write holds exactly one record.
    EXPECT_EQ(w.find('\n'), w.size() - 1);
  }
}

// Writes a line one byte at a time, yielding in between, so that two overlapping calls would mix
// their bytes: only the logger's lock keeps the lines whole.
struct SlowSink : Sink {
  // Not guarded here; it may be read only once the writing threads have been joined.
  std::string text;
  void Write(std::string_view line) override {
    for (char c : line) {
      text += c;
      if (c == ' ') std::this_thread::yield();
    }
  }
};

TEST(LoggerTest, ConcurrentWritersProduceWholeLines) {
  constexpr int kThreads = 8;
  constexpr int kRecords = 200;
  for (const char* format : {"text", "json"}) {
    auto sink = std::make_shared<SlowSink>();
    const Logger root = NewLogger("info", format, sink);
    {
      // A jthread joins in its destructor, so leaving this block waits for all writers before
      // sink->text is read without a lock.
      std::vector<std::jthread> threads;
      for (int t = 0; t < kThreads; ++t) {
        // The loop variable changes while threads run, so t is captured by value; root outlives
        // the threads and can be captured by reference.
        threads.emplace_back([&root, t] {
          // Children and copies share the parent's output and lock.
          const Logger logger = root.With({{"worker", t}});
          for (int i = 0; i < kRecords; ++i) logger.Info("记录 一条", {{"seq", i}, {"pad", "a b c d e f"}});
        });
      }
    }
    const auto lines = Lines(sink->text);
    ASSERT_EQ(lines.size(), size_t(kThreads * kRecords)) << format;
    std::map<int, int> next_seq;  // per worker: records arrive in each worker's order
    for (const std::string& line : lines) {
      int worker = -1, seq = -1;
      if (std::string(format) == "json") {
        auto record = base::ParseJson(line);
        ASSERT_TRUE(record.has_value()) << line;
        worker = (*record)["worker"].get<int>();
        seq = (*record)["seq"].get<int>();
        ASSERT_EQ((*record)["pad"], "a b c d e f") << line;
      } else {
        // sscanf returns 2 only when the literal text matches up to both numbers. It says nothing
        // about what follows seq, so the end of the line is checked separately below.
        ASSERT_EQ(std::sscanf(AfterTime(line).c_str(), "level=INFO msg=\"记录 一条\" worker=%d seq=%d",
                              &worker, &seq),
                  2)
            << line;
        ASSERT_TRUE(line.ends_with(" pad=\"a b c d e f\"")) << line;
      }
      // A worker's entry starts at 0 on first use and grows by one per line, so a lost, repeated
      // or reordered record breaks the match.
      EXPECT_EQ(seq, next_seq[worker]++) << line;
    }
  }
}

TEST(LoggerTest, ConcurrentWritersOnAStream) {
  // An ostringstream is not safe for concurrent use; the logger's lock must make it so.
  std::ostringstream out;
  const Logger logger = NewLogger("info", "text", &out);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      // Here the threads share one Logger object, where the test above gave each its own child.
      threads.emplace_back([&logger] {
        for (int i = 0; i < 100; ++i) logger.Info("m", {{"i", i}});
      });
    }
  }
  const auto lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 400u);
  for (const std::string& line : lines)
    EXPECT_TRUE(AfterTime(line).starts_with("level=INFO msg=m i=")) << line;
}

// Sends file descriptor 2 to a temporary file for the life of the fixture.
class StderrCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/velmar-logging-stderr-XXXXXX";
    // mkstemp replaces the X characters in place, so the name must be a writable array and path_
    // can be set only after the call.
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    path_ = name;
    // This duplicate keeps the real standard error open while descriptor 2 points to the file;
    // TearDown restores from it.
    saved_ = dup(STDERR_FILENO);
    ASSERT_GE(saved_, 0);
    ASSERT_GE(dup2(fd, STDERR_FILENO), 0);
    close(fd);
    saved_default_ = Default();
  }
  void TearDown() override {
    // A test may have left the default writing to a stream local to its body, which is destroyed
    // by now, so the old default must come back before anyone logs again.
    SetDefault(saved_default_);
    // GoogleTest calls TearDown even after a fatal failure in SetUp; -1 and an empty path_ mark
    // the steps that were not reached.
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
    if (!path_.empty()) std::remove(path_.c_str());
  }
  std::string Captured() const {
    // Each call opens the file anew and sees everything logged so far; no flush is needed because
    // the standard error sink calls write(2) directly.
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
  int saved_ = -1;
  Logger saved_default_ = NewLogger("info", "text");
};

TEST_F(StderrCapture, NullOutputIsStandardError) {
  // A literal nullptr converts to the stream pointer overload, and the empty shared_ptr below
  // takes the Sink overload, so both null paths are covered.
  NewLogger("info", "json", nullptr).Info("到标准错误", {{"k", "v"}});
  NewLogger("info", "text", std::shared_ptr<Sink>()).Info("也到标准错误");
  const auto lines = Lines(Captured());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(JSONKeys(lines[0]), (std::vector<std::string>{"time", "level", "msg", "k"}));
  EXPECT_EQ(AfterTime(lines[1]), "level=INFO msg=也到标准错误");
}

TEST_F(StderrCapture, SetupInstallsTheDefault) {
  // Before any Setup in this fixture the default is text, info level, on standard error.
  SetDefault(NewLogger("info", "text"));
  Default().Debug("hidden");
  // A Logger made without arguments copies the default of that moment, so this one writes to
  // standard error and the one made after Setup writes to the stream.
  Logger().Info("默认");
  EXPECT_EQ(Lines(Captured()).size(), 1u);
  EXPECT_EQ(AfterTime(Lines(Captured())[0]), "level=INFO msg=默认");

  std::ostringstream out;
  const Logger installed = logging::Setup("debug", "json", &out);
  EXPECT_TRUE(installed.Enabled(Level::kDebug));
  Default().Debug("via default", {{"n", 1}});
  Logger().Info("via a default-made logger");
  const auto lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(JSONKeys(lines[0]), (std::vector<std::string>{"time", "level", "msg", "n"}));
  EXPECT_EQ(Lines(Captured()).size(), 1u);  // nothing more went to standard error
}

}  // namespace
}  // namespace velmar::logging
