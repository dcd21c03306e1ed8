/*
 * Checks the page handler's answers by path and the escaping of the server address. The escaping
 * is tested first on short strings, then on a whole page built from an address full of quotes and
 * script tags, whose script is cut out and given to node.
 */
#include "cmd/velmar-pet/pet_page.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace velmar::pet {
namespace {

TEST(PetAssetHandler, AnswersByPath) {
  const PetAssetHandler handler = NewPetAssetHandler("http://127.0.0.1:8765/");
  const PetAsset root = handler("/");
  EXPECT_EQ(root.status, 200);
  EXPECT_EQ(root.content_type, "text/html; charset=utf-8");
  // Searching with the quotes included shows that the address is the whole string literal, with
  // nothing left after the port.
  EXPECT_NE(root.body.find("\"http://127.0.0.1:8765\""), std::string::npos) << "the address without its slash";
  EXPECT_EQ(root.body.find("{{SERVER_URL}}"), std::string::npos);
  EXPECT_NE(root.body.find("<title>董事长助理桌宠</title>"), std::string::npos);
  EXPECT_TRUE(root.body.ends_with("</html>\n")) << "the whole embedded page";

  const PetAsset index = handler("/index.html");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.content_type, root.content_type);
  EXPECT_EQ(index.body, root.body);

  const PetAsset icon = handler("/favicon.ico");
  EXPECT_EQ(icon.status, 204);
  EXPECT_EQ(icon.body, "");

  // The empty path is not taken for "/", and a near miss of a known name is not found either.
  for (const char* path : {"/index.htm", "/other", ""}) {
    const PetAsset missing = handler(path);
    EXPECT_EQ(missing.status, 404) << path;
    EXPECT_EQ(missing.body, "404 page not found") << path;
  }
}

TEST(PetHTML, EscapesTheAddressForTheScript) {
  EXPECT_EQ(escapeScriptString("a\\b\"c'd<e>f&g=h\ni"),
            "a\\u005cb\\u0022c\\u0027d\\u003ce\\u003ef\\u0026g\\u003dh\\u000ai");
  // The input holds the real separator character; the expected text is the six ASCII characters of
  // its escape.
  EXPECT_EQ(escapeScriptString("x\u2028y"), "x\\u2028y");
  // Bytes above 0x7F pass through unchanged, so Chinese text stays readable UTF-8.
  EXPECT_EQ(escapeScriptString("董事长"), "董事长");

  // Unescaped, this address would end the string literal and the script element early.
  const std::string page = PetHTML("http://h/\"</script><script>alert(1)//");
  EXPECT_EQ(page.find("\"</script>"), std::string::npos);
  const size_t start = page.find("<script>");
  const size_t end = page.rfind("</script>");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  // The first closing tag is also the last one, so the address added none.
  EXPECT_EQ(page.find("</script>"), end) << "only the page's own script ends there";

  // node parses the script as the web view would.
  testsupport::TempDir dir;
  const std::string script = dir.File("page.js");
  // 8 is the length of "<script>". The temporary stream closes at the end of this statement, so
  // the file is complete before node reads it.
  std::ofstream(script) << page.substr(start + 8, end - start - 8);
  auto node = testsupport::ChildProcess::Start("/usr/bin/node", {"--check", script}, {}, dir.File("node.out"));
  ASSERT_TRUE(node) << node.error().Text();
  // With --check node only parses the script and does not run it; exit code 0 means that the
  // syntax is valid.
  EXPECT_EQ(node->Wait(std::chrono::seconds(60)), 0) << node->Output();
}

}  // namespace
}  // namespace velmar::pet
