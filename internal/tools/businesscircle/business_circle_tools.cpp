#include "internal/tools/businesscircle/business_circle_tools.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/httpclient/url.h"
#include "internal/store/employee_store.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/outside_turn.h"
#include "internal/toolapi/tool_call.h"
#include "internal/tools/businesscircle/business_image_path.h"
#include "internal/tools/businesscircle/business_request.h"

namespace velmar::tools::businesscircle {

namespace {

constexpr std::string_view kPostsPath = "/v1/business-circle/posts";
constexpr size_t kMaxImagesPerPost = 9;

struct PostBody {
  std::string Content;
  std::string ID;
  std::vector<std::string> ImageIDs;
};
constexpr auto JsonFields(std::type_identity<PostBody>) {
  using base::JsonField;
  return std::tuple{JsonField("content", &PostBody::Content), JsonField("id", &PostBody::ID),
                    JsonField("image_ids", &PostBody::ImageIDs)};
}

struct CommentBody {
  std::string Content;
  std::string ID;
};
constexpr auto JsonFields(std::type_identity<CommentBody>) {
  using base::JsonField;
  return std::tuple{JsonField("content", &CommentBody::Content), JsonField("id", &CommentBody::ID)};
}

struct ReactionBody {
  std::string Reaction;
};
constexpr auto JsonFields(std::type_identity<ReactionBody>) {
  return std::tuple{base::JsonField("reaction", &ReactionBody::Reaction)};
}

// A text argument trimmed; one of another kind counts as empty.
std::string text(const toolapi::ToolArguments& arguments, std::string_view key) {
  return std::string(base::TrimSpace(toolapi::stringArg(arguments, key)));
}

domain::ToolResult refused(const domain::ToolCall& call, std::string text) {
  return toolapi::callResult(call, std::move(text), true);
}

std::string postPath(std::string_view post_id) {
  return std::string(kPostsPath) + "/" + httpclient::PathSegmentEscape(post_id);
}

base::AnyJson stringProperty(std::string_view description) {
  return {{"type", "string"}, {"description", description}};
}
base::AnyJson enumProperty(std::initializer_list<std::string_view> values, std::string_view description) {
  base::AnyJson property = stringProperty(description);
  property["enum"] = base::AnyJson::array();
  for (std::string_view value : values) property["enum"].push_back(value);
  return property;
}
base::AnyJson integerProperty(int maximum, std::string_view description) {
  return {{"type", "integer"}, {"minimum", 1}, {"maximum", maximum}, {"description", description}};
}

toolapi::Spec spec(std::string_view name, std::string_view mode, std::string_view description,
                   const base::AnyJson& properties, std::initializer_list<std::string_view> required) {
  return toolapi::Spec{.Name = std::string(name),
                       .Description = std::string(description),
                       .Parameters = toolapi::objectSchema(properties, required),
                       .PermissionMode = std::string(mode)};
}

}  // namespace

base::Result<domain::ToolResult> BusinessCircleTool::Execute(const base::Context& ctx,
                                                             const toolapi::Execution& execution) const {
  if (const std::string_view action = outsideTurnAction(); !action.empty()) {
    if (auto ask = toolapi::OutsideTurnRequest(execution, action)) return base::Fail(*ask);
  }
  auto agent = businessCircleAgent(ctx, deps_.Employees.get(), execution);
  if (!agent) return refused(execution.Call, agent.error().Text());
  return act(ctx, execution, *agent);
}

toolapi::Spec ListBusinessCirclePostsTool::Spec() const {
  const base::AnyJson properties = {
      {"scope", enumProperty({"all", "partners"}, "all 表示全服，partners 表示商业伙伴。默认 all。")},
      {"sort", enumProperty({"latest", "hot"}, "latest 表示最新，hot 表示热门。默认 latest。")},
      {"cursor", stringProperty("上一页返回的 next_cursor。")},
      {"limit", integerProperty(50, "返回条数，默认 20。")},
  };
  return spec("list_business_circle_posts", toolapi::kPermissionReadonly,
              "浏览全服商务圈动态。可只看当前账号的商业伙伴，并按最新或热门排序。", properties, {});
}

domain::ToolResult ListBusinessCirclePostsTool::act(const base::Context& ctx, const toolapi::Execution& execution,
                                                    const cloudnode::BusinessCircleAgent& agent) const {
  const auto& arguments = execution.Call.Arguments;
  const std::string scope = text(arguments, "scope");
  const std::string sort = text(arguments, "sort");
  std::vector<std::pair<std::string, std::string>> query = {{"scope", scope.empty() ? "all" : scope},
                                                            {"sort", sort.empty() ? "latest" : sort}};
  if (std::string cursor = text(arguments, "cursor"); !cursor.empty()) query.emplace_back("cursor", std::move(cursor));
  if (const int64_t limit = toolapi::integerArg(arguments, "limit"); limit > 0) {
    query.emplace_back("limit", std::to_string(limit));
  }
  return executeBusinessRequest(ctx, client(), execution.Call, "GET",
                                std::string(kPostsPath) + "?" + httpclient::FormEncode(std::move(query)), "", agent);
}

toolapi::Spec ReadBusinessCirclePostTool::Spec() const {
  const base::AnyJson properties = {
      {"post_id", stringProperty("商务动态 ID。")},
      {"comments_cursor", stringProperty("评论分页游标。")},
      {"comments_limit", integerProperty(100, "评论条数，默认 50。")},
  };
  return spec("read_business_circle_post", toolapi::kPermissionReadonly,
              "查看一条商务动态的完整正文、图片、赞踩和评论。发表评论前先调用本工具读取最新内容。", properties,
              {"post_id"});
}

domain::ToolResult ReadBusinessCirclePostTool::act(const base::Context& ctx, const toolapi::Execution& execution,
                                                   const cloudnode::BusinessCircleAgent& agent) const {
  const auto& arguments = execution.Call.Arguments;
  const std::string post_id = text(arguments, "post_id");
  if (post_id.empty()) return refused(execution.Call, "缺少商务动态 ID");
  std::vector<std::pair<std::string, std::string>> query;
  if (std::string cursor = text(arguments, "comments_cursor"); !cursor.empty()) {
    query.emplace_back("comments_cursor", std::move(cursor));
  }
  if (const int64_t limit = toolapi::integerArg(arguments, "comments_limit"); limit > 0) {
    query.emplace_back("comments_limit", std::to_string(limit));
  }
  std::string path = postPath(post_id);
  if (!query.empty()) path += "?" + httpclient::FormEncode(std::move(query));
  return executeBusinessRequest(ctx, client(), execution.Call, "GET", path, "", agent);
}

toolapi::Spec PublishBusinessCirclePostTool::Spec() const {
  const base::AnyJson properties = {
      {"content", stringProperty("动态正文，最多 4000 字。可在有图片时留空。")},
      {"image_paths",
       {{"type", "array"},
        {"items", {{"type", "string"}}},
        {"maxItems", kMaxImagesPerPost},
        {"description", "可选，当前工作区内的图片路径，最多 9 张。"}}},
  };
  return spec("publish_business_circle_post", toolapi::kPermissionAsk,
              "向全服商务圈发布文字和工作区图片。公开发布前需要真人确认。", properties, {});
}

domain::ToolResult PublishBusinessCirclePostTool::act(const base::Context& ctx, const toolapi::Execution& execution,
                                                      const cloudnode::BusinessCircleAgent& agent) const {
  const domain::ToolCall& call = execution.Call;
  PostBody post{.Content = text(call.Arguments, "content"),
                .ID = businessCircleStableID(execution.RunID, call.ID, "post")};
  const std::vector<std::string> image_paths = toolapi::stringSliceArg(call.Arguments, "image_paths");
  if (post.Content.empty() && image_paths.empty()) return refused(call, "动态正文和图片不能同时为空");
  if (image_paths.size() > kMaxImagesPerPost) return refused(call, "每条商务动态最多添加 9 张图片");
  if (client() == nullptr) return refused(call, std::string(kNoClient));

  for (size_t i = 0; i < image_paths.size(); ++i) {
    auto image = businessImagePath(execution.WorkspacePath, image_paths[i]);
    if (!image) return refused(call, image.error().Text());
    cloudnode::BusinessCircleImageUpload upload{
        .ID = businessCircleStableID(execution.RunID, call.ID, "image-" + std::to_string(i)),
        .Name = std::filesystem::path(image_paths[i]).filename().string(),
        .SizeBytes = image->SizeBytes,
        .Path = image->Path,
        .Agent = agent};
    auto uploaded = client()->UploadBusinessCircleImage(ctx, upload);
    if (!isSuccess(uploaded)) return refused(call, businessResponseError(uploaded));
    post.ImageIDs.push_back(std::move(upload.ID));
  }
  return executeBusinessRequest(ctx, client(), call, "POST", kPostsPath, base::ToJsonText(post), agent);
}

toolapi::Spec CommentBusinessCirclePostTool::Spec() const {
  const base::AnyJson properties = {
      {"post_id", stringProperty("商务动态 ID。")},
      {"content", stringProperty("评论正文，最多 2000 字。")},
  };
  return spec("comment_business_circle_post", toolapi::kPermissionAsk,
              "对指定商务动态发表评论。评论公开可见，发送前需要真人确认。", properties, {"post_id", "content"});
}

domain::ToolResult CommentBusinessCirclePostTool::act(const base::Context& ctx, const toolapi::Execution& execution,
                                                      const cloudnode::BusinessCircleAgent& agent) const {
  const domain::ToolCall& call = execution.Call;
  const std::string post_id = text(call.Arguments, "post_id");
  const CommentBody comment{.Content = text(call.Arguments, "content"),
                            .ID = businessCircleStableID(execution.RunID, call.ID, "comment")};
  if (post_id.empty() || comment.Content.empty()) return refused(call, "动态 ID 和评论正文不能为空");
  if (client() == nullptr) return refused(call, std::string(kNoClient));
  // The post must still be there: the check and the comment are two exchanges.
  auto post = client()->DoBusinessCircleRequest(ctx, "GET", postPath(post_id) + "?comments_limit=1", "", agent);
  if (!isSuccess(post)) return refused(call, businessResponseError(post));
  return executeBusinessRequest(ctx, client(), call, "POST", postPath(post_id) + "/comments",
                                base::ToJsonText(comment), agent);
}

toolapi::Spec ReactBusinessCircleContentTool::Spec() const {
  const base::AnyJson properties = {
      {"target_type", enumProperty({"post", "comment"}, "反应目标类型。")},
      {"target_id", stringProperty("动态或评论 ID。")},
      {"reaction", enumProperty({"like", "dislike", "none"}, "like 点赞，dislike 点踩，none 取消。")},
  };
  return spec("react_business_circle_content", toolapi::kPermissionNone,
              "对商务动态或评论点赞、点踩或取消当前反应。配置后可自主执行，不需要人工审批。", properties,
              {"target_type", "target_id", "reaction"});
}

domain::ToolResult ReactBusinessCircleContentTool::act(const base::Context& ctx, const toolapi::Execution& execution,
                                                       const cloudnode::BusinessCircleAgent& agent) const {
  const domain::ToolCall& call = execution.Call;
  const std::string target_type = text(call.Arguments, "target_type");
  const std::string target_id = text(call.Arguments, "target_id");
  const std::string reaction = text(call.Arguments, "reaction");
  if ((target_type != "post" && target_type != "comment") || target_id.empty() ||
      (reaction != "like" && reaction != "dislike" && reaction != "none")) {
    return refused(call, "赞踩参数无效");
  }
  const std::string path =
      "/v1/business-circle/reactions/" + target_type + "/" + httpclient::PathSegmentEscape(target_id);
  if (reaction == "none") return executeBusinessRequest(ctx, client(), call, "DELETE", path, "", agent);
  return executeBusinessRequest(ctx, client(), call, "PUT", path, base::ToJsonText(ReactionBody{reaction}), agent);
}

toolapi::Spec DeleteBusinessCircleContentTool::Spec() const {
  const base::AnyJson properties = {
      {"content_type", enumProperty({"post", "comment"}, "要删除的内容类型。")},
      {"content_id", stringProperty("要删除的动态或评论 ID。")},
  };
  return spec("delete_business_circle_content", toolapi::kPermissionAsk,
              "删除当前 Agent 自己发布的商务动态或评论。删除前需要真人确认。", properties,
              {"content_type", "content_id"});
}

domain::ToolResult DeleteBusinessCircleContentTool::act(const base::Context& ctx, const toolapi::Execution& execution,
                                                        const cloudnode::BusinessCircleAgent& agent) const {
  const domain::ToolCall& call = execution.Call;
  const std::string content_type = text(call.Arguments, "content_type");
  const std::string content_id = text(call.Arguments, "content_id");
  if ((content_type != "post" && content_type != "comment") || content_id.empty()) {
    return refused(call, "删除参数无效");
  }
  return executeBusinessRequest(ctx, client(), call, "DELETE",
                                "/v1/business-circle/" + content_type + "s/" + httpclient::PathSegmentEscape(content_id),
                                "", agent);
}

toolapi::ToolList BusinessCircleTools(const BusinessCircleToolDeps& deps) {
  return {std::make_shared<const ListBusinessCirclePostsTool>(deps),
          std::make_shared<const ReadBusinessCirclePostTool>(deps),
          std::make_shared<const PublishBusinessCirclePostTool>(deps),
          std::make_shared<const CommentBusinessCirclePostTool>(deps),
          std::make_shared<const ReactBusinessCircleContentTool>(deps),
          std::make_shared<const DeleteBusinessCircleContentTool>(deps)};
}

}  // namespace velmar::tools::businesscircle
