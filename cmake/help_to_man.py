#!/usr/bin/env python3
"""Makes a program's manual page (roff, section 1) from its --help text.

    help_to_man.py --program PATH --version V --summary TEXT --output FILE

The text is read as velmora-play writes it:
  - a first line "usage: NAME ARGUMENTS" (the synopsis);
  - paragraphs of plain text (the description);
  - sections, each a line "name:" at the start of the line, whose lines are
    indented by two spaces:
      * option lines, "  -x, --long VALUE   what it does", continued on lines
        indented up to the text's column, become a tagged list;
      * a block of lines holding several entries apart by three or more
        spaces (the keys) becomes one entry a line;
      * any other lines are the section's text, paragraph by paragraph;
  - plain paragraphs after a section end it.
A line of any other shape is kept as text, so that what --help says always
reaches the page.
"""

from __future__ import annotations

import argparse
import re
import subprocess
import sys

OPTION = re.compile(r"^  (-\S.*?)(?: {2,}(\S.*))?$")
SECTION = re.compile(r"^([A-Za-z][A-Za-z ]*):$")
ENTRIES = re.compile(r"\S {3,}\S")


def escape(text: str) -> str:
    """Text as roff shows it literally: backslashes and minus signs escaped,
    a leading dot or quote defused."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def option_term(term: str) -> str:
    """'-h, --help' or '--layout side-by-side|top-bottom': the option names
    bold, their values italic."""
    parts = []
    for alternative in term.split(", "):
        name, _, value = alternative.partition(" ")
        shown = "\\fB" + escape(name) + "\\fR"
        if value:
            shown += " \\fI" + escape(value) + "\\fR"
        parts.append(shown)
    return ", ".join(parts)


def paragraphs(lines: list[str]) -> list[str]:
    """Blank-line separated runs of lines, each joined into one text."""
    found, current = [], []
    for line in lines + [""]:
        if line.strip():
            current.append(line.strip())
        elif current:
            found.append(" ".join(current))
            current = []
    return found


def render_section(lines: list[str]) -> list[str]:
    out: list[str] = []
    text: list[str] = []

    def flush_text() -> None:
        for paragraph in paragraphs(text):
            out.extend([".PP", escape(paragraph)])
        text.clear()

    index = 0
    while index < len(lines):
        line = lines[index]
        option = OPTION.match(line)
        if option:
            flush_text()
            term, description = option.group(1).rstrip(), option.group(2) or ""
            column = len(line) - len(description) if description else 4
            index += 1
            # Continuation lines sit at the description's column.
            while index < len(lines) and lines[index].strip() and \
                    len(lines[index]) - len(lines[index].lstrip()) >= min(column, 6):
                description += " " + lines[index].strip()
                index += 1
            out.extend([".TP", option_term(term), escape(description.strip())])
            continue
        if ENTRIES.search(line):
            # A block of entries, one a line on the page; the block's lines
            # that hold a single entry belong to it too.
            flush_text()
            out.extend([".PP", ".nf"])
            while index < len(lines) and lines[index].strip():
                out.extend(escape(entry) for entry in re.split(r" {3,}", lines[index].strip()))
                index += 1
            out.append(".fi")
            continue
        text.append(line)
        index += 1
    flush_text()
    return out


def to_man(help_text: str, name: str, version: str, summary: str) -> str:
    lines = help_text.rstrip("\n").split("\n")
    if not lines[0].startswith("usage: "):
        raise SystemExit(f"help_to_man: the help does not start with 'usage: ': {lines[0]!r}")
    program, _, arguments = lines[0][len("usage: "):].partition(" ")
    out = [
        f'.TH {escape(name.upper())} 1 "" "{escape(name)} {escape(version)}" "User Commands"',
        ".SH NAME",
        f"{escape(program)} \\- {escape(summary)}",
        ".SH SYNOPSIS",
        f".B {escape(program)}",
        escape(arguments),
        ".SH DESCRIPTION",
    ]
    body = lines[1:]
    # The description: the plain paragraphs before the first section.
    index = 0
    plain: list[str] = []
    while index < len(body) and not SECTION.match(body[index]):
        plain.append(body[index])
        index += 1
    out.extend(render_section(plain))
    while index < len(body):
        title = SECTION.match(body[index]).group(1)
        index += 1
        section: list[str] = []
        trailing: list[str] = []
        # A section runs to the next one; its own lines are indented, and
        # plain paragraphs after them belong to the description's kind of text.
        while index < len(body) and not SECTION.match(body[index]):
            line = body[index]
            if trailing or (line and not line.startswith("  ")):
                trailing.append(line)
            else:
                section.append(line)
            index += 1
        out.append(".SH " + escape(title.upper()))
        out.extend(render_section(section))
        if any(line.strip() for line in trailing):
            out.extend(render_section(trailing))
    return "\n".join(out) + "\n"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the program to run with --help")
    parser.add_argument("--name", help="the page's name (default: the program's file name)")
    parser.add_argument("--version", required=True)
    parser.add_argument("--summary", required=True, help="the NAME section's one line")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    run = subprocess.run([args.program, "--help"], capture_output=True, text=True, timeout=60,
                         stdin=subprocess.DEVNULL)
    if run.returncode != 0:
        sys.stderr.write(run.stderr)
        raise SystemExit(f"help_to_man: {args.program} --help exited with {run.returncode}")
    name = args.name or re.sub(r"\.exe$", "", args.program.rsplit("/", 1)[-1])
    page = to_man(run.stdout, name, args.version, args.summary)
    with open(args.output, "w", encoding="utf-8") as out:
        out.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
