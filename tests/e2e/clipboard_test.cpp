// The files the chairman copied, as the running velmar reads them from the X clipboard of its
// display (a virtual one, filled by xclip as a file manager fills it).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "internal/base/json.h"
#include "tests/e2e/velmar_program.h"
#include "tests/support/virtual_display.h"

namespace velmar {
namespace {

using ClipboardProgram = testing::VelmarProgram;

TEST_F(ClipboardProgram, FilesComeFromTheDisplaysFileList) {
  // The display must exist before the program starts, because its name is handed over in the
  // program's environment.
  auto display = testsupport::VirtualDisplay::Start();
  ASSERT_TRUE(display) << display.error().Text();
  const std::filesystem::path files = home_.path() / "copied";
  std::filesystem::create_directories(files / "folder");
  std::ofstream(files / "one.txt") << "1";
  // Two bytes, against one in one.txt, so that the sizeBytes checked below can only belong to this
  // file.
  std::ofstream(files / "two.txt") << "22";
  const std::string uri = "file://" + files.string() + "/";
  // Five entries go in and two should come out: the folder and gone.txt, which was never created,
  // are dropped, and the second two.txt is a duplicate. CRLF ends each line, as the text/uri-list
  // format requires.
  ASSERT_TRUE((*display)->Copy("text/uri-list", uri + "two.txt\r\n" + uri + "folder\r\n" + uri + "gone.txt\r\n" +
                                                    uri + "one.txt\r\n" + uri + "two.txt\r\n"));
  auto [child, health] = StartServing({{"DISPLAY", (*display)->Name()}});
  ASSERT_TRUE(health.has_value()) << child.Output();
  const std::string addr = "127.0.0.1:" + std::to_string(port_);
  // A failed fetch yields a default response, so the caller's checks fail without dereferencing a
  // missing one.
  auto ask = [&](std::vector<std::pair<std::string, std::string>> headers) {
    auto resp = testsupport::Fetch(addr, "POST", "/api/desktop/clipboard-files", headers);
    EXPECT_TRUE(resp);
    return resp ? *resp : testsupport::HttpResponse{};
  };

  testsupport::HttpResponse listed = ask({{"X-Orlavanta-Desktop", "clipboard-files"}});
  ASSERT_EQ(listed.status, 200) << listed.body;
  const base::Json answer = base::ParseJson(listed.body).value();
  EXPECT_EQ(answer["supported"], true);
  ASSERT_EQ(answer["files"].size(), 2u) << listed.body;
  // two.txt comes first because the clipboard's order is kept; sorting by name would put one.txt
  // ahead of it.
  EXPECT_EQ(answer["files"][0], (base::Json{{"type", "local_file"},
                                            {"path", (files / "two.txt").string()},
                                            {"name", "two.txt"},
                                            {"sizeBytes", 2}}));
  EXPECT_EQ(answer["files"][1]["path"], (files / "one.txt").string());

  // No header at all, then the right header with its value in capitals: the value is compared
  // case-sensitively. The clipboard still holds the files, so only the header can cause the
  // refusal.
  for (const auto& headers : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {}, {{"X-Orlavanta-Desktop", "CLIPBOARD-FILES"}}}) {
    testsupport::HttpResponse refused = ask(headers);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, "{\"error\":\"该接口仅供桌面主界面使用\"}\n");
  }

  // A path copied as plain text is not a file list. The clipboard still counts as supported, but
  // the answer holds no files, even though the text looks like an absolute path.
  ASSERT_TRUE((*display)->Copy("UTF8_STRING", "/etc/hosts"));
  EXPECT_EQ(ask({{"X-Orlavanta-Desktop", "clipboard-files"}}).body, "{\"supported\":true,\"files\":[]}\n");
}

}  // namespace
}  // namespace velmar
