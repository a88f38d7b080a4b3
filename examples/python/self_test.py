"""The examples' self-test: a script of steps at fractions of the run, each
driving the host's controls the way a user would or checking what the
player then does. Each toolkit's driver (tk_self_test.py, qt_self_test.py)
gives it the actions, which go through the toolkit's own event queue and
focus path; the checks record failures instead of raising."""

from __future__ import annotations

import errno
import os
import sys
from typing import Callable, Dict, List, Optional, Tuple

import velmora

# A seek lands on the picture at its target: within this of it.
SEEK_LANDING_MS = 100

# The output menu's entries the self-test chooses (example_support.OUTPUTS).
SHUTTER_GLASSES = 0
RED_CYAN = 2
TWO_D = 8

# Exceptions raised in the toolkit's callbacks, which the toolkit would
# otherwise print and forget (Tk) or end the process with (PyQt5).
callback_errors: List[str] = []


def record_callback_error(kind, value, traceback) -> None:
    import traceback as tb

    tb.print_exception(kind, value, traceback)
    callback_errors.append(f"{kind.__name__}: {value}")


class SelfTest:
    def __init__(self, seconds: float, player: "velmora.Player", aspect: float,
                 whole_aspect: float) -> None:
        self.seconds = seconds
        self.player = player
        self.aspect = aspect  # one eye's display aspect, that the video window must have
        self.whole_aspect = whole_aspect  # the whole picture's, in the output 2d
        self.failures: List[str] = []

    def check(self, what: str, ok: bool) -> None:
        if not ok:
            self.failures.append(what)
            print(f"self-test: FAILED: {what}", file=sys.stderr)

    def check_fitted(self, what: str, area: Tuple[int, int], video: Tuple[int, int, int, int],
                     aspect: Optional[float] = None):
        """The video window has the eye's shape (or `aspect`), as large as the
        area allows, centred in it."""
        aspect = self.aspect if aspect is None else aspect
        width, height = area
        x, y, w, h = video
        shape = w / h if h else 0
        ok = (abs(shape - aspect) <= aspect * 0.01 and (w == width or h == height)
              and abs(x - (width - x - w)) <= 1 and abs(y - (height - y - h)) <= 1)
        self.check(f"{what}: the video window {w}x{h}+{x}+{y} in {width}x{height} has the "
                   f"aspect {aspect:.3f}, centred", ok)

    def check_slider(self, slider: int, window: int) -> None:
        """The position slider has room to be dragged along: a third of the
        window's width at least."""
        self.check(f"the position slider is {slider} of the window's {window} pixels wide, "
                   f"a third at least", slider * 3 >= window)

    def steps(self, actions: Dict[str, Callable[..., None]],
              probes: Dict[str, Callable[[], object]]) -> List[Tuple[float, Callable[[], None]]]:
        """(seconds from the start, step) pairs, in order.

        actions: "click_pause", "key(name)" (space, Right, Left, 1, 2, 3, q),
        "slide_to(fraction)", "choose_eye(index)", "choose_output(index)" (of
        example_support.OUTPUTS), "resize()", "open(path)" (as a file dialog
        would: the host opens it, and says why in its status line when it
        cannot).
        probes: "video_focused", "area" (width, height), "video" (x, y, w, h),
        "eye_index", "output_index", "port_inside", "slider" (its width, the
        window's), "status" (the status line's text).
        """
        p = self.player
        key = actions["key"]
        seen: Dict[str, int] = {}

        def press_seek(name: str, step: int) -> None:
            # Past the end a seek lands on the last picture, at the end.
            seen["target"] = min(max(p.position + step, 0), p.duration)
            key(name)

        def check_landed(what: str) -> None:
            landed = p.position
            self.check(f"{what} landed at {landed} ms, within {SEEK_LANDING_MS} ms of "
                       f"{seen['target']} ms, and paused",
                       abs(landed - seen["target"]) <= SEEK_LANDING_MS and not p.is_playing)

        def slide_half() -> None:
            seen["slider"] = p.duration // 2
            actions["slide_to"](0.5)

        # A movie that is not there: the status line names it with the
        # system's words, and the library's code is the one for it.
        missing = os.path.join(os.path.dirname(os.path.abspath(__file__)), "no-such-movie.mkv")

        def check_refused() -> None:
            status = str(probes["status"]())
            self.check(f"the status line says why '{missing}' did not open: {status!r}",
                       missing in status and os.strerror(errno.ENOENT) in status
                       and p.last_error.code == velmora.ErrorCode.NOT_FOUND)

        def check_status_clear() -> None:
            self.check(f"the status line is clear while the movie plays: {probes['status']()!r}",
                       probes["status"]() == "")

        return [(fraction * self.seconds, step) for fraction, step in [
            (0.00, lambda: self.check("the movie opened and plays", p.is_open and p.is_playing)),
            (0.005, check_status_clear),
            (0.01, lambda: self.check("the video has the keyboard focus",
                                      bool(probes["video_focused"]()))),
            (0.02, lambda: self.check_fitted("at start", probes["area"](), probes["video"]())),
            (0.03, lambda: self.check("the port box fits the window",
                                      bool(probes["port_inside"]()))),
            (0.04, lambda: self.check_slider(*probes["slider"]())),
            (0.06, actions["click_pause"]),
            (0.12, lambda: self.check("paused by the button", not p.is_playing)),
            (0.14, lambda: press_seek("Right", 5000)),
            (0.26, lambda: check_landed("Right (+5 s)")),
            (0.28, lambda: press_seek("Left", -5000)),
            (0.40, lambda: check_landed("Left (-5 s)")),
            (0.42, lambda: key("space")),
            (0.48, lambda: self.check("playing again by the space key", p.is_playing)),
            (0.50, slide_half),
            (0.58, lambda: self.check("the slider moved playback",
                                      abs(p.position - seen["slider"]) < 1500)),
            (0.60, lambda: key("2")),
            (0.64, lambda: self.check("key 2 chose the left eye", probes["eye_index"]() == 1)),
            (0.66, lambda: actions["choose_eye"](2)),
            (0.70, lambda: self.check("the menu chose the right eye",
                                      probes["eye_index"]() == 2)),
            (0.72, lambda: key("1")),
            (0.76, lambda: self.check("key 1 chose both eyes", probes["eye_index"]() == 0)),
            (0.78, actions["resize"]),
            (0.80, lambda: actions["choose_output"](RED_CYAN)),
            (0.82, lambda: self.check("the output menu chose red/cyan, and the display presents",
                                      probes["output_index"]() == RED_CYAN and p.frequency > 0)),
            (0.84, lambda: actions["choose_output"](TWO_D)),
            (0.87, lambda: self.check_fitted("in the output 2d", probes["area"](),
                                             probes["video"](), self.whole_aspect)),
            (0.89, lambda: actions["choose_output"](SHUTTER_GLASSES)),
            (0.92, lambda: self.check_fitted("after a resize, back in page flip",
                                             probes["area"](), probes["video"]())),
            (0.94, lambda: self.check("the stereo display flips", p.frequency > 0)),
            (0.95, lambda: actions["open"](missing)),
            (0.97, check_refused),
            (1.00, lambda: key("q")),
        ]]

    def exit_code(self) -> int:
        failures = self.failures + callback_errors
        print("self-test: " + ("passed" if not failures else f"{len(failures)} failure(s)"))
        return 1 if failures else 0
