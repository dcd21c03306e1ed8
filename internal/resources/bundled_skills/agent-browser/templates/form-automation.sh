#!/usr/bin/env bash
# Fill in a web form, submit it and keep a screenshot of the result.
#
# Usage: form-automation.sh <form URL> <text expected after submitting> [output folder]
#
# Adapt the "fill" lines to the form: run `agent-browser snapshot -i` on the page first and
# replace the selectors with the fields you see. Values come from environment variables so that
# nothing personal ends up in this file.
set -euo pipefail

url="${1:?form URL required}"
expect="${2:?text expected after submitting required}"
out="${3:-./browser-output}"
mkdir -p "$out"

ab() { agent-browser "$@"; }
trap 'ab close >/dev/null 2>&1 || true' EXIT

ab open "$url"
ab wait --load networkidle
ab snapshot -i > "$out/form-snapshot.txt"

# Replace the selectors below with the page's own fields.
ab fill "input[name=name]" "${FORM_NAME:-测试用户}"
ab fill "input[name=email]" "${FORM_EMAIL:-tester@example.com}"
ab fill "textarea[name=message]" "${FORM_MESSAGE:-这是一条自动化测试消息。}"
ab screenshot "$out/before-submit.png"

ab click "button[type=submit]"
ab wait --text "$expect"
ab screenshot "$out/after-submit.png"

echo "表单已提交，结果截图：$out/after-submit.png"
