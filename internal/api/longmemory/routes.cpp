/*
 * Binds each method and path of the memory page to its private handler.
 */
#include "internal/api/longmemory/routes.h"

namespace velmar::api::longmemory {

std::vector<Route> LongMemoryRoutes::Routes() {
  // The lambdas capture this, so the LongMemoryRoutes object must outlive the routes it returns.
  // The tests look routes up by these exact pattern strings.
  return {
      {"GET /api/company/long-memory", [this](auto& r, auto& w) { handleLongMemoryOverview(r, w); }},
      {"POST /api/company/long-memory/extract",
       [this](auto& r, auto& w) { handleStartLongMemoryExtraction(r, w); }},
      {"PATCH /api/company/long-memory/settings",
       [this](auto& r, auto& w) { handleLongMemorySettings(r, w); }},
      {"GET /api/company/long-memory/agent-session",
       [this](auto& r, auto& w) { handleLongMemoryAgentSession(r, w); }},
      {"GET /api/company/long-memory/file", [this](auto& r, auto& w) { handleLongMemoryFile(r, w); }},
      {"GET /api/company/long-memory/search", [this](auto& r, auto& w) { handleLongMemorySearch(r, w); }},
  };
}

}  // namespace velmar::api::longmemory
