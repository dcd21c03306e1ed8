// Reading request bodies: the JSON type rule, the decoder's errors and the status each one gets.
#include "internal/api/read_json.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "internal/api/error_status.h"
#include "internal/api/request_errors.h"

namespace velmar::api {
namespace {

// The decode target of these tests. Count starts at 0, which is what a body without that key
// leaves behind.
struct Approval {
  std::string Reason;
  int64_t Count = 0;
};

constexpr auto JsonFields(std::type_identity<Approval>) {
  using base::JsonField;
  return std::tuple{JsonField("reason", &Approval::Reason), JsonField("count", &Approval::Count)};
}

// A nullopt type sends no Content-Type header at all, which is a different case from sending an
// unsuitable one.
httpserver::Request Post(std::optional<std::string> content_type, std::string body) {
  auto r = httpserver::Request::New("POST", "/api/x");
  EXPECT_TRUE(r.has_value());
  if (content_type) r->Headers().Set("Content-Type", *content_type);
  r->SetBody(std::move(body));
  return std::move(*r);
}

TEST(ReadJSONTest, DecodesTheFirstValueOfAJSONBody) {
  struct Case {
    std::optional<std::string> type;
    std::string body;
    Approval want;
  };
  // Besides the plain case these cover a type in other letter case, blanks around the type, a key
  // matched with its case folded, an unknown key, and text after the first value, be it a second
  // object or garbage.
  const Case cases[] = {
      {"application/json", R"({"reason":"ok","count":2})", {"ok", 2}},
      {"Application/JSON; charset=utf-8", R"({"reason":"ok"})", {"ok", 0}},
      {" application/json ;charset=UTF-8", R"({"Reason":"case folded"})", {"case folded", 0}},
      {"application/json", R"({"reason":"extra","unknown":[1,2]})", {"extra", 0}},
      {"application/json", R"({"reason":"first"} {"reason":"second"})", {"first", 0}},
      {"application/json", R"({"reason":"first"}garbage)", {"first", 0}},
  };
  for (const Case& c : cases) {
    httpserver::Request r = Post(c.type, c.body);
    // A fresh target for each case, so a Count of 0 cannot be left over from, or hidden by, an
    // earlier body.
    Approval got;
    ASSERT_TRUE(readJSON(r, got).has_value()) << c.body;
    EXPECT_EQ(got.Reason, c.want.Reason) << c.body;
    EXPECT_EQ(got.Count, c.want.Count) << c.body;
  }
}

TEST(ReadJSONTest, RefusedBodiesAndTheirStatuses) {
  struct Case {
    std::optional<std::string> type;
    std::string body;
    std::string text;  // "" when only the identity is checked
    const base::Error* identity;
    int status;
  };
  // The first three cases pin the order of the checks: an empty body is reported whatever its
  // type, while blanks are reported as empty under the JSON type. "application/jsonx" shows that
  // the whole media type is compared, not a prefix.
  const Case cases[] = {
      {std::nullopt, "", "EOF", &kErrEmptyBody, 400},
      {"text/plain", "", "EOF", &kErrEmptyBody, 400},
      {"application/json", " \r\n\t", "EOF", &kErrEmptyBody, 400},
      {"text/plain", R"({"reason":"x"})", "content type must be application/json", &kErrBodyNotJSON, 415},
      {std::nullopt, R"({"reason":"x"})", "content type must be application/json", &kErrBodyNotJSON, 415},
      {"application/x-www-form-urlencoded", "reason=x", "content type must be application/json", &kErrBodyNotJSON, 415},
      {"application/jsonx", R"({})", "content type must be application/json", &kErrBodyNotJSON, 415},
      {"application/json", R"({"reason":)", "", &kErrMalformedBody, 400},
      {"application/json", R"(nonsense)", "", &kErrMalformedBody, 400},
      {"application/json", R"({"count":"two"})", "json: cannot unmarshal string into field \"count\" of type integer",
       &kErrMalformedBody, 400},
  };
  for (const Case& c : cases) {
    httpserver::Request r = Post(c.type, c.body);
    Approval got;
    base::Status st = readJSON(r, got);
    ASSERT_FALSE(st.has_value()) << c.body;
    if (!c.text.empty()) {
      EXPECT_EQ(st.error().Text(), c.text) << c.body;
    }
    // The identity is checked apart from the text because the malformed-body errors carry the
    // decoder's message while still having to match kErrMalformedBody, from which the status
    // follows.
    EXPECT_TRUE(base::Is(st.error(), *c.identity)) << c.body << ": " << st.error().Text();
    EXPECT_EQ(errorStatus(st.error()), c.status) << c.body;
  }
}

TEST(ReadJSONTest, AMalformedBodyReportsTheDecodersMessage) {
  httpserver::Request r = Post("application/json", R"({"reason":)");
  Approval got;
  base::Status st = readJSON(r, got);
  ASSERT_FALSE(st.has_value());
  EXPECT_NE(st.error().Text().find("parse error"), std::string::npos) << st.error().Text();

  // Nothing of the body is quoted back, and a body nested past the bound is refused like any other.
  for (const std::string& body : {std::string(R"({"reason":"SECRET-1)"), std::string(R"({"reason":SECRET-1})"),
                                 std::string(600, '[') + std::string(600, ']')}) {
    httpserver::Request secret = Post("application/json", body);
    base::Status refused = readJSON(secret, got);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(base::Is(refused.error(), kErrMalformedBody));
    EXPECT_EQ(refused.error().Text().find("SECRET"), std::string::npos) << refused.error().Text();
  }
}

TEST(RequestErrorsTest, OneTableGivesEveryStatus) {
  EXPECT_EQ(errorStatus(kErrHostNotAllowed), 403);
  EXPECT_EQ(errorStatus(kErrOriginNotAllowed), 403);
  // Wrapping adds text but keeps the identity, so the status is still that of kErrBodyNotJSON.
  EXPECT_EQ(errorStatus(base::Error::Wrap("reading", kErrBodyNotJSON)), 415);
  // This text equals that of kErrEmptyBody, which gets 400; a new error with the same words falls
  // through to 500.
  EXPECT_EQ(errorStatus(base::Error::New("EOF")), 500) << "identity counts, not text";
}

}  // namespace
}  // namespace velmar::api
