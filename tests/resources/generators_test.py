"""The build must stop at a text or picture that would be missing on screen."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

RESOURCES = Path(__file__).resolve().parents[2] / "resources"


class GeneratorsTest(unittest.TestCase):
    def setUp(self):
        self.root = Path(self.enterContext(tempfile.TemporaryDirectory()))

    def write(self, name, text):
        (self.root / name).parent.mkdir(parents=True, exist_ok=True)
        (self.root / name).write_text(text, encoding="utf-8")

    def run_generator(self, name, *arguments):
        return subprocess.run([sys.executable, "-B", RESOURCES / "generators" / name, *arguments],
                              capture_output=True, encoding="utf-8")

    def test_a_missing_translation_or_placeholder_is_named(self):
        self.write("recovery/page.cpp", 'label->setText(T("已选"\n    "%1项"));')
        for german, complaint in [('"已选%1项" = "%1 gewählt"', None),
                                  ("", 'recovery/page.cpp:1: "已选%1项" has no German translation'),
                                  ('"已选%1项" = "Gewählt"', 'German translation of "已选%1项" has other placeholders'),
                                  ('"已选%1项" = "„%1“ gewählt"', 'German translation of "已选%1项" has curly quotes')]:
            for file in (RESOURCES / "translations").iterdir():
                self.write(f"resources/translations/{file.name}", german if file.stem == "German" else '"已选%1项" = "%1"')
            result = self.run_generator("language_files.py", self.root, "1.0.0", self.root / "bin")
            self.assertEqual(result.returncode != 0, complaint is not None, result.stderr)
            self.assertIn(complaint or "", result.stderr)

    def test_a_resource_path_without_a_picture_is_named(self):
        self.write("table", "[recovery :/Res/]\nok_{normal,hover}.png | 8x8 | disc fill=accent\n")
        self.write("recovery/page.cpp", 'load(":/Res/ok_hover.png");\nsetButtonImageStyle(button, "Res", "ok");')
        result = self.run_generator("pictures.py", "check", self.root / "table", self.root)
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stderr, "recovery/page.cpp:2: there is no picture :/Res/ok_click.png\n")


if __name__ == "__main__":
    unittest.main()
