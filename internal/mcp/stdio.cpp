/*
 * Runs an MCP server as a child process and exchanges newline-terminated JSON messages with it.
 * stdioClient owns the lifetime: under mu_ it starts a stdioSession when none exists, passes
 * requests to it, closes it on failure and arms an idle timer on success. stdioSession owns the
 * process and matches replies to requests by id. Its reads block, so requestLocked runs each
 * exchange on a helper thread and ends the process when the caller's context or stop() interrupts
 * the wait. Methods ending in Locked expect mu_ to be held.
 */
#include "internal/mcp/stdio.h"

#include <condition_variable>
#include <thread>
#include <tuple>
#include <utility>

#include "internal/base/text.h"
#include "internal/httpclient/line_reader.h"
#include "internal/platform/piped_process.h"

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace velmar::mcp {
namespace {

// 65536 bytes, the limit on the standard error text that readFailure can later quote.
constexpr size_t kStderrKept = size_t{64} << 10;

class processOutput final : public httpclient::Reader {
 public:
  explicit processOutput(platform::PipedProcess& process) : process_(process) {}
  base::Result<size_t> Read(char* buf, size_t n) override { return process_.Read(buf, n); }

 private:
  platform::PipedProcess& process_;
};

std::vector<std::string> envPairs(const std::vector<domain::McpEnvItem>& items) {
  std::vector<std::string> out;
  for (const domain::McpEnvItem& item : items) {
    if (!item.Name.empty()) out.push_back(item.Name + "=" + item.Value);
  }
  return out;
}

std::vector<std::string> ownEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

}  // namespace

// Builds the list by appending and lets LastOfEachName settle duplicates, so the order of the
// layers is their precedence. A PassEnv name beats an Env item of the same name: with TOKEN=t1 in
// own, TOKEN=x in Env and TOKEN in PassEnv, the program gets TOKEN=t1.
std::vector<std::string> commandEnvironment(const domain::McpServerSettings& server,
                                            const std::vector<std::string>& own, platform::EnvNameCase names) {
  if (server.RestrictEnv) return envPairs(server.Env);
  std::vector<std::string> env = own;
  for (std::string& pair : envPairs(server.Env)) env.push_back(std::move(pair));
  for (const std::string& name : server.PassEnv) {
    // Searched from the back, so that of several equal names in own the last one is passed on, in
    // keeping with the rule for the whole list.
    auto found = std::find_if(own.rbegin(), own.rend(),
                              [&](const std::string& e) { return platform::SameEnvName(platform::EnvEntryName(e), name, names); });
    if (!name.empty() && found != own.rend()) env.push_back(*found);
  }
  return platform::LastOfEachName(env, names);
}

// One running server program and the conversation with it.
class stdioSession {
 public:
  // output_ refers to the process and lines_ reads through output_, so the three members must stay
  // declared in this order.
  explicit stdioSession(std::unique_ptr<platform::PipedProcess> process)
      : process_(std::move(process)),
        output_(*process_),
        // A carriage return is white space inside a reply, not the end of one.
        lines_(output_, httpclient::LineReader::kDefaultInitialBuffer, kMaxMessageBytes,
               httpclient::LineEnds::kLineFeed) {}

  base::Status notify(std::string_view method, const base::AnyJson& params) {
    return process_->Write(encodeNotification(method, params) + "\n");
  }

  // Writes the request and reads until its reply. Blocks; terminate() ends the wait.
  base::Result<std::optional<base::Json>> request(std::string_view method, const base::AnyJson& params) {
    const int64_t id = next_id_++;
    // The line feed completes the message: the protocol is one JSON object a line.
    VELMAR_TRY(process_->Write(encodeRequest(id, method, params) + "\n"));
    for (;;) {
      VELMAR_ASSIGN_OR_RETURN(std::optional<std::string_view> frame, readFrame());
      if (!frame) return base::Fail(readFailure("EOF"));
      VELMAR_ASSIGN_OR_RETURN(rpcResponse reply, parseResponse(*frame));
      if (!reply.id || *reply.id != id) continue;  // a notification or a stale reply
      return replyResult(method, std::move(reply));
    }
  }

  void close() {
    process_->CloseInput();
    process_->AwaitExit(kStdioExitGrace);
  }

  // Called while the helper thread may be blocked in request: killing the program ends its output,
  // which lets that read return.
  void terminate() {
    process_->CloseInput();
    process_->Kill();
    process_->AwaitExit(kStdioExitGrace);
  }

 private:
  // The next non-blank line, trimmed; nullopt at the end of the output. It points into the reader's
  // buffer, valid until the next read: a reply is not copied on its way to the parser.
  base::Result<std::optional<std::string_view>> readFrame() {
    for (;;) {
      auto line = lines_.Next();
      if (!line && base::Is(line.error(), httpclient::kErrLineTooLong)) return base::Fail(kErrMessageTooLarge);
      if (!line) return base::Fail(readFailure(line.error().Text()));
      if (!*line) return std::optional<std::string_view>();
      std::string_view trimmed = base::TrimSpace(**line);
      if (!trimmed.empty()) return std::optional<std::string_view>(trimmed);
    }
  }

  // The output ended or broke: the program has ended or is about to, and its last words on
  // standard error explain why.
  std::string readFailure(std::string_view reason) const {
    // Waiting for the exit first gives the program time to finish writing its message. The result
    // reads like "EOF: fatal: out of cheese".
    process_->AwaitExit(kStdioExitGrace);
    return std::string(reason) + ": " + process_->StderrText();
  }

  std::unique_ptr<platform::PipedProcess> process_;
  processOutput output_;
  httpclient::LineReader lines_;
  int64_t next_id_ = 1;
};

// Not make_shared, which cannot reach the private constructor. A shared_ptr must own the client,
// because arming the idle timer calls shared_from_this().
std::shared_ptr<stdioClient> stdioClient::New(domain::McpServerSettings server, std::chrono::nanoseconds idle_timeout,
                                              const base::Clock& clock) {
  return std::shared_ptr<stdioClient>(new stdioClient(std::move(server), idle_timeout, clock));
}

stdioClient::stdioClient(domain::McpServerSettings server, std::chrono::nanoseconds idle_timeout,
                         const base::Clock& clock)
    : server_(std::move(server)), idle_timeout_(idle_timeout), clock_(clock) {
  std::tie(stopping_, stop_) = base::WithCancel(base::Context::Background());
}

stdioClient::~stdioClient() {
  idle_timer_.Stop();
  if (session_) session_->close();
  stop_();
}

base::Result<std::optional<base::Json>> stdioClient::request(const base::Context& ctx, std::string_view method,
                                                             const base::AnyJson& params) {
  std::lock_guard lock(mu_);
  // stop() cancels stopping_ before it waits for mu_, so a caller that gets the lock ahead of it
  // is already refused here, while stopped_ is still false.
  if (stopped_ || stopping_.Done()) return base::Fail("mcp server " + server_.Name + " was stopped");
  if (!session_) {
    if (auto started = startLocked(ctx); !started) {
      // The start can fail before or after session_ is set; closeLocked handles both, so a
      // half-shaken session is not left for the next request.
      closeLocked();
      return base::Fail(started.error());
    }
  }
  auto result = requestLocked(ctx, method, params);
  if (!result) {
    closeLocked();
    return result;
  }
  resetIdleTimerLocked();
  return result;
}

base::Status stdioClient::startLocked(const base::Context& ctx) {
  VELMAR_ASSIGN_OR_RETURN(auto process, platform::PipedProcess::Start({.program = server_.Command,
                                                                       .args = server_.Args,
                                                                       .dir = server_.Cwd,
                                                                       .env = commandEnvironment(server_, ownEnvironment()),
                                                                       .stderr_limit = kStderrKept}));
  // Set before the handshake, since requestLocked takes its session from here. Going through
  // requestLocked also lets a cancellation or stop() interrupt a program that never answers
  // initialize.
  session_ = std::make_unique<stdioSession>(std::move(process));
  VELMAR_TRY(requestLocked(ctx, "initialize", initializeParams(kStdioProtocolVersion)));
  return session_->notify("notifications/initialized", base::AnyJson::object());
}

base::Result<std::optional<base::Json>> stdioClient::requestLocked(const base::Context& ctx, std::string_view method,
                                                                   const base::AnyJson& params) {
  // The exchange runs in a task of its own, so the caller can give up when its context ends; the
  // outcome has a place of its own, so the task always finishes.
  struct Handover {
    std::mutex mu;
    std::condition_variable changed;
    std::optional<base::Result<std::optional<base::Json>>> outcome;
    bool canceled = false;
  } handover;
  stdioSession* session = session_.get();
  // The task borrows handover and params. This holds because it is joined on every path:
  // explicitly after a termination, otherwise by the jthread's destructor, which runs before
  // handover is destroyed.
  std::jthread task([&handover, session, method = std::string(method), &params] {
    auto outcome = session->request(method, params);
    std::lock_guard lock(handover.mu);
    handover.outcome = std::move(outcome);
    handover.changed.notify_all();
  });
  const auto cancel = [&handover] {
    std::lock_guard lock(handover.mu);
    handover.canceled = true;
    handover.changed.notify_all();
  };
  base::Context::Registration woken = ctx.OnDone(cancel);
  base::Context::Registration stopped = stopping_.OnDone(cancel);
  std::unique_lock lock(handover.mu);
  // The predicate checks recorded state, so an outcome or a cancellation noted before the wait
  // begins is not missed.
  handover.changed.wait(lock, [&] { return handover.outcome.has_value() || handover.canceled; });
  // A reply that has already arrived wins over a cancellation that came at the same time.
  if (handover.outcome) return std::move(*handover.outcome);
  // The task needs this mutex to store its outcome; joining it with the lock held would deadlock.
  lock.unlock();
  session->terminate();
  task.join();
  // If both the context and the server have ended, the caller sees the context's error.
  if (auto err = ctx.Err()) return base::Fail(*err);
  return base::Fail("mcp server " + server_.Name + " was stopped");
}

void stdioClient::closeLocked() {
  // Stopping the timer may come too late for a callback already waiting for mu_; the new version
  // makes that callback do nothing.
  ++idle_version_;
  idle_timer_.Stop();
  idle_timer_ = {};
  if (session_) session_->close();
  session_.reset();
}

void stdioClient::resetIdleTimerLocked() {
  if (idle_timeout_ <= std::chrono::nanoseconds::zero()) return;
  idle_timer_.Stop();
  // Example: the first success arms version 1. If that timer fires during a second request, its
  // callback waits for mu_; the request succeeds and raises the version to 2, so the callback
  // finds 1 and leaves the session alone.
  const uint64_t version = ++idle_version_;
  idle_timer_ = clock_.AfterFunc(idle_timeout_, [self = shared_from_this(), version] { self->idleTimerFired(version); });
}

void stdioClient::idleTimerFired(uint64_t version) {
  std::lock_guard lock(mu_);
  if (version == idle_version_) closeLocked();
}

void stdioClient::close() {
  std::lock_guard lock(mu_);
  closeLocked();
}

void stdioClient::stop() {
  // First, so that a request holding the lock gives up its program instead of finishing with it.
  stop_();
  std::lock_guard lock(mu_);
  stopped_ = true;
  closeLocked();
}

}  // namespace velmar::mcp
