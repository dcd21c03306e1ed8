// Result<T> and Status: the return types of every operation that can fail.
//
// Result<T> is std::expected<T, Error> made [[nodiscard]]; Status is Result<void>. Propagate with
// VELMAR_TRY(expr) (a Status or Result whose value is not needed) and
// VELMAR_ASSIGN_OR_RETURN(lhs, expr).
#pragma once

#include <expected>
#include <utility>

#include "internal/base/error.h"

namespace velmar::base {

template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(const std::expected<T, Error>& other) : std::expected<T, Error>(other) {}
  Result(std::expected<T, Error>&& other) : std::expected<T, Error>(std::move(other)) {}
};

using Status = Result<void>;

inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }
inline std::unexpected<Error> Fail(std::string text) { return std::unexpected<Error>(Error::New(std::move(text))); }

inline Status Ok() { return {}; }

}  // namespace velmar::base

#define VELMAR_CONCAT_INNER_(a, b) a##b
#define VELMAR_CONCAT_(a, b) VELMAR_CONCAT_INNER_(a, b)

#define VELMAR_TRY(expr)                                                             \
  do {                                                                               \
    auto&& velmar_try_result_ = (expr);                                              \
    if (!velmar_try_result_) return ::std::unexpected(velmar_try_result_.error());   \
  } while (false)

#define VELMAR_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr)          \
  auto tmp = (expr);                                           \
  if (!tmp) return ::std::unexpected(std::move(tmp).error()); \
  lhs = std::move(*tmp)

#define VELMAR_ASSIGN_OR_RETURN(lhs, expr) \
  VELMAR_ASSIGN_OR_RETURN_IMPL_(VELMAR_CONCAT_(velmar_result_, __LINE__), lhs, expr)
