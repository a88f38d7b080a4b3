"""What the Python example hosts share: their command line, the built-in
sample, and small helpers over velmora.Player. The velmora package must be
importable (pip install ./bindings/python, or PYTHONPATH=bindings/python)."""

from __future__ import annotations

import argparse
import subprocess
import time
from pathlib import Path
from typing import List, Optional

import velmora

REPO = Path(__file__).resolve().parents[2]
SAMPLE = REPO / "build" / "sample" / "velmora-sample.sbs.mp4"

EYES = [("Both eyes", velmora.Eye.BOTH), ("Left eye", velmora.Eye.LEFT),
        ("Right eye", velmora.Eye.RIGHT)]
# The output modes, by the display each is for.
OUTPUTS = [("Shutter glasses", velmora.Output.PAGE_FLIP), ("One eye", velmora.Output.EYE),
           ("Red/cyan", velmora.Output.ANAGLYPH), ("Passive 3D (rows)", velmora.Output.ROWS),
           ("Columns", velmora.Output.COLUMNS), ("Checkerboard", velmora.Output.CHECKERBOARD),
           ("3D TV side by side", velmora.Output.SIDE_BY_SIDE),
           ("3D TV top/bottom", velmora.Output.TOP_BOTTOM), ("2D", velmora.Output.TWO_D)]


# Subtitle files beside a movie are those of its name with one of these
# extensions (film.srt, film.en.srt); the depth control steps by this much.
SUBTITLE_EXTENSIONS = (".srt", ".ass", ".ssa", ".vtt", ".sup", ".mks")
SUBTITLE_DEPTH_STEP = 5


def subtitle_files_beside(movie: str) -> List[Path]:
    """The files of the movie's name with a subtitle extension in its
    folder, also with a language between (film.en.srt); none for a URL."""
    if "://" in movie:
        return []
    path = Path(movie)
    try:
        candidates = sorted(path.parent.iterdir())
    except OSError:
        return []
    found = []
    for candidate in candidates:
        name = candidate.name
        if (candidate.suffix.lower() in SUBTITLE_EXTENSIONS and candidate.is_file()
                and name.startswith(path.stem + ".")
                and "." not in name[len(path.stem) + 1:-len(candidate.suffix)]):
            found.append(candidate)
    return found


def add_subtitles(player: "velmora.Player", movie: str) -> List[str]:
    """Adds the subtitle files beside the open movie; the subtitle menu's
    entries: none, then each track (the movie's, then the files)."""
    for path in subtitle_files_beside(movie):
        player.add_subtitle_file(path)
    return ["No subtitles"] + [f"Subtitles {i + 1}" for i in range(player.subtitle_tracks)]


def parse_arguments(program: str, description: str) -> argparse.Namespace:
    parser = argparse.ArgumentParser(prog=program, description=description)
    parser.add_argument("movie", nargs="?",
                        help="movie path or URL (default: the built-in sample, made when missing)")
    parser.add_argument("--library", help="path of libvelmora (default: VELMORA_LIBRARY, "
                        "then the system loader)")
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


class MovieView:
    """How the movie is shown: its layout (set on the player) and one eye's
    display aspect, or the whole picture's in the output 2d, from which
    `place` centres the video window in its area."""

    def __init__(self, movie: str) -> None:
        shape = velmora.movie.probe(movie)
        self.layout = velmora.movie.choose_layout(shape, movie)
        self.eye_aspect = velmora.movie.eye_aspect(shape, self.layout.top_bottom, movie)
        self.whole_aspect = shape.aspect if shape else 0.0
        self.aspect = self.eye_aspect

    def apply(self, player: "velmora.Player") -> None:
        player.set_vertical_layout(self.layout.top_bottom)
        player.set_swap_eyes(self.layout.right_first)

    def use_output(self, player: "velmora.Player", output: "velmora.Output") -> None:
        """Sets the output mode; the output 2d shows the whole picture."""
        player.set_output_mode(output)
        self.aspect = self.whole_aspect if output == velmora.Output.TWO_D else self.eye_aspect

    def place(self, width: int, height: int):
        """(x, y, width, height) of the video window in an area of that size."""
        return velmora.movie.fit(width, height, self.aspect)


def toggle_play(player: "velmora.Player") -> None:
    if player.is_playing:
        player.pause()
    else:
        player.play()


def skip(player: "velmora.Player", ms: int) -> None:
    """Seeks `ms` from the position shown, not before the start nor past the
    end (where the library shows the last picture)."""
    target = max(player.position + ms, 0)
    if player.duration > 0:
        target = min(target, player.duration)
    player.seek(target)


class EndOfPlay:
    """Tells a host, tick by tick, when the movie has played to its end: the
    whole file read while playing, and the last picture shown for a second
    (the library goes on playing it). A movie paused at its end, by a pause
    or a seek there, has not: it stays where it is."""

    SETTLE_SECONDS = 1.0

    def __init__(self) -> None:
        self._position: Optional[int] = None
        self._since = 0.0

    def reached(self, player: "velmora.Player") -> bool:
        if not (player.at_end and player.is_playing):
            self._position = None
            return False
        position, now = player.position, time.monotonic()
        if position != self._position:
            self._position, self._since = position, now
            return False
        return now - self._since >= self.SETTLE_SECONDS


def format_clock(ms: int) -> str:
    seconds = max(ms, 0) / 1000.0
    return f"{int(seconds // 60)}:{seconds % 60:04.1f}"


def report_windows(area: int, video: int) -> None:
    """The video area's and the video window's ids, for scripts that take
    screenshots of them."""
    print(f"video area {area:#x}", flush=True)
    print(f"video window {video:#x}", flush=True)


def exit_code(failed: Optional[bool]) -> int:
    return 1 if failed else 0
