#include "internal/runtime/model_origin.h"

#include "internal/base/text.h"

namespace velmar::runtime {
namespace {

const int modelOriginKey = 0;

}  // namespace

base::Context withModelOrigin(const base::Context& ctx, std::string_view traceparent) {
  if (traceparent.empty()) return ctx;
  return base::WithValue(ctx, &modelOriginKey, std::string(traceparent));
}

std::vector<std::string> modelOriginLinks(const base::Context& ctx) {
  const auto* origin = ctx.Value<std::string>(&modelOriginKey);
  if (origin == nullptr) return {};
  const std::vector<std::string_view> parts = base::Split(*origin, '-');
  if (parts.size() != 4 || parts[1].size() != 32 || parts[2].size() != 16) return {};
  return {*origin};
}

}  // namespace velmar::runtime
