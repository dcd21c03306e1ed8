// Reading whole records back from their value_json columns: the one way the store's operation
// files turn rows into records, so that every read decodes the JSON and none rebuilds a record from
// the indexed copies.
//
// Thread-safety: the caller holds the connection (WithConnection, WithReader or a transaction).
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/result.h"
#include "internal/store/errors.h"
#include "internal/store/sqlite_db.h"

namespace velmar::store {

// The record in the first column of the first row; ErrNotFound when there is no row, the decoding
// error when the JSON does not decode.
template <class T>
base::Result<T> QueryRecord(Connection& conn, std::string_view sql, std::initializer_list<Value> args) {
  std::optional<T> found;
  VELMAR_TRY(conn.Query(sql, args, [&found](const Row& row) -> base::Status {
    VELMAR_ASSIGN_OR_RETURN(T record, base::FromJsonText<T>(row.TextView(0)));
    found = std::move(record);
    return base::Ok();
  }));
  if (!found) return base::Fail(ErrNotFound);
  return std::move(*found);
}

// The records in the first column of every row, in row order; a row that does not decode fails the
// whole list.
template <class T>
base::Result<std::vector<T>> QueryRecords(Connection& conn, std::string_view sql,
                                          std::span<const Value> args) {
  std::vector<T> records;
  VELMAR_TRY(conn.Query(sql, args, [&records](const Row& row) -> base::Status {
    VELMAR_ASSIGN_OR_RETURN(T record, base::FromJsonText<T>(row.TextView(0)));
    records.push_back(std::move(record));
    return base::Ok();
  }));
  return records;
}
template <class T>
base::Result<std::vector<T>> QueryRecords(Connection& conn, std::string_view sql,
                                          std::initializer_list<Value> args) {
  return QueryRecords<T>(conn, sql, std::span<const Value>(args.begin(), args.size()));
}

}  // namespace velmar::store
