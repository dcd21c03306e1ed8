// The reference of the list benchmarks: every row of a query read with the SQLite library and its
// first column decoded by the records' own decoder, as a list must at least do.
//
// Errors: a query that cannot run or a row that does not decode ends the process (benchmarks only).
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "internal/base/json.h"

namespace velmar::bench {

template <class Record>
void DecodeRows(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "decode rows: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    auto record = base::FromJsonText<Record>(
        std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                         static_cast<size_t>(sqlite3_column_bytes(stmt, 0))));
    if (!record) {
      std::fprintf(stderr, "decode rows: %s\n", record.error().Text().c_str());
      std::exit(1);
    }
    benchmark::DoNotOptimize(*record);
  }
  sqlite3_finalize(stmt);
}

}  // namespace velmar::bench
