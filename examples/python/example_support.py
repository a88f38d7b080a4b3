"""What the Python example hosts share: their command line, finding the
velmora package, the library and the built-in sample, and the self-test's
script of steps, which each toolkit drives through its own event queue."""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
from pathlib import Path
from typing import Callable, List, Optional, Tuple

REPO = Path(__file__).resolve().parents[2]
SAMPLE = REPO / "build" / "sample" / "velmora-sample.sbs.mp4"

try:
    import velmora
except ImportError:  # not installed: the package of this checkout
    sys.path.insert(0, str(REPO / "bindings" / "python"))
    import velmora  # noqa: E402

EYES = [("Both eyes", velmora.Eye.BOTH), ("Left eye", velmora.Eye.LEFT),
        ("Right eye", velmora.Eye.RIGHT)]
# The output modes, by the display each is for.
OUTPUTS = [("Shutter glasses", velmora.Output.PAGE_FLIP), ("One eye", velmora.Output.EYE),
           ("Red/cyan", velmora.Output.ANAGLYPH), ("Passive 3D (rows)", velmora.Output.ROWS),
           ("Columns", velmora.Output.COLUMNS), ("Checkerboard", velmora.Output.CHECKERBOARD),
           ("3D TV side by side", velmora.Output.SIDE_BY_SIDE),
           ("3D TV top/bottom", velmora.Output.TOP_BOTTOM), ("2D", velmora.Output.TWO_D)]


def parse_arguments(program: str, description: str) -> argparse.Namespace:
    parser = argparse.ArgumentParser(prog=program, description=description)
    parser.add_argument("movie", nargs="?",
                        help="movie path or URL (default: the built-in sample, made when missing)")
    parser.add_argument("--library", help="path of libvelmora (default: VELMORA_LIBRARY, "
                        "the system loader, then this checkout's build/)")
    parser.add_argument("--port", default="", help="the emitter's serial port (ttyUSB0, a path)")
    parser.add_argument("--self-test", type=float, metavar="SECONDS",
                        help="play that long driving the controls, then quit: 0 if every "
                        "call behaved, 1 if not")
    args = parser.parse_args()
    if args.self_test is not None and args.self_test <= 0:
        parser.error("--self-test needs a positive number of seconds")
    return args


def movie_path(args: argparse.Namespace) -> str:
    """The movie to play: the one given, else the built-in sample."""
    if args.movie:
        return args.movie
    if not SAMPLE.is_file():
        subprocess.run(["bash", str(REPO / "scripts" / "make-sample"), str(SAMPLE)], check=True)
    return str(SAMPLE)


def library(args: argparse.Namespace) -> str:
    """The library's path or name, for velmora.Player."""
    if args.library:
        return args.library
    try:
        return velmora.load_library()._name
    except OSError:
        built = REPO / "build" / "libvelmora.so"
        if built.is_file():
            return str(built)
        raise


# Exceptions raised in the toolkit's callbacks, which the toolkit would
# otherwise print and forget (Tk) or end the process with (PyQt5).
callback_errors: List[str] = []


def record_callback_error(kind, value, traceback) -> None:
    import traceback as tb

    tb.print_exception(kind, value, traceback)
    callback_errors.append(f"{kind.__name__}: {value}")


def exit_code(test: Optional["SelfTest"]) -> int:
    """0, or 1 when a callback raised or a self-test check failed."""
    if test is not None:
        return test.exit_code()
    return 1 if callback_errors else 0


def toggle_play(player: "velmora.Player") -> None:
    if player.is_playing:
        player.pause()
    else:
        player.play()


def skip(player: "velmora.Player", ms: int) -> None:
    """Seeks `ms` from the position shown, not before the start."""
    player.seek(max(player.position + ms, 0))


def format_clock(ms: int) -> str:
    seconds = max(ms, 0) / 1000.0
    return f"{int(seconds // 60)}:{seconds % 60:04.1f}"


class SelfTest:
    """The self-test's steps, each at a fraction of the run, and their checks.

    The host gives the toolkit actions (`click_pause`, ...) that post an event
    or drive a control the way a user would; each check runs a little later,
    from the toolkit's timer, and records a failure instead of raising.
    """

    def __init__(self, seconds: float, player: "velmora.Player") -> None:
        self.seconds = seconds
        self.player = player
        self.failures: List[str] = []

    def check(self, what: str, ok: bool) -> None:
        if not ok:
            self.failures.append(what)
            print(f"self-test: FAILED: {what}", file=sys.stderr)

    def steps(self, click_pause: Callable[[], None], key_play: Callable[[], None],
              slide_to: Callable[[float], None], choose_eye: Callable[[int], None],
              resize: Callable[[], None],
              choose_output: Optional[Callable[[int], None]] = None
              ) -> List[Tuple[float, Callable[[], None]]]:
        """(seconds from the start, action) pairs, in order. With
        `choose_output` the output menu goes to red/cyan and back to shutter
        glasses, and the display must go on flipping meanwhile."""
        p = self.player
        target = {}

        def seek_half() -> None:
            target["ms"] = p.duration // 2
            slide_to(0.5)

        outputs = [] if choose_output is None else [
            (0.80, lambda: choose_output(2)),
            (0.88, lambda: self.check("the display presents in red/cyan", p.frequency > 0)),
            (0.92, lambda: choose_output(0)),
        ]
        return [(fraction * self.seconds, action) for fraction, action in sorted([
            (0.00, lambda: self.check("the movie opened and plays", p.is_open and p.is_playing)),
            (0.15, click_pause),
            (0.25, lambda: self.check("paused by the button", not p.is_playing)),
            (0.30, key_play),
            (0.40, lambda: self.check("playing again by the key", p.is_playing)),
            (0.45, seek_half),
            (0.50, lambda: self.check(
                "the slider moved playback", abs(p.position - target["ms"]) < 1500)),
            (0.55, lambda: choose_eye(1)),
            (0.62, lambda: choose_eye(2)),
            (0.69, lambda: choose_eye(0)),
            (0.75, resize),
            (0.99, lambda: self.check("the stereo display flips", p.frequency > 0)),
        ] + outputs, key=lambda step: step[0])]

    def exit_code(self) -> int:
        failures = self.failures + callback_errors
        print("self-test: " + ("passed" if not failures else f"{len(failures)} failure(s)"))
        return 1 if failures else 0


def report_window(window_id: int) -> None:
    """The video window's id, for scripts that take a screenshot of it."""
    print(f"video window {window_id:#x}", flush=True)

