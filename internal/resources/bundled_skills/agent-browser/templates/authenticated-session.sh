#!/usr/bin/env bash
# Log in once, keep the login state in a file, and reuse it on later runs.
#
# Usage: authenticated-session.sh <login URL> <URL that needs a login> [state file]
#
# The user name and password come from SITE_USER and SITE_PASSWORD. Without them the script opens
# a visible browser window and waits for the user to log in by hand. The state file is as secret
# as the password: keep it out of version control.
set -euo pipefail

login_url="${1:?login URL required}"
target_url="${2:?URL that needs a login required}"
state="${3:-./.auth/state.json}"
mkdir -p "$(dirname "$state")"

ab() { agent-browser "$@"; }
trap 'ab close >/dev/null 2>&1 || true' EXIT

if [[ -f "$state" ]]; then
  ab state load "$state"
  ab open "$target_url"
  ab wait --load networkidle
  # Still logged in when the login page did not come back.
  if ! ab get url | grep -q "login"; then
    echo "已使用保存的登录状态打开：$target_url"
    exit 0
  fi
  echo "保存的登录状态已失效，重新登录。"
fi

if [[ -n "${SITE_USER:-}" && -n "${SITE_PASSWORD:-}" ]]; then
  ab open "$login_url"
  ab wait --load networkidle
  # Replace the selectors with the login form's own fields.
  ab fill "input[type=email], input[name=username]" "$SITE_USER"
  ab fill "input[type=password]" "$SITE_PASSWORD"
  ab click "button[type=submit]"
  ab wait --load networkidle
else
  ab close >/dev/null 2>&1 || true
  ab --headed open "$login_url"
  read -r -p "请在浏览器窗口中完成登录，完成后按回车继续……" _
fi

ab state save "$state"
chmod 600 "$state"
ab open "$target_url"
echo "登录状态已保存到 $state"
