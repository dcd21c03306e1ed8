// Permission requests and their records: what an agent's tool call asks the user to allow, and what
// became of the request. The approval service files a "pending" record before a run starts to
// wait, and rewrites it once the user answers or the wait ends; the store keeps the whole history.
//
// Thread-safety: plain values; copies are independent.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"
#include "internal/domain/id.h"
#include "internal/domain/message.h"

namespace velmar::domain {

// What a resource of a request is: the use of a tool as such, a path, or a network domain.
using PermissionResourceKind = std::string;
inline constexpr std::string_view kPermissionResourceTool = "tool";
inline constexpr std::string_view kPermissionResourceFilesystem = "filesystem";
inline constexpr std::string_view kPermissionResourceNetwork = "network";

// The access a filesystem resource asks for.
using PermissionFilesystemAccess = std::string;
inline constexpr std::string_view kPermissionAccessRead = "read";
inline constexpr std::string_view kPermissionAccessWrite = "write";

// What became of a request: "pending" while the user has not answered; "cancelled" when the wait
// ended without an answer.
using PermissionRecordStatus = std::string;
inline constexpr std::string_view kPermissionPending = "pending";
inline constexpr std::string_view kPermissionApproved = "approved";
inline constexpr std::string_view kPermissionRejected = "rejected";
inline constexpr std::string_view kPermissionCancelled = "cancelled";

// How far an approval reaches: this call only ("once", what an approval without a scope becomes),
// or the same resources for the rest of the run.
using PermissionGrantScope = std::string;
inline constexpr std::string_view kPermissionScopeOnce = "once";
inline constexpr std::string_view kPermissionScopeRun = "run";

// The selector of a record listing: the pending ones, the handled ones (every other status), or,
// for any other value, the empty text included, every record.
using PermissionRecordState = std::string;
inline constexpr std::string_view kPermissionStatePending = "pending";
inline constexpr std::string_view kPermissionStateHandled = "handled";

// One resource that a call needs beyond what is already granted.
struct PermissionResource {
  PermissionResourceKind Kind;
  std::string Tool;                   // with kind "tool": the tool's name
  std::string Path;                   // with kind "filesystem": a cleaned absolute path
  PermissionFilesystemAccess Access;  // with kind "filesystem"
  bool Recursive = false;             // the grant covers everything below Path
  std::string Domain;                 // with kind "network": a normalised domain name

  bool operator==(const PermissionResource&) const = default;
};

constexpr auto JsonFields(std::type_identity<PermissionResource>) {
  using base::JsonField;
  using enum base::Omit;
  using R = PermissionResource;
  return std::tuple{JsonField("kind", &R::Kind),
                    JsonField("tool", &R::Tool, kEmpty),
                    JsonField("path", &R::Path, kEmpty),
                    JsonField("access", &R::Access, kEmpty),
                    JsonField("recursive", &R::Recursive, kEmpty),
                    JsonField("domain", &R::Domain, kEmpty)};
}

// The tool being called, as the request shows it to the user.
struct PermissionToolSpec {
  std::string Name;
  std::string Description;
  std::map<std::string, base::JsonValue> Parameters;  // the tool's argument schema
  std::string PermissionMode;                       // the tool's own mode: "readonly", "none" or "ask"

  bool operator==(const PermissionToolSpec&) const = default;
};

constexpr auto JsonFields(std::type_identity<PermissionToolSpec>) {
  using base::JsonField;
  using enum base::Omit;
  using S = PermissionToolSpec;
  return std::tuple{JsonField("name", &S::Name), JsonField("description", &S::Description),
                    JsonField("parameters", &S::Parameters, kNullWhenEmpty),
                    JsonField("permissionMode", &S::PermissionMode)};
}

// What an agent asks to be allowed. Its ID ("perm" prefix) is also the key of its record.
struct PermissionRequest {
  domain::ID ID;
  domain::ID RunID;  // the run whose tool call waits
  domain::ID ConversationID;
  std::string AgentID;
  domain::ToolCall ToolCall;  // the call that waits
  PermissionToolSpec ToolSpec;
  std::vector<PermissionResource> Resources;
  std::string Justification;  // why access is needed, shown to the user
  std::string WorkspacePath;  // the conversation's workspace folder
  base::Time CreatedAt;

  bool operator==(const PermissionRequest&) const = default;
};

constexpr auto JsonFields(std::type_identity<PermissionRequest>) {
  using base::JsonField;
  using enum base::Omit;
  using Q = PermissionRequest;
  return std::tuple{JsonField("id", &Q::ID),
                    JsonField("runId", &Q::RunID),
                    JsonField("conversationId", &Q::ConversationID, kEmpty),
                    JsonField("agentId", &Q::AgentID, kEmpty),
                    JsonField("toolCall", &Q::ToolCall),
                    JsonField("toolSpec", &Q::ToolSpec),
                    JsonField("resources", &Q::Resources, kEmpty),
                    JsonField("justification", &Q::Justification, kEmpty),
                    JsonField("workspacePath", &Q::WorkspacePath),
                    JsonField("createdAt", &Q::CreatedAt)};
}

// A request and what became of it. ResolvedAt stays the zero time while the request is unresolved.
struct PermissionRecord {
  PermissionRequest Request;
  PermissionRecordStatus Status;
  std::string Reason;  // the user's reason, or why the request lapsed
  PermissionGrantScope GrantedScope;
  base::Time ResolvedAt;

  bool operator==(const PermissionRecord&) const = default;
};

constexpr auto JsonFields(std::type_identity<PermissionRecord>) {
  using base::JsonField;
  using enum base::Omit;
  using P = PermissionRecord;
  return std::tuple{JsonField("request", &P::Request), JsonField("status", &P::Status),
                    JsonField("reason", &P::Reason, kEmpty),
                    JsonField("grantedScope", &P::GrantedScope, kEmpty),
                    JsonField("resolvedAt", &P::ResolvedAt)};
}

// The answer handed back to the waiting run; never stored.
struct PermissionDecision {
  bool Allowed = false;
  std::string Reason;
  PermissionGrantScope Scope;

  bool operator==(const PermissionDecision&) const = default;
};

constexpr auto JsonFields(std::type_identity<PermissionDecision>) {
  using base::JsonField;
  using enum base::Omit;
  using D = PermissionDecision;
  return std::tuple{JsonField("allowed", &D::Allowed), JsonField("reason", &D::Reason, kEmpty),
                    JsonField("scope", &D::Scope, kEmpty)};
}

}  // namespace velmar::domain
