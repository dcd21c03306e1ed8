// The capture level of the diagnostics of a run, as the request that starts agent work asks for it
// ("diagnostics"."capture" of its body), and the same-machine rule that guards the "detail" level:
// detailed capture records prompts and tool data, so only the chairman's own machine may turn it on.
//
// Every endpoint that accepts a chat message or starts agent work from a body calls
// requestDiagnostics right after decoding the body, and continues only when it gives true.
//
// Thread-safety: pure functions of the request they are given (requestDiagnostics also writes the
// refusal to the writer of that request).
#pragma once

#include <string_view>

#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::api {

inline constexpr std::string_view kCaptureSummary = "summary";
inline constexpr std::string_view kCaptureDetail = "detail";

// Whether the request comes from this machine. All of these must hold:
// - the peer address is "host:port" whose host is a loopback IP literal (a name never is);
// - the Host header is a bare authority (no user information, path, query or fragment) whose host
//   passes loopbackHost;
// - the Origin header is absent or empty, or one of the desktop shell's own page origins
//   (platform::kShellPageOrigins, exactly as written there), or it is "http://" or "https://" and
//   a bare authority whose host passes loopbackHost, and that authority equals the Host header
//   byte for byte or its port is "5173" (the web UI's development server).
bool localDiagnosticsRequest(const httpserver::Request& r);

// Checks the capture level capture (empty means "summary"). "summary", and "detail" from this
// machine, give true and leave r's context carrying the level for the gateway (WithDiagnostics).
// Otherwise the answer is written and false comes back: 400 {"error":"诊断采集级别无效"} for any
// other level, 403 {"error":"请在本机应用中为本次运行开启详细诊断。"} for "detail" from elsewhere
// (refused, never lowered to "summary").
bool requestDiagnostics(httpserver::ResponseWriter& w, httpserver::Request& r, std::string_view capture);

}  // namespace velmar::api
