/*
 * Copies a provider request recursively into a bounded JSON value without its private parts.
 * WithoutPrivateModelFields starts each call with a fresh budget, and CopyModelFields passes it by
 * reference through the recursion, so siblings and nested values draw on one shared allowance.
 * PrivateModelField decides by key name which object entries are skipped.
 */
#include "internal/llm/request_redaction.h"

#include "internal/base/json.h"
#include "internal/base/text.h"

namespace velmar::llm {
namespace {

constexpr int kMaxDepth = 16;
constexpr size_t kMaxListElements = 1024;
constexpr size_t kMaxMapEntries = 256;

base::Json CopyModelFields(const base::Json& v, int depth, int64_t& budget) {
  if (v.is_null() || v.is_discarded()) return nullptr;
  // The root has depth 0, so depth 16 is still copied and 17 is replaced. Null is handled earlier
  // and stays null even when the budget is spent.
  if (budget <= 0 || depth > kMaxDepth) return "[已截断]";
  if (v.is_boolean()) {
    budget -= 8;
    return v;
  }
  if (v.is_number()) {
    budget -= 24;
    return v;
  }
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    if (s.size() >= 5 && s.starts_with("data:")) return "[已省略媒体内容]";
    // The budget is positive here, so the cast cannot wrap.
    const size_t keep = std::min(s.size(), static_cast<size_t>(budget));
    budget -= static_cast<int64_t>(keep);
    return s.substr(0, keep);
  }
  if (v.is_binary()) return "[已省略二进制内容]";
  if (v.is_array()) {
    base::Json out = base::Json::array();
    size_t n = 0;
    for (const auto& e : v) {
      if (n++ >= kMaxListElements || budget <= 0) break;
      budget -= 8;
      out.push_back(CopyModelFields(e, depth + 1, budget));
    }
    return out;
  }
  if (v.is_object()) {
    if (auto it = v.find("type");
        it != v.end() && it->is_string() && it->get_ref<const std::string&>() == "reasoning") {
      return "[推理项目不采集]";
    }
    base::Json out = base::Json::object();
    for (auto it = v.begin(); it != v.end(); ++it) {
      // out.size() counts kept entries, so skipped private keys use up neither the entry limit nor
      // the budget.
      if (budget <= 0 || out.size() >= kMaxMapEntries) break;
      if (PrivateModelField(it.key())) continue;
      budget -= static_cast<int64_t>(it.key().size()) + 8;
      out[it.key()] = CopyModelFields(it.value(), depth + 1, budget);
    }
    return out;
  }
  return nullptr;
}

}  // namespace

bool PrivateModelField(std::string_view name) {
  const std::string lower = base::ToLowerASCII(name);
  for (std::string_view word : {"reasoning", "encrypted", "thinking", "metadata", "image", "audio", "file"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

base::Json WithoutPrivateModelFields(const base::Json& request) {
  int64_t budget = kRedactionBudget;
  return CopyModelFields(request, 0, budget);
}

}  // namespace velmar::llm
