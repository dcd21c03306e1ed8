"""End-to-end test of the pptx-craft scripts: outline -> SVG slides -> checks -> PPTX -> checks.

Run: python3 -m unittest discover -s tests   (from the skill folder)
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(os.path.dirname(HERE), "scripts")
sys.path.insert(0, SCRIPTS)

import layout  # noqa: E402
import quality_check  # noqa: E402
import slidekit  # noqa: E402
import svg_to_pptx  # noqa: E402

OUTLINE = {
    "slides": [
        {"layout": "title", "title": "2025 年度产品规划", "subtitle": "研发中心 · 内部评审", "note": "草稿"},
        {"layout": "section", "kicker": "01", "title": "回顾"},
        {"layout": "bullets", "title": "今年做成了什么",
         "bullets": ["上线了新的协作看板，团队任务按时完成率提升到 92%", "发布移动端", "Reduced build time by half"]},
        {"layout": "two-column", "title": "取舍",
         "left": {"heading": "保留", "bullets": ["核心编辑器", "离线模式"]},
         "right": {"heading": "暂停", "bullets": ["插件市场"]}},
        {"layout": "metrics", "title": "关键指标",
         "metrics": [{"value": "92%", "label": "按时完成率"}, {"value": "3.2s", "label": "平均构建时间"}]},
        {"layout": "quote", "quote": "先把一件事做到极致，再去做第二件。", "source": "产品原则"},
    ]
}


def run(script, *args):
    return subprocess.run([sys.executable, os.path.join(SCRIPTS, script), *args], capture_output=True, text=True)


class WrapTest(unittest.TestCase):
    def test_wide_characters_break_anywhere_and_words_stay_whole(self):
        lines = slidekit.wrap_text("一二三四五六七八九十", 20, 100)
        self.assertEqual(lines, ["一二三四五", "六七八九十"])
        lines = slidekit.wrap_text("alpha beta gamma", 20, 120)
        self.assertTrue(all(" " not in line or slidekit.text_width(line, 20) <= 120 for line in lines))
        self.assertEqual(" ".join(lines), "alpha beta gamma")


class PipelineTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.slides = os.path.join(self.dir, "slides")
        outline = os.path.join(self.dir, "outline.json")
        with open(outline, "w", encoding="utf-8") as f:
            json.dump(OUTLINE, f, ensure_ascii=False)
        result = run("layout.py", outline, self.slides)
        self.assertEqual(result.returncode, 0, result.stderr)

    def tearDown(self):
        self.tmp.cleanup()

    def test_layout_writes_one_valid_svg_per_slide(self):
        files = sorted(os.listdir(self.slides))
        self.assertEqual(files, [f"{i:02d}.svg" for i in range(1, 7)])
        root = slidekit.parse_svg(os.path.join(self.slides, "03.svg"))
        self.assertEqual(slidekit.view_box(root), (0.0, 0.0, 1280.0, 720.0))
        self.assertIn("今年做成了什么", slidekit.text_content(root))

    def test_generated_slides_pass_the_quality_check(self):
        result = run("quality_check.py", self.slides)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("0 个错误", result.stdout)

    def test_deck_holds_every_slide_with_its_svg_and_png(self):
        deck = os.path.join(self.dir, "deck.pptx")
        result = run("svg_to_pptx.py", self.slides, deck, "--title", "年度规划")
        self.assertEqual(result.returncode, 0, result.stderr)
        with zipfile.ZipFile(deck) as z:
            names = set(z.namelist())
            for i in range(1, 7):
                self.assertIn(f"ppt/slides/slide{i}.xml", names)
                self.assertIn(f"ppt/media/slide{i}.svg", names)
                self.assertIn(f"ppt/media/slide{i}.png", names)
                self.assertTrue(z.read(f"ppt/media/slide{i}.png").startswith(b"\x89PNG"))
            for name in names:
                if name.endswith((".xml", ".rels")):
                    ET.fromstring(z.read(name))
            self.assertIn("年度规划", z.read("docProps/core.xml").decode("utf-8"))
            self.assertIn("今年做成了什么", z.read("ppt/slides/slide3.xml").decode("utf-8"))
        result = run("quality_check.py", deck, "--slides", self.slides)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_deck_check_notices_a_missing_slide(self):
        deck = os.path.join(self.dir, "deck.pptx")
        self.assertEqual(run("svg_to_pptx.py", self.slides, deck).returncode, 0)
        with open(os.path.join(self.slides, "01.svg"), encoding="utf-8") as src:
            first = src.read()
        with open(os.path.join(self.slides, "07.svg"), "w", encoding="utf-8") as f:
            f.write(first)
        result = run("quality_check.py", deck, "--slides", self.slides)
        self.assertEqual(result.returncode, 1)
        self.assertIn("不一致", result.stdout)


class LayoutErrorTest(unittest.TestCase):
    def test_too_many_bullets_name_the_slide(self):
        with self.assertRaises(layout.LayoutError) as ctx:
            layout.render({"slides": [{"layout": "title", "title": "t"},
                                      {"layout": "bullets", "title": "t", "bullets": ["x"] * 7}]})
        self.assertIn("第 2 页", str(ctx.exception))

    def test_unknown_layout(self):
        with self.assertRaises(layout.LayoutError):
            layout.render({"slides": [{"layout": "poster"}]})


class SvgCheckTest(unittest.TestCase):
    def check(self, body, view_box="0 0 1280 720"):
        with tempfile.NamedTemporaryFile("w", suffix=".svg", delete=False, encoding="utf-8") as f:
            f.write(f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="{view_box}">'
                    f'<rect x="0" y="0" width="1280" height="720" fill="#FFFFFF"/>{body}</svg>')
        try:
            report = quality_check.Report()
            quality_check.check_svg(f.name, report)
            return report
        finally:
            os.remove(f.name)

    def test_findings(self):
        cases = [
            ('<text x="100" y="200" font-size="24" fill="#222222">正常文字</text>', None),
            ('<text x="1200" y="200" font-size="24" fill="#222222">超出右边界的一行很长的文字</text>', "超出画布"),
            ('<text x="100" y="200" font-size="12" fill="#222222">太小</text>', "小于"),
            ('<text x="100" y="200" fill="#222222">无字号</text>', "未指定字号"),
            ('<text x="100" y="200" font-size="24" fill="#EEEEEE">浅色</text>', "对比度"),
            ('<image href="photo.png" x="0" y="0" width="10" height="10"/>', "外部文件"),
            ('<foreignObject width="10" height="10"/>', "foreignObject"),
            ('<g font-size="30"><text x="100" y="200" fill="#222222">继承字号</text></g>', None),
        ]
        for body, expected in cases:
            report = self.check(body)
            if expected is None:
                self.assertEqual(report.errors, [], body)
            else:
                self.assertTrue(any(expected in e for e in report.errors), (body, report.errors))

    def test_wrong_aspect_ratio(self):
        report = self.check('<text x="100" y="200" font-size="24">x</text>', view_box="0 0 1024 768")
        self.assertTrue(any("16:9" in e for e in report.errors), report.errors)


if __name__ == "__main__":
    unittest.main()
