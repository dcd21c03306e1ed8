/*
 * Checks how a request body is handed out in pieces and through ReadBody afterwards. One test
 * feeds bodies through SetBody under various limits and compares a transcript of the reads; the
 * other installs a BodySource and records the limit passed with each call.
 */
#include "internal/httpserver/request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmar::httpserver {
namespace {

// Reads the body in pieces of the given sizes (the last size repeats), then ReadBody for the rest:
// "piece|piece|...+rest", or the error's text where a read failed.
std::string ReadInPieces(Request& req, const std::vector<size_t>& sizes, size_t max_pieces) {
  std::string out;
  for (size_t i = 0; i < max_pieces; ++i) {
    // sizes must not be empty, or size() - 1 wraps around. A size of 0 would read as the end of
    // the body, since 0 is also the end mark.
    std::string piece(sizes[std::min(i, sizes.size() - 1)], '\0');
    auto n = req.ReadBodyPiece(piece);
    if (!n) return out + "!" + n.error().Text();
    if (*n == 0) return out + "|end";
    out += "|" + piece.substr(0, *n);
  }
  auto rest = req.ReadBody();
  return out + "+" + (rest ? *rest : "!" + rest.error().Text());
}

// In the past-the-limit case the error stands alone, with no "|ab" before it: a body of known
// length 5 against a limit of 4 fails at the first piece.
TEST(Request, ReadBodyPieceWithinTheLimit) {
  const struct {
    const char* name;
    std::string body;
    uint64_t limit;
    std::vector<size_t> sizes;
    size_t max_pieces;
    std::string want;
  } cases[] = {
      {"pieces to the end", "abcdefg", 16, {3}, 10, "|abc|def|g|end"},
      {"a piece larger than the body", "abc", 16, {100}, 10, "|abc|end"},
      {"the rest through ReadBody", "abcdefg", 16, {2}, 2, "|ab|cd+efg"},
      {"exactly the limit", "abcd", 4, {8}, 10, "|abcd|end"},
      {"past the limit", "abcde", 4, {2}, 10, "!http: request body too large"},
      {"no body", "", 4, {8}, 10, "|end"},
  };
  for (const auto& c : cases) {
    auto req = Request::New("POST", "/upload");
    ASSERT_TRUE(req);
    req->SetBody(c.body);
    req->SetBodyLimit(c.limit);
    EXPECT_EQ(ReadInPieces(*req, c.sizes, c.max_pieces), c.want) << c.name;
  }
}

TEST(Request, BodySourceGetsTheLimitAndEveryPiece) {
  auto req = Request::New("POST", "/upload");
  ASSERT_TRUE(req);
  std::vector<uint64_t> limits;
  std::string left = "0123456789";
  req->SetBodySource([&](std::span<char> into, uint64_t limit) -> base::Result<size_t> {
    limits.push_back(limit);
    const size_t n = std::min(into.size(), left.size());
    std::copy_n(left.data(), n, into.data());
    left.erase(0, n);
    // Once left is empty this returns 0, which tells the reader that the body has ended.
    return n;
  });
  req->SetBodyLimit(99);
  char first[4];
  auto n = req->ReadBodyPiece(first);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(first, *n), "0123");
  auto rest = req->ReadBody();
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, "456789");
  ASSERT_FALSE(limits.empty());
  // The limit must arrive unchanged on later calls too, not reduced by the 4 bytes already read.
  for (uint64_t l : limits) EXPECT_EQ(l, 99u);
}

}  // namespace
}  // namespace velmar::httpserver
