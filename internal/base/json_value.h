// JsonValue: a free-form JSON value held by a record (a tool call's arguments, an event's payload,
// a producer's metadata), opaque here so that record headers need no JSON library.
//
// A number, a bool, text or nullptr converts to one anywhere (`.Arguments = {{"path", "a"}}`). A
// caller that builds a value from the JSON library's types (an AnyJson or a Json) or reads the
// content includes internal/base/json.h, which defines that conversion and Get(), the value as an
// AnyJson (object keys sorted).
//
// The content never changes once made; assigning a new value replaces it. Copies share it, so
// copying a record is cheap.
//
// Thread-safety: immutable content; a JsonValue may be copied and read from any thread.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace velmar::base {

// A value of the JSON library (AnyJson, Json) that a JsonValue can be made of.
template <class T>
concept JsonLibraryValueSource = requires(const std::remove_cvref_t<T>& v) {
  v.is_null();
  v.is_discarded();
};

class JsonValue {
 public:
  JsonValue() = default;  // null
  JsonValue(std::nullptr_t) {}
  JsonValue(bool value);
  JsonValue(double value);
  JsonValue(const char* text);
  JsonValue(std::string_view text);
  JsonValue(const std::string& text);
  template <std::integral I>
    requires(!std::is_same_v<I, bool>)
  JsonValue(I value) : JsonValue(std::is_signed_v<I> ? FromInteger(static_cast<int64_t>(value))
                                                     : FromUnsigned(static_cast<uint64_t>(value))) {}
  // Defined in internal/base/json.h.
  template <JsonLibraryValueSource T>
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

  static JsonValue FromInteger(int64_t value);
  static JsonValue FromUnsigned(uint64_t value);

  bool Equals(const JsonValue& other) const;
  std::ostream& Print(std::ostream& out) const;

  std::shared_ptr<const Content> content_;  // nullptr: null
};

}  // namespace velmar::base
