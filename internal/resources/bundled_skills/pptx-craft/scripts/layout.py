#!/usr/bin/env python3
"""Lay out a deck outline (JSON) as SVG slides that follow the style guide.

Usage: layout.py outline.json out_dir

The outline:
  {
    "theme": {"primary": "#1F3A5F", "accent": "#D9822B", "background": "#F7F5F0",
              "text": "#1E1E1E", "muted": "#5F6368", "font": "..."},        (all optional)
    "slides": [
      {"layout": "title",      "title": "...", "subtitle": "...", "note": "..."},
      {"layout": "section",    "title": "...", "kicker": "01"},
      {"layout": "bullets",    "title": "...", "bullets": ["...", "..."]},
      {"layout": "two-column", "title": "...", "left": {"heading": "...", "bullets": [...]},
                                               "right": {"heading": "...", "bullets": [...]}},
      {"layout": "metrics",    "title": "...", "metrics": [{"value": "42%", "label": "..."}]},
      {"layout": "quote",      "quote": "...", "source": "..."}
    ]
  }

Writes 01.svg, 02.svg, ... into out_dir and exits with status 1, naming the slide, when a text
does not fit its box (too many bullets, a title longer than two lines): shorten the text or split
the slide rather than shrinking the type below the style guide's sizes.
"""

import json
import os
import sys

import slidekit as sk

DEFAULT_THEME = {
    "primary": "#1F3A5F",
    "accent": "#D9822B",
    "background": "#F7F5F0",
    "text": "#1E1E1E",
    "muted": "#5F6368",
    "font": sk.DEFAULT_FONT,
}

M = sk.SAFE_MARGIN
W = sk.CANVAS_W
H = sk.CANVAS_H
CONTENT_W = W - 2 * M


class LayoutError(Exception):
    pass


class Slide:
    def __init__(self, theme):
        self.theme = theme
        self.parts = []

    def rect(self, x, y, w, h, fill, rx=0):
        self.parts.append(f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{rx}" fill="{fill}"/>')

    def text(self, x, y, content, size, fill, weight="normal", anchor="start", decorative=False):
        hidden = ' aria-hidden="true"' if decorative else ""
        self.parts.append(
            f'<text x="{x}" y="{y}" font-size="{size}" font-weight="{weight}" fill="{fill}" '
            f'text-anchor="{anchor}"{hidden}>{sk.escape(content)}</text>')

    def block(self, x, y, content, size, fill, max_width, max_lines, what, weight="normal", leading=1.4):
        """Wrapped text starting with its first baseline at y; returns the y below the block."""
        lines = sk.wrap_text(content, size, max_width)
        if len(lines) > max_lines:
            raise LayoutError(f"{what} 过长：需要 {len(lines)} 行，最多 {max_lines} 行")
        for i, line in enumerate(lines):
            self.text(x, round(y + i * size * leading), line, size, fill, weight)
        return y + len(lines) * size * leading

    def svg(self):
        t = self.theme
        body = "\n  ".join(self.parts)
        return (f'<svg xmlns="{sk.SVG_NS}" viewBox="0 0 {W} {H}" width="{W}" height="{H}" '
                f'font-family="{sk.escape(t["font"])}">\n'
                f'  <rect x="0" y="0" width="{W}" height="{H}" fill="{t["background"]}"/>\n'
                f'  {body}\n</svg>\n')


def heading(s, title, what="标题"):
    t = s.theme
    s.rect(M, M, 48, 6, t["accent"])
    return s.block(M, M + 64, title, 40, t["primary"], CONTENT_W, 2, what, weight="bold")


def bullet_list(s, x, y, items, width, max_bottom, what):
    t = s.theme
    if len(items) > 6:
        raise LayoutError(f"{what} 有 {len(items)} 条要点，最多 6 条")
    for item in items:
        s.rect(x, round(y - 10), 10, 10, t["accent"], rx=2)
        y = s.block(x + 28, y, item, 26, t["text"], width - 28, 3, what) + 18
        if y - 18 > max_bottom:
            raise LayoutError(f"{what} 超出版面，请减少要点或拆成两页")
    return y


def lay_title(s, d):
    t = s.theme
    s.rect(0, 0, 24, H, t["primary"])
    y = s.block(M + 40, 300, d.get("title", ""), 56, t["primary"], CONTENT_W - 40, 2, "标题", weight="bold")
    if d.get("subtitle"):
        s.block(M + 40, y + 24, d["subtitle"], 28, t["muted"], CONTENT_W - 40, 2, "副标题")
    if d.get("note"):
        s.text(M + 40, H - M, d["note"], 20, t["muted"])


def lay_section(s, d):
    t = s.theme
    s.rect(0, 0, W, H, t["primary"])
    if d.get("kicker"):
        s.text(M, 300, d["kicker"], 36, t["accent"], weight="bold")
    s.block(M, 372, d.get("title", ""), 48, t["background"], CONTENT_W, 2, "章节标题", weight="bold")


def lay_bullets(s, d):
    y = heading(s, d.get("title", ""))
    bullet_list(s, M, y + 40, d.get("bullets", []), CONTENT_W, H - M, "要点")


def lay_two_column(s, d):
    t = s.theme
    y = heading(s, d.get("title", ""))
    gap = 48
    col_w = (CONTENT_W - gap) // 2
    for i, key in enumerate(("left", "right")):
        col = d.get(key, {})
        x = M + i * (col_w + gap)
        cy = y + 40
        if col.get("heading"):
            cy = s.block(x, cy, col["heading"], 28, t["primary"], col_w, 2, f"{key} 栏标题", weight="bold") + 16
        bullet_list(s, x, cy, col.get("bullets", []), col_w, H - M, f"{key} 栏要点")


def lay_metrics(s, d):
    t = s.theme
    y = heading(s, d.get("title", ""))
    metrics = d.get("metrics", [])
    if not 1 <= len(metrics) <= 4:
        raise LayoutError(f"指标页需要 1 到 4 个指标，现有 {len(metrics)} 个")
    gap = 32
    card_w = (CONTENT_W - gap * (len(metrics) - 1)) // len(metrics)
    top = round(y + 48)
    for i, m in enumerate(metrics):
        x = M + i * (card_w + gap)
        s.rect(x, top, card_w, 240, "#FFFFFF", rx=12)
        s.rect(x, top, 6, 240, t["accent"])
        value = str(m.get("value", ""))
        if sk.text_width(value, 64) > card_w - 64:
            raise LayoutError(f"指标“{value}”太长，放不进卡片")
        s.text(x + 32, top + 100, value, 64, t["primary"], weight="bold")
        s.block(x + 32, top + 160, m.get("label", ""), 22, t["muted"], card_w - 64, 2, "指标说明")


def lay_quote(s, d):
    t = s.theme
    s.text(M, 250, "“", 120, t["accent"], weight="bold", decorative=True)
    y = s.block(M + 40, 300, d.get("quote", ""), 40, t["primary"], CONTENT_W - 80, 4, "引言", weight="bold")
    if d.get("source"):
        s.text(M + 40, round(y + 40), "—— " + d["source"], 24, t["muted"])


LAYOUTS = {
    "title": lay_title,
    "section": lay_section,
    "bullets": lay_bullets,
    "two-column": lay_two_column,
    "metrics": lay_metrics,
    "quote": lay_quote,
}


def render(outline):
    """The SVG text of every slide, in order; raises LayoutError naming the slide that does not fit."""
    theme = dict(DEFAULT_THEME)
    theme.update(outline.get("theme", {}))
    out = []
    for n, d in enumerate(outline.get("slides", []), start=1):
        fn = LAYOUTS.get(d.get("layout", "bullets"))
        if fn is None:
            raise LayoutError(f"第 {n} 页：未知的版式 {d.get('layout')!r}，可用：{', '.join(LAYOUTS)}")
        s = Slide(theme)
        try:
            fn(s, d)
        except LayoutError as err:
            raise LayoutError(f"第 {n} 页：{err}") from None
        out.append(s.svg())
    if not out:
        raise LayoutError("大纲中没有幻灯片")
    return out


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        outline = json.load(f)
    try:
        slides = render(outline)
    except LayoutError as err:
        print(f"版式错误：{err}", file=sys.stderr)
        return 1
    os.makedirs(argv[2], exist_ok=True)
    for n, svg in enumerate(slides, start=1):
        with open(os.path.join(argv[2], f"{n:02d}.svg"), "w", encoding="utf-8") as f:
            f.write(svg)
    print(f"已生成 {len(slides)} 页幻灯片：{argv[2]}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
