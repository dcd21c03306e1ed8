#include "internal/base/json_value.h"

#include <ostream>

#include "internal/base/json.h"

namespace velmar::base {

bool JsonValue::IsNull() const { return Get().is_null(); }

bool JsonValue::IsEmpty() const { return IsEmptyValue(Get()); }

bool JsonValue::Equals(const JsonValue& other) const {
  return content_ == other.content_ || Get() == other.Get();
}

std::ostream& JsonValue::Print(std::ostream& out) const { return out << EncodeJson(Get()); }

}  // namespace velmar::base
