#!/usr/bin/env python3
"""Runs every script of the project as a new user might first try it: with
-h/--help, with an option it does not know, and with folders it does not own.

    script_arguments_test.py SOURCE_DIR

Each script runs from a copy of the scripts in a scratch folder, with the
commands that install, build or run things (apt-get, cmake, ffmpeg, wine...)
replaced by stand-ins that only record that they were called. A row passes
when the exit status and the output are as expected, no stand-in was called
and no file in the scratch folder was made, changed or deleted.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                         os.path.join(os.path.dirname(__file__), "..", ".."))
# Scripts outside scripts/ that answer like the ones in it.
OTHER_SCRIPTS = ["bench/run", "tests/fuzz/run"]
# The commands a script must not reach before it has checked its arguments.
STAND_INS = ["sudo", "apt-get", "apt", "dpkg", "dpkg-query", "cmake", "ctest", "ninja",
             "xvfb-run", "ffmpeg", "wine", "wineboot", "wineserver", "cc", "clang++",
             "git", "taskset", "pulseaudio", "i686-w64-mingw32-objdump", "make",
             "dpkg-buildpackage", "lintian", "debootstrap", "unshare", "chroot", "zip",
             "llvm-dlltool"]
UNKNOWN = "--no-such-option"


def scripts():
    folder = os.path.join(SOURCE, "scripts")
    found = sorted("scripts/" + name for name in os.listdir(folder)
                   if os.path.isfile(os.path.join(folder, name)))
    return found + OTHER_SCRIPTS


def snapshot(top):
    """Every path under top with its kind, size and modification time."""
    state = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            state[os.path.relpath(path, top)] = (info.st_mode, info.st_size, info.st_mtime_ns)
    return state


def differences(before, after):
    made = sorted(set(after) - set(before))
    gone = sorted(set(before) - set(after))
    changed = sorted(p for p in set(before) & set(after) if before[p] != after[p])
    return ["made " + p for p in made] + ["deleted " + p for p in gone] + \
        ["changed " + p for p in changed]


class Scratch:
    """A scratch folder: a copy of the scripts at their places in the source
    tree, a working folder, a home, stand-ins and a folder of someone else."""

    def __init__(self):
        self.top = tempfile.mkdtemp(prefix="velmora-script-args-")
        self.repo = os.path.join(self.top, "repo")
        shutil.copytree(os.path.join(SOURCE, "scripts"), os.path.join(self.repo, "scripts"))
        for script in OTHER_SCRIPTS:
            os.makedirs(os.path.dirname(os.path.join(self.repo, script)), exist_ok=True)
            shutil.copy2(os.path.join(SOURCE, script), os.path.join(self.repo, script))
        self.cwd = os.path.join(self.top, "cwd")
        self.home = os.path.join(self.top, "home")
        self.foreign = os.path.join(self.top, "foreign")
        for folder in (self.cwd, self.home, self.foreign):
            os.makedirs(folder)
        with open(os.path.join(self.foreign, "keep-me"), "w") as f:
            f.write("not made by any script\n")
        self.stand_ins = os.path.join(self.top, "stand-ins")
        self.calls = os.path.join(self.top, "calls.log")
        os.makedirs(self.stand_ins)
        for name in STAND_INS:
            path = os.path.join(self.stand_ins, name)
            with open(path, "w") as f:
                f.write('#!/bin/sh\necho "%s $*" >>"%s"\nexit 97\n' % (name, self.calls))
            os.chmod(path, 0o755)

    def run(self, script, args, env=None):
        """Runs the copy of script; returns (status, stdout, stderr, problems)."""
        if os.path.exists(self.calls):
            os.remove(self.calls)
        watched = [self.repo, self.cwd, self.home, self.foreign]
        before = [snapshot(top) for top in watched]
        environment = {"PATH": self.stand_ins + ":/usr/bin:/bin", "HOME": self.home,
                       "LANG": "C.UTF-8"}
        environment.update(env or {})
        problems = []
        try:
            process = subprocess.run([os.path.join(self.repo, script)] + args, cwd=self.cwd,
                                     env=environment, stdin=subprocess.DEVNULL,
                                     capture_output=True, text=True, timeout=20)
            status, out, err = process.returncode, process.stdout, process.stderr
        except subprocess.TimeoutExpired:
            status, out, err = None, "", ""
            problems.append("still running after 20 s (killed)")
        for top, old in zip(watched, before):
            problems += [change + " in " + os.path.relpath(top, self.top)
                         for change in differences(old, snapshot(top))]
        if os.path.exists(self.calls):
            with open(self.calls) as f:
                problems += ["ran " + line.strip() for line in f]
        return status, out, err, problems

    def remove(self):
        shutil.rmtree(self.top, ignore_errors=True)


def play_options():
    """The long options of velmora-play's table of options (which its usage
    text lists), each with its value's name or None for a flag."""
    with open(os.path.join(SOURCE, "tools", "velmora-play", "options.cpp")) as f:
        text = f.read()
    table = text[text.index("Specs()"):text.index("FindSpec(")]
    found = re.findall(r'\{"(?:-h, )?(--[a-z-]+)",\s*(?:nullptr|"([^"]*)")', table)
    if len(found) < 10:
        raise SystemExit("script_arguments_test: velmora-play's options were not found in options.cpp")
    return sorted(set((name, value or None) for name, value in found))


def rows(scratch):
    """(name, script, args, env, expected status, text the output must hold,
    the stream that holds it)."""
    table = []
    for script in scripts():
        table.append(("help", script, ["--help"], None, 0, script, "stdout"))
        table.append(("-h", script, ["-h"], None, 0, script, "stdout"))
        table.append(("unknown option", script, [UNKNOWN], None, 2, UNKNOWN, "stderr"))
    foreign = scratch.foreign
    table += [
        ("folder of someone else", "scripts/build-ffmpeg-mingw", [foreign], None, 1, foreign,
         "stderr"),
        ("no prefix", "scripts/build-ffmpeg-mingw", [], None, 2, "scripts/build-ffmpeg-mingw",
         "stderr"),
        ("folder of someone else", "tests/fuzz/run", [foreign], None, 1, foreign, "stderr"),
        ("seconds not a number", "tests/fuzz/run", ["build-fuzz", "ten"], None, 2,
         "tests/fuzz/run", "stderr"),
        ("folder of someone else", "scripts/make-sample", [foreign], None, 1, foreign,
         "stderr"),
        ("folder of someone else", "scripts/com-pty", [foreign], None, 1, foreign, "stderr"),
        ("folder of someone else", "bench/run", [], {"VELMORA_BENCH_BUILD_DIR": foreign,
                                                     "DISPLAY": ":99"}, 1, foreign, "stderr"),
        ("unknown end-to-end mode", "bench/run", ["--e2e-modes", "pause,resume"], None, 2,
         "--e2e-modes takes some of", "stderr"),
        ("pause length not a number", "bench/run", ["--e2e-pauses", "0.2,long"], None, 2,
         "--e2e-pauses takes pause lengths", "stderr"),
        ("folder of someone else", "scripts/test-windows", [],
         {"VELMORA_WINDOWS_BUILD_DIR": foreign}, 1, foreign, "stderr"),
        ("unknown step", "scripts/test", [], {"VELMORA_TEST_BUILDS": "plain nosuchstep"}, 2,
         "nosuchstep", "stderr"),
        ("selection without its value", "scripts/test", ["-R"], None, 2, "-R", "stderr"),
        ("ctest option before --", "scripts/test", ["--timeout", "5"], None, 2, "--timeout",
         "stderr"),
        ("ctest option before --", "scripts/test-windows", ["--timeout", "5"], None, 2,
         "--timeout", "stderr"),
        ("unknown group", "scripts/setup", ["now"], None, 2, "now", "stderr"),
        ("query without a group", "scripts/setup", ["--installed"], None, 2, "--installed",
         "stderr"),
        ("query of an unknown group", "scripts/setup", ["--installed", "now"], None, 2, "now",
         "stderr"),
        ("a flag given a value", "scripts/play", ["--fullscreen=yes"], None, 2,
         "option '--fullscreen' takes no value", "stderr"),
        ("folder of someone else", "scripts/build-ffmpeg", [],
         {"VELMORA_FFMPEG_LINUX_CACHE": foreign}, 1, foreign, "stderr"),
        ("argument to a script without any", "scripts/build-ffmpeg", ["now"], None, 2, "now",
         "stderr"),
        ("folder of someone else", "scripts/build-x265", [], {"VELMORA_X265_CACHE": foreign}, 1,
         foreign, "stderr"),
        ("bundled FFmpeg", "scripts/play", ["--bundled-ffmpeg", "a.mp4", "--help"], None, 0,
         "scripts/play", "stdout"),
        ("folder of someone else", "scripts/package", [], {"VELMORA_PACKAGE_DIR": foreign}, 1,
         foreign, "stderr"),
        ("unknown kind of package", "scripts/package", ["rpm"], None, 2, "rpm", "stderr"),
        ("two kinds of package", "scripts/package", ["deb", "windows"], None, 2, "windows",
         "stderr"),
        ("two movies", "scripts/play", ["a.mp4", "b.mp4", "--help"], None, 0, "scripts/play",
         "stdout"),
    ]
    # scripts/play checks the player's options itself before it builds: each
    # one velmora-play lists is taken (a value, when it has one) up to the
    # --help after it.
    for option, value in play_options():
        args = [option] + (["x"] if value else []) + ["--help"]
        table.append(("velmora-play option " + option, "scripts/play", args, None, 0,
                      "scripts/play", "stdout"))
    return table


def main():
    scratch = Scratch()
    failures = []
    try:
        table = rows(scratch)
        for name, script, args, env, status, text, stream in table:
            code, out, err, problems = scratch.run(script, args, env)
            wrong = list(problems)
            if code != status:
                wrong.append("exit status %s, expected %d" % (code, status))
            if text not in (out if stream == "stdout" else err):
                wrong.append("%r not on %s" % (text, stream))
            quiet = err if stream == "stdout" else out
            if quiet.strip():
                wrong.append("unexpected output on %s: %s" % (
                    "stderr" if stream == "stdout" else "stdout", quiet.strip()[:200]))
            if wrong:
                failures.append("%s %s (%s):\n    %s" % (script, " ".join(args), name,
                                                         "\n    ".join(wrong)))
    finally:
        scratch.remove()
    for failure in failures:
        print("FAILED " + failure)
    print("%d of %d rows passed" % (len(table) - len(failures), len(table)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
