// What the relay lets through: the frame rules whose breach ends the connection
// (validateRelayEnvelope), the fixed list of the mobile endpoints a request may reach
// (allowedRelayCapability), and each request's time limit.
//
// Methods and paths are compared exactly and case-sensitively, and an identifier in a path must
// pass validRelayPathID, so an escaped character, a query string or a path that merely starts like
// an allowed one never reaches a handler.
//
// Thread-safety: pure functions.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "internal/base/time.h"
#include "internal/cloudnode/relay_frames.h"

namespace velmar::cloudnode {

inline constexpr size_t kRelayMessageLimit = 8 * 1024 * 1024;
inline constexpr size_t kRelayRequestBodyLimit = 64 * 1024;
inline constexpr size_t kRelayTranscriptionBodyLimit = 3 * 1024 * 1024;
inline constexpr size_t kRelayResponseBodyLimit = 6 * 1024 * 1024;
inline constexpr std::string_view kRelayTranscriptionPath = "/api/mobile/secretary/transcriptions";

// Version 1, type "request", a request_id that parses as a UUID, and a body within its limit (3 MiB
// for POST of the transcription path, else 64 KiB).
bool validateRelayEnvelope(const RelayRequest& request);

// One of the allowed methods and paths, with the body each allows (some must be empty, the
// transcription's must not be).
bool allowedRelayCapability(const RelayRequest& request);

// An identifier of a relayed path: not blank, ".", or ".." once trimmed, and none of "%", "/",
// "?", "#".
bool validRelayPathID(std::string_view id);

// 70 s for POST of the transcription path (its recognition has 60 s of its own), else 30 s.
base::Duration relayRequestTimeLimit(const RelayRequest& request);

}  // namespace velmar::cloudnode
