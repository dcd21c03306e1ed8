#!/usr/bin/env python3
"""Turn a folder of SVG slides into a PowerPoint deck (.pptx), one slide per SVG, in name order.

Usage: svg_to_pptx.py <slides folder> <output.pptx> [--title TITLE]

Each slide shows its SVG full-bleed as a vector picture, which PowerPoint 2016 and later, Microsoft
365 and current WPS draw sharply at any size. Older programs draw the PNG copy stored beside it;
that copy is rendered with the first of rsvg-convert, inkscape or the cairosvg module found here.
Without any of them a blank PNG stands in and a warning says so. The slide's texts become the
picture's alternative text, so the deck stays searchable and readable by screen readers.
Only the Python standard library is needed.
"""

import datetime
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

import slidekit as sk

NS_A = "http://schemas.openxmlformats.org/drawingml/2006/main"
NS_R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
NS_P = "http://schemas.openxmlformats.org/presentationml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
SVG_BLIP_EXT = "{96DAC541-7B7A-43D3-8B79-37D633B846F1}"
XML_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
NS_DECL = f'xmlns:a="{NS_A}" xmlns:r="{NS_R}" xmlns:p="{NS_P}"'
EMPTY_TREE = ('<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
              '<p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/>'
              '<a:chOff x="0" y="0"/><a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>')


def blank_png(width=16, height=9):
    """A white PNG of the given size."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + b"\xff\xff\xff" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def render_png(svg_path, width=1920):
    """PNG bytes of the SVG, or None when no renderer is available or rendering failed."""
    height = width * 9 // 16
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "slide.png")
        commands = []
        if shutil.which("rsvg-convert"):
            commands.append(["rsvg-convert", "-w", str(width), "-h", str(height), "-o", out, svg_path])
        if shutil.which("inkscape"):
            commands.append(["inkscape", svg_path, "--export-type=png", f"--export-filename={out}",
                             f"--export-width={width}"])
        for cmd in commands:
            try:
                subprocess.run(cmd, check=True, capture_output=True, timeout=120)
                with open(out, "rb") as f:
                    return f.read()
            except (subprocess.SubprocessError, OSError):
                continue
        try:
            import cairosvg  # optional
            return cairosvg.svg2png(url=svg_path, output_width=width, output_height=height)
        except Exception:  # noqa: BLE001 - any failure just means no raster copy
            return None


def content_types(n):
    slides = "".join(
        f'<Override PartName="/ppt/slides/slide{i}.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/>'
        for i in range(1, n + 1))
    return (XML_HEAD + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Default Extension="png" ContentType="image/png"/>'
            '<Default Extension="svg" ContentType="image/svg+xml"/>'
            '<Override PartName="/ppt/presentation.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>'
            '<Override PartName="/ppt/slideMasters/slideMaster1.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml"/>'
            '<Override PartName="/ppt/slideLayouts/slideLayout1.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"/>'
            '<Override PartName="/ppt/theme/theme1.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/>'
            '<Override PartName="/docProps/core.xml" '
            'ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
            '<Override PartName="/docProps/app.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>'
            f'{slides}</Types>')


def rels(items):
    body = "".join(f'<Relationship Id="{rid}" Type="{kind}" Target="{target}"/>' for rid, kind, target in items)
    return XML_HEAD + f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{body}</Relationships>'


def presentation(n):
    ids = "".join(f'<p:sldId id="{256 + i}" r:id="rId{i + 3}"/>' for i in range(n))
    return (XML_HEAD + f'<p:presentation {NS_DECL} saveSubsetFonts="1">'
            '<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>'
            f'<p:sldIdLst>{ids}</p:sldIdLst>'
            f'<p:sldSz cx="{sk.SLIDE_CX}" cy="{sk.SLIDE_CY}"/><p:notesSz cx="6858000" cy="9144000"/>'
            '</p:presentation>')


def slide_master():
    return (XML_HEAD + f'<p:sldMaster {NS_DECL}><p:cSld><p:bg><p:bgRef idx="1001"><a:schemeClr val="bg1"/>'
            f'</p:bgRef></p:bg><p:spTree>{EMPTY_TREE}</p:spTree></p:cSld>'
            '<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" '
            'accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" '
            'folHlink="folHlink"/>'
            '<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst>'
            '</p:sldMaster>')


def slide_layout():
    return (XML_HEAD + f'<p:sldLayout {NS_DECL} type="blank" preserve="1"><p:cSld name="Blank">'
            f'<p:spTree>{EMPTY_TREE}</p:spTree></p:cSld>'
            '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>')


def theme():
    def solid(v):
        return f'<a:solidFill><a:schemeClr val="{v}"/></a:solidFill>'
    colors = (("dk1", '<a:sysClr val="windowText" lastClr="000000"/>'),
              ("lt1", '<a:sysClr val="window" lastClr="FFFFFF"/>'),
              ("dk2", '<a:srgbClr val="1F3A5F"/>'), ("lt2", '<a:srgbClr val="F7F5F0"/>'),
              ("accent1", '<a:srgbClr val="1F3A5F"/>'), ("accent2", '<a:srgbClr val="D9822B"/>'),
              ("accent3", '<a:srgbClr val="5B8C5A"/>'), ("accent4", '<a:srgbClr val="8E6C8A"/>'),
              ("accent5", '<a:srgbClr val="3D7EA6"/>'), ("accent6", '<a:srgbClr val="C0504D"/>'),
              ("hlink", '<a:srgbClr val="3D7EA6"/>'), ("folHlink", '<a:srgbClr val="8E6C8A"/>'))
    clr = "".join(f"<a:{k}>{v}</a:{k}>" for k, v in colors)
    font = '<a:latin typeface="Calibri"/><a:ea typeface="Microsoft YaHei"/><a:cs typeface=""/>'
    line = '<a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>'
    return (XML_HEAD + f'<a:theme xmlns:a="{NS_A}" name="pptx-craft"><a:themeElements>'
            f'<a:clrScheme name="pptx-craft">{clr}</a:clrScheme>'
            f'<a:fontScheme name="pptx-craft"><a:majorFont>{font}</a:majorFont><a:minorFont>{font}</a:minorFont>'
            '</a:fontScheme><a:fmtScheme name="pptx-craft">'
            f'<a:fillStyleLst>{solid("phClr") * 3}</a:fillStyleLst>'
            f'<a:lnStyleLst>{line * 3}</a:lnStyleLst>'
            f'<a:effectStyleLst>{"<a:effectStyle><a:effectLst/></a:effectStyle>" * 3}</a:effectStyleLst>'
            f'<a:bgFillStyleLst>{solid("phClr") * 3}</a:bgFillStyleLst>'
            '</a:fmtScheme></a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>')


def slide(n, alt_text):
    return (XML_HEAD + f'<p:sld {NS_DECL}><p:cSld><p:spTree>{EMPTY_TREE}'
            f'<p:pic><p:nvPicPr><p:cNvPr id="2" name="Slide {n}" descr="{sk.escape(alt_text)}"/>'
            '<p:cNvPicPr><a:picLocks noChangeAspect="1"/></p:cNvPicPr><p:nvPr/></p:nvPicPr>'
            f'<p:blipFill><a:blip r:embed="rId2"><a:extLst><a:ext uri="{SVG_BLIP_EXT}">'
            '<asvg:svgBlip xmlns:asvg="http://schemas.microsoft.com/office/drawing/2016/SVG/main" r:embed="rId3"/>'
            '</a:ext></a:extLst></a:blip><a:stretch><a:fillRect/></a:stretch></p:blipFill>'
            f'<p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="{sk.SLIDE_CX}" cy="{sk.SLIDE_CY}"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:pic>'
            '</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>')


def doc_props(title, n):
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    core = (XML_HEAD + '<cp:coreProperties '
            'xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
            'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
            f'<dc:title>{sk.escape(title)}</dc:title><dc:creator>pptx-craft</dc:creator>'
            f'<dcterms:created xsi:type="dcterms:W3CDTF">{now}</dcterms:created>'
            f'<dcterms:modified xsi:type="dcterms:W3CDTF">{now}</dcterms:modified></cp:coreProperties>')
    app = (XML_HEAD + '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
           f'<Application>pptx-craft</Application><Slides>{n}</Slides></Properties>')
    return core, app


def build(slides_dir, output, title=None):
    """Writes the deck; returns the list of warnings."""
    svgs = sorted(f for f in os.listdir(slides_dir) if f.lower().endswith(".svg"))
    if not svgs:
        raise ValueError(f"{slides_dir} 中没有 SVG 幻灯片")
    warnings = []
    title = title or os.path.splitext(os.path.basename(output))[0]
    tmp = output + ".tmp"
    try:
        missing_raster = _write(tmp, svgs, slides_dir, title)
    except BaseException:
        if os.path.exists(tmp):
            os.remove(tmp)
        raise
    os.replace(tmp, output)
    if missing_raster:
        warnings.append("未找到 rsvg-convert、inkscape 或 cairosvg，PNG 备用图为空白："
                        "PowerPoint 2016 之前的版本将无法显示幻灯片内容")
    return warnings


def _write(tmp, svgs, slides_dir, title):
    """Writes the package to tmp; returns whether some slide lacks a raster copy."""
    n = len(svgs)
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", content_types(n))
        z.writestr("_rels/.rels", rels([
            ("rId1", f"{REL}/officeDocument", "ppt/presentation.xml"),
            ("rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
             "docProps/core.xml"),
            ("rId3", f"{REL}/extended-properties", "docProps/app.xml")]))
        core, app = doc_props(title, n)
        z.writestr("docProps/core.xml", core)
        z.writestr("docProps/app.xml", app)
        z.writestr("ppt/presentation.xml", presentation(n))
        z.writestr("ppt/_rels/presentation.xml.rels", rels(
            [("rId1", f"{REL}/slideMaster", "slideMasters/slideMaster1.xml"), ("rId2", f"{REL}/theme", "theme/theme1.xml")]
            + [(f"rId{i + 3}", f"{REL}/slide", f"slides/slide{i + 1}.xml") for i in range(n)]))
        z.writestr("ppt/slideMasters/slideMaster1.xml", slide_master())
        z.writestr("ppt/slideMasters/_rels/slideMaster1.xml.rels", rels([
            ("rId1", f"{REL}/slideLayout", "../slideLayouts/slideLayout1.xml"),
            ("rId2", f"{REL}/theme", "../theme/theme1.xml")]))
        z.writestr("ppt/slideLayouts/slideLayout1.xml", slide_layout())
        z.writestr("ppt/slideLayouts/_rels/slideLayout1.xml.rels", rels([
            ("rId1", f"{REL}/slideMaster", "../slideMasters/slideMaster1.xml")]))
        z.writestr("ppt/theme/theme1.xml", theme())
        missing_raster = False
        for i, name in enumerate(svgs, start=1):
            path = os.path.join(slides_dir, name)
            root = sk.parse_svg(path)  # refuse a broken slide before anything is delivered
            with open(path, "rb") as f:
                z.writestr(f"ppt/media/slide{i}.svg", f.read())
            png = render_png(path)
            if png is None:
                missing_raster = True
                png = blank_png()
            z.writestr(f"ppt/media/slide{i}.png", png)
            z.writestr(f"ppt/slides/slide{i}.xml", slide(i, " / ".join(sk.text_content(root))))
            z.writestr(f"ppt/slides/_rels/slide{i}.xml.rels", rels([
                ("rId1", f"{REL}/slideLayout", "../slideLayouts/slideLayout1.xml"),
                ("rId2", f"{REL}/image", f"../media/slide{i}.png"),
                ("rId3", f"{REL}/image", f"../media/slide{i}.svg")]))
    return missing_raster


def main(argv):
    args = argv[1:]
    title = None
    if "--title" in args:
        i = args.index("--title")
        if i + 1 >= len(args):
            print("--title 需要一个值", file=sys.stderr)
            return 2
        title = args[i + 1]
        del args[i:i + 2]
    if len(args) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    try:
        warnings = build(args[0], args[1], title)
    except (ValueError, OSError) as err:
        print(f"转换失败：{err}", file=sys.stderr)
        return 1
    for w in warnings:
        print(f"提醒：{w}")
    print(f"已生成 {args[1]}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
