// The executive assistant's tools for the chairman's todo list (internal/chairmantodo):
// chairman_todo_list, chairman_todo_create, chairman_todo_update and chairman_todo_archive. The
// role policy (internal/roletools) gives them to every executive assistant and to nobody else; the
// tools themselves do not look at the caller's role.
//
// A todo made here has the source "tool" and the calling agent's participant ID (the execution's
// AgentConfig.ID) as both its source agent and source employee. Texts from the model are read in
// their plain form (todo_arguments.h): a number given as a title is its decimal text.
//
// Errors: a refusal of the arguments or of the todo service (a blank title, an invalid status, an
// unknown ID: "not found", no store: "待办存储不可用") is a result with IsError set and the
// refusal's text, never a failed call; only a context already ended when the call begins fails the
// call, with the context's error.
// Thread-safety: the tools keep no state of their own; any number of calls may run at once.
#pragma once

#include <memory>

#include "internal/chairmantodo/service.h"
#include "internal/toolapi/tool.h"

namespace velmar::store {
class ChairmanTodoStore;
}  // namespace velmar::store

namespace velmar::tools::chairmantodo {

// Lists the todos (archived ones only with "include_archived"), filtered by status, priority and
// assignee as given, trimmed; an unknown status or priority lists nothing.
class ChairmanTodoListTool final : public toolapi::Tool {
 public:
  explicit ChairmanTodoListTool(std::shared_ptr<store::ChairmanTodoStore> todos) : todos_(std::move(todos)) {}
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  ::velmar::chairmantodo::Service todos_;
};

// Adds a todo; status, priority and the IDs are trimmed first, so " completed" is accepted.
class ChairmanTodoCreateTool final : public toolapi::Tool {
 public:
  explicit ChairmanTodoCreateTool(std::shared_ptr<store::ChairmanTodoStore> todos)
      : todos_(std::move(todos)) {}
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  ::velmar::chairmantodo::Service todos_;
};

// Changes the fields whose keys the call gives, untrimmed, so " completed" is refused; an empty
// "tags" list clears the tags, a blank "due_at" (or only "dueAt") leaves the due time.
class ChairmanTodoUpdateTool final : public toolapi::Tool {
 public:
  explicit ChairmanTodoUpdateTool(std::shared_ptr<store::ChairmanTodoStore> todos)
      : todos_(std::move(todos)) {}
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  ::velmar::chairmantodo::Service todos_;
};

// Sets the status "archived"; archiving again keeps the first archive time.
class ChairmanTodoArchiveTool final : public toolapi::Tool {
 public:
  explicit ChairmanTodoArchiveTool(std::shared_ptr<store::ChairmanTodoStore> todos)
      : todos_(std::move(todos)) {}
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  ::velmar::chairmantodo::Service todos_;
};

}  // namespace velmar::tools::chairmantodo
