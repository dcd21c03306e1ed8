// The records that the memory capabilities of the extension registry return to the memory
// endpoints, with their JSON form (times always written, the zero time when unset).
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"

namespace velmar::extensions {

// A default record is complete: flags false, counts 0, both times the zero time. A caller can
// therefore fill in just what it knows and still return definite values.
struct MemoryInspectionOverview {
  bool Enabled = false;
  bool ExtractionRunning = false;
  std::string ActiveGeneration;
  base::Time LastPublishedAt;
  std::string Phase2Status;
  std::string LastError;
  base::Time RetryAfter;
  int64_t AttemptCount = 0;
  int64_t RolloutCount = 0;
  int64_t ProjectCount = 0;
  int64_t SummaryTokens = 0;
  int64_t SummaryBudget = 0;

  // Compares member by member, so a new field joins the comparison by itself; it reaches the JSON
  // only when it is also added to JsonFields below.
  bool operator==(const MemoryInspectionOverview&) const = default;
};

// The std::type_identity argument carries just the type, so overload resolution picks the field
// list without needing a record. The order of the tuple is the order of the keys.
constexpr auto JsonFields(std::type_identity<MemoryInspectionOverview>) {
  using base::JsonField;
  using enum base::Omit;
  using O = MemoryInspectionOverview;
  // Only activeGeneration and lastError disappear when empty. An empty phase2Status is still
  // written as "", and a count of 0 as 0, so readers can rely on those keys.
  return std::tuple{JsonField("enabled", &O::Enabled),
                    JsonField("extractionRunning", &O::ExtractionRunning),
                    JsonField("activeGeneration", &O::ActiveGeneration, kEmpty),
                    JsonField("lastPublishedAt", &O::LastPublishedAt),
                    JsonField("phase2Status", &O::Phase2Status),
                    JsonField("lastError", &O::LastError, kEmpty),
                    JsonField("retryAfter", &O::RetryAfter),
                    JsonField("attemptCount", &O::AttemptCount),
                    JsonField("rolloutCount", &O::RolloutCount),
                    JsonField("projectCount", &O::ProjectCount),
                    JsonField("summaryTokens", &O::SummaryTokens),
                    JsonField("summaryBudget", &O::SummaryBudget)};
}

struct MemoryInspectionFile {
  std::string Path;
  int64_t Bytes = 0;

  bool operator==(const MemoryInspectionFile&) const = default;
};

// No field has an omission rule, so a file of no bytes still gives "bytes":0.
constexpr auto JsonFields(std::type_identity<MemoryInspectionFile>) {
  using base::JsonField;
  return std::tuple{JsonField("path", &MemoryInspectionFile::Path),
                    JsonField("bytes", &MemoryInspectionFile::Bytes)};
}

struct MemoryInspectionMatch {
  std::string Path;
  int64_t LineStart = 0;
  int64_t LineEnd = 0;
  std::string Snippet;
  std::vector<std::string> SourceRolloutIDs;

  bool operator==(const MemoryInspectionMatch&) const = default;
};

constexpr auto JsonFields(std::type_identity<MemoryInspectionMatch>) {
  using base::JsonField;
  using enum base::Omit;
  using M = MemoryInspectionMatch;
  // An empty snippet is written as "", while an empty source list takes its key away; a reader
  // must take a missing sourceRolloutIds as no sources.
  return std::tuple{JsonField("path", &M::Path),
                    JsonField("lineStart", &M::LineStart),
                    JsonField("lineEnd", &M::LineEnd),
                    JsonField("snippet", &M::Snippet),
                    JsonField("sourceRolloutIds", &M::SourceRolloutIDs, kEmpty)};
}

struct MemoryExtractionStart {
  bool Started = false;
  bool Running = false;

  bool operator==(const MemoryExtractionStart&) const = default;
};

// Both flags are written even when false, so a default record gives
// {"started":false,"running":false}.
constexpr auto JsonFields(std::type_identity<MemoryExtractionStart>) {
  using base::JsonField;
  return std::tuple{JsonField("started", &MemoryExtractionStart::Started),
                    JsonField("running", &MemoryExtractionStart::Running)};
}

// Holds the fields of InternalAgentEvent plus a Sequence. The two are separate types with separate
// field lists, so a field added to one has to be added to the other by hand.
struct MemoryAgentSessionEvent {
  int64_t Sequence = 0;
  std::string Type;
  int64_t Iteration = 0;
  std::string Text;
  std::string ToolCallID;
  std::string ToolName;
  // A std::map orders the arguments by name, so the order in which they were inserted is not kept.
  std::map<std::string, base::JsonValue> Arguments;
  bool IsError = false;
  base::Time CreatedAt;

  bool operator==(const MemoryAgentSessionEvent&) const = default;
};

constexpr auto JsonFields(std::type_identity<MemoryAgentSessionEvent>) {
  using base::JsonField;
  using enum base::Omit;
  using E = MemoryAgentSessionEvent;
  // Sequence is written even at 0, but iteration is dropped at 0 and isError when false; a reader
  // must take those missing keys as 0 and false.
  return std::tuple{JsonField("sequence", &E::Sequence),
                    JsonField("type", &E::Type),
                    JsonField("iteration", &E::Iteration, kEmpty),
                    JsonField("text", &E::Text, kEmpty),
                    JsonField("toolCallId", &E::ToolCallID, kEmpty),
                    JsonField("toolName", &E::ToolName, kEmpty),
                    JsonField("arguments", &E::Arguments, kEmpty),
                    JsonField("isError", &E::IsError, kEmpty),
                    JsonField("createdAt", &E::CreatedAt)};
}

struct MemoryAgentSession {
  std::string ID;
  std::string Status;
  std::string Model;
  base::Time StartedAt;
  // While unset this is the zero time and is still written, so a reader has to compare with
  // 0001-01-01T00:00:00Z rather than look for a missing key.
  base::Time FinishedAt;
  int64_t Iterations = 0;
  int64_t ToolCalls = 0;
  int64_t Compactions = 0;
  std::string Error;
  std::vector<MemoryAgentSessionEvent> Events;

  bool operator==(const MemoryAgentSession&) const = default;
};

constexpr auto JsonFields(std::type_identity<MemoryAgentSession>) {
  using base::JsonField;
  using enum base::Omit;
  using S = MemoryAgentSession;
  // An empty error loses its key, but empty events keep theirs with the value null, neither [] nor
  // absent, so a client must accept null there.
  return std::tuple{JsonField("id", &S::ID),
                    JsonField("status", &S::Status),
                    JsonField("model", &S::Model),
                    JsonField("startedAt", &S::StartedAt),
                    JsonField("finishedAt", &S::FinishedAt),
                    JsonField("iterations", &S::Iterations),
                    JsonField("toolCalls", &S::ToolCalls),
                    JsonField("compactions", &S::Compactions),
                    JsonField("error", &S::Error, kEmpty),
                    JsonField("events", &S::Events, kNullWhenEmpty)};
}

}  // namespace velmar::extensions
