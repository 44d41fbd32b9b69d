#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The main job in a (pseudo) terminal: it draws the console, reads real key
bytes (arrows as escape sequences), and leaves the terminal's settings as it
found them on a normal end, on Ctrl-C and on every signal that ends it; and
that no end, however abrupt, leaves a copy of the driver module behind. In
tmux, with a shell and job control: Ctrl-Z gives the shell its terminal back
and fg takes it again; a resize redraws, and a terminal too small says so."""

import fcntl
import itertools
import os
import select
import shlex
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


    def test_every_signal_that_ends_it_restores_the_terminal_first(self):
        # Each ends the program as before (killed by that signal; under AddressSanitizer, which reports
        # SIGSEGV and SIGBUS itself, with its error status), after the terminal is back.
        with open(PROGRAM, "rb") as program:
            sanitized = b"__asan_init" in program.read()
        for number in (signal.SIGSEGV, signal.SIGUSR1, signal.SIGQUIT, signal.SIGBUS, signal.SIGALRM,
                       signal.SIGPIPE, signal.SIGRTMIN + 3):
            with self.subTest(signal=number):
                session = Session()
                self.assertTrue(session.read_until(b"Power Status"))
                shown = len(session.output)
                session.process.send_signal(number)
                code, after = session.finish()
                reported = sanitized and number in (signal.SIGSEGV, signal.SIGBUS)
                self.assertEqual(code, 1 if reported else -number)
                self.assertEqual(after, session.before)
                self.assertIn(b"\x1b[?25h", session.output[shown:])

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


FILES = itertools.count()


class Tmux:
    """A shell in a tmux window of its own server, driven by keys."""

    def __init__(self, test, width, height):
        self.test = test
        self.scratch = tempfile.TemporaryDirectory()
        # Its socket in the scratch folder: nothing is left in tmux's own folder afterwards.
        self.tmux = ["tmux", "-S", os.path.join(self.scratch.name, "tmux"), "-f", "/dev/null"]
        env = dict(os.environ, PS1="$ ", TERM="xterm-256color", HISTFILE="/dev/null")
        subprocess.run(self.tmux + ["new-session", "-d", "-s", "t", "-x", str(width), "-y", str(height),
                                    "bash --norc --noprofile"], check=True, env=env, cwd=self.scratch.name)

    def close(self):
        subprocess.run(self.tmux + ["kill-server"], capture_output=True)
        self.scratch.cleanup()

    def keys(self, *keys):
        for key in keys:
            subprocess.run(self.tmux + ["send-keys", "-t", "t", key], check=True)
            time.sleep(0.15)  # a lone ESC is told from an escape sequence by the pause after it

    def line(self, text):
        subprocess.run(self.tmux + ["send-keys", "-t", "t", "-l", text], check=True)
        self.keys("Enter")

    def screen(self):
        return subprocess.run(self.tmux + ["capture-pane", "-p", "-t", "t"], capture_output=True, text=True).stdout

    def cursor_shown(self):
        return subprocess.run(self.tmux + ["display", "-p", "-t", "t", "#{cursor_flag}"], capture_output=True,
                              text=True).stdout.strip() == "1"

    def wait(self, present, absent=None, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            screen = self.screen()
            if present in screen and (absent is None or absent not in screen):
                return screen
            time.sleep(0.1)
        self.test.fail("waited for %r%s:\n%s" % (present, "" if absent is None else " without %r" % absent,
                                                 self.screen()))

    def settings(self):
        """The terminal's local modes as the shell's stty sees them."""
        out = os.path.join(self.scratch.name, "stty.%d" % next(FILES))
        self.line("stty -a > " + out)
        end = time.time() + 10
        while not (os.path.exists(out) and os.path.getsize(out)) and time.time() < end:
            time.sleep(0.05)
        time.sleep(0.1)
        with open(out) as settings:
            return settings.read().split()


class InTmux(unittest.TestCase):
    def setUp(self):
        self.command = shlex.quote(PROGRAM)

    def test_ctrl_z_gives_the_shell_its_terminal_and_fg_takes_it_back(self):
        tmux = Tmux(self, 120, 40)
        self.addCleanup(tmux.close)
        cooked = tmux.settings()
        self.assertIn("icanon", cooked)
        tmux.line(self.command)
        tmux.wait("Power Status")
        self.assertFalse(tmux.cursor_shown())
        tmux.keys("C-z")
        tmux.wait("Stopped")
        self.assertTrue(tmux.cursor_shown())
        stopped = tmux.settings()
        for mode in ("icanon", "echo", "icrnl", "ixon"):
            self.assertEqual(mode in stopped, mode in cooked, mode)
        tmux.line("fg")
        tmux.wait("Power Status", absent="Stopped")  # the console drawn again, over the shell's lines
        self.assertFalse(tmux.cursor_shown())
        tmux.keys("Up")  # a key counts at once, no Enter needed: raw again
        tmux.wait("Select the update file")
        tmux.keys("Escape", "Tab", "Enter")  # out of the dialog, then Cancel
        tmux.wait("RunUpdateScreen: EFI_NOT_FOUND")
        tmux.line("echo status=$?")
        tmux.wait("status=1")
        self.assertEqual(tmux.settings(), cooked)

    def test_a_resize_redraws_and_a_small_terminal_says_so(self):
        tmux = Tmux(self, 40, 10)
        self.addCleanup(tmux.close)
        tmux.line(self.command)
        small = tmux.wait("Terminal 40x10, the console needs 100x3")
        self.assertEqual(small.splitlines()[9], "Terminal 40x10, the console needs 100x3")
        subprocess.run(tmux.tmux + ["resize-window", "-t", "t", "-x", "120", "-y", "40"], check=True)
        large = tmux.wait("BIOS Flash Update")  # right of column 40: only a redraw shows it
        self.assertIn("└", large)
        self.assertNotIn("Terminal 40x10", large)
        subprocess.run(tmux.tmux + ["resize-window", "-t", "t", "-x", "100", "-y", "31"], check=True)
        tmux.wait("Terminal 100x31, the console needs 100x32")
        tmux.keys("Escape", "Enter")  # focus on Cancel, then Cancel
        tmux.wait("RunUpdateScreen: EFI_NOT_FOUND")


if __name__ == "__main__":
    PROGRAM, SAMPLES = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]], verbosity=2)
