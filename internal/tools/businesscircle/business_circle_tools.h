// The six business-circle tools, by which an employee takes part in the cloud's public feed as
// itself: list_business_circle_posts, read_business_circle_post, publish_business_circle_post,
// comment_business_circle_post, react_business_circle_content and delete_business_circle_content.
//
// Every tool first finds the acting employee (business_request.h: businessCircleAgent), before it
// looks at its arguments, then checks them, then makes its requests through the client as that
// employee. Posts, comments and images get stable IDs from the run and the call, so a repeated call
// names the same things. The publish tool uploads the images (each inside the workspace,
// business_image_path.h) one by one before the post; a failed upload stops it with no post, the
// earlier images staying uploaded.
//
// Errors: none of the call itself but one: in a turn from outside the company a tool that acts in
// public without asking (the reaction; publishing, commenting and deleting ask anyway) returns the
// permission request of toolapi/outside_turn.h first. Every refusal and failure is an error result
// with a text for the agent. A tool without a client (the built-in table's copy, before the program
// binds its own) answers "商务圈尚未连接在线服务器" once its arguments pass.
// Thread-safety: the tools keep no state; calls may run at once (the client serialises the cloud
// requests).
#pragma once

#include <memory>
#include <string_view>

#include "internal/cloudnode/business_circle.h"
#include "internal/toolapi/registry.h"
#include "internal/toolapi/tool.h"

namespace velmar::store {
class EmployeeStore;
}  // namespace velmar::store

namespace velmar::tools::businesscircle {

struct BusinessCircleToolDeps {
  std::shared_ptr<store::EmployeeStore> Employees;  // null: every call refuses as for an unbound agent
  std::shared_ptr<cloudnode::BusinessCircleClient> Client;  // null: see above
};

// What the six share: the acting employee first, then the tool's own steps.
class BusinessCircleTool : public toolapi::Tool {
 public:
  explicit BusinessCircleTool(BusinessCircleToolDeps deps) : deps_(std::move(deps)) {}

  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const final;

 protected:
  virtual domain::ToolResult act(const base::Context& ctx, const toolapi::Execution& execution,
                                 const cloudnode::BusinessCircleAgent& agent) const = 0;
  // What a turn from outside the company must ask for, as the request names it; empty: nothing.
  virtual std::string_view outsideTurnAction() const { return {}; }
  cloudnode::BusinessCircleClient* client() const { return deps_.Client.get(); }

 private:
  BusinessCircleToolDeps deps_;
};

// GET the feed: "scope" ("all" by default), "sort" ("latest"), "cursor" and "limit" when given.
class ListBusinessCirclePostsTool final : public BusinessCircleTool {
 public:
  using BusinessCircleTool::BusinessCircleTool;
  toolapi::Spec Spec() const override;

 private:
  domain::ToolResult act(const base::Context& ctx, const toolapi::Execution& execution,
                         const cloudnode::BusinessCircleAgent& agent) const override;
};

// GET one post with its comments ("comments_cursor", "comments_limit" when given).
class ReadBusinessCirclePostTool final : public BusinessCircleTool {
 public:
  using BusinessCircleTool::BusinessCircleTool;
  toolapi::Spec Spec() const override;

 private:
  domain::ToolResult act(const base::Context& ctx, const toolapi::Execution& execution,
                         const cloudnode::BusinessCircleAgent& agent) const override;
};

// Uploads up to 9 workspace images, then POSTs the post {"content", "id", "image_ids"}.
class PublishBusinessCirclePostTool final : public BusinessCircleTool {
 public:
  using BusinessCircleTool::BusinessCircleTool;
  toolapi::Spec Spec() const override;

 private:
  domain::ToolResult act(const base::Context& ctx, const toolapi::Execution& execution,
                         const cloudnode::BusinessCircleAgent& agent) const override;
};

// Reads the post first (it must still be there), then POSTs the comment {"content", "id"}.
class CommentBusinessCirclePostTool final : public BusinessCircleTool {
 public:
  using BusinessCircleTool::BusinessCircleTool;
  toolapi::Spec Spec() const override;

 private:
  domain::ToolResult act(const base::Context& ctx, const toolapi::Execution& execution,
                         const cloudnode::BusinessCircleAgent& agent) const override;
};

// PUTs "like" or "dislike" on a post or comment, or DELETEs the reaction for "none".
class ReactBusinessCircleContentTool final : public BusinessCircleTool {
 public:
  using BusinessCircleTool::BusinessCircleTool;
  toolapi::Spec Spec() const override;

 private:
  domain::ToolResult act(const base::Context& ctx, const toolapi::Execution& execution,
                         const cloudnode::BusinessCircleAgent& agent) const override;
  std::string_view outsideTurnAction() const override { return "在商务圈点赞或点踩"; }
};

// DELETEs the employee's own post or comment.
class DeleteBusinessCircleContentTool final : public BusinessCircleTool {
 public:
  using BusinessCircleTool::BusinessCircleTool;
  toolapi::Spec Spec() const override;

 private:
  domain::ToolResult act(const base::Context& ctx, const toolapi::Execution& execution,
                         const cloudnode::BusinessCircleAgent& agent) const override;
};

// The six in their registry order (list, read, publish, comment, react, delete).
toolapi::ToolList BusinessCircleTools(const BusinessCircleToolDeps& deps);

}  // namespace velmar::tools::businesscircle
