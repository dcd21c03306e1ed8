#!/usr/bin/env bash
# Fails when a header includes the JSON codec (internal/base/json.h, or the JSON library's own
# headers) and is not one of the few headers below whose whole job is JSON. The library's header is
# long, and a contract header that includes it puts it into every file that includes the contract;
# a header names the value types with internal/base/json_fwd.h, holds free-form values as
# base::JsonValue (json_value.h) and declares record forms with json_fields.h, and the .cpp file
# that builds or reads values includes the codec.
#
# Test helpers (tests/, *_test_util.h) build and inspect JSON by design and are compiled only into
# test programs, so they are not checked.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

allowed=(
  internal/base/json.h             # the codec itself
  internal/base/json_text.h        # the codec's record writer, included where json.h would be
  internal/api/json_response.h     # writeJSON encodes any record; included by handler files only
  internal/api/read_json.h         # readJSON decodes any record; included by handler files only
  internal/store/record_queries.h  # decodes records from the store's value_json columns
  internal/websearch/exchange.h    # decodes a search service's reply into the provider's record
  internal/mcp/rpc.h               # the JSON-RPC messages spoken with MCP servers
  bench/decode_rows.h              # the list benchmarks' reference decodes any record from its rows
)

status=0
while IFS=: read -r header line text; do
  [[ " ${allowed[*]} " == *" $header "* ]] && continue
  echo "$header:$line: $text"
  status=1
done < <(grep -rnE --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](internal/base/json\.h|nlohmann/)' \
           internal cmd bench 2>/dev/null | grep -v 'nlohmann/json_fwd\.hpp' | grep -v '_test_util\.h:' || true)

if [ "$status" -ne 0 ]; then
  echo "These headers include the JSON codec: name the types with internal/base/json_fwd.h, hold" \
       "values as base::JsonValue, and include internal/base/json.h in the .cpp file that needs it." >&2
fi
exit "$status"
