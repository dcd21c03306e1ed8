// The Codex model list and the usage windows, from recorded answers of the backend stub.
#include "internal/openaicodex/manager_test_util.h"

namespace velmar::openaicodex::testing {
namespace {

// An answer as the backend records it: display names, visibility, minimum versions.
constexpr std::string_view kRecordedModels = R"({"models":[
  {"slug":"gpt-5.5","display_name":"GPT-5.5","description":"Frontier model","minimal_client_version":"0.150.0",
   "supported_in_api":true,"visibility":"list","priority":1},
  {"slug":"gpt-5.4-mini","display_name":"GPT-5.4 mini","minimal_client_version":"1.5.0","supported_in_api":true,
   "visibility":"list"},
  {"slug":"gpt-6-preview","display_name":"GPT-6","minimal_client_version":"2.0.0","supported_in_api":true},
  {"slug":"internal-eval","display_name":"Eval","supported_in_api":true,"visibility":"hide"},
  {"slug":"codex-legacy","supported_in_api":false}
]})";

// Keeps the order, so comparisons with these lists also check the sequence of models.
std::vector<std::string> IDs(const std::vector<Model>& models) {
  std::vector<std::string> out;
  for (const auto& m : models) out.push_back(m.ID);
  return out;
}

// Written out by hand instead of taken from FallbackModels, so a change to the built-in list has
// to be made here as well.
const std::vector<std::string> kFallbackIDs = {"gpt-5.5", "gpt-5.4", "gpt-5.4-mini", "gpt-5.3-codex-spark"};

class ModelsTest : public ManagerTest {};

// Follows one successful fetch from end to end: the filtered list, the request as the stub
// received it, and the usage windows read from the response headers.
TEST_F(ModelsTest, RecordedAnswerIsFilteredAndItsUsageWindowsKept) {
  auto m = Make();
  const Credential c = Seed(10h);
  // The primary window lasts 300 minutes and resets at Unix time 1767229200, which is
  // 2026-01-01T01:00:00Z. The secondary one deliberately has no reset header, so its resetAt below
  // is the zero time, year 1.
  stub_->Enqueue(std::string(kModelsRoute), StubAnswer::Body(200, std::string(kRecordedModels))
                                                .Header("X-Codex-Primary-Used-Percent", "37.5")
                                                .Header("X-Codex-Primary-Window-Minutes", "300")
                                                .Header("X-Codex-Primary-Reset-At", "1767229200")
                                                .Header("X-Codex-Secondary-Used-Percent", "4")
                                                .Header("X-Codex-Secondary-Window-Minutes", "10080"));
  const ModelList list = m->Models({});
  ASSERT_FALSE(list.Error) << list.Error->Text();
  // Client 1.5.0 meets the minimums 0.150.0 and 1.5.0 but not the 2.0.0 of gpt-6-preview.
  // internal-eval is hidden and codex-legacy is not offered in the API.
  EXPECT_EQ(base::ToJsonText(list.Models),
            R"([{"id":"gpt-5.5","displayName":"GPT-5.5","description":"Frontier model"},)"
            R"({"id":"gpt-5.4-mini","displayName":"GPT-5.4 mini"}])");

  auto reqs = stub_->Requests(kModelsRoute);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/backend-api/codex/models?client_version=1.5.0");
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer " + c.AccessToken);
  EXPECT_EQ(reqs[0].Header("chatgpt-account-id"), "acct-seeded");
  EXPECT_EQ(reqs[0].Header("originator"), "pi");
  EXPECT_EQ(reqs[0].Header("User-Agent"), "pi/velmar-go-1.5.0");
  // A GET carries no body, so no content type may be announced.
  EXPECT_FALSE(reqs[0].HasHeader("Content-Type"));

  EXPECT_EQ(base::ToJsonText(m->Status({}).RateLimits),
            R"({"primary":{"usedPercent":37.5,"windowMinutes":300,"resetAt":"2026-01-01T01:00:00Z"},)"
            R"("secondary":{"usedPercent":4,"windowMinutes":10080,"resetAt":"0001-01-01T00:00:00Z"},)"
            R"("updatedAt":"2026-01-01T00:00:00Z"})");
}

// Checks that the version in the query is also the one the answer is filtered by. Each case builds
// its own Manager, while the credential seeded once serves them all.
TEST_F(ModelsTest, CatalogVersionSent) {
  const std::vector<std::pair<std::string, std::string>> cases = {{"1.5.0", "1.5.0"},
                                                                  {"dev", "0.147.0"},
                                                                  {"", "0.147.0"},
                                                                  {"v1.5.0", "1.5.0"},
                                                                  {"1.6.0-beta.2", "1.6.0-beta.2"}};
  Seed(10h);
  for (const auto& [version, sent] : cases) {
    ManagerOptions o = Options();
    o.ClientVersion = version;
    stub_->Enqueue(std::string(kModelsRoute), StubAnswer::Body(200, std::string(kRecordedModels)));
    const ModelList list = Make(o)->Models({});
    // The stub keeps the requests of earlier cases, so the newest one is the request of this case.
    EXPECT_EQ(stub_->Requests(kModelsRoute).back().target,
              "/backend-api/codex/models?client_version=" + sent);
    // Against 0.147.0 every recorded entry is too new, hidden or not offered in the API.
    if (sent == "0.147.0") {
      ASSERT_TRUE(list.Error);
      EXPECT_EQ(Code(*list.Error), "models_empty");
    } else {
      // "1.6.0-beta.2" is sent with its suffix but compared as 1.6.0, which meets 0.150.0 and
      // 1.5.0.
      EXPECT_FALSE(list.Error) << version;
    }
  }
}

// Whatever goes wrong, the list shown must be the built-in one, with an error that tells the
// causes apart by code. A backend status such as 500 is passed on; the failures without an error
// status of their own report 502, even where the backend answered 200.
TEST_F(ModelsTest, Failures) {
  struct Case {
    std::string name;
    std::optional<StubAnswer> answer;  // nullopt: the backend is unreachable
    std::string code;
    int status;
    std::string message;
  };
  // The oversized body is well-formed JSON with an otherwise acceptable entry. Its slug alone
  // fills 2 MiB and the surrounding text goes beyond it, so only the size limit can make this case
  // fail.
  const std::vector<Case> cases = {
      {"server error", StubAnswer::Body(500, "oops"), "models_unavailable", 500,
       "暂时无法获取 Codex 模型列表，已显示内置目录。"},
      {"unreachable", std::nullopt, "models_unavailable", 502,
       "暂时无法获取 Codex 模型列表，已显示内置目录。"},
      {"not JSON", StubAnswer::Body(200, "<html>"), "models_invalid", 502,
       "Codex 模型列表格式已经变化，已显示内置目录。"},
      {"longer than 2 MiB",
       StubAnswer::Body(200, R"({"models":[{"slug":")" + std::string(size_t{2} << 20, 'x') +
                                 R"(","supported_in_api":true}]})"),
       "models_invalid", 502, "Codex 模型列表格式已经变化，已显示内置目录。"},
      {"nothing survives", StubAnswer::Body(200, R"({"models":[{"slug":"x","supported_in_api":false}]})"),
       "models_empty", 502, "Codex 没有返回可用模型，已显示内置目录。"},
  };
  Seed(10h);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerOptions o = Options();
    if (!c.answer) o.Endpoints.BackendURL = "http://127.0.0.1:9/backend-api";
    // The unreachable case queues nothing: its request goes to another address, and an unused
    // answer would be left over for the next case.
    if (c.answer) stub_->Enqueue(std::string(kModelsRoute), *c.answer);
    const ModelList list = Make(o)->Models({});
    EXPECT_EQ(IDs(list.Models), kFallbackIDs);
    ASSERT_TRUE(list.Error);
    EXPECT_EQ(Code(*list.Error), c.code);
    EXPECT_EQ(StatusOf(*list.Error), c.status);
    EXPECT_EQ(list.Error->Text(), c.message);
  }
}

// Without a Seed call there is no credential. FetchModels stops before building a request, so the
// stub counts none, and the credential error is passed on unwrapped.
TEST_F(ModelsTest, NobodySignedInGivesTheBuiltInList) {
  const ModelList list = Make()->Models({});
  EXPECT_EQ(IDs(list.Models), kFallbackIDs);
  ASSERT_TRUE(list.Error);
  EXPECT_TRUE(list.Error->Is(ErrCodexCredentialNotFound));
  EXPECT_EQ(list.Error->Text(), "openai codex credential not found");
  EXPECT_EQ(stub_->Count(kModelsRoute), 0u);
}

TEST_F(ModelsTest, A401RefreshesOnceAndFetchesAgain) {
  auto m = Make();
  Seed(10h);
  // Belongs to another account than the seeded credential, so the Authorization check below can
  // tell whether the second request used the refreshed token.
  const std::string fresh = CodexStub::AccessToken("acct-fresh", "m");
  // The expected sequence is a models request refused with 401, a token request, then a second
  // models request.
  stub_->Enqueue(std::string(kModelsRoute), StubAnswer::Body(401, "{}"));
  stub_->Enqueue(std::string(kTokenRoute), CodexStub::TokenAnswer(fresh, "rt-fresh"));
  stub_->Enqueue(std::string(kModelsRoute), StubAnswer::Body(200, std::string(kRecordedModels)));
  const ModelList list = m->Models({});
  ASSERT_FALSE(list.Error) << list.Error->Text();
  EXPECT_EQ(IDs(list.Models), (std::vector<std::string>{"gpt-5.5", "gpt-5.4-mini"}));
  auto reqs = stub_->Requests(kModelsRoute);
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer " + fresh);
  // One token request in total: the first attempt used the seeded credential as it was, and only
  // the 401 forced a refresh.
  EXPECT_EQ(stub_->Count(kTokenRoute), 1u);
}

// Guards the bound on retries: a refresh that succeeds but does not help must not lead to another.
TEST_F(ModelsTest, ASecond401GivesTheBuiltInListWithStatus401) {
  auto m = Make();
  Seed(10h);
  // A default answer instead of a queued one, so further attempts would be refused too and would
  // show up in the count of two.
  stub_->SetDefault(std::string(kModelsRoute), StubAnswer::Body(401, "{}"));
  stub_->Enqueue(std::string(kTokenRoute), CodexStub::TokenAnswer(CodexStub::AccessToken("acct"), "r"));
  const ModelList list = m->Models({});
  EXPECT_EQ(IDs(list.Models), kFallbackIDs);
  ASSERT_TRUE(list.Error);
  EXPECT_EQ(Code(*list.Error), "models_unavailable");
  EXPECT_EQ(StatusOf(*list.Error), 401);
  EXPECT_EQ(stub_->Count(kModelsRoute), 2u);
}

// When the refresh itself is refused, its own error reaches the caller as token_rejected. It is
// not replaced by models_unavailable, which would hide that the sign-in is the problem.
TEST_F(ModelsTest, ARefusedRefreshAfter401PassesThrough) {
  auto m = Make();
  Seed(10h);
  stub_->Enqueue(std::string(kModelsRoute), StubAnswer::Body(401, "{}"));
  stub_->Enqueue(std::string(kTokenRoute), StubAnswer::Body(401, "{}"));
  const ModelList list = m->Models({});
  EXPECT_EQ(IDs(list.Models), kFallbackIDs);
  ASSERT_TRUE(list.Error);
  EXPECT_EQ(Code(*list.Error), "token_rejected");
  EXPECT_EQ(StatusOf(*list.Error), 401);
}

// Three fetches on one Manager: the first sets both windows, the second only the primary, the
// third sends a value that is no number.
TEST_F(ModelsTest, WindowsAreReplacedWholeAndOnlyByResponsesThatCarryThem) {
  auto m = Make();
  Seed(10h);
  // Without a minimum version the entry is kept, so the list succeeds each time and only the
  // headers differ.
  const std::string body = R"({"models":[{"slug":"gpt-5.4","supported_in_api":true}]})";
  stub_->Enqueue(std::string(kModelsRoute), StubAnswer::Body(200, body)
                                                .Header("x-codex-primary-used-percent", "10")
                                                .Header("x-codex-secondary-used-percent", "20"));
  ASSERT_FALSE(m->Models({}).Error);
  ASSERT_TRUE(m->RateLimits().Secondary);

  // The clock moves an hour between fetches, so UpdatedAt reveals which response was the last to
  // write the windows.
  clock_.Set(clock_.Now().Add(1h));
  stub_->Enqueue(std::string(kModelsRoute),
                 StubAnswer::Body(200, body).Header("x-codex-primary-used-percent", "11"));
  ASSERT_FALSE(m->Models({}).Error);
  // This copy is the reference for the third fetch.
  RateLimits limits = m->RateLimits();
  ASSERT_TRUE(limits.Primary);
  EXPECT_EQ(limits.Primary->UsedPercent, 11);
  EXPECT_FALSE(limits.Secondary);  // absent from these headers: gone
  EXPECT_EQ(limits.UpdatedAt.FormatRFC3339Nano(), "2026-01-01T01:00:00Z");

  clock_.Set(clock_.Now().Add(1h));
  stub_->Enqueue(std::string(kModelsRoute),
                 StubAnswer::Body(200, body).Header("x-codex-primary-used-percent", "n/a"));
  ASSERT_FALSE(m->Models({}).Error);
  // The clock now stands at 02:00 while the stored update time remains 01:00, so equality also
  // proves that the time was not touched.
  EXPECT_EQ(m->RateLimits(), limits);  // nothing readable: unchanged, update time included
}

}  // namespace
}  // namespace velmar::openaicodex::testing
