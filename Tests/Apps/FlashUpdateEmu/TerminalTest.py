#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The main job in a (pseudo) terminal: it draws the console, reads real key
bytes (arrows as escape sequences), and leaves the terminal's settings as it
found them on a normal end and on Ctrl-C; and that no end, however abrupt,
leaves a copy of the driver module behind."""

import fcntl
import os
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

PROGRAM = None


class Session:
    def __init__(self, *args, env=None):
        self.master, self.slave = os.openpty()
        self.before = termios.tcgetattr(self.slave)
        # The pseudo terminal becomes the program's controlling terminal, so that
        # Ctrl-C typed there reaches it as SIGINT.
        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen([PROGRAM, *args], stdin=self.slave, stdout=self.slave, stderr=self.slave,
                                        close_fds=True, preexec_fn=controlling_terminal, env=env)
        self.output = b""

    def read_until(self, text, timeout=20):
        end = time.time() + timeout
        while text not in self.output and time.time() < end:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if ready:
                try:
                    self.output += os.read(self.master, 65536)
                except OSError:
                    break
        return text in self.output

    def send(self, data):
        os.write(self.master, data)
        time.sleep(0.15)  # a lone ESC is told from an escape sequence by the pause after it

    def finish(self, timeout=20):
        end = time.time() + timeout
        while self.process.poll() is None and time.time() < end:
            self.read_until(b"\0", 0.1)
        code = self.process.wait(timeout=1)
        self.read_until(b"\0", 0.2)
        after = termios.tcgetattr(self.slave)
        os.close(self.master)
        os.close(self.slave)
        return code, after


class Terminal(unittest.TestCase):
    def test_keys_from_the_terminal_and_settings_restored(self):
        session = Session()
        self.assertTrue(session.read_until("Power Status".encode()), session.output[-400:])
        self.assertIn("┌".encode(), session.output)
        session.send(b"\x1b[A")  # an arrow key as the first key opens the file selection
        self.assertTrue(session.read_until(b"Select the update file"), session.output[-400:])
        session.send(b"\x1b")    # cancel the dialog: the selection fails
        session.send(b"\t")      # Browse -> Cancel (no image)
        session.send(b"\r")
        code, after = session.finish()
        self.assertEqual(code, 1)
        self.assertIn(b"RunUpdateScreen: EFI_NOT_FOUND", session.output)
        self.assertIn(b"\x1b[?25h", session.output)  # cursor shown again
        self.assertEqual(after, session.before)

    def test_confirmed_update_typed_in_the_terminal(self):
        session = Session("--update-file=" + os.path.join(SAMPLES, "TavroUpdate.efi"))
        self.assertTrue(session.read_until(b"Power Status"))
        for key in (b"\r", b"\t", b"\t", b"-", b"Q", b"\x7f", b"X", b"\r", b"\r"):
            session.send(key)
        self.assertTrue(session.read_until(b"Warning!"))
        session.send(b"y")
        code, after = session.finish()
        self.assertEqual(code, 0, session.output[-600:])
        self.assertIn(b'option text: "-X"', session.output)
        self.assertEqual(after, session.before)

    def test_ctrl_c_restores_the_terminal(self):
        session = Session()
        self.assertTrue(session.read_until(b"Power Status"))
        session.send(b"\x03")  # the terminal turns it into SIGINT
        code, after = session.finish()
        self.assertEqual(code, -signal.SIGINT)
        self.assertEqual(after, session.before)
        self.assertIn(b"\x1b[?25h", session.output)


    def test_nothing_is_left_behind_on_any_end(self):
        # Ctrl-C, a polite kill and one that cannot be caught, each while the screen waits for a key.
        for how in (lambda s: s.send(b"\x03"), lambda s: s.process.send_signal(signal.SIGTERM),
                    lambda s: s.process.kill()):
            with tempfile.TemporaryDirectory() as scratch, self.subTest(how=how):
                session = Session(env=dict(os.environ, TMPDIR=scratch))
                self.assertTrue(session.read_until(b"Power Status"))
                with open("/proc/%d/maps" % session.process.pid) as maps:
                    mapped = maps.read()
                self.assertFalse(scratch in mapped, "the module was loaded from a file in TMPDIR")
                self.assertIn("/memfd:emu-image", mapped)  # the module runs from a copy without a name
                how(session)
                code, _ = session.finish()
                self.assertLess(code, 0)
                self.assertEqual(os.listdir(scratch), [])

    def test_update_file_changed_after_start_up_is_named_in_the_dialog(self):
        def grow(name):
            with open(name, "r+b") as out:
                out.truncate((128 << 20) + 1)

        def swap_for_fifo(name):
            os.remove(name)
            os.mkfifo(name)

        cases = [
            (os.remove, b"Cannot read it: No such file or directory"),
            (grow, b"Cannot read it: larger than 128 MiB"),
            (swap_for_fifo, b"Cannot read it: a FIFO, not a regular file"),
        ]
        for change, complaint in cases:
            with tempfile.TemporaryDirectory() as scratch, self.subTest(change=change.__name__):
                update = os.path.join(scratch, "update.efi")
                with open(os.path.join(SAMPLES, "TavroUpdate.efi"), "rb") as source, open(update, "wb") as out:
                    out.write(source.read())
                session = Session("--update-file=" + update)
                self.assertTrue(session.read_until(b"Power Status"))
                change(update)
                session.send(b"\r")  # the file control: the selection reads the file now
                self.assertTrue(session.read_until(complaint), session.output[-800:])
                self.assertIn(b"Select the update file", session.output)
                for key in (b"\x1b", b"\t", b"\r"):  # leave the dialog, then Cancel
                    session.send(key)
                code, after = session.finish()
                self.assertEqual(code, 1)
                self.assertIn(b"RunUpdateScreen: EFI_NOT_FOUND", session.output)
                self.assertEqual(after, session.before)


if __name__ == "__main__":
    PROGRAM, SAMPLES = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
