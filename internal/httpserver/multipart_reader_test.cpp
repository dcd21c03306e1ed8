/*
 * Drives MultipartReader over hand-written bodies and compares what it yields with the exact text
 * expected. Pieces feeds a body in small chunks, and ReadAllParts flattens the parts, or the error
 * that stopped them, into one string that a table row can state. Field and FilePart build the
 * parts; FilePart writes its own "--b" line, Field leaves that to the caller. The later tests go
 * through a Request to check the content type and the body limit, then through ReadForm to check
 * its bounds and where file contents are kept.
 */
#include "internal/httpserver/multipart_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace velmar::httpserver {
namespace {

using namespace std::string_literals;

// A body handed out in pieces of at most `piece` bytes, the way a slow client's body arrives.
MultipartReader::PieceSource Pieces(std::string body, size_t piece) {
  // Copies of the returned source share one remainder, so a read through one copy moves the
  // position for all. Once the remainder is empty the source returns 0, which stands for the end
  // of the body.
  auto left = std::make_shared<std::string>(std::move(body));
  return [left, piece](std::span<char> into) -> base::Result<size_t> {
    const size_t n = std::min({into.size(), piece, left->size()});
    std::copy_n(left->data(), n, into.data());
    left->erase(0, n);
    return n;
  };
}

// Every part as "name/filename=content;", or "!" and the error's text where reading failed.
std::string ReadAllParts(MultipartReader& reader, size_t read_size) {
  std::string out;
  for (;;) {
    // There are three outcomes: an error, an empty result after the last part, or a part. Error
    // text is appended to what was already read, so content handed out before a failure stays
    // visible, as in "a/=abc!multipart: ..." with no closing semicolon.
    auto part = reader.NextPart();
    if (!part) return out + "!" + part.error().Text();
    if (!*part) return out;
    out += (*part)->FormName() + "/" + (*part)->FileName() + "=";
    std::string buf(read_size, '\0');
    // A read may fill less than the buffer, so the part ends at a count of 0 and not at the first
    // short read.
    for (;;) {
      auto n = reader.ReadPart(buf);
      if (!n) return out + "!" + n.error().Text();
      if (*n == 0) break;
      out.append(buf.data(), *n);
    }
    out += ";";
  }
}

// Adds no line break after the value: the CRLF before a delimiter belongs to the delimiter and not
// to the content, so callers go on with "\r\n--b".
std::string Field(std::string_view name, std::string_view value) {
  return "Content-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n\r\n" + std::string(value);
}

// The leading "!" is the mark ReadAllParts puts before an error; the rest begins the error's own
// text.
const std::string kMalformed = "!multipart: malformed form: ";

// In the bare-LF row the second part has an empty header and no content, hence "/=;" after
// "a/=v;". In the row that ends after a delimiter, the final "\r\n--b" has no line end and no
// closing dashes, so it comes out as content before the error.
TEST(MultipartReader, ReadsPartsWhateverPiecesTheBodyComesIn) {
  const struct {
    const char* name;
    // Bodies and expectations are std::string because the zip row holds a zero byte; its literals
    // need the "s" suffix, or they would stop there.
    std::string body;
    std::string want;
  } cases[] = {
      {"a field and a file",
       "--b\r\n" + Field("a", "hello") +
           "\r\n--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"dir/x.zip\"\r\n"
           "Content-Type: application/zip\r\n\r\nPK\x03\x04\0\xff\r\n--b--\r\n"s,
       "a/=hello;file/dir/x.zip=PK\x03\x04\0\xff;"s},
      {"preamble and epilogue are skipped", "ignored\r\n--b\r\n" + Field("a", "1") + "\r\n--b--\r\nafter\r\n--b\r\n",
       "a/=1;"},
      {"near-delimiters are content",
       "--b\r\n" + Field("a", "x\r\n--bb\r\n--b x\r\n-b\r\n--\r\n--b-x") + "\r\n--b--", "a/=x\r\n--bb\r\n--b x\r\n-b\r\n--\r\n--b-x;"},
      {"bare LF lines and padding after a boundary", "--b \t\nContent-Disposition: form-data; name=\"a\"\n\nv\r\n--b\t\n\n\r\n--b--",
       "a/=v;/=;"},
      {"an empty form", "--b--", ""},
      {"an empty part and an empty header", "--b\r\n" + Field("a", "") + "\r\n--b\r\n\r\nz\r\n--b--", "a/=;/=z;"},
      {"an extended file name wins",
       "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"plain.zip\"; filename*=UTF-8''%E4%BD%A0.zip\r\n\r\n1"
       "\r\n--b--",
       "f/你.zip=1;"},
      {"quoted escapes and a folded header",
       "--b\r\nContent-Disposition: form-data;\r\n name=\"q\\\"x\"; filename=\"a\\\\b\"\r\n\r\n1\r\n--b--", "q\"x/a\\b=1;"},
      {"a backslash before anything else is kept",
       "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"C:\\photos\\x.png\"\r\n\r\n1\r\n--b--",
       "f/C:\\photos\\x.png=1;"},
      {"another disposition has no form name",
       "--b\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\n1\r\n--b\r\nContent-Disposition: form-data; "
       "name=a; name=b\r\n\r\n2\r\n--b--",
       "/=1;/=2;"},
      {"the body ends inside a part", "--b\r\n" + Field("a", "abc"), "a/=abc" + kMalformed + "the body ended inside a part"},
      {"the body ends after a delimiter", "--b\r\n" + Field("a", "abc") + "\r\n--b",
       "a/=abc\r\n--b" + kMalformed + "the body ended inside a part"},
      {"no boundary line", "hello\r\n--bb\r\n", kMalformed + "no boundary line in the body"},
      {"a header line without a name", "--b\r\nbogus\r\n\r\nx\r\n--b--", kMalformed + "a part's header line has no field name"},
      {"a header beginning with a continuation", "--b\r\n folded\r\n\r\nx\r\n--b--",
       kMalformed + "a part's header begins with a continuation line"},
      {"a header that never ends", "--b\r\nX: 1\r\n", kMalformed + "the body ended inside a part's header"},
      {"a header past its bound", "--b\r\nX: " + std::string(kMaxPartHeaderBytes, 'h') + "\r\n\r\nx\r\n--b--",
       kMalformed + "a part's header is too long"},
  };
  for (const auto& c : cases) {
    // One-byte pieces split a delimiter at every position, while the largest size hands over a
    // short body whole. The read sizes of 1 and 3 make content such as "hello" span several
    // ReadPart calls. The result must be the same for each pairing.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, size_t{1} << 16}) {
      for (size_t read_size : {size_t{1}, size_t{3}, size_t{4096}}) {
        MultipartReader reader("b", Pieces(c.body, piece));
        const std::string got = ReadAllParts(reader, read_size);
        EXPECT_EQ(got, c.want) << c.name << " in pieces of " << piece << ", reads of " << read_size;
        // No successful row has "!" in its content, so finding one means reading failed; a new row
        // with "!" in its content would break this test. After a failure the reader must keep
        // failing and not resume at a later part.
        if (got.find('!') != std::string::npos) {
          auto again = reader.NextPart();
          EXPECT_FALSE(again) << c.name << ": the reader went on after an error";
        }
      }
    }
  }
}

// The body is the same valid form in each row, so the Content-Type alone decides. The type and the
// parameter name match in any case, and a missing, empty or 71-character boundary is refused.
TEST(MultipartReader, ForRequestNeedsAFormWithABoundary) {
  const struct {
    std::string content_type;
    bool ok;
  } cases[] = {
      {"multipart/form-data; boundary=b", true},
      {"Multipart/Form-Data; charset=utf-8; BOUNDARY=\"b\"", true},
      {"multipart/form-data", false},
      {"multipart/form-data; boundary=\"\"", false},
      {"multipart/form-data; boundary=" + std::string(71, 'x'), false},
      {"multipart/mixed; boundary=b", false},
      {"application/json", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto req = Request::New("POST", "/upload");
    ASSERT_TRUE(req);
    req->Headers().Set("Content-Type", c.content_type);
    req->SetBody("--b\r\n" + Field("a", "1") + "\r\n--b--");
    auto reader = MultipartReader::ForRequest(*req);
    ASSERT_EQ(reader.has_value(), c.ok) << c.content_type;
    if (!c.ok) {
      EXPECT_TRUE(base::Is(reader.error(), kErrNotMultipart)) << reader.error().Text();
      continue;
    }
    EXPECT_EQ(ReadAllParts(*reader, 64), "a/=1;") << c.content_type;
  }
}

// A body over the request's limit fails with the body's own error, so a caller can tell it from a
// malformed form.
TEST(MultipartReader, TheBodysErrorsComeThroughUnchanged) {
  auto req = Request::New("POST", "/upload");
  ASSERT_TRUE(req);
  req->Headers().Set("Content-Type", "multipart/form-data; boundary=b");
  // The hundred x's alone exceed the limit of 50. ForRequest must still succeed; the error shows
  // up in ReadForm and again in the NextPart after it.
  req->SetBody("--b\r\n" + Field("a", std::string(100, 'x')) + "\r\n--b--");
  req->SetBodyLimit(50);
  auto reader = MultipartReader::ForRequest(*req);
  ASSERT_TRUE(reader);
  auto form = reader->ReadForm({});
  ASSERT_FALSE(form);
  EXPECT_TRUE(base::Is(form.error(), kErrBodyTooLarge)) << form.error().Text();
  auto again = reader->NextPart();
  ASSERT_FALSE(again);
  EXPECT_TRUE(base::Is(again.error(), kErrBodyTooLarge));
}

// The open spill files under dir, as their permission bits.
std::vector<unsigned> OpenFilesUnder(const std::filesystem::path& dir) {
  // A spill file has no directory entry to list, so it is found through the links in
  // /proc/self/fd. Their targets are resolved paths, hence canonical(); the final "/" keeps a
  // sibling folder whose name merely starts the same from matching.
  std::vector<unsigned> modes;
  const std::string prefix = std::filesystem::canonical(dir).string() + "/";
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (ec || !target.starts_with(prefix)) continue;
    // stat follows the descriptor's link to the open file itself, so it works even though the file
    // has no name. The mask drops the file type bits.
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) == 0) modes.push_back(st.st_mode & 0777);
  }
  return modes;
}

// Ends with the CRLF that precedes the next delimiter, so calls can be chained directly, unlike
// Field.
std::string FilePart(std::string_view name, std::string_view file_name, std::string_view content) {
  return "--b\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"; filename=\"" +
         std::string(file_name) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + std::string(content) + "\r\n";
}

// Memory is granted in body order out of ten bytes. small.zip takes 4 and leaves 6; big.zip has 26
// and is spilled without using up the remainder; fits.bin takes the last 6; one.bin finds nothing
// left and is spilled despite its single byte.
TEST(MultipartReader, ReadFormKeepsSmallFilesInMemoryAndSpillsTheRest) {
  testsupport::TempDir spill;
  const std::string body = "--b\r\n" + Field("scope", "company") + "\r\n" + FilePart("file", "small.zip", "1234") +
                           FilePart("file", "big.zip", std::string(20, 'B') + "\r\n--b!") +
                           FilePart("other", "fits.bin", "abcdef") + FilePart("last", "one.bin", "z") + "--b\r\n" +
                           "Content-Disposition: form-data; filename=\"nameless\"\r\n\r\nskipped\r\n--b\r\n" +
                           Field("scope", "project") + "\r\n--b--\r\n";
  {
    // The inner block ends the form's life before the final checks, which expect its descriptors
    // to be closed. The FormFile pointers below point into the form and must not leave the block.
    MultipartReader reader("b", Pieces(body, 7));
    auto form = reader.ReadForm({.max_memory = 10, .spill_dir = spill.path()});
    ASSERT_TRUE(form) << form.error().Text();
    EXPECT_EQ(form->Value("scope"), "company");
    EXPECT_EQ(form->Values().at("scope"), (std::vector<std::string>{"company", "project"}));
    EXPECT_EQ(form->Value("missing"), "");
    EXPECT_EQ(form->File("missing"), nullptr);
    // Counts names, not files: "file" holds two, so four files make three entries.
    EXPECT_EQ(form->Files().size(), 3u) << "the part without a form name is skipped";

    const struct {
      const FormFile* file;
      const char* name;
      bool in_memory;
      std::string content;
    } want[] = {
        {&form->Files().at("file")[0], "small.zip", true, "1234"},
        {&form->Files().at("file")[1], "big.zip", false, std::string(20, 'B') + "\r\n--b!"},
        {form->File("other"), "fits.bin", true, "abcdef"},  // the six bytes left of the ten
        {form->File("last"), "one.bin", false, "z"},
    };
    for (const auto& w : want) {
      ASSERT_NE(w.file, nullptr) << w.name;
      EXPECT_EQ(w.file->FileName(), w.name);
      EXPECT_EQ(w.file->InMemory(), w.in_memory) << w.name;
      EXPECT_EQ(w.file->Size(), w.content.size()) << w.name;
      EXPECT_EQ(w.file->Headers().Get("Content-Type"), "application/octet-stream");
      // Reads the same file three times with growing bounds. Each read must start at the
      // beginning, so the last one returns the whole content even after a read of three bytes.
      for (uint64_t max : {uint64_t{0}, uint64_t{3}, uint64_t{1} << 20}) {
        auto got = w.file->Read(max);
        ASSERT_TRUE(got) << got.error().Text();
        EXPECT_EQ(*got, w.content.substr(0, max)) << w.name << " up to " << max;
      }
    }
    // The spill files have no name in the folder, and only their owner may read them.
    EXPECT_TRUE(std::filesystem::is_empty(spill.path()));
    EXPECT_EQ(OpenFilesUnder(spill.path()), (std::vector<unsigned>{0600, 0600}));
  }
  EXPECT_TRUE(OpenFilesUnder(spill.path()).empty()) << "a spill file outlived its form";
  EXPECT_TRUE(std::filesystem::is_empty(spill.path()));
}

// Both bounds are inclusive, and the text bound covers all fields together: 5 + 1 bytes fit in 6,
// 5 + 2 do not. Five parts pass a bound of 5 and fail a bound of 4.
TEST(MultipartReader, ReadFormBounds) {
  std::string many;
  for (int i = 0; i < 5; ++i) many += "--b\r\n" + Field("n", "v") + "\r\n";
  many += "--b--";
  const struct {
    const char* name;
    std::string body;
    FormLimits limits;
    bool ok;
  } cases[] = {
      {"text within its bound", "--b\r\n" + Field("a", "12345") + "\r\n--b\r\n" + Field("b", "6") + "\r\n--b--",
       {.max_text = 6}, true},
      {"text past its bound", "--b\r\n" + Field("a", "12345") + "\r\n--b\r\n" + Field("b", "67") + "\r\n--b--",
       {.max_text = 6}, false},
      {"parts within their bound", many, {.max_parts = 5}, true},
      {"parts past their bound", many, {.max_parts = 4}, false},
  };
  for (const auto& c : cases) {
    MultipartReader reader("b", Pieces(c.body, 3));
    auto form = reader.ReadForm(c.limits);
    EXPECT_EQ(form.has_value(), c.ok) << c.name;
    if (!form) {
      EXPECT_TRUE(base::Is(form.error(), kErrFormTooLarge)) << c.name << ": " << form.error().Text();
    }
  }
}

}  // namespace
}  // namespace velmar::httpserver
