/*
 * Runs WindowsLookPath against invented machines, each a PATH, a PATHEXT and a set of existing
 * files. Outcome folds a found path and an error's text into one string, so a single comparison
 * covers success and failure. The three tests cover the PATH search, the refusal of relative hits
 * and names that carry a folder.
 */
#include "internal/platform/windows_look_path.h"

#include <gtest/gtest.h>

#include <set>

namespace velmar::platform {
namespace {

struct Case {
  const char* what;
  const char* program;
  const char* path;
  const char* pathext;
  // Matched by exact string, so the case of an extension matters here, although Windows ignores it
  // in file names.
  std::set<std::string> files;
  std::string want;  // the path found, or the error's text
};

// On a machine whose only files are c.files: the path found, or the error's text.
std::string Outcome(const Case& c) {
  // The lambda refers to c, which outlives this search as both end with the call.
  WindowsSearch search{.path = c.path, .pathext = c.pathext, .isFile = [&](const std::string& p) { return c.files.contains(p); }};
  auto found = WindowsLookPath(c.program, search);
  return found ? *found : found.error().Text();
}

TEST(WindowsLookPath, FindsWithTheListedExtensions) {
  for (const Case& c : std::vector<Case>{
           {"a bare name gains an extension of PATHEXT", "srv", R"(C:\tools)", ".COM;.EXE",
            {R"(C:\tools\srv.EXE)"}, R"(C:\tools\srv.EXE)"},
           {"the extensions in PATHEXT's order", "srv", R"(C:\tools)", ".COM;.EXE",
            {R"(C:\tools\srv.EXE)", R"(C:\tools\srv.COM)"}, R"(C:\tools\srv.COM)"},
           {"the folders in PATH's order", "srv", R"(C:\a;"C:\b c";C:\d\)", ".EXE",
            {R"(C:\b c\srv.EXE)", R"(C:\d\srv.EXE)"}, R"(C:\b c\srv.EXE)"},
           {"an extension not listed is not tried", "srv", R"(C:\tools)", ".COM;.EXE", {R"(C:\tools\srv.BAT)"},
            R"(exec: "srv": executable file not found in %PATH%)"},
           {"no PATHEXT: the usual four", "srv", R"(C:\tools)", "", {R"(C:\tools\srv.cmd)"}, R"(C:\tools\srv.cmd)"},
           {"items without a dot gain one", "srv", R"(C:\tools)", "EXE", {R"(C:\tools\srv.EXE)"}, R"(C:\tools\srv.EXE)"},
           {"a name with its extension is taken as it is", "srv.exe", R"(C:\tools)", ".COM;.EXE",
            {R"(C:\tools\srv.exe)"}, R"(C:\tools\srv.exe)"},
           {"a dotted name still gains extensions", "node.v2", R"(C:\n)", ".EXE", {R"(C:\n\node.v2.EXE)"},
            R"(C:\n\node.v2.EXE)"},
           {"empty folders are skipped", "srv", R"(;;C:\tools;)", ".EXE", {R"(C:\tools\srv.EXE)"}, R"(C:\tools\srv.EXE)"},
           {"a UNC folder is absolute", "srv", R"(\\host\share\bin)", ".EXE", {R"(\\host\share\bin\srv.EXE)"},
            R"(\\host\share\bin\srv.EXE)"},
       }) {
    EXPECT_EQ(Outcome(c), c.want) << c.what;
  }
}

TEST(WindowsLookPath, TheWorkingFolderIsNeverUsed) {
  const std::string refused = R"(exec: "srv": cannot run executable found relative to current directory)";
  // The first row is refused although C:\tools also has the program, because bin comes earlier in
  // PATH. In the third row PATH supplies an absolute match, so the file in the working folder is
  // not even asked about.
  for (const Case& c : std::vector<Case>{
           {"a relative folder of PATH", "srv", R"(bin;C:\tools)", ".EXE", {R"(bin\srv.EXE)", R"(C:\tools\srv.EXE)"},
            refused},
           {"only in the working folder", "srv", R"(C:\tools)", ".EXE", {R"(.\srv.EXE)"}, refused},
           {"the working folder and PATH: PATH's", "srv", R"(C:\tools)", ".EXE", {R"(.\srv.EXE)", R"(C:\tools\srv.EXE)"},
            R"(C:\tools\srv.EXE)"},
           {"a drive-relative folder is relative", "srv", R"(C:tools)", ".EXE", {R"(C:tools\srv.EXE)"}, refused},
       }) {
    EXPECT_EQ(Outcome(c), c.want) << c.what;
  }
}

TEST(WindowsLookPath, ANameWithAFolderIsTakenAsWritten) {
  // Empty PATH values show that PATH plays no part. The last row does set one, and still gets
  // "file does not exist" rather than the %PATH% error. A relative result is allowed here, unlike
  // for a bare name.
  for (const Case& c : std::vector<Case>{
           {"an absolute path gains an extension", R"(C:\tools\srv)", "", ".EXE", {R"(C:\tools\srv.EXE)"},
            R"(C:\tools\srv.EXE)"},
           {"a relative path is the caller's choice", R"(.\srv)", "", ".EXE", {R"(.\srv.EXE)"}, R"(.\srv.EXE)"},
           {"forward slashes too", "tools/srv.exe", "", ".EXE", {"tools/srv.exe"}, "tools/srv.exe"},
           {"missing", R"(C:\tools\srv)", R"(C:\tools)", ".EXE", {}, R"(exec: "C:\tools\srv": file does not exist)"},
       }) {
    EXPECT_EQ(Outcome(c), c.want) << c.what;
  }
}

}  // namespace
}  // namespace velmar::platform
