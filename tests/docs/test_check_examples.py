#!/usr/bin/env python3
"""The examples' checker on pages made here: it passes a page that shows what
korvane-cli prints, in every form a page may write a command, and fails one
whose shown output differs in a single character, line or order.

Usage: test_check_examples.py KORVANE_CLI SOURCE_DIR [unittest options]
"""

import contextlib
import io
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_examples  # noqa: E402

CLI = None
SOURCE_DIR = None


def printed(*args, stdin=None):
    """What korvane-cli prints for args, standard error after standard output."""
    done = subprocess.run([CLI, *args], input=stdin, capture_output=True, text=True,
                          cwd=SOURCE_DIR, timeout=120)
    return (done.stdout + done.stderr).rstrip("\n").split("\n")


def block(commands, mark=None):
    """A ```sh block of (command lines, shown lines) pairs."""
    lines = [] if mark is None else [mark, ""]
    lines.append("```sh")
    for command, shown in commands:
        lines += ["$ " + command[0], *command[1:], *shown]
    lines.append("```")
    return "\n".join(lines)


class Checker(unittest.TestCase):
    def run_checker(self, *blocks):
        with tempfile.TemporaryDirectory() as folder:
            page = os.path.join(folder, "page.md")
            with open(page, "w", encoding="utf-8") as handle:
                handle.write("Some text.\n\n" + "\n\nMore text.\n\n".join(blocks) + "\n")
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                status = check_examples.main(["check_examples.py", CLI, SOURCE_DIR, page])
        return status, out.getvalue()

    def setUp(self):
        self.one = printed("-s", "12", "-f", "30", "-t", "6", "-m", "wilson")
        self.many = printed("-s", "12", "-f", "30", "-t", "6", "-l", "0.9", "-m", "all")
        self.batch_text = "successes,failures,ties\n12,30,6\n0,20,0\n"
        self.batch = printed("--batch", "-", "-m", "clopper-pearson", stdin=self.batch_text)
        self.refusal = printed("-s", "12", "-f", "30", "-m", "tailored-score")
        self.assertGreater(len(self.many), 4)

    def test_a_page_that_shows_what_is_printed_passes(self):
        heredoc = ["korvane-cli --batch - -m clopper-pearson <<'EOF'",
                   *self.batch_text.rstrip("\n").split("\n"), "EOF"]
        pipe = ["printf '" + self.batch_text.replace("\n", "\\n") + "' |",
                "    korvane-cli --batch - -m clopper-pearson"]
        continued = ["korvane-cli -s 12 -f 30 \\", "    -t 6 -m wilson"]
        status, out = self.run_checker(
            block([(["korvane-cli -s 12 -f 30 -t 6 -m wilson"], self.one),
                   (["korvane-cli -s 12 -f 30 -m tailored-score"], self.refusal)]),
            block([(heredoc, self.batch), (pipe, self.batch), (continued, self.one)]),
            # A file written by one command and read by the next, in one folder.
            block([(["korvane-cli -s 12 -f 30 -t 6 -m wilson > out.txt"], []),
                   (["cat out.txt"], self.one),
                   (["korvane-cli --batch examples/studies.csv | head -n 2"],
                    printed("--batch", "examples/studies.csv")[:2])]),
            block([(["korvane-cli -s 12 -f 30 -t 6 -l 0.9 -m all"],
                    [self.many[0], "...", self.many[3], "...", self.many[-1]])]),
            block([(["korvane-cli -s 12 -f 30 -t 6 -l 0.9 -m all"],
                    self.many[:2] + ["..."])]),
            block([(["korvane-cli -s 12 -f 30 -t 6 -l 0.9 -m all"], ["..."] + self.many[-2:])]))
        self.assertEqual(status, 0, out)
        self.assertIn("6 examples checked (11 commands), 0 not checked", out)

    def test_a_page_that_differs_fails_with_the_command_and_a_diff(self):
        digit = self.one[-1].replace("0.", "1.", 1)
        self.assertNotEqual(digit, self.one[-1])
        cases = {
            "a digit": self.one[:-1] + [digit],
            "a line missing": self.one[:-1],
            "a line too many": self.one + [self.one[-1]],
            "nothing shown": [],
            "a blank changed": [self.one[0].replace("  ", " ", 1)] + self.one[1:],
        }
        for name, shown in cases.items():
            with self.subTest(name):
                status, out = self.run_checker(
                    block([(["korvane-cli -s 12 -f 30 -t 6 -m wilson"], shown)]))
                self.assertEqual(status, 1, out)
                self.assertIn("$ korvane-cli -s 12 -f 30 -t 6 -m wilson", out)
                self.assertIn("+++ printed by korvane-cli", out)

    def test_an_elision_holds_the_shown_lines_to_their_order(self):
        cases = {
            "lines swapped": [self.many[0], "...", self.many[4], "...", self.many[2], "..."],
            "a line that is not printed": [self.many[0], "...", self.many[2] + "9", "..."],
            "last line not last": ["...", self.many[-2]],
            "first line not first": [self.many[1], "..."],
        }
        for name, shown in cases.items():
            with self.subTest(name):
                status, out = self.run_checker(
                    block([(["korvane-cli -s 12 -f 30 -t 6 -l 0.9 -m all"], shown)]))
                self.assertEqual(status, 1, out)

    def test_a_block_marked_not_checked_is_counted_with_its_reason(self):
        wrong = block([(["korvane-cli -s 12 -f 30 -t 6 -m wilson"], ["no such output"])],
                      mark="<!-- not checked: a reason given here -->")
        status, out = self.run_checker(
            wrong, block([(["korvane-cli -s 12 -f 30 -t 6 -m wilson"], self.one)]))
        self.assertEqual(status, 0, out)
        self.assertIn("1 examples checked (1 commands), 1 not checked", out)
        self.assertIn("a reason given here", out)

    def test_a_mark_must_give_a_reason_and_stand_before_an_example(self):
        no_reason = block([(["korvane-cli -s 12 -f 30 -t 6 -m wilson"], self.one)],
                          mark="<!-- not checked: -->")
        not_an_example = "<!-- not checked: nothing to check -->\n```sh\nls\n```"
        for page in (no_reason, not_an_example):
            with self.subTest(page):
                status, out = self.run_checker(page)
                self.assertEqual(status, 1, out)

    def test_an_unclosed_block_or_text_before_a_command_fails(self):
        for page in ("```sh\n$ korvane-cli -s 1 -f 1\n", "```sh\noutput\n$ korvane-cli -s 1 -f 1\n```"):
            with self.subTest(page):
                status, out = self.run_checker(page)
                self.assertEqual(status, 1, out)

    def test_only_sh_blocks_with_a_korvane_cli_command_are_examples(self):
        status, out = self.run_checker(
            "```sh\n$ ls\nnot compared\n```",
            "```text\n$ korvane-cli -s 12 -f 30\nnot compared\n```",
            "```sh\ncmake --build build\n```")
        self.assertEqual(status, 0, out)
        self.assertIn("0 examples checked", out)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip().split("\n\n")[-1])
    CLI = os.path.abspath(sys.argv[1])
    SOURCE_DIR = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]])
