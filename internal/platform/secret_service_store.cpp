/*
 * Turns libsecret's blocking calls into calls with a time limit. Get, Set, Delete and Probe each
 * pack their work into a job and hand it to Run, which queues it as a Call and waits. The single
 * worker thread in Work takes calls in order, runs them and posts the result in the Call. Caller
 * and worker share the Call through a shared_ptr, because a caller that gives up leaves while the
 * worker may still be using it. mu_ guards the queue, and each Call has its own lock for its
 * answer.
 */
#include "internal/platform/secret_service_store.h"

#include <optional>
#include <string>
#include <utility>

#include "internal/platform/secret_library.h"

namespace velmar::platform {
namespace {

// The entry with the null name ends the attribute list. With SECRET_SCHEMA_NONE libsecret matches
// the schema name as well as the attributes, so renaming the schema would make entries already
// stored impossible to find.
const SecretSchema kSchema = {"dev.velmar.Credential",
                              SECRET_SCHEMA_NONE,
                              {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

// The error of a failed libsecret call: what was done, to which entry, and the service's message
// (which never contains the secret). Frees err.
base::Error ServiceError(const SecretLibrary& libsecret, std::string_view what, GError* err) {
  std::string text(what);
  text += ": ";
  // The message is copied before err is freed. A null err is accepted, since Set can arrive here
  // with a failed store and no error.
  text += (err != nullptr && err->message != nullptr) ? err->message : "unknown error";
  if (err != nullptr) libsecret.g_error_free(err);
  return base::Error::New(std::move(text));
}

// Job in the header takes a void*, which keeps GLib types out of that header; this restores the
// type for libsecret.
GCancellable* AsCancellable(void* p) { return static_cast<GCancellable*>(p); }

}  // namespace

// Kept alive by whichever of caller and worker lets go last, so the cancellable, the lock and the
// condition variable stay valid for both. job is set before the call is queued and is not changed
// afterwards.
struct SecretServiceStore::Call {
  explicit Call(const SecretLibrary& library) : libsecret(library), cancellable(libsecret.g_cancellable_new()) {}
  ~Call() { libsecret.g_object_unref(cancellable); }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  const SecretLibrary& libsecret;
  Job job;
  GCancellable* cancellable;
  std::mutex mu;  // guards done and result
  std::condition_variable cv;
  bool done = false;
  base::Result<std::string> result = std::string();
};

SecretServiceStore::SecretServiceStore(Options options)
    : options_(options), worker_([this](std::stop_token stop) { Work(std::move(stop)); }) {}

SecretServiceStore::~SecretServiceStore() {
  {
    std::lock_guard lock(mu_);
    // A call the worker has already taken is no longer in the queue, so it is not cancelled here
    // and the join waits for it. The queued ones are still popped, but are answered as cancelled
    // without running their jobs.
    for (const auto& call : queue_) call->libsecret.g_cancellable_cancel(call->cancellable);
  }
  worker_.request_stop();
  wake_.notify_all();
  // worker_ is joined by its destructor, before the queue and the lock go away.
}

void SecretServiceStore::Work(std::stop_token stop) {
  for (;;) {
    std::shared_ptr<Call> call;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, stop, [this] { return !queue_.empty(); });
      // The wait also returns on a stop request with calls still queued. Those are worked off
      // first, so a caller waiting in Run gets an answer before the thread ends.
      if (queue_.empty()) return;  // stop requested and nothing left
      call = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without mu_ held, so other callers can queue while a job blocks, for example on a
    // password prompt.
    base::Result<std::string> result = call->libsecret.g_cancellable_is_cancelled(call->cancellable)
                                           ? base::Result<std::string>(base::Fail("凭据存储操作已取消"))
                                           : call->job(call->libsecret, call->cancellable);
    {
      // result and done change under one lock, so a waiter that sees done also sees the finished
      // result.
      std::lock_guard lock(call->mu);
      call->result = std::move(result);
      call->done = true;
    }
    call->cv.notify_all();
  }
}

base::Result<std::string> SecretServiceStore::Run(const base::Context& ctx, Job job) {
  // A context that has already ended neither loads the library nor queues anything.
  if (auto err = ctx.Err()) return base::Fail(*err);
  auto library = LoadSecret();
  if (!library) return base::Fail(base::Error::Wrap("连接系统凭据存储失败", library.error()));
  auto call = std::make_shared<Call>(**library);
  // Must come before the push: the worker may take the call as soon as mu_ is released.
  call->job = std::move(job);
  {
    std::lock_guard lock(mu_);
    queue_.push_back(call);
  }
  wake_.notify_one();

  // The limit also covers the time spent in the queue. With the default 15000 ms, a call that
  // waits 10 s behind another has 5 s left for its own work.
  auto [bounded, release] = base::WithTimeout(ctx, options_.timeout, *options_.clock);
  std::optional<base::Result<std::string>> answered;
  {
    // Wakes the wait below when the bounded context ends (the caller's end or the time-out);
    // declared before the lock so that it is disarmed after the lock is released.
    base::Context::Registration on_done = bounded.OnDone([call] {
      // Taking the lock keeps the notification from falling between the waiter's check of its
      // condition and its going to sleep, where it would be lost.
      std::lock_guard lock(call->mu);
      call->cv.notify_all();
    });
    std::unique_lock lock(call->mu);
    call->cv.wait(lock, [&] { return call->done || bounded.Done(); });
    // done is tested before the context, so an answer that arrives together with the time-out is
    // still returned.
    if (call->done) answered = std::move(call->result);
  }
  release();
  if (answered) return std::move(*answered);
  // Given up: the worker skips the call if it has not started it, and libsecret stops it if it
  // has. Its result, whenever it comes, goes nowhere.
  call->libsecret.g_cancellable_cancel(call->cancellable);
  // Asks the caller's context, not the bounded one: if that has ended, its error is returned, and
  // otherwise the store's own time-out was the cause.
  if (auto err = ctx.Err()) return base::Fail(*err);
  return base::Fail("凭据存储操作超时");
}

base::Result<std::string> SecretServiceStore::Get(const base::Context& ctx, std::string_view service,
                                                  std::string_view user) {
  VELMAR_TRY(CheckCredentialCall(ctx, service, user));
  // The job owns copies of the strings, because it may still run after a caller that gave up has
  // returned and its string_views have become invalid.
  return Run(
      ctx,
      [service = std::string(service),
       user = std::string(user)](const SecretLibrary& libsecret, void* cancellable) -> base::Result<std::string> {
        GError* err = nullptr;
        gchar* secret = libsecret.secret_password_lookup_sync(&kSchema, AsCancellable(cancellable), &err, "service",
                                                    service.c_str(), "user", user.c_str(), nullptr);
        if (err != nullptr) {
          if (secret != nullptr) libsecret.secret_password_free(secret);
          return base::Fail(ServiceError(libsecret, "读取凭据 " + CredentialEntryName(service, user) + " 失败", err));
        }
        // A null secret without an error means that no entry matches.
        if (secret == nullptr) return base::Fail(ErrCredentialNotFound);
        std::string out(secret);
        libsecret.secret_password_free(secret);  // wipes the copy libsecret made
        return out;
      });
}

base::Status SecretServiceStore::Set(const base::Context& ctx, std::string_view service,
                                     std::string_view user, std::string_view secret) {
  VELMAR_TRY(CheckCredentialCall(ctx, service, user));
  VELMAR_TRY(CheckCredentialSecret(service, user, secret));
  // A time-out here leaves the outcome open: the job may have been running already, and the
  // cancellation can come too late to keep the entry from being stored.
  auto done = Run(
      ctx,
      [service = std::string(service), user = std::string(user),
       secret = std::string(secret)](const SecretLibrary& libsecret, void* cancellable) -> base::Result<std::string> {
        GError* err = nullptr;
        const std::string label = "Velmar: " + user;
        const gboolean stored = libsecret.secret_password_store_sync(
            &kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), AsCancellable(cancellable),
            &err, "service", service.c_str(), "user", user.c_str(), nullptr);
        if (!stored || err != nullptr) {
          return base::Fail(ServiceError(libsecret, "保存凭据 " + CredentialEntryName(service, user) + " 失败", err));
        }
        // A placeholder: Run carries a string for Get's sake, and Set looks only at success or
        // failure.
        return std::string();
      });
  if (!done) return base::Fail(done.error());
  return base::Ok();
}

base::Status SecretServiceStore::Delete(const base::Context& ctx, std::string_view service,
                                        std::string_view user) {
  VELMAR_TRY(CheckCredentialCall(ctx, service, user));
  auto done = Run(
      ctx,
      [service = std::string(service),
       user = std::string(user)](const SecretLibrary& libsecret, void* cancellable) -> base::Result<std::string> {
        GError* err = nullptr;
        // FALSE without an error: there was nothing to remove, which is success here.
        (void)libsecret.secret_password_clear_sync(&kSchema, AsCancellable(cancellable), &err, "service",
                                         service.c_str(), "user", user.c_str(), nullptr);
        if (err != nullptr) {
          return base::Fail(ServiceError(libsecret, "删除凭据 " + CredentialEntryName(service, user) + " 失败", err));
        }
        return std::string();
      });
  if (!done) return base::Fail(done.error());
  return base::Ok();
}

base::Status SecretServiceStore::Probe(const base::Context& ctx) {
  auto done = Run(ctx, [](const SecretLibrary& libsecret, void* cancellable) -> base::Result<std::string> {
    GError* err = nullptr;
    SecretService* service = libsecret.secret_service_get_sync(SECRET_SERVICE_NONE, AsCancellable(cancellable), &err);
    if (service == nullptr) return base::Fail(ServiceError(libsecret, "连接系统凭据存储失败", err));
    SecretCollection* collection = libsecret.secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, AsCancellable(cancellable), &err);
    // Released before the outcome is examined, so the returns below need not do it.
    libsecret.g_object_unref(service);
    if (err != nullptr) {
      if (collection != nullptr) libsecret.g_object_unref(collection);
      return base::Fail(ServiceError(libsecret, "连接系统凭据存储失败", err));
    }
    // No collection and no error: the service answered, but nothing carries the default alias.
    if (collection == nullptr) return base::Fail("系统凭据存储没有默认的密钥集合");
    // Read before the unref, which may destroy the collection.
    const bool locked = libsecret.secret_collection_get_locked(collection);
    libsecret.g_object_unref(collection);
    if (locked) return base::Fail("系统凭据存储的默认密钥集合已锁定");
    return std::string();
  });
  if (!done) return base::Fail(done.error());
  return base::Ok();
}

}  // namespace velmar::platform
