// Shared pieces of the Manager's integration tests: a Manager pointed at a CodexStub, an in-memory
// credential store, a clock the test moves, and helpers to seed and read the stored credential.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "internal/base/clock.h"
#include "internal/openaicodex/errors.h"
#include "internal/openaicodex/manager.h"
#include "internal/platform/memory_credential_store.h"
#include "tests/support/codex_stub.h"
#include "tests/support/proc_table.h"

namespace velmar::openaicodex::testing {

using namespace std::chrono_literals;
using testsupport::CodexStub;
using testsupport::StubAnswer;

inline constexpr std::string_view kTokenRoute = "POST /oauth/token";
inline constexpr std::string_view kUserCodeRoute = "POST /api/accounts/deviceauth/usercode";
inline constexpr std::string_view kDevicePollRoute = "POST /api/accounts/deviceauth/token";
inline constexpr std::string_view kResponsesRoute = "POST /backend-api/codex/responses";
inline constexpr std::string_view kModelsRoute = "GET /backend-api/codex/models";

// Wraps a CredentialStore and makes chosen operations fail.
class FlakyStore final : public CredentialStore {
 public:
  explicit FlakyStore(std::shared_ptr<CredentialStore> inner) : inner_(std::move(inner)) {}
  base::Status Delete(const base::Context& ctx) override {
    if (fail_delete) return base::Fail("keyring locked");
    return inner_->Delete(ctx);
  }
  base::Result<Credential> Load(const base::Context& ctx) override { return inner_->Load(ctx); }
  base::Status Save(const base::Context& ctx, const Credential& c) override {
    if (fail_save) return base::Fail("keyring refused the value");
    return inner_->Save(ctx, c);
  }
  std::atomic<bool> fail_save = false;
  std::atomic<bool> fail_delete = false;

 private:
  std::shared_ptr<CredentialStore> inner_;
};

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto stub = CodexStub::Start();
    ASSERT_TRUE(stub) << stub.error().Text();
    stub_ = std::move(*stub);
  }

  ManagerOptions Options() {
    ManagerOptions o;
    o.Store = store_;
    o.ClientVersion = "1.5.0";
    o.Endpoints = {stub_->AuthURL(), stub_->BackendURL()};
    o.CallbackPort = 0;
    o.Clock = &clock_;
    o.OutboundRequestTimeout = 10s;
    return o;
  }
  std::shared_ptr<Manager> Make() { return Manager::New(Options()); }
  std::shared_ptr<Manager> Make(ManagerOptions o) { return Manager::New(std::move(o)); }

  // Seeds the store with a credential expiring `in` from the clock's now.
  Credential Seed(base::Duration in, std::string access = "", std::string refresh = "rt-old",
                  std::string account = "acct-seeded") {
    Credential c;
    c.AccessToken = access.empty() ? CodexStub::AccessToken(account, "seed") : access;
    c.RefreshToken = std::move(refresh);
    c.ExpiresAt = clock_.Now().Add(in);
    c.AccountID = std::move(account);
    EXPECT_TRUE(keyring_store_->Save(base::Context::Background(), c));
    return c;
  }
  std::optional<Credential> Stored() {
    auto c = keyring_store_->Load(base::Context::Background());
    if (!c) return std::nullopt;
    return *c;
  }
  // The raw secret of the one entry of the credential store, "" when absent.
  std::string StoredSecret() {
    auto entries = keyring_->Entries();
    auto it = entries.find({"velmar-go", "openai-codex"});
    return it == entries.end() ? "" : it->second;
  }

  // Waits until the record leaves "pending", moving the clock on by step whenever the sign-in
  // waits on it (the device poll between two requests); the record as it then is.
  LoginSession WaitSettled(Manager& m, const std::string& id, base::Duration step = 1s) {
    std::optional<LoginSession> r;
    testsupport::EventuallyTrue([&] {
      r = m.LoginStatus(id);
      if (!r || r->State != kLoginPending) return true;
      if (clock_.Waiters() > 0) clock_.Advance(step);
      return false;
    });
    return r.value_or(LoginSession{});
  }

  static std::string Code(const base::Error& err) {
    const UserError* ue = AsUserError(err);
    return ue ? ue->Code : "(no user error: " + err.Text() + ")";
  }
  static int StatusOf(const base::Error& err) {
    const UserError* ue = AsUserError(err);
    return ue ? ue->StatusCode : 0;
  }
  // Every text of an error's chain, joined.
  static std::string ChainText(const base::Error& err) {
    std::string out = err.Text();
    for (auto c = err.Cause(); c; c = c->Cause()) out += " <- " + c->Text();
    return out;
  }

  base::ManualClock clock_{base::Time::FromUnix(1767225600, 0, 0)};  // 2026-01-01T00:00:00Z
  std::unique_ptr<CodexStub> stub_;
  std::shared_ptr<platform::MemoryCredentialStore> keyring_ =
      std::make_shared<platform::MemoryCredentialStore>();
  std::shared_ptr<KeyringStore> keyring_store_ = std::make_shared<KeyringStore>(keyring_);
  std::shared_ptr<FlakyStore> store_ = std::make_shared<FlakyStore>(keyring_store_);
};

}  // namespace velmar::openaicodex::testing
