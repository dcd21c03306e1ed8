/*
 * Stores a set of hooks in a context and looks it up again on each report. A missing set and an
 * empty callback both make the report a no-op, and whatever a hook throws stops here. FailStream
 * is separate: it finds out at run time whether a stream also offers Failer.
 */
#include "internal/llm/model.h"

namespace velmar::llm {
namespace {

// The key is this variable's address; its value plays no part.
const int kHooksKey = 0;

const ObservationHooks* HooksOf(const base::Context& ctx) { return ctx.Value<ObservationHooks>(&kHooksKey); }

}  // namespace

const base::Error kEndOfStream = base::Error::Sentinel("EOF");

bool FailStream(Stream& stream, const base::Error& reason) {
  // A cross-cast: Stream and Failer are unrelated classes that meet only in a concrete stream.
  auto* failer = dynamic_cast<Failer*>(&stream);
  if (failer == nullptr) return false;
  failer->Fail(reason);
  return true;
}

base::Context WithObservationHooks(const base::Context& ctx, ObservationHooks hooks) {
  return base::WithValue(ctx, &kHooksKey, std::move(hooks));
}

bool ObservesRequests(const base::Context& ctx) {
  const ObservationHooks* hooks = HooksOf(ctx);
  return hooks != nullptr && static_cast<bool>(hooks->RequestStarted);
}

void ObserveRequest(const base::Context& ctx, const base::Json& request) {
  const ObservationHooks* hooks = HooksOf(ctx);
  if (hooks == nullptr || !hooks->RequestStarted) return;
  try {
    hooks->RequestStarted(request);
  } catch (...) {
  }
}

void ObserveOutput(const base::Context& ctx, std::string_view type) {
  const ObservationHooks* hooks = HooksOf(ctx);
  if (hooks == nullptr || !hooks->OutputReceived) return;
  try {
    hooks->OutputReceived(type);
  } catch (...) {
  }
}

void ObserveResponseModel(const base::Context& ctx, std::string_view model) {
  if (model.empty()) return;
  const ObservationHooks* hooks = HooksOf(ctx);
  if (hooks == nullptr || !hooks->ResponseModel) return;
  try {
    hooks->ResponseModel(model);
  } catch (...) {
  }
}

}  // namespace velmar::llm
