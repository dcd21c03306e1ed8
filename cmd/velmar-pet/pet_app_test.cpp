/*
 * Runs the real PetApp, threads included, against a stub HTTP server, a window that records its
 * orders, a mouse set by hand and a trace file in a temporary folder. The page's entry points
 * CallPetMethod and CallPetMessage are tested on the same app. What a call does itself is checked
 * right after it; what a background task does is awaited with EventuallyTrue, since it happens
 * some ticks later. The trace file serves as the record of the order of events.
 */
#include "cmd/velmar-pet/pet_app.h"
#include "cmd/velmar-pet/pet_methods.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sstream>

#include "internal/base/json.h"
#include "tests/support/proc_table.h"
#include "tests/support/process.h"
#include "tests/support/stub_server.h"
#include "tests/support/temp_dir.h"

namespace velmar::pet {
namespace {

using testsupport::EventuallyTrue;
using testsupport::StubAnswer;

// A window that only remembers what it was told, and the mouse as the test sets it.
class RecordingWindow final : public PetWindow {
 public:
  // Locked because the drag task moves the window while the test reads it.
  WindowState Position() override {
    std::lock_guard lock(mu_);
    return position_;
  }
  void SetPosition(int x, int y) override {
    std::lock_guard lock(mu_);
    position_ = {x, y};
  }
  void SetIgnoreMouseEvents(bool ignore) override { ignore_ = ignore; }
  bool Ignoring() const { return ignore_; }

 private:
  std::mutex mu_;
  WindowState position_;
  // Starts as false, the opposite of what BindWindow sets, so a test that sees true knows the
  // window was really told.
  std::atomic<bool> ignore_ = false;
};

struct Mouse {
  std::mutex mu;
  std::optional<ScreenPoint> at;
  bool down = false;
  // Changes position and button under one lock, as the app's tasks read them from their own
  // threads. A nullopt position stands for a cursor that cannot be read.
  void Set(std::optional<ScreenPoint> p, bool d) {
    std::lock_guard lock(mu);
    at = p;
    down = d;
  }
};

class PetAppTest : public ::testing::Test {
 protected:
  // The clock is copied into the options here, so a test with its own clock sets clock_ first. The
  // app belongs to the test body and is therefore destroyed, its tasks joined, before the
  // fixture's mouse_ that those tasks read.
  std::unique_ptr<PetApp> NewApp(std::string server, std::vector<ScreenBounds> areas = {{0, 0, 1920, 1040}}) {
    return std::make_unique<PetApp>(PetAppOptions{
        .server_url = std::move(server),
        .trace_path = TracePath(),
        .screen_work_areas = [areas] { return areas; },
        .mouse_position =
            [this] {
              std::lock_guard lock(mouse_.mu);
              return mouse_.at;
            },
        .left_mouse_down =
            [this] {
              std::lock_guard lock(mouse_.mu);
              return mouse_.down;
            },
        .open_url = [this](const std::string& url) { opened_.push_back(url); },
        .quit = [this] { ++quits_; },
        .clock = clock_,
    });
  }
  std::string TracePath() const { return dir_.File("velmar/desktop-pet-interaction.log"); }
  // Reads the whole file afresh on each call, so it can be polled while tasks still write. A line
  // that is not JSON fails the test and is left out of the result.
  std::vector<base::Json> TraceLines() const {
    std::vector<base::Json> out;
    std::istringstream in(testsupport::ReadFile(TracePath()));
    for (std::string line; std::getline(in, line);) {
      auto parsed = base::ParseJson(line);
      EXPECT_TRUE(parsed) << line;
      if (parsed) out.push_back(*parsed);
    }
    return out;
  }
  std::vector<std::string> TraceEvents() const {
    std::vector<std::string> out;
    for (const base::Json& line : TraceLines()) out.push_back(line["event"].get<std::string>());
    return out;
  }
  // Finds the first line of that event; later ones with the same name are not seen. An event whose
  // data is null still yields a value, so Traced is true for it.
  std::optional<base::Json> TraceOf(std::string_view event) const {
    for (const base::Json& line : TraceLines()) {
      if (line["event"] == event) return line["data"];
    }
    return std::nullopt;
  }
  bool Traced(std::string_view event) const { return TraceOf(event).has_value(); }

  testsupport::TempDir dir_;
  Mouse mouse_;
  const base::Clock* clock_ = &base::SystemClock();
  std::vector<std::string> opened_;
  int quits_ = 0;
};

// Each case queues one answer, sends the same padded text and checks both the error shown and the
// request that arrived.
TEST_F(PetAppTest, ReplyPostsTheTrimmedText) {
  auto stub = testsupport::StubServer::Start();
  ASSERT_TRUE(stub);
  struct Case {
    const char* name;
    StubAnswer answer;
    std::string want_error;  // "" for success
  } cases[] = {
      {"accepted", StubAnswer::Body(200, "{\"ok\":true}"), ""},
      {"refused with a reason", StubAnswer::Body(400, "{\"error\":\"请输入要发送给董事长助理的内容\"}"),
       "请输入要发送给董事长助理的内容"},
      {"refused with a blank reason", StubAnswer::Body(400, "{\"error\":\"  \"}"), "发送给董事长助理失败"},
      {"refused without JSON", StubAnswer::Body(502, "bad gateway", "text/plain"), "发送给董事长助理失败"},
  };
  // The address ends in "/" on purpose: the target check below would see "//api" if the slash were
  // kept.
  auto app = NewApp((*stub)->URL("/"));
  for (Case& c : cases) {
    (*stub)->Enqueue("POST /api/desktop-pet/reply", c.answer);
    auto replied = app->Reply("  hi ");
    EXPECT_EQ(replied ? "" : replied.error().Text(), c.want_error) << c.name;
    const auto requests = (*stub)->Requests("POST /api/desktop-pet/reply");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().body, "{\"text\":\"hi\"}") << c.name;
    EXPECT_EQ(requests.back().Header("Content-Type"), "application/json") << c.name;
    EXPECT_EQ(requests.back().target, "/api/desktop-pet/reply") << "no doubled slash";
  }
  (*stub)->Close();
  // With the server closed there is no answer to take a reason from, so the general text is
  // expected.
  auto down = app->Reply("hi");
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().Text(), "发送给董事长助理失败");
}

// Covers the three outcomes: a good answer, a bad answer that fails, and no answer at all, which
// succeeds with a substitute overview.
TEST_F(PetAppTest, Overview) {
  auto stub = testsupport::StubServer::Start();
  ASSERT_TRUE(stub);
  auto app = NewApp((*stub)->URL());
  (*stub)->Enqueue("GET /api/desktop-pet/overview",
                   StubAnswer::Body(200, R"({"overview":{"assistantName":"小助","status":"idle","unreadCount":2,
                     "bubbles":[{"id":"b1","title":"t","closable":true}]}})"));
  auto read = app->Overview();
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(read->AssistantName, "小助");
  EXPECT_EQ(read->Status, "idle");
  EXPECT_EQ(read->UnreadCount, 2);
  ASSERT_EQ(read->Bubbles.size(), 1u);
  EXPECT_EQ(read->Bubbles[0].ID, "b1");
  EXPECT_TRUE(read->Bubbles[0].Closable);

  // The 500 carries a well-formed overview, so only its status can make it fail. The others have
  // status 200 and fail on an array, a missing "overview" key and text that does not parse.
  for (StubAnswer answer : {StubAnswer::Body(500, "{\"overview\":{}}"), StubAnswer::Body(200, "[]"),
                            StubAnswer::Body(200, "{\"other\":1}"), StubAnswer::Body(200, "not json")}) {
    (*stub)->Enqueue("GET /api/desktop-pet/overview", answer);
    auto failed = app->Overview();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Text(), "读取桌宠状态失败");
  }

  (*stub)->Close();
  auto down = app->Overview();
  ASSERT_TRUE(down) << "an unreachable main program is shown, not an error";
  EXPECT_EQ(down->Status, "error");
  EXPECT_EQ(down->Headline, "无法连接 velmar");
  EXPECT_EQ(down->Summary, "请确认主程序已经启动。");
  EXPECT_TRUE(down->Bubbles.empty());
  EXPECT_EQ(down->AssistantName, "");
}

TEST_F(PetAppTest, TraceInteraction) {
  // Nothing here sends a request, so the address needs no server behind it.
  auto app = NewApp("http://127.0.0.1:1");
  app->TraceInteraction("e", "abc");
  // The event name is trimmed and blank data becomes null, while "abc" above is no JSON and is
  // wrapped as raw text.
  app->TraceInteraction(" f ", "  ");
  app->TraceInteraction("g", R"({"a":[1,2]})");
  const auto lines = TraceLines();
  ASSERT_EQ(lines.size(), 3u);
  std::vector<std::string> keys;
  // Also fixes the order of the keys within a line.
  for (auto it = lines[0].begin(); it != lines[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"data", "event", "time"}));
  EXPECT_EQ(base::EncodeJson(lines[0]["data"]), R"({"raw":"abc"})");
  EXPECT_EQ(lines[0]["event"], "e");
  EXPECT_TRUE(base::Time::ParseRFC3339(lines[0]["time"].get<std::string>()));
  EXPECT_TRUE(lines[1]["data"].is_null());
  EXPECT_EQ(lines[1]["event"], "f");
  EXPECT_EQ(base::EncodeJson(lines[2]["data"]), R"({"a":[1,2]})");
  // The log is readable and writable by its owner alone; the mask keeps just the permission bits.
  EXPECT_EQ(testsupport::FileMode(TracePath()) & 0777, 0600u);
}

TEST_F(PetAppTest, OpenMainAndClose) {
  auto app = NewApp("http://127.0.0.1:8765//");
  EXPECT_EQ(app->ServerURL(), "http://127.0.0.1:8765");
  // A blank address opens the server's own, already without its two trailing slashes; the next one
  // is only trimmed.
  app->OpenMain("  ");
  app->OpenMain(" http://127.0.0.1:8765/#/conversations/c1 ");
  EXPECT_EQ(opened_, (std::vector<std::string>{"http://127.0.0.1:8765", "http://127.0.0.1:8765/#/conversations/c1"}));
  app->Close();
  EXPECT_EQ(quits_, 1);
}

// Four calls but three trace lines: placeWindowAtStartup returns silently without a window, the
// others trace what was asked of them.
TEST_F(PetAppTest, WindowOperationsBeforeAWindowIsBound) {
  auto app = NewApp("http://127.0.0.1:1");
  EXPECT_EQ(app->WindowPosition(), (WindowState{0, 0}));
  app->MoveWindowTo(5, 6);
  app->BeginWindowDrag(7, 8);
  app->placeWindowAtStartup({0, 0, 1920, 1040});
  EXPECT_EQ(TraceEvents(),
            (std::vector<std::string>{"window-position-missing", "move-window-missing", "backend-drag-missing-window"}));
  EXPECT_EQ(base::EncodeJson(*TraceOf("move-window-missing")), R"({"x":5,"y":6})");
  EXPECT_EQ(base::EncodeJson(*TraceOf("backend-drag-missing-window")), R"({"screenX":7,"screenY":8})");
}

// Two screens of 1920 by 1040 stand side by side, the second starting at x 1920. The window is 450
// wide, so on the first screen its left edge can go no further than 1920 - 450 = 1470.
TEST_F(PetAppTest, MovesWithinTheScreenNearestTheCursor) {
  auto app = NewApp("http://127.0.0.1:1", {{0, 0, 1920, 1040}, {1920, 0, 1920, 1040}});
  RecordingWindow window;
  app->BindWindow(&window);
  // The mouse has no position yet, so the startup place can come only from the area passed in.
  app->placeWindowAtStartup({0, 0, 1920, 1040});
  EXPECT_EQ(window.Position(), (WindowState{1438, 698}));
  EXPECT_EQ(base::EncodeJson(*TraceOf("window-startup-position-applied")), R"({"x":1438,"y":698})");

  // The cursor is on the first screen, so a target of 5000 is pulled back to 1470; the height of
  // 100 already fits and stays.
  mouse_.Set(ScreenPoint{1000, 500}, false);
  app->MoveWindowTo(5000, 100);
  EXPECT_EQ(window.Position(), (WindowState{1470, 100})) << "the cursor's screen, not the target's";
  EXPECT_EQ(base::EncodeJson(*TraceOf("move-window-applied")),
            R"({"fromX":1438,"fromY":698,"toX":5000,"toY":100,"appliedX":1470,"appliedY":100,"afterX":1470,"afterY":100})");

  // The centre, 3000 + 225 = 3225, lies on the second screen, whose limit is 3840 - 450 = 3390, so
  // 3000 is kept.
  mouse_.Set(std::nullopt, false);
  app->MoveWindowTo(3000, 100);
  EXPECT_EQ(window.Position(), (WindowState{3000, 100})) << "without a cursor the window's centre decides";
  EXPECT_EQ(app->WindowPosition(), (WindowState{3000, 100}));
}

TEST_F(PetAppTest, PassthroughFollowsTheReportedAreas) {
  auto app = NewApp("http://127.0.0.1:1");
  RecordingWindow window;
  window.SetPosition(100, 100);
  // Relative to the window at 100,100 this is the point 225,155, inside the character rectangle of
  // 200 to 300 by 100 to 200 reported below.
  mouse_.Set(ScreenPoint{100 + 225, 100 + 155}, false);
  app->BindWindow(&window);
  EXPECT_TRUE(window.Ignoring()) << "click-through from the start";

  std::array<int, 20> rects{};
  rects[16] = 200, rects[17] = 100, rects[18] = 300, rects[19] = 200;  // the character under the cursor
  app->SetInteractionState(rects);
  EXPECT_TRUE(EventuallyTrue([&] { return !window.Ignoring(); }));

  // Now 10,10 within the window, outside that rectangle, so the passthrough task must turn
  // click-through on again.
  mouse_.Set(ScreenPoint{100 + 10, 100 + 10}, false);
  EXPECT_TRUE(EventuallyTrue([&] { return window.Ignoring(); }));

  std::array<int, 20> reply{};
  reply[0] = 0, reply[1] = 0, reply[2] = 50, reply[3] = 50;
  app->SetInteractionState(reply);
  // Checked without waiting because SetInteractionState tells the window itself. The cursor at
  // 10,10 lies in the reply rectangle, so the task's next look agrees.
  EXPECT_FALSE(window.Ignoring()) << "an open reply form takes the mouse at once";

  // All rectangles empty: the call itself leaves the window alone and the task makes it
  // click-through.
  app->SetInteractionState({});
  EXPECT_TRUE(EventuallyTrue([&] { return window.Ignoring(); }));

  // While a drag runs the window takes every click, wherever the cursor is.
  mouse_.Set(ScreenPoint{100 + 10, 100 + 10}, true);
  // The button is held, so the drag does not end on its own while the test waits, and no rectangle
  // is reported that could explain the change.
  app->BeginWindowDrag(110, 110);
  EXPECT_TRUE(EventuallyTrue([&] { return !window.Ignoring(); }));
  app->EndWindowDrag();
  EXPECT_TRUE(EventuallyTrue([&] { return window.Ignoring(); }));
}

// Follows one drag from start to release, comparing the window's position and the trace lines with
// hand-worked numbers.
TEST_F(PetAppTest, DragFollowsThePointerUntilTheButtonIsReleased) {
  auto app = NewApp("http://127.0.0.1:1");
  RecordingWindow window;
  window.SetPosition(1000, 500);
  app->BindWindow(&window);

  mouse_.Set(ScreenPoint{1100, 600}, true);
  // The page's 1,1 must lose to the cursor's 1100,600; the start line checked below proves it.
  app->BeginWindowDrag(1, 1);
  EXPECT_TRUE(app->dragActive());
  mouse_.Set(ScreenPoint{1150, 580}, true);
  // The cursor went 50 right and 20 up, so the window goes from 1000,500 to 1050,480.
  EXPECT_TRUE(EventuallyTrue([&] { return window.Position() == WindowState{1050, 480}; }));
  mouse_.Set(ScreenPoint{5000, 580}, true);
  // Unclamped the target would be 1000 + 3900 = 4900; the screen's limit is 1470.
  EXPECT_TRUE(EventuallyTrue([&] { return window.Position() == WindowState{1470, 480}; })) << "clamped";
  mouse_.Set(ScreenPoint{5000, 580}, false);
  // Waits, as a release counts only once the drag is older than its 150 ms grace time and the task
  // has looked again.
  EXPECT_TRUE(EventuallyTrue([&] { return !app->dragActive(); }));
  EXPECT_TRUE(EventuallyTrue([&] { return Traced("backend-drag-mouse-up"); }));
  // The ending line gives the last applied position, not the 4900 the pointer asked for.
  EXPECT_EQ(base::EncodeJson(*TraceOf("backend-drag-mouse-up")), R"({"x":1470,"y":480})");
  EXPECT_EQ(base::EncodeJson(*TraceOf("backend-drag-start")),
            R"({"screenX":1100,"screenY":600,"windowX":1000,"windowY":500})");
  auto first = TraceOf("backend-drag-first-move");
  ASSERT_TRUE(first);
  // The first position differing from the start was 1050,480, a summed movement of 70 pixels, well
  // past the 2 that are ignored.
  EXPECT_EQ((*first)["appliedX"], 1050);
}

TEST_F(PetAppTest, ASecondDragStopsTheFirst) {
  auto app = NewApp("http://127.0.0.1:1");
  RecordingWindow window;
  window.SetPosition(10, 10);
  app->BindWindow(&window);
  // The mouse rests with its button down, so neither drag traces a move or ends by itself.
  mouse_.Set(ScreenPoint{20, 20}, true);
  app->BeginWindowDrag(20, 20);
  // Joins the first task before starting the second, which is why "stopped" comes before the
  // second "start" in both accepted orders.
  app->BeginWindowDrag(20, 20);
  EXPECT_TRUE(app->dragActive());
  app->EndWindowDrag();
  // No waiting: EndWindowDrag clears the signal itself.
  EXPECT_FALSE(app->dragActive());
  // The second task is not joined by EndWindowDrag, so its last line and the request's line may
  // come in either order.
  EXPECT_TRUE(EventuallyTrue([&] {
    return TraceEvents() == std::vector<std::string>{"backend-drag-start", "backend-drag-stopped", "backend-drag-start",
                                                     "backend-drag-end-request", "backend-drag-stopped"} ||
           TraceEvents() == std::vector<std::string>{"backend-drag-start", "backend-drag-stopped", "backend-drag-start",
                                                     "backend-drag-stopped", "backend-drag-end-request"};
  })) << testsupport::ReadFile(TracePath());
  app->EndWindowDrag();
  EXPECT_EQ(TraceEvents().back(), "backend-drag-end-request") << "without a drag only its own line";
}

TEST_F(PetAppTest, AButtonNeverSeenReleasedEndsTheDragAfterTenSeconds) {
  // Only the drag's limits use this clock. The pauses between looks run in real time, so the task
  // keeps looking while the clock stands still.
  base::ManualClock clock(base::Time::ParseRFC3339("2026-03-01T10:00:00Z").value());
  clock_ = &clock;
  auto app = NewApp("http://127.0.0.1:1");
  RecordingWindow window;
  app->BindWindow(&window);
  mouse_.Set(ScreenPoint{20, 20}, true);
  app->BeginWindowDrag(20, 20);
  // Moved on at every look, so the drag's ten seconds pass whenever its task read the start.
  ASSERT_TRUE(EventuallyTrue([&] {
    // Each step of 11 s alone exceeds the 10 s limit.
    clock.Advance(std::chrono::seconds(11));
    return Traced("backend-drag-timeout");
  }));
  // The button reads as down throughout, so passing the grace time must not be taken for a
  // release.
  EXPECT_FALSE(Traced("backend-drag-mouse-up"));
  EXPECT_TRUE(EventuallyTrue([&] { return !app->dragActive(); }));
}

TEST_F(PetAppTest, MethodsByIDAndByName) {
  auto stub = testsupport::StubServer::Start();
  ASSERT_TRUE(stub);
  (*stub)->SetDefault("POST /api/desktop-pet/reply",
                      StubAnswer::Body(400, "{\"error\":\"请输入要发送给董事长助理的内容\"}"));
  auto app = NewApp((*stub)->URL());
  RecordingWindow window;
  window.SetPosition(12, 34);
  app->BindWindow(&window);
  using Method = std::variant<uint32_t, std::string>;
  // Two kinds of failure are told apart. A method that ran and failed gives an {"error":…} result
  // for the page, while a call that could not be made, for an unknown method or bad arguments, is
  // an error of CallPetMethod itself.
  struct Case {
    const char* name;
    Method method;
    const char* args;
    std::string want;  // the encoded result, or "!" + the error text
  } cases[] = {
      {"WindowPosition by ID", Method(uint32_t{0x4E500004}), "[]", R"({"result":{"x":12,"y":34}})"},
      {"WindowPosition by name", Method(std::string("WindowPosition")), "[]", R"({"result":{"x":12,"y":34}})"},
      {"Reply's failure reaches the page", Method(uint32_t{0x4E500008}), R"([" "])",
       R"({"error":"请输入要发送给董事长助理的内容"})"},
      {"TraceInteraction", Method(uint32_t{0x4E500003}), R"(["e","abc"])", R"({"result":null})"},
      {"Close", Method(uint32_t{0x4E500001}), "[]", R"({"result":null})"},
      {"Overview has no ID", Method(uint32_t{0}), "[]", "!unknown method"},
      {"an unknown ID", Method(uint32_t{0x4E50000A}), "[]", "!unknown method"},
      {"an unknown name", Method(std::string("Quit")), "[]", "!unknown method"},
      {"too few arguments", Method(uint32_t{0x4E500005}), "[1]", "!参数无效：want 2 arguments"},
      {"a string for a number", Method(uint32_t{0x4E500005}), R"(["1",2])",
       "!参数无效：argument 1 is not a number"},
      {"twenty numbers", Method(uint32_t{0x4E500009}), "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,2,3,4]",
       R"({"result":null})"},
  };
  for (const Case& c : cases) {
    auto args = base::ParseAnyJson(c.args);
    ASSERT_TRUE(args);
    auto got = CallPetMethod(*app, c.method, *args);
    EXPECT_EQ(got ? base::EncodeJson(*got) : "!" + got.error().Text(), c.want) << c.name;
  }
  // Exactly one quit, from the Close case; the unknown name "Quit" must not have reached the hook.
  EXPECT_EQ(quits_, 1);
  EXPECT_TRUE(Traced("e"));
}

// Feeds raw message text through parsing, method lookup and argument checks, mostly at the edges
// of number ranges.
TEST_F(PetAppTest, MessagesFromThePageAreRefusedWhenMalformed) {
  auto app = NewApp("http://127.0.0.1:1");
  RecordingWindow window;
  window.SetPosition(12, 34);
  app->BindWindow(&window);
  // The IDs are the previous test's in decimal: 1313865732 is 0x4E500004, WindowPosition.
  // 5608833025 is Close's 1313865729 plus 4294967296, so its low 32 bits alone would name Close.
  // Coordinates are accepted up to 16777216 either way after the fraction is cut, so 16777216.9
  // passes and 16777217 does not. 2147483648 is one more than a 32-bit int holds. The error counts
  // arguments from 1, so the last rectangle edge is argument 20.
  struct Case {
    const char* name;
    const char* message;
    std::string want;  // the encoded result, or "!" + the error text
  } cases[] = {
      {"not JSON", "{\"id\":", "!invalid call"},
      {"not an object", "[1313865732]", "!invalid call"},
      {"Close's ID plus 2^32", R"({"id":5608833025,"args":[]})", "!invalid call"},
      {"an ID beyond 64 bits", R"({"id":1e30,"args":[]})", "!unknown method"},
      {"neither ID nor name", "{}", "!unknown method"},
      {"a name when the ID is no number", R"({"id":"4","name":"WindowPosition"})",
       R"({"result":{"x":12,"y":34}})"},
      {"the farthest coordinates, fractions cut", R"({"id":1313865733,"args":[16777216.9,-16777216.9]})",
       R"({"result":null})"},
      {"just too far right", R"({"id":1313865733,"args":[16777217,0]})",
       "!参数无效：argument 1 is out of range"},
      {"just too far up", R"({"id":1313865733,"args":[0,-16777217]})",
       "!参数无效：argument 2 is out of range"},
      {"beyond int", R"({"id":1313865734,"args":[2147483648,0]})", "!参数无效：argument 1 is out of range"},
      {"far beyond a double's integers", R"({"id":1313865734,"args":[1e300,0]})",
       "!参数无效：argument 1 is out of range"},
      {"the largest unsigned", R"({"id":1313865734,"args":[18446744073709551615,0]})",
       "!参数无效：argument 1 is out of range"},
      {"one bad rectangle edge", R"({"id":1313865737,"args":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,-1e10]})",
       "!参数无效：argument 20 is out of range"},
  };
  for (const Case& c : cases) {
    auto got = CallPetMessage(*app, c.message);
    EXPECT_EQ(got ? base::EncodeJson(*got) : "!" + got.error().Text(), c.want) << c.name;
  }
  EXPECT_EQ(quits_, 0) << "an ID cut to 32 bits would have closed the pet";
  // The out-of-range calls were refused before they could start anything.
  EXPECT_FALSE(app->dragActive());
}

}  // namespace
}  // namespace velmar::pet
