#include "internal/store/schema_statements.h"

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "internal/base/text.h"

namespace velmar::store {
namespace {

// The object a statement makes or removes when it is missing or there, and which of the two.
struct Conditional {
  bool creates = false;
  std::string type;  // "table" or "index", as sqlite_schema spells it
  std::string name;
};

// Consumes word (as written, in capitals) and the blanks after it from the front of text. A
// statement spelled otherwise is not recognised, and so always runs.
bool Take(std::string_view& text, std::string_view word) {
  if (!text.starts_with(word)) return false;
  const std::string_view rest = text.substr(word.size());
  const size_t next = rest.find_first_not_of(" \t\n");
  if (next == 0) return false;  // a longer word
  text = rest.substr(next == std::string_view::npos ? rest.size() : next);
  return true;
}

std::optional<Conditional> ConditionalOf(std::string_view statement) {
  std::string_view text = base::TrimSpace(statement);
  Conditional c;
  if (Take(text, "CREATE")) {
    c.creates = true;
    Take(text, "UNIQUE");
  } else if (!Take(text, "DROP")) {
    return std::nullopt;
  }
  if (Take(text, "TABLE")) {
    c.type = "table";
  } else if (Take(text, "INDEX")) {
    c.type = "index";
  } else {
    return std::nullopt;
  }
  if (c.creates ? !(Take(text, "IF") && Take(text, "NOT") && Take(text, "EXISTS"))
                : !(Take(text, "IF") && Take(text, "EXISTS"))) {
    return std::nullopt;
  }
  // A plain name only: a quoted or qualified one is left to SQLite.
  const size_t end = text.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_");
  c.name = std::string(text.substr(0, end));
  if (c.name.empty() || (end != std::string_view::npos && text[end] == '.')) return std::nullopt;
  return c;
}

}  // namespace

base::Status RunSchemaStatements(Connection& conn, std::span<const std::string_view> statements) {
  std::optional<std::set<std::pair<std::string, std::string>>>
      present;  // (type, name), read at the first conditional
  for (std::string_view statement : statements) {
    const std::optional<Conditional> conditional = ConditionalOf(statement);
    if (conditional) {
      if (!present) {
        present.emplace();
        VELMAR_TRY(conn.Query("SELECT type, name FROM sqlite_schema WHERE type IN ('table', 'index')", {},
                              [&present](const Row& row) {
                                present->emplace(row.Text(0), row.Text(1));
                                return base::Ok();
                              }));
      }
      const std::pair<std::string, std::string> key{conditional->type, conditional->name};
      if (present->contains(key) == conditional->creates) continue;  // it would change nothing
      VELMAR_TRY(conn.Exec(statement));
      if (conditional->creates) {
        present->insert(key);
      } else {
        present->erase(key);
      }
      continue;
    }
    VELMAR_TRY(conn.Exec(statement));
  }
  return base::Ok();
}

}  // namespace velmar::store
