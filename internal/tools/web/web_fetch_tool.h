// The "web_fetch" tool: one web page as plain text (httpGet, then stripHTML).
//
// The address is the "url" argument; "max_chars" bounds the text in bytes (default and for 0 or
// less 5000, at most 20000), cut where no UTF-8 character is split. In "default" mode the fetch
// follows web_fetch's local-network rule (fetch_destination.h); in full access it goes wherever
// the page leads.
//
// Errors: in a turn from outside the company, before anything is sent, the permission request of
// toolapi/outside_turn.h; a page that leads into this machine or the local network without a grant
// fails the call with a permission request for {"kind":"network","domain":HOST}; a context that
// ended is the call's error; every other failure of the fetch is the error result
// "错误：网页抓取失败: " followed by the failure's text ("HTTP 404" for a status).
//
// Thread-safety: the tool keeps no state; calls may run at once.
#pragma once

#include "internal/toolapi/tool.h"
#include "internal/tools/web/fetch_destination.h"

namespace velmar::tools::web {

class WebFetchTool final : public toolapi::Tool {
 public:
  // Host names resolve with the system's resolver; the fetch's time limit runs on clock, which must
  // outlive the tool.
  explicit WebFetchTool(const base::Clock& clock = base::SystemClock())
      : WebFetchTool(systemHostResolver(), clock) {}
  // Another resolver (tests: names that lead to a stand-in).
  explicit WebFetchTool(HostResolver resolver, const base::Clock& clock = base::SystemClock())
      : resolver_(std::move(resolver)), clock_(&clock) {}

  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  HostResolver resolver_;
  const base::Clock* clock_;
};

}  // namespace velmar::tools::web
