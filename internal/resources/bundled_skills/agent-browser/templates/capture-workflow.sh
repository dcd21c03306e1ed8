#!/usr/bin/env bash
# Walk through a flow step by step, keep a screenshot of every step and join them into a video.
#
# Usage: capture-workflow.sh <start URL> [output folder]
#
# Edit the steps in the middle: each `step` call runs one agent-browser command and then takes a
# numbered screenshot. Needs ffmpeg for the video; without it the screenshots are kept alone.
set -euo pipefail

url="${1:?start URL required}"
out="${2:-./recordings}"
frames="$out/frames"
mkdir -p "$frames"
rm -f "$frames"/*.png

ab() { agent-browser "$@"; }
trap 'ab close >/dev/null 2>&1 || true' EXIT

n=0
shot() {
  n=$((n + 1))
  ab screenshot "$(printf '%s/%03d.png' "$frames" "$n")"
}
step() {
  ab "$@"
  ab wait --load networkidle || true
  shot
}

ab set viewport 1280 720
step open "$url"

# The steps of the flow; replace them with the real ones.
step scroll down 600
step scroll up 600

if command -v ffmpeg >/dev/null 2>&1; then
  ffmpeg -loglevel error -y -framerate 2/3 -i "$frames/%03d.png" \
    -vf "scale=trunc(iw/2)*2:trunc(ih/2)*2,format=yuv420p" -c:v libx264 "$out/workflow.mp4"
  echo "演示视频：$out/workflow.mp4（共 $n 步）"
else
  echo "未找到 ffmpeg，仅保留截图：$frames（共 $n 张）"
fi
