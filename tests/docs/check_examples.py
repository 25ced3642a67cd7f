#!/usr/bin/env python3
"""Runs the korvane-cli examples of README.md and docs/*.md and compares what
each prints with what the page shows.

An example is a ```sh block holding at least one line that starts with
"$ korvane-cli". Every "$ " line of such a block is a command; the lines below
it, up to the next "$ " line or the end of the block, are what it prints.
The conventions, which a reader of the page never has to know:

- A command goes on over the next line when its line ends with "\\" or "|",
  and a here-document (<<WORD) takes the lines up to WORD.
- Each block runs through "sh -c" in a fresh folder holding a copy of the
  repository's examples/ folder, with the korvane-cli under test first on
  PATH; the commands of one block share that folder, in order, so a block
  may write a file and read it back.
- What the command writes on standard output and on standard error, as a
  terminal shows them one after the other, is compared line by line with
  trailing blanks ignored; the exit status is not compared.
- A shown line that is exactly "..." stands for any number of lines.
- An HTML comment "<!-- not checked: REASON -->" on the line before the
  opening fence (blank lines between are allowed) leaves the block out; the
  run lists each such block with its reason.

Usage: check_examples.py KORVANE_CLI SOURCE_DIR [FILE.md ...]
(without files: SOURCE_DIR/README.md and SOURCE_DIR/docs/*.md). Exit status 0
when every example agrees, 1 otherwise, with each difference shown.
"""

import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

FENCE_OPEN = re.compile(r"^```sh\s*$")
FENCE_CLOSE = re.compile(r"^```\s*$")
SKIP_MARK = re.compile(r"^\s*<!--\s*not checked:\s*(.*?)\s*-->\s*$")
HEREDOC = re.compile(r"<<-?\s*(['\"]?)([A-Za-z_][A-Za-z0-9_]*)\1")
ELLIPSIS = "..."
COMMAND_TIMEOUT = 300


class Command:
    def __init__(self, line, text):
        self.line = line          # line number of its "$ " line in the page
        self.text = text          # what sh -c runs
        self.expected = []        # the lines the page shows below it


class Block:
    def __init__(self, path, line):
        self.path = path
        self.line = line          # line number of the opening fence
        self.lines = []           # (line number, text) inside the fences
        self.skip_reason = None
        self.commands = []


def read_blocks(path):
    """The ```sh blocks of one page, each with the skip reason written above it."""
    with open(path, encoding="utf-8") as handle:
        lines = handle.read().split("\n")
    blocks = []
    block = None
    for number, text in enumerate(lines, start=1):
        if block is None:
            if FENCE_OPEN.match(text):
                block = Block(path, number)
                # The nearest non-blank line above the fence.
                above = number - 2
                while above >= 0 and not lines[above].strip():
                    above -= 1
                if above >= 0:
                    mark = SKIP_MARK.match(lines[above])
                    if mark:
                        block.skip_reason = mark.group(1)
        elif FENCE_CLOSE.match(text):
            blocks.append(block)
            block = None
        else:
            block.lines.append((number, text))
    if block is not None:
        raise ValueError(f"{path}:{block.line}: the block opened here is never closed")
    return blocks


def split_commands(block):
    """Turns a block's lines into commands, each with the output shown below it."""
    lines = block.lines
    index = 0
    current = None
    while index < len(lines):
        number, text = lines[index]
        index += 1
        if text.startswith("$ "):
            parts = [text[2:]]
            # Continued lines and here-documents belong to the command.
            while parts[-1].rstrip().endswith(("\\", "|")) and index < len(lines):
                parts.append(lines[index][1])
                index += 1
            for match in HEREDOC.finditer("\n".join(parts)):
                word = match.group(2)
                while index < len(lines):
                    body = lines[index][1]
                    parts.append(body)
                    index += 1
                    if body.strip() == word:
                        break
                else:
                    raise ValueError(f"{block.path}:{number}: here-document {word} never ends")
            current = Command(number, "\n".join(parts))
            block.commands.append(current)
        elif current is None:
            if text.strip():
                raise ValueError(f"{block.path}:{number}: output shown before any command")
        else:
            current.expected.append(text)


def is_example(block):
    return any(text.startswith("$ korvane-cli") for _, text in block.lines)


def normalise(lines):
    lines = [line.rstrip() for line in lines]
    while lines and not lines[-1]:
        lines.pop()
    return lines


def matches(expected, actual):
    """Whether actual fits expected, where a line "..." stands for any number of lines."""
    segments = [[]]
    for line in expected:
        if line == ELLIPSIS:
            segments.append([])
        else:
            segments[-1].append(line)
    if len(segments) == 1:
        return expected == actual
    first, middle, last = segments[0], segments[1:-1], segments[-1]
    if actual[:len(first)] != first:
        return False
    end = len(actual) - len(last)
    if end < len(first) or actual[end:] != last:
        return False
    position = len(first)
    for segment in middle:
        # The leftmost place each piece fits leaves the most room for the rest.
        found = -1
        for start in range(position, end - len(segment) + 1):
            if actual[start:start + len(segment)] == segment:
                found = start
                break
        if found < 0:
            return False
        position = found + len(segment)
    return True


def run_block(block, cli, source_dir, bin_dir):
    """Runs every command of one block; returns the failure texts."""
    failures = []
    env = dict(os.environ)
    env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "")
    with tempfile.TemporaryDirectory(prefix="korvane-docs-") as folder:
        examples = os.path.join(source_dir, "examples")
        if os.path.isdir(examples):
            shutil.copytree(examples, os.path.join(folder, "examples"))
        env["HOME"] = folder
        for command in block.commands:
            try:
                done = subprocess.run(["sh", "-c", command.text], cwd=folder, env=env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=COMMAND_TIMEOUT)
            except subprocess.TimeoutExpired:
                failures.append(f"{block.path}:{command.line}: $ {command.text}\n"
                                f"did not finish in {COMMAND_TIMEOUT} s")
                continue
            out = done.stdout.decode("utf-8", errors="replace")
            err = done.stderr.decode("utf-8", errors="replace")
            actual = normalise(normalise(out.split("\n")) + err.split("\n"))
            expected = normalise(command.expected)
            if not matches(expected, actual):
                diff = "\n".join(difflib.unified_diff(
                    expected, actual, fromfile="shown in " + os.path.basename(block.path),
                    tofile="printed by korvane-cli", lineterm=""))
                failures.append(f"{block.path}:{command.line}: $ {command.text}\n"
                                f"(exit status {done.returncode})\n{diff}")
    return failures


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().split("\n\n")[-1], file=sys.stderr)
        return 2
    cli = os.path.abspath(argv[1])
    source_dir = os.path.abspath(argv[2])
    pages = argv[3:]
    if not pages:
        pages = [os.path.join(source_dir, "README.md")]
        docs = os.path.join(source_dir, "docs")
        pages += sorted(os.path.join(docs, name) for name in os.listdir(docs)
                        if name.endswith(".md"))
    if not os.access(cli, os.X_OK):
        print(f"korvane-cli is not an executable file: {cli}", file=sys.stderr)
        return 2

    checked = 0
    commands = 0
    skipped = []
    failures = []
    with tempfile.TemporaryDirectory(prefix="korvane-docs-bin-") as bin_dir:
        os.symlink(cli, os.path.join(bin_dir, "korvane-cli"))
        for page in pages:
            relative = os.path.relpath(page, source_dir)
            if relative.startswith(os.pardir):
                relative = page
            try:
                blocks = read_blocks(page)
                for block in blocks:
                    block.path = relative
                    if is_example(block):
                        split_commands(block)
            except ValueError as problem:
                failures.append(str(problem))
                continue
            for block in blocks:
                if not is_example(block):
                    if block.skip_reason is not None:
                        failures.append(f"{relative}:{block.line}: marked not checked, "
                                        "but the block holds no korvane-cli example")
                    continue
                if block.skip_reason is not None:
                    if not block.skip_reason:
                        failures.append(f"{relative}:{block.line}: marked not checked "
                                        "without a reason")
                    skipped.append(f"{relative}:{block.line}: {block.skip_reason}")
                    continue
                checked += 1
                commands += len(block.commands)
                failures += run_block(block, cli, source_dir, bin_dir)

    print(f"{checked} examples checked ({commands} commands), {len(skipped)} not checked:")
    for line in skipped:
        print("  " + line)
    if failures:
        print(f"\n{len(failures)} differences between the pages and korvane-cli:\n")
        print("\n\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
