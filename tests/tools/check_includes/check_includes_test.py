"""The checker must name every include and link that breaks the house, and pass a tree that keeps to it."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKER = Path(__file__).resolve().parents[3] / "tools" / "check-includes"


class CheckIncludesTest(unittest.TestCase):
    def setUp(self):
        self.root = Path(self.enterContext(tempfile.TemporaryDirectory()))

    def write(self, name, *included):
        self.write_text(name, "".join(f'#include "{header}"\n' for header in included))

    def write_text(self, name, text):
        (self.root / name).parent.mkdir(parents=True, exist_ok=True)
        (self.root / name).write_text(text, encoding="utf-8")

    def check(self):
        return subprocess.run([sys.executable, "-B", CHECKER, "--root", self.root], capture_output=True,
                              encoding="utf-8")

    def test_includes_down_the_house_and_along_a_chain_pass(self):
        self.write("platform/files.h")
        self.write("common/paths.h", "platform/files.h")
        self.write("recovery/backup/db.h", "common/paths.h", "ui_generated_form.h", "resources/pictures.h")
        self.write("recovery/wechat/chat.cpp", "chat.h", "recovery/backup/db.h")
        self.write("recovery/wechat/chat.h")
        self.write("recovery/ui/shell/page.cpp", "recovery/ui/chat/view.h", "recovery/scan/scanner.h")
        self.write("recovery/ui/chat/view.h", "recovery/wechat/chat.h")
        self.write("recovery/scan/scanner.h", "recovery/backup/db.h")
        self.write("recovery/main.cpp", "recovery/ui/shell/page.h")
        self.write("recovery/ui/shell/page.h")
        self.write("tools/bench/bench.cpp", "recovery/main.cpp")
        self.write_text("common/CMakeLists.txt", "lumeno_library(common LINKS platform Qt5::Core)\n")
        self.write_text("uikit/CMakeLists.txt", "lumeno_library(uikit QT LINKS common kit_pictures)\n")
        self.write_text("resources/CMakeLists.txt", "add_library(kit_pictures INTERFACE)\n")
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_each_breach_is_named_with_its_place(self):
        for including, included, complaint in [
                ("common/texts.cpp", "uikit/styles.h", "against the order of kits"),
                ("common/texts.cpp", "recovery/backup/db.h", "runs upward from kits to engines"),
                ("recovery/ui/views/grid.cpp", "recovery/ui/chat/view.h", "against the order of pages"),
                ("ios_device/device.cpp", "recovery/backup/db.h", "sideways between engines folders"),
                ("survey/main.cpp", "feedback/form.h", "sideways between programs folders"),
                ("recovery/ui/chat/view.cpp", "tests/support/temp_folder.h", "stands beside the house"),
                ("platform/linux/files.cpp", "ios_device/util/loop.h", "against the order of ground")]:
            with self.subTest(including=including, included=included):
                self.setUp()
                self.write(included)
                self.write(including, included)
                result = self.check()
                self.assertEqual(result.returncode, 1)
                self.assertIn(f"{including}:1: includes {included}", result.stdout)
                self.assertIn(complaint, result.stdout)

    def test_a_link_against_the_house_is_named(self):
        self.write_text("common/CMakeLists.txt", "lumeno_library(common LINKS platform\n    uikit)\n")
        self.write_text("uikit/CMakeLists.txt", "lumeno_library(uikit QT LINKS common)\n")
        self.write_text("tools/sample/CMakeLists.txt", "lumeno_library(sample LINKS common)\n")
        self.write_text("recovery/CMakeLists.txt", "add_library(app STATIC)\ntarget_link_libraries(app PRIVATE sample)\n")
        result = self.check()
        self.assertEqual(result.returncode, 1)
        self.assertIn("common/CMakeLists.txt:1: links uikit: runs sideways against the order of kits", result.stdout)
        self.assertIn("recovery/CMakeLists.txt:2: links sample, which stands beside the house", result.stdout)
        self.assertNotIn("uikit/CMakeLists.txt", result.stdout)

    def test_a_circle_between_folders_is_named_and_a_file_outside_every_room_too(self):
        self.write("recovery/ui/chat/view.h", "recovery/ui/views/grid.h")
        self.write("recovery/ui/views/grid.h", "recovery/ui/chat/view.h")
        self.write("somewhere/else.cpp")
        result = self.check()
        self.assertEqual(result.returncode, 1)
        self.assertIn("circle between recovery/ui/chat, recovery/ui/views", result.stdout)
        self.assertIn("somewhere/else.cpp: lies in no room of the house", result.stdout)


if __name__ == "__main__":
    unittest.main()
