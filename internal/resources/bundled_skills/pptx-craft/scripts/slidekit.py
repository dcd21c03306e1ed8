"""Shared helpers of the pptx-craft scripts: the slide canvas, text measurement and SVG reading.

Only the Python standard library is used, so the scripts run wherever Python 3.8+ does.
"""

import re
import unicodedata
import xml.etree.ElementTree as ET

CANVAS_W = 1280
CANVAS_H = 720
SAFE_MARGIN = 64
MIN_FONT_SIZE = 18
SVG_NS = "http://www.w3.org/2000/svg"
XLINK_NS = "http://www.w3.org/1999/xlink"

# PowerPoint measures in EMU; at 96 px per inch one pixel is 9525 EMU.
EMU_PER_PX = 9525
SLIDE_CX = CANVAS_W * EMU_PER_PX
SLIDE_CY = CANVAS_H * EMU_PER_PX

DEFAULT_FONT = "'Noto Sans SC', 'Source Han Sans SC', 'PingFang SC', 'Microsoft YaHei', sans-serif"


def char_width(ch):
    """Approximate advance of one character in em units."""
    if ch == " ":
        return 0.3
    if unicodedata.east_asian_width(ch) in ("W", "F"):
        return 1.0
    if ch in "il.,:;'!|":
        return 0.3
    if ch in "mwMW@%":
        return 0.85
    if ch.isupper() or ch.isdigit():
        return 0.62
    return 0.55


def text_width(text, font_size):
    """Estimated width in pixels of a single line of text."""
    return sum(char_width(c) for c in text) * font_size


def _tokens(text):
    # Wide characters break anywhere; runs of narrow characters break only at spaces.
    return re.findall(r"[\u2E80-\uFFEF]|[^\s\u2E80-\uFFEF]+|\s+", text)


def wrap_text(text, font_size, max_width):
    """Lines of text that each fit max_width pixels (a single over-long word stays on its own line)."""
    lines = []
    for paragraph in text.split("\n"):
        line = ""
        for tok in _tokens(paragraph):
            candidate = line + tok
            if line and text_width(candidate.rstrip(), font_size) > max_width:
                lines.append(line.rstrip())
                line = tok.lstrip()
            else:
                line = candidate
        lines.append(line.rstrip())
    return lines


def escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def local_name(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def parse_svg(path):
    """The root element of an SVG file; raises ValueError when it is not an SVG document."""
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as err:
        raise ValueError(f"{path}: 不是合法的 XML：{err}") from err
    if local_name(root.tag) != "svg":
        raise ValueError(f"{path}: 根元素不是 svg")
    return root


def view_box(root):
    """(x, y, width, height) of the viewBox, or of width/height when there is none; None if unknown."""
    vb = root.get("viewBox")
    if vb:
        parts = re.split(r"[\s,]+", vb.strip())
        if len(parts) == 4:
            try:
                return tuple(float(p) for p in parts)
            except ValueError:
                return None
    try:
        return (0.0, 0.0, float(root.get("width", "").rstrip("px")), float(root.get("height", "").rstrip("px")))
    except ValueError:
        return None


def text_content(root):
    """Every text of the slide in document order, one entry per text element."""
    out = []
    for el in root.iter():
        if local_name(el.tag) == "text":
            t = " ".join("".join(el.itertext()).split())
            if t:
                out.append(t)
    return out
