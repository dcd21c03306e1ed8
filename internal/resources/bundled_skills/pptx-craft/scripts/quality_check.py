#!/usr/bin/env python3
"""Check SVG slides against the style guide, and a finished PPTX for structural soundness.

Usage:
  quality_check.py <slides folder or .svg files>         check the slides
  quality_check.py <deck.pptx> [--slides <folder>]        check the deck (and that it holds every slide)

Prints one line per finding: "错误" for what must be fixed before delivery (the slide may not show
or text falls off the slide), "提醒" for what should be looked at. Exits with status 1 when there
is at least one error, else 0.
"""

import os
import posixpath
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

import slidekit as sk

FORBIDDEN = {"foreignObject": "含 foreignObject，PowerPoint 无法显示", "script": "含脚本"}


class Report:
    def __init__(self):
        self.errors = []
        self.warnings = []

    def error(self, where, msg):
        self.errors.append(f"错误 {where}: {msg}")

    def warn(self, where, msg):
        self.warnings.append(f"提醒 {where}: {msg}")


def _number(value):
    if value is None:
        return None
    m = re.match(r"\s*(-?[\d.]+)", str(value))
    return float(m.group(1)) if m else None


def _style(el):
    out = {}
    for decl in el.get("style", "").split(";"):
        if ":" in decl:
            k, v = decl.split(":", 1)
            out[k.strip()] = v.strip()
    return out


def _inherited(el, parents, name):
    """An attribute or style property of the element or its nearest ancestor that sets it."""
    node = el
    while node is not None:
        style = _style(node)
        if name in style:
            return style[name]
        if node.get(name) is not None:
            return node.get(name)
        node = parents.get(node)
    return None


def _rgb(color):
    if not color:
        return None
    c = color.strip().lower()
    if re.fullmatch(r"#[0-9a-f]{3}", c):
        c = "#" + "".join(ch * 2 for ch in c[1:])
    if re.fullmatch(r"#[0-9a-f]{6}", c):
        return tuple(int(c[i:i + 2], 16) / 255 for i in (1, 3, 5))
    named = {"white": (1.0, 1.0, 1.0), "black": (0.0, 0.0, 0.0)}
    return named.get(c)


def _luminance(rgb):
    def channel(v):
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(v) for v in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((_luminance(a), _luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def _background(root, w, h):
    """Fill of the last full-slide rectangle that precedes the texts; white when none."""
    bg = (1.0, 1.0, 1.0)
    for el in root:
        if sk.local_name(el.tag) == "rect":
            if (_number(el.get("width")) or 0) >= w and (_number(el.get("height")) or 0) >= h:
                bg = _rgb(el.get("fill")) or bg
        elif sk.local_name(el.tag) == "text":
            break
    return bg


def check_svg(path, report):
    where = os.path.basename(path)
    try:
        root = sk.parse_svg(path)
    except ValueError as err:
        report.error(where, str(err))
        return
    vb = sk.view_box(root)
    if vb is None or vb[2] <= 0 or vb[3] <= 0:
        report.error(where, "缺少 viewBox 或宽高")
        return
    x0, y0, w, h = vb
    if abs(w / h - 16 / 9) > 0.01:
        report.error(where, f"画布比例不是 16:9（{w:g}×{h:g}）")
    scale = sk.CANVAS_W / w
    margin = sk.SAFE_MARGIN / scale
    parents = {child: parent for parent in root.iter() for child in parent}
    background = _background(root, w, h)

    texts = 0
    chars = 0
    for el in root.iter():
        name = sk.local_name(el.tag)
        if name in FORBIDDEN:
            report.error(where, FORBIDDEN[name])
        if name == "image":
            href = el.get("href") or el.get(f"{{{sk.XLINK_NS}}}href") or ""
            if not href.startswith("data:"):
                report.error(where, f"图片引用了外部文件 {href!r}，请改为内嵌的 data: URI")
        if name == "style" and "@import" in (el.text or ""):
            report.error(where, "样式引用了外部资源（@import）")
        if name != "text":
            continue
        content = " ".join("".join(el.itertext()).split())
        if not content:
            continue
        if el.get("aria-hidden") == "true":
            continue  # decoration (a large quote mark, a watermark): not read, so not checked
        texts += 1
        chars += len(content)
        size = _number(_inherited(el, parents, "font-size"))
        if size is None:
            report.error(where, f"文字“{content[:12]}”未指定字号")
            continue
        if size * scale < sk.MIN_FONT_SIZE:
            report.error(where, f"文字“{content[:12]}”字号 {size:g} 小于 {sk.MIN_FONT_SIZE}")
        x = _number(el.get("x")) or 0.0
        y = _number(el.get("y")) or 0.0
        if el.get("transform"):
            report.warn(where, f"文字“{content[:12]}”带有变换，无法核对位置")
            continue
        width = sk.text_width(content, size)
        anchor = _inherited(el, parents, "text-anchor") or "start"
        left = x - (width if anchor == "end" else width / 2 if anchor == "middle" else 0)
        right, top, bottom = left + width, y - size * 0.88, y + size * 0.12
        if left < x0 or right > x0 + w or top < y0 or bottom > y0 + h:
            report.error(where, f"文字“{content[:12]}”超出画布")
        elif (left < x0 + margin or right > x0 + w - margin or top < y0 + margin * 0.75
              or bottom > y0 + h - margin * 0.75):
            report.warn(where, f"文字“{content[:12]}”进入了安全边距")
        fill = _rgb(_inherited(el, parents, "fill"))
        if fill is not None:
            ratio = contrast(fill, background)
            limit = 3.0 if size * scale >= 32 else 4.5
            if ratio < limit:
                report.error(where, f"文字“{content[:12]}”与背景对比度 {ratio:.1f} 低于 {limit}")
    if texts == 0:
        report.warn(where, "页面没有任何文字")
    if chars > 220:
        report.warn(where, f"文字过多（{chars} 字），考虑拆页")


def _resolve(part, target):
    return posixpath.normpath(posixpath.join(posixpath.dirname(part), target)).lstrip("/")


def check_pptx(path, report, slides_dir=None):
    where = os.path.basename(path)
    try:
        z = zipfile.ZipFile(path)
    except (zipfile.BadZipFile, OSError) as err:
        report.error(where, f"不是有效的 PPTX（zip）文件：{err}")
        return
    with z:
        names = set(z.namelist())
        for required in ("[Content_Types].xml", "_rels/.rels", "ppt/presentation.xml",
                         "ppt/_rels/presentation.xml.rels"):
            if required not in names:
                report.error(where, f"缺少 {required}")
        if report.errors:
            return
        parsed = {}
        for name in sorted(names):
            if name.endswith(".xml") or name.endswith(".rels"):
                try:
                    parsed[name] = ET.fromstring(z.read(name))
                except ET.ParseError as err:
                    report.error(where, f"{name} 不是合法的 XML：{err}")
        for name, root in parsed.items():
            if not name.endswith(".rels"):
                continue
            base = posixpath.dirname(posixpath.dirname(name))
            source = posixpath.join(base, posixpath.basename(name)[:-len(".rels")])
            for rel in root:
                if rel.get("TargetMode") == "External":
                    continue
                target = _resolve(source, rel.get("Target", ""))
                if target not in names:
                    report.error(where, f"{name} 指向不存在的 {target}")
        pres = parsed.get("ppt/presentation.xml")
        ns = {"p": "http://schemas.openxmlformats.org/presentationml/2006/main"}
        count = len(pres.findall("p:sldIdLst/p:sldId", ns)) if pres is not None else 0
        if count == 0:
            report.error(where, "演示文稿中没有幻灯片")
        for n in range(1, count + 1):
            slide = f"ppt/slides/slide{n}.xml"
            if slide not in names:
                report.error(where, f"缺少 {slide}")
        if slides_dir is not None:
            expected = len([f for f in os.listdir(slides_dir) if f.lower().endswith(".svg")])
            if expected != count:
                report.error(where, f"幻灯片数量 {count} 与 SVG 数量 {expected} 不一致")


def main(argv):
    args = argv[1:]
    if not args:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    report = Report()
    if args[0].lower().endswith(".pptx"):
        slides_dir = None
        if len(args) == 3 and args[1] == "--slides":
            slides_dir = args[2]
        check_pptx(args[0], report, slides_dir)
    else:
        files = []
        for a in args:
            if os.path.isdir(a):
                files += sorted(os.path.join(a, f) for f in os.listdir(a) if f.lower().endswith(".svg"))
            else:
                files.append(a)
        if not files:
            report.error(args[0], "没有找到 SVG 幻灯片")
        for f in files:
            check_svg(f, report)
    for line in report.errors + report.warnings:
        print(line)
    print(f"检查完成：{len(report.errors)} 个错误，{len(report.warnings)} 个提醒")
    return 1 if report.errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
