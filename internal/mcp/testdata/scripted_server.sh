#!/usr/bin/env bash
# A stdio MCP server whose conduct the test chooses: each line it receives goes to $LOG, and
# $MODE tells how it answers tools/call ("gate": the second call and later once $LOG.go exists).
# It notes its process ID in $LOG.pid.
echo "$$" > "$LOG.pid"
calls=0
while IFS= read -r line; do
  echo "$line" >> "$LOG"
  id=$(printf '%s' "$line" | sed -n 's/^{"id":\([0-9]*\),.*/\1/p')
  method=$(printf '%s' "$line" | sed -n 's/.*"method":"\([^"]*\)".*/\1/p')
  [ -z "$id" ] && continue
  case "$method" in
    initialize) echo "{\"jsonrpc\":\"2.0\",\"id\":$id,\"result\":{\"protocolVersion\":\"2025-06-18\"}}" ;;
    tools/list) echo "{\"jsonrpc\":\"2.0\",\"id\":$id,\"result\":{\"tools\":[{\"name\":\"t\",\"description\":\"scripted\"}]}}" ;;
    tools/call)
      calls=$((calls + 1))
      case "$MODE" in
        log) echo "server: working on it" ;;
        error) echo "{\"jsonrpc\":\"2.0\",\"id\":$id,\"error\":{\"code\":-32000,\"message\":\"no such file\"}}"; continue ;;
        notify)
          echo '{"jsonrpc":"2.0","method":"notifications/message","params":{"level":"info"}}'
          echo ""
          echo "{\"jsonrpc\":\"2.0\",\"id\":999,\"result\":{}}" ;;
        hang) sleep 600 & wait; continue ;;
        gate) [ "$calls" -ge 2 ] && while [ ! -e "$LOG.go" ]; do sleep 0.01; done ;;
        cr) printf '{"jsonrpc":"2.0",\r"id":%s,"result":{"content":[{"type":"text","text":"call %s"}]}}\r\n' "$id" "$calls"; continue ;;
        die) echo "fatal: out of cheese" >&2; exit 3 ;;
        overlap)
          sleep 0.2
          if read -r -t 0; then echo OVERLAP >> "$LOG"; fi ;;
      esac
      echo "{\"jsonrpc\":\"2.0\",\"id\":$id,\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"call $calls\"}]}}" ;;
  esac
done
echo "end of input" >> "$LOG"
