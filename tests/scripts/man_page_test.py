#!/usr/bin/env python3
"""The viewer's manual page, made from its --help at build time, renders
without a warning and says everything that --help says.

    man_page_test.py VELMORA_PLAY MAN_PAGE

Every word of the help text must appear on the rendered page, in the same
order (headings in any case); groff's warnings (man --warnings) fail the test.
"""
import os
import re
import subprocess
import sys


def words(text):
    """The text's words, lower case, without the colon that ends a heading
    or the punctuation after a word."""
    found = re.findall(r"[\w$%~#+/.|:'-]+", text.lower())
    return [w.rstrip(":,.;") or w for w in found]


def main():
    program, page = sys.argv[1], sys.argv[2]
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True,
                               timeout=60).stdout
    # No hyphenation: line ends then break only at spaces and hyphens of the text.
    env = dict(os.environ, MANWIDTH="200", LANG="C.UTF-8", MANROFFOPT="-rHY=0")
    run = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", page], capture_output=True,
                         text=True, env=env, timeout=60)
    problems = []
    if run.returncode != 0 or run.stderr.strip():
        problems.append("man --warnings -l: exit %d: %s" % (run.returncode, run.stderr.strip()))
    # Overstrikes (bold, underline) out; groff's hyphen and minus as ASCII.
    rendered = re.sub(r".\x08", "", run.stdout).replace("\u2010", "-").replace("\u2212", "-")
    rendered = rendered.replace("\u2018", "'").replace("\u2019", "'")
    # Words split by a hyphen at a line end come back together.
    page_words = words(re.sub(r"-\n\s*", "-", rendered))
    at = 0
    for word in words(help_text)[2:]:  # after "usage:"; the page's own SYNOPSIS shows it
        try:
            at = page_words.index(word, at) + 1
        except ValueError:
            problems.append("the page lacks %r (or has it out of order), near: %s" % (
                word, " ".join(page_words[max(0, at - 5):at + 5])))
            break
    for problem in problems:
        print("FAILED " + problem)
    print("%d passed, %d failed" % (0 if problems else 1, 1 if problems else 0))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
