// JsonValue: a free-form JSON value held by a record (a tool call's arguments, an event's payload,
// a producer's metadata), opaque here so that record headers need no JSON library.
//
// A caller that builds or reads the content includes internal/base/json.h, which defines the
// converting constructor (from a number, a bool, text, nullptr, an AnyJson or a Json) and Get(),
// the value as an AnyJson (object keys sorted). Without that header only copying, comparing,
// emptiness and printing are available.
//
// The content never changes once made; assigning a new value replaces it. Copies share it, so
// copying a record is cheap.
//
// Thread-safety: immutable content; a JsonValue may be copied and read from any thread.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string_view>
#include <type_traits>

namespace velmar::base {

// What a JsonValue can be made of: a number, a bool, text, nullptr, or a value of the JSON library
// (AnyJson, Json).
template <class T>
concept JsonValueSource =
    std::is_arithmetic_v<std::remove_cvref_t<T>> || std::is_null_pointer_v<std::remove_cvref_t<T>> ||
    std::is_convertible_v<T, std::string_view> || requires(const std::remove_cvref_t<T>& v) {
      v.is_null();
      v.is_discarded();
    };

class JsonValue {
 public:
  JsonValue() = default;  // null

  // Defined in internal/base/json.h.
  template <JsonValueSource T>
  JsonValue(T&& value);

  // The value as an AnyJson (a null value for the default); defined in internal/base/json.h.
  const auto& Get() const;

  bool IsNull() const;
  // Null, or an empty object, array or text: what "left out when empty" leaves out.
  bool IsEmpty() const;

  // The same JSON value (numbers compared as the JSON library does).
  friend bool operator==(const JsonValue& a, const JsonValue& b) { return a.Equals(b); }
  // The compact text (for test failure messages and logs).
  friend std::ostream& operator<<(std::ostream& out, const JsonValue& value) { return value.Print(out); }

 private:
  struct Content;

  bool Equals(const JsonValue& other) const;
  std::ostream& Print(std::ostream& out) const;

  std::shared_ptr<const Content> content_;  // nullptr: null
};

}  // namespace velmar::base
