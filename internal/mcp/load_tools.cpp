/*
 * Connects the enabled servers one after another in list order, asks each for its tools and wraps
 * them as agent tools. Both public loaders end in loadTools and differ only in whether a fixed
 * permission mode is passed. For each server connectInTime sets the time bound, connectServer
 * picks the client by command or transport, and listed adds the client to the group and fetches
 * the definitions. The first error ends the load.
 */
#include "internal/mcp/load_tools.h"

#include <optional>
#include <utility>

#include "internal/base/text.h"
#include "internal/base/time.h"
#include "internal/httpclient/client.h"
#include "internal/mcp/http.h"
#include "internal/mcp/server_group.h"
#include "internal/mcp/sse.h"
#include "internal/mcp/stdio.h"
#include "internal/mcp/time_bound.h"
#include "internal/mcp/tool.h"

namespace velmar::mcp {
namespace {

// One server's client with the definitions it listed. loadTools passes the same client to every
// Tool made from them.
struct connectedServer {
  std::shared_ptr<serverClient> client;
  std::vector<toolDefinition> tools;
};

// Returns a reference, not a copy: loadTools hands the clock's address on to each Tool.
const base::Clock& clockOf(const LoadOptions& options) {
  return options.Clock ? *options.Clock : base::SystemClock();
}

// The client joins the group before it lists, so that a program started for a listing that then
// fails still has an owner who can stop it.
base::Result<connectedServer> listed(const base::Context& ctx, std::shared_ptr<rpcServerClient> client,
                                     const LoadOptions& options) {
  if (options.Group) options.Group->Add(client);
  VELMAR_ASSIGN_OR_RETURN(auto tools, client->listTools(ctx));
  return connectedServer{std::move(client), std::move(tools)};
}

base::Result<connectedServer> connectServer(const base::Context& ctx, const domain::McpServerSettings& server,
                                            const LoadOptions& options) {
  // The command is looked at first, so a server with both a command and a URL runs over stdio. A
  // command of blanks alone counts as none.
  if (!base::TrimSpace(server.Command).empty()) {
    return listed(ctx, stdioClient::New(server, options.IdleTimeout, clockOf(options)), options);
  }
  if (!base::TrimSpace(server.URL).empty()) {
    const std::string transport = normalizedTransport(server.Type);
    auto http = options.HTTP ? options.HTTP : httpclient::DefaultClient();
    EnvironmentLookup env = options.Environment ? options.Environment : processEnvironment();
    // Synonyms are already mapped, so two names are enough here. A URL with any other type, such
    // as "" or "stdio", falls through to the error at the end.
    if (transport == "http") {
      return listed(ctx, std::make_shared<httpClient>(server, std::move(http), std::move(env)), options);
    }
    if (transport == "sse") {
      return listed(ctx, std::make_shared<sseClient>(server, std::move(http), std::move(env)), options);
    }
  }
  return base::Fail("unsupported MCP transport for server " + server.Name);
}

// connectServer within the server's bound. Only the bound's own end is reported as the server's
// silence; the caller's context ending is the caller's error.
base::Result<connectedServer> connectInTime(const base::Context& ctx, const domain::McpServerSettings& server,
                                            const LoadOptions& options) {
  // The text is only the start of the message: withinBound completes it, as in "... did not list
  // its tools within 1s". The work runs on the bounded context, not on ctx, so that the bound can
  // end it.
  return withinBound(ctx, options.ServerTimeout, clockOf(options),
                     "mcp server " + server.Name + " did not list its tools",
                     [&](const base::Context& bounded) { return connectServer(bounded, server, options); });
}

base::Result<toolapi::ToolList> loadTools(const base::Context& ctx,
                                          const std::vector<domain::McpServerSettings>& servers,
                                          std::optional<std::string_view> fixed_mode,
                                          const LoadOptions& options) {
  toolapi::ToolList out;
  for (const domain::McpServerSettings& server : servers) {
    if (!server.Enabled) continue;
    // Returning here discards the tools gathered from earlier servers, so the caller gets all
    // tools or an error.
    VELMAR_ASSIGN_OR_RETURN(connectedServer connected, connectInTime(ctx, server, options));
    // A fixed mode is used exactly as given. Otherwise only the trimmed, exact "none" counts: "
    // none " gives none, while "None" and an empty mode give ask.
    const std::string mode(fixed_mode                                         ? *fixed_mode
                           : base::TrimSpace(server.PermissionMode) == "none" ? toolapi::kPermissionNone
                                                                              : toolapi::kPermissionAsk);
    // The reference is not const so that each definition can be moved into its Tool.
    for (toolDefinition& definition : connected.tools) {
      out.push_back(std::make_shared<Tool>(server, std::move(definition), connected.client, mode,
                                           ToolCallBound{.Timeout = options.CallTimeout, .Clock = &clockOf(options)}));
    }
  }
  return out;
}

}  // namespace

std::string normalizedTransport(std::string_view type) {
  // For example, " Streamable_HTTP " becomes "streamable_http" and then "http". An unknown type
  // such as "ws" is returned as it is, and connectServer refuses it.
  std::string normalized = base::LowerTrimmed(type);
  if (normalized == "streaming_http" || normalized == "streamable_http") return "http";
  if (normalized == "eventsource") return "sse";
  return normalized;
}

base::Result<toolapi::ToolList> LoadTools(const base::Context& ctx,
                                          const std::vector<domain::McpServerSettings>& servers,
                                          const LoadOptions& options) {
  // nullopt leaves the mode to each server's own PermissionMode.
  return loadTools(ctx, servers, std::nullopt, options);
}

base::Result<toolapi::ToolList> LoadToolsWithPermission(const base::Context& ctx,
                                                        const std::vector<domain::McpServerSettings>& servers,
                                                        std::string_view permission_mode,
                                                        const LoadOptions& options) {
  // Even an empty permission_mode is a fixed one here and overrides the servers' settings.
  return loadTools(ctx, servers, permission_mode, options);
}

}  // namespace velmar::mcp
