"""The desktop tool keeps what it knows of a display in a folder that no other user may write: as root it neither
writes through a link that another user planted there nor ends a process that another user named. A display that
another server holds is refused with a plain message, not taken for the tool's own."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

DESKTOP = Path(__file__).resolve().parents[3] / "tools" / "desktop"
STRANGER = 12345


def as_stranger(action):
    """Runs `action` in a child that has dropped to an unprivileged user."""
    child = os.fork()
    if child == 0:
        try:
            os.setgroups([])
            os.setgid(STRANGER)
            os.setuid(STRANGER)
            action()
            os._exit(0)
        except BaseException:
            os._exit(1)
    _, status = os.waitpid(child, 0)
    return os.waitstatus_to_exitcode(status)


@unittest.skipUnless(os.geteuid() == 0, "another user's folder can be made only as root")
class DesktopStateTest(unittest.TestCase):
    def setUp(self):
        self.number = str(180 + os.getpid() % 60)
        self.environment = {key: value for key, value in os.environ.items() if key != "XDG_RUNTIME_DIR"}
        self.state = Path("/tmp") / f"lumeno-desktop-{self.number}"
        shutil.rmtree(self.state, ignore_errors=True)
        self.addCleanup(shutil.rmtree, self.state, True)
        owned = Path(self.enterContext(tempfile.TemporaryDirectory()))
        self.kept = owned / "kept"
        self.kept.write_text("root's own text")

    def desktop(self, *arguments):
        return subprocess.run([DESKTOP, *arguments], env=self.environment, capture_output=True, encoding="utf-8",
                              timeout=60)

    def plant(self):
        def make():
            self.state.mkdir(mode=0o777)
            os.chmod(self.state, 0o777)
            for name in ("xvfb.pid", "openbox.pid", "xvfb.log", "openbox.log"):
                (self.state / name).symlink_to(self.kept)

        self.assertEqual(as_stranger(make), 0)

    def test_a_folder_another_user_made_is_refused_and_nothing_is_written_through_its_links(self):
        self.plant()
        started = self.desktop("start", self.number)
        if started.returncode == 0:
            self.addCleanup(self.desktop, "stop", self.number)
        self.assertNotEqual(started.returncode, 0)
        self.assertIn(str(self.state), started.stderr)
        self.assertEqual(self.kept.read_text(), "root's own text")

    def test_stop_ends_no_process_that_another_user_named(self):
        # A process by the name of the display server's, as another user's display would be.
        named = Path(self.enterContext(tempfile.TemporaryDirectory())) / "Xvfb"
        shutil.copy(shutil.which("sleep"), named)
        sleeper = subprocess.Popen([named, "60"])
        self.addCleanup(sleeper.wait)
        self.addCleanup(sleeper.kill)
        self.kept.write_text(str(sleeper.pid))
        self.plant()
        stopped = self.desktop("stop", self.number)
        self.assertNotEqual(stopped.returncode, 0)
        self.assertIsNone(sleeper.poll())
        self.assertTrue(self.state.is_dir())




@unittest.skipUnless(shutil.which("Xvfb"), "no display server to hold the display")
class TakenDisplayTest(unittest.TestCase):
    def setUp(self):
        self.number = next(str(n) for n in range(250 + os.getpid() % 40, 400) if not Path(f"/tmp/.X{n}-lock").exists())
        self.environment = dict(os.environ, XDG_RUNTIME_DIR=self.enterContext(tempfile.TemporaryDirectory()))

    def test_a_free_display_starts_without_a_word_on_errors(self):
        started = subprocess.run([DESKTOP, "start", self.number], env=self.environment, capture_output=True,
                                 encoding="utf-8", timeout=60)
        self.addCleanup(subprocess.run, [DESKTOP, "stop", self.number], env=self.environment, capture_output=True,
                        timeout=60)
        self.assertEqual(started.returncode, 0, started.stderr)
        self.assertEqual(started.stdout.strip(), f"DISPLAY=:{self.number}")
        self.assertEqual(started.stderr, "")

    def test_a_display_another_server_holds_is_refused_and_that_server_left_alone(self):
        number = self.number
        environment = self.environment
        other = subprocess.Popen(["Xvfb", f":{number}", "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(other.wait)
        self.addCleanup(other.terminate)
        ends = time.monotonic() + 30
        while not Path(f"/tmp/.X11-unix/X{number}").exists() and other.poll() is None and time.monotonic() < ends:
            time.sleep(0.05)
        self.assertIsNone(other.poll(), "the other display server did not start")

        started = subprocess.run([DESKTOP, "start", number], env=environment, capture_output=True, encoding="utf-8",
                                 timeout=60)
        if started.returncode == 0:
            subprocess.run([DESKTOP, "stop", number], env=environment, capture_output=True, timeout=60)
        self.assertNotEqual(started.returncode, 0, started.stdout)
        self.assertIn(f":{number}", started.stderr)
        self.assertIn("already taken", started.stderr, "the taken display was found only once a second server failed")
        self.assertNotIn(f"DISPLAY=:{number}", started.stdout)
        self.assertIsNone(other.poll(), "the other display's server was ended")


if __name__ == "__main__":
    unittest.main()
