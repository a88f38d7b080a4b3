#!/usr/bin/env python3
"""What scripts/play and scripts/test have scripts/setup install: play only
what building and playing needs (the group play), scripts/test the whole
developer set (the group linux), of which play is a part.

    setup_groups_test.py SOURCE_DIR

The scripts run from a copy in a scratch folder with stand-ins for dpkg-query
(which answers from a list of installed packages and records each package
asked about), apt-get, sudo and cmake (which record their arguments and
succeed): nothing is installed or built.
"""
import os
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                         os.path.join(os.path.dirname(__file__), "..", ".."))

# What the developer set has that building and playing does not need.
DEVELOPER_ONLY = ["clang", "clang-format", "libgtest-dev", "libgmock-dev", "googletest",
                  "libbenchmark-dev", "mono-mcs", "python3-pyqt5", "python3-tk",
                  "python3-pytest", "pulseaudio"]
# What building the library and velmora-play and playing needs.
FOR_PLAYING = ["build-essential", "cmake", "ninja-build", "pkg-config", "libavformat-dev",
               "libavcodec-dev", "libswscale-dev", "libswresample-dev", "ffmpeg", "libsdl2-dev",
               "libx11-dev", "libxcb1-dev", "libass-dev", "python3", "xvfb", "x11-apps",
               "imagemagick"]


class Scratch:
    def __init__(self):
        self.top = tempfile.mkdtemp(prefix="velmora-setup-groups-")
        self.repo = os.path.join(self.top, "repo")
        shutil.copytree(os.path.join(SOURCE, "scripts"), os.path.join(self.repo, "scripts"))
        self.bin = os.path.join(self.top, "bin")
        self.log = os.path.join(self.top, "calls.log")
        self.installed = os.path.join(self.top, "installed")
        os.makedirs(self.bin)
        self.stand_in("dpkg-query", 'p="$(eval echo \\${$#})"; echo "dpkg-query $p" >>"%s"\n'
                      'grep -qx "$p" "%s" && printf "install ok installed"\nexit 0'
                      % (self.log, self.installed))
        for name in ("apt-get", "sudo", "cmake"):
            self.stand_in(name, 'echo "%s $*" >>"%s"\nexit 0' % (name, self.log))

    def stand_in(self, name, body):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(path, 0o755)

    def run(self, command, installed, env=None):
        """Runs command (a script of the copy and its arguments) with the
        packages `installed`; returns (status, the calls made, output)."""
        with open(self.installed, "w") as f:
            f.write("".join(p + "\n" for p in installed))
        if os.path.exists(self.log):
            os.remove(self.log)
        environment = {"PATH": self.bin + ":/usr/bin:/bin", "HOME": self.top, "LANG": "C.UTF-8"}
        environment.update(env or {})
        done = subprocess.run([os.path.join(self.repo, command[0])] + command[1:],
                              cwd=self.repo, env=environment, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=60)
        calls = open(self.log).read().splitlines() if os.path.exists(self.log) else []
        return done.returncode, calls, done.stdout + done.stderr

    def group(self, name):
        """The packages of a setup group, as `setup --installed` asks for them."""
        status, calls, output = self.run(["scripts/setup", "--installed", name], [])
        if status != 1:
            raise SystemExit("setup --installed %s with nothing installed: status %s\n%s"
                             % (name, status, output))
        return [c.split(" ", 1)[1] for c in calls if c.startswith("dpkg-query ")]


def main():
    scratch = Scratch()
    failures = []

    def check(what, ok):
        if not ok:
            failures.append(what)

    try:
        play, linux = scratch.group("play"), scratch.group("linux")
        check("the play group is part of the group linux: %s are not"
              % sorted(set(play) - set(linux)), set(play) <= set(linux))
        check("the play group leaves out the developer set: %s are in it"
              % sorted(set(play) & set(DEVELOPER_ONLY)), not set(play) & set(DEVELOPER_ONLY))
        check("the group linux has the developer set: %s are missing"
              % sorted(set(DEVELOPER_ONLY) - set(linux)), set(DEVELOPER_ONLY) <= set(linux))
        check("the play group has what building and playing needs: %s are missing"
              % sorted(set(FOR_PLAYING) - set(play)), set(FOR_PLAYING) <= set(play))
        status, _, _ = scratch.run(["scripts/setup", "--installed", "play"], play)
        check("setup --installed play answers 0 once the group is there", status == 0)

        # scripts/play on a machine with nothing: it installs the play group
        # alone, and configures without the suites.
        status, calls, output = scratch.run(["scripts/play"], [], {"DISPLAY": ":99"})
        installs = [c for c in calls if c.startswith("apt-get") and " install " in c]
        check("scripts/play installs one list (%s)" % installs, len(installs) == 1)
        if installs:
            asked = installs[0].split()[installs[0].split().index("--no-install-recommends") + 1:]
            check("scripts/play installs the play group: %s" % sorted(set(asked) ^ set(play)),
                  sorted(set(asked)) == sorted(set(play)))
        configure = [c for c in calls if c.startswith("cmake -S")]
        check("scripts/play configures without the suites on a machine without their tools "
              "(%s)" % configure, len(configure) == 1 and "-DVELMORA_BUILD_TESTS=OFF" in configure[0])

        # With the developer set there, the suites stay in its build folder.
        status, calls, output = scratch.run(["scripts/play"], linux, {"DISPLAY": ":99"})
        check("scripts/play installs nothing when all is there",
              not [c for c in calls if c.startswith("apt-get")])
        configure = [c for c in calls if c.startswith("cmake -S")]
        check("scripts/play keeps the suites where their tools are (%s)" % configure,
              len(configure) == 1 and "-DVELMORA_BUILD_TESTS=ON" in configure[0])

        # scripts/test installs the whole set.
        status, calls, output = scratch.run(["scripts/test"], [],
                                            {"VELMORA_TEST_BUILDS": "layers"})
        installs = [c for c in calls if c.startswith("apt-get") and " install " in c]
        asked = installs[0].split() if installs else []
        check("scripts/test installs the group linux (%s)" % installs,
              len(installs) == 1 and set(linux) <= set(asked))
    finally:
        shutil.rmtree(scratch.top, ignore_errors=True)
    for failure in failures:
        print("FAILED " + failure)
    print("setup groups: " + ("%d check(s) failed" % len(failures) if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
