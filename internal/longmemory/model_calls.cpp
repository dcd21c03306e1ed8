/*
 * Sends one prompt to a model, gathers the streamed answer and reads a JSON object out of it. In
 * complete the caller's thread waits on a queue while ChunkReceiver's own thread blocks on the
 * provider. The model name is picked before the call, the answer goes to decodeJSONObject
 * afterwards, and memoryObservedOutcome turns a final status into span values.
 */
#include "internal/longmemory/model_calls.h"

#include <thread>

#include "internal/base/channel.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/longmemory/phase1_output.h"
#include "internal/observability/service.h"

namespace velmar::longmemory {
namespace {

std::string firstNonBlank(std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (std::string_view trimmed = base::TrimSpace(name); !trimmed.empty()) return std::string(trimmed);
  }
  return "";
}

domain::Message textMessage(std::string_view id, std::string_view role, std::string_view text) {
  domain::Message message;
  message.ID = std::string(id);
  message.Role = std::string(role);
  message.Content.push_back({.Type = std::string(domain::kContentText), .Text = std::string(text)});
  return message;
}

// Either sign is enough: a sentinel found by Is, or the error's own kind.
bool cancellation(const base::Error& err) {
  const base::ErrorKind kind = err.Kind();
  return err.Is(base::kCanceled) || err.Is(base::kDeadlineExceeded) || kind == base::ErrorKind::kCanceled ||
         kind == base::ErrorKind::kDeadlineExceeded;
}

// The receive task of one stream: it reads chunks until the end, an error or a closed queue, and
// hands each to the caller through a queue of one place. Destroying it closes the queue and the
// stream, which ends a read the provider keeps blocked, and waits for the task; whatever the task
// read last is dropped.
class ChunkReceiver {
 public:
  // The thread starts inside this constructor, so the queue has to be declared before task_ to
  // exist by then.
  explicit ChunkReceiver(llm::Stream& stream) : stream_(stream), task_([this] { receive(); }) {}
  ChunkReceiver(const ChunkReceiver&) = delete;
  ChunkReceiver& operator=(const ChunkReceiver&) = delete;
  ~ChunkReceiver() {
    // The task may be stuck in Send on the full queue, with a context that does not end; without
    // this close, the join that follows the destructor's body would wait forever.
    received_.Close();
    (void)stream_.Close();
  }

  // The next chunk or read error; nullopt when ctx ended first.
  std::optional<base::Result<llm::Chunk>> Next(const base::Context& ctx) { return received_.Receive(ctx); }

 private:
  void receive() {
    for (;;) {
      base::Result<llm::Chunk> chunk = stream_.Recv();
      // Worked out before the move below empties chunk. Send comes before the test of last, so the
      // final chunk or error still reaches the caller.
      const bool last = !chunk || chunk->Type == llm::kChunkDone;
      if (!received_.Send(base::Context::Background(), std::move(chunk)) || last) return;
    }
  }

  llm::Stream& stream_;
  base::Channel<base::Result<llm::Chunk>> received_{1};
  std::jthread task_;  // declared last: joined first, before the queue goes
};

// The answer of a model as far as its JSON object goes.
base::Result<std::string_view> jsonObjectText(std::string_view answer, std::string& unfenced) {
  // The result points into answer or, once a fence was removed, into unfenced, so both must
  // outlive it.
  std::string_view text = base::TrimSpace(answer);
  if (text.starts_with("```")) {
    std::vector<std::string_view> lines = base::Split(text, '\n');
    // The lines between the first and the last are kept, which takes at least three; a fenced
    // answer on one line goes on whole, and the brace search below still finds its object.
    if (lines.size() > 2) {
      unfenced.clear();
      for (size_t i = 1; i + 1 < lines.size(); ++i) {
        if (i > 1) unfenced += '\n';
        unfenced += lines[i];
      }
      text = base::TrimSpace(unfenced);
    }
  }
  // For {"a":1} or {"b":2} this spans both objects, and ParseFirstJson later takes the first.
  const size_t open = text.find('{');
  const size_t close = text.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return base::Fail("模型没有返回 JSON 对象");
  }
  return text.substr(open, close - open + 1);
}

template <class T>
base::Status decodeInto(std::string_view answer, T& out) {
  std::string unfenced;
  VELMAR_ASSIGN_OR_RETURN(std::string_view object, jsonObjectText(answer, unfenced));
  // The lambda gathers parse and conversion errors so that both get the same prefix; a missing
  // object has already returned with its own text.
  auto decoded = [&]() -> base::Status {
    VELMAR_ASSIGN_OR_RETURN(base::Json value, base::ParseFirstJson(object));
    return base::FromJson(value, out);
  }();
  if (!decoded) return base::Fail(base::Error::Wrap("解析模型 JSON 失败", decoded.error()));
  return base::Ok();
}

}  // namespace

std::string modelName(const domain::Settings& settings, std::string_view fallback) {
  return firstNonBlank({settings.Model.DefaultModel, settings.Model.Model, fallback});
}

std::string extractionModelName(const domain::Settings& settings, std::string_view fallback) {
  std::string chosen = firstNonBlank({settings.Company.LongMemory.ExtractModelName});
  return chosen.empty() ? modelName(settings, fallback) : chosen;
}

std::string consolidationModelName(const domain::Settings& settings, std::string_view fallback) {
  std::string chosen = firstNonBlank({settings.Company.LongMemory.ConsolidationModelName});
  return chosen.empty() ? modelName(settings, fallback) : chosen;
}

base::Result<std::string> complete(const base::Context& ctx, llm::Client* client, std::string_view model,
                                   std::string_view reasoning_effort, std::string_view system_prompt,
                                   std::string_view user_prompt) {
  if (client == nullptr) return base::Fail("长期记忆缺少模型客户端");
  llm::Request request{.Model = std::string(base::TrimSpace(model)),
                       .ReasoningEffort = std::string(base::TrimSpace(reasoning_effort)),
                       .Messages = {textMessage("longmemory-system", domain::kRoleSystem, system_prompt),
                                    textMessage("longmemory-input", domain::kRoleUser, user_prompt)}};
  VELMAR_ASSIGN_OR_RETURN(std::unique_ptr<llm::Stream> stream,
                          client->Stream(observability::WithPurpose(ctx, kPurposeMemoryExtraction), request));
  // Declared after stream, hence destroyed before it: the thread is joined while the stream still
  // exists.
  ChunkReceiver receiver(*stream);
  std::string answer;
  for (;;) {
    std::optional<base::Result<llm::Chunk>> next = receiver.Next(ctx);
    // Tested before the end of stream below, so an end that arrives as an error once the context
    // is done counts as cut off; a done chunk is still accepted then.
    if (!next || (!*next && ctx.Done())) {
      const base::Error ended = *ctx.Err();
      llm::FailStream(*stream, ended);
      return base::Fail(ended);
    }
    if (!*next) {
      if (next->error().Is(llm::kEndOfStream)) break;
      llm::FailStream(*stream, next->error());
      return base::Fail(next->error());
    }
    if ((*next)->Type == llm::kChunkText) answer += (*next)->Text;
    if ((*next)->Type == llm::kChunkDone) break;
  }
  // An empty answer is a success here and fails later in jsonObjectText.
  return std::string(base::TrimSpace(answer));
}

base::Status decodeJSONObject(std::string_view text, Phase1Output& out) { return decodeInto(text, out); }

std::pair<std::string_view, std::string_view> memoryObservedOutcome(const base::Status& result) {
  if (result) return {observability::kStatusSucceeded, ""};
  if (cancellation(result.error())) return {observability::kStatusCancelled, "cancelled"};
  return {observability::kStatusFailed, "internal"};
}

}  // namespace velmar::longmemory
