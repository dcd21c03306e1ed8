// Background audio recordings that an agent starts, and their transcribed segments. The recording
// service fills them; the store interprets nothing but the status and the segment order.
//
// Thread-safety: plain values; copies are independent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"
#include "internal/domain/id.h"

namespace velmar::domain {

// "recording" moves to "stopped" or "failed".
using AudioRecordingStatus = std::string;
inline constexpr std::string_view kRecordingRecording = "recording";
inline constexpr std::string_view kRecordingStopped = "stopped";
inline constexpr std::string_view kRecordingFailed = "failed";

struct AudioRecording {
  domain::ID ID;  // "rec" prefix
  std::string Title;
  AudioRecordingStatus Status;
  domain::ID ConversationID;  // of the agent that started it
  std::string AgentID;
  std::string DirectoryPath;  // the recording's folder
  std::string AudioPath;      // the recorded audio file
  std::string ErrorMessage;   // why it failed
  base::Time StartedAt;
  std::optional<base::Time> StoppedAt;
  base::Time UpdatedAt;

  bool operator==(const AudioRecording&) const = default;
};

constexpr auto JsonFields(std::type_identity<AudioRecording>) {
  using base::JsonField;
  using enum base::Omit;
  using R = AudioRecording;
  return std::tuple{JsonField("id", &R::ID),
                    JsonField("title", &R::Title, kEmpty),
                    JsonField("status", &R::Status),
                    JsonField("conversationId", &R::ConversationID, kEmpty),
                    JsonField("agentId", &R::AgentID, kEmpty),
                    JsonField("directoryPath", &R::DirectoryPath),
                    JsonField("audioPath", &R::AudioPath),
                    JsonField("errorMessage", &R::ErrorMessage, kEmpty),
                    JsonField("startedAt", &R::StartedAt),
                    JsonField("stoppedAt", &R::StoppedAt, kEmpty),
                    JsonField("updatedAt", &R::UpdatedAt)};
}

// One transcribed piece of a recording.
struct AudioRecordingSegment {
  domain::ID ID;  // "seg" prefix
  domain::ID RecordingID;
  int64_t Index = 0;  // position within the recording
  std::string AudioPath;
  std::string Text;  // the transcription
  base::Time StartedAt;
  base::Time EndedAt;
  base::Time CreatedAt;  // when the segment was stored

  bool operator==(const AudioRecordingSegment&) const = default;
};

constexpr auto JsonFields(std::type_identity<AudioRecordingSegment>) {
  using base::JsonField;
  using S = AudioRecordingSegment;
  return std::tuple{JsonField("id", &S::ID),           JsonField("recordingId", &S::RecordingID),
                    JsonField("index", &S::Index),     JsonField("audioPath", &S::AudioPath),
                    JsonField("text", &S::Text),       JsonField("startedAt", &S::StartedAt),
                    JsonField("endedAt", &S::EndedAt), JsonField("createdAt", &S::CreatedAt)};
}

// Which recordings a listing returns: an empty Status means every status. Not serialised.
struct AudioRecordingFilter {
  AudioRecordingStatus Status;
};

}  // namespace velmar::domain
