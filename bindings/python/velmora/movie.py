"""What a host learns of a movie before it shows it: how its two views sit in
the picture, and the shape one eye's picture is shown in.

The library stretches one eye's half of each picture over the whole window it
is given, so a host gives it a window of that eye's display shape, centred on
black (`fit`). `probe` reads the frame with FFmpeg's ffprobe tool (the
library reports no frame size); the rules are plain functions:

    shape = velmora.movie.probe(path)              # None without ffprobe
    layout = velmora.movie.choose_layout(shape, path)
    aspect = velmora.movie.eye_aspect(shape, layout.top_bottom, path)
    x, y, width, height = velmora.movie.fit(area_width, area_height, aspect)
"""

from __future__ import annotations

import json
import os
import re
import shutil
import subprocess
from dataclasses import dataclass
from fractions import Fraction
from typing import List, Optional, Tuple, Union

# A file name as open() takes it: str, bytes (decoded as file names are,
# os.fsdecode) or os.PathLike.
PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

HALF = "half"
FULL = "full"

# A side-by-side frame with a display aspect of at least this holds two full
# views; a top/bottom one of at most FULL_TOP_BOTTOM likewise.
FULL_SIDE_BY_SIDE = 2.5
FULL_TOP_BOTTOM = 1.0

# Tag words (after "half", "full", "h" or "f" words before them are joined):
# (top/bottom, packing or None).
_TAGS = {
    "sbs": (False, None), "hsbs": (False, HALF), "fsbs": (False, FULL),
    "halfsbs": (False, HALF), "fullsbs": (False, FULL),
    "tab": (True, None), "htab": (True, HALF), "ftab": (True, FULL),
    "halftab": (True, HALF), "fulltab": (True, FULL),
    "ou": (True, None), "hou": (True, HALF), "fou": (True, FULL),
    "halfou": (True, HALF), "fullou": (True, FULL),
}

_STEREO_MODES = {
    "left_right": (False, False), "right_left": (False, True),
    "top_bottom": (True, False), "bottom_top": (True, True),
}


@dataclass
class Layout:
    """How the two views sit in the picture. `packing` is HALF, FULL or None
    (not said); `source` names where it was learnt."""

    top_bottom: bool = False
    right_first: bool = False
    packing: Optional[str] = None
    source: str = "a guess"


@dataclass
class MovieShape:
    """A movie's first video stream: its size, its pixels' shape (1:1 when
    unknown), its Matroska stereo mode, and the container's title."""

    width: int
    height: int
    pixel: Fraction = Fraction(1)
    stereo_mode: Optional[str] = None
    title: str = ""

    @property
    def aspect(self) -> float:
        """The whole frame's display aspect."""
        return float(self.width * self.pixel / self.height) if self.height else 0.0


def _words(text: str) -> List[str]:
    return [w.lower() for w in re.split(r"[^0-9A-Za-z]+", text) if w]


def tag_in_text(text: str) -> Optional[Layout]:
    """The first layout tag among the words of `text` (SBS, HSBS, Half-SBS,
    FSBS, TAB, H-OU, Full-OU, 3D.SBS, ...); right eye first when RL follows."""
    words = _words(text)
    for i, word in enumerate(words):
        tag, last = None, i
        if word in ("half", "full", "h", "f") and i + 1 < len(words):
            tag = _TAGS.get(word + words[i + 1])
            if tag:
                last = i + 1
        tag = tag or _TAGS.get(word)
        if tag:
            right_first = last + 1 < len(words) and words[last + 1] == "rl"
            return Layout(tag[0], right_first, tag[1])
    return None


def tag_in_file_name(path: PathLike) -> Optional[Layout]:
    """The tag of a file name, without its folders and its extension."""
    name = re.split(r"[/\\]", os.fsdecode(path))[-1]
    stem, dot, _ = name.rpartition(".")
    return tag_in_text(stem if dot and stem else name)


def choose_layout(shape: Optional[MovieShape], path: PathLike) -> Layout:
    """The movie's own stereo mode, else its file name's tag, else its title's,
    else side by side, left eye first."""
    if shape and shape.stereo_mode in _STEREO_MODES:
        top_bottom, right_first = _STEREO_MODES[shape.stereo_mode]
        return Layout(top_bottom, right_first, None, "the movie")
    for tag, source in ((tag_in_file_name(path), "the file name"),
                        (tag_in_text(shape.title) if shape else None, "the movie's title")):
        if tag:
            tag.source = source
            return tag
    return Layout()


def eye_aspect(shape: Optional[MovieShape], top_bottom: bool,
               path: PathLike = "", given: Optional[float] = None) -> float:
    """One eye's display aspect (width / height); 0.0 when unknown.

    `given` wins. A half view shows at the frame's own aspect, a full one at
    half of it side by side and twice it top/bottom. Half or full comes from
    the file name's tag, then the title's, when it says so and names this
    layout; otherwise from the frame (FULL_SIDE_BY_SIDE, FULL_TOP_BOTTOM).
    """
    if given:
        return float(given)
    if not shape or shape.aspect <= 0:
        return 0.0
    whole = shape.aspect
    packing = None
    for tag in (tag_in_file_name(path), tag_in_text(shape.title)):
        if tag and tag.top_bottom == top_bottom and tag.packing:
            packing = tag.packing
            break
    if packing is None:
        full = whole <= FULL_TOP_BOTTOM if top_bottom else whole >= FULL_SIDE_BY_SIDE
        packing = FULL if full else HALF
    if packing == HALF:
        return whole
    return whole * 2 if top_bottom else whole / 2


def fit(width: int, height: int, aspect: float) -> Tuple[int, int, int, int]:
    """(x, y, width, height) of the largest rectangle of `aspect` centred in
    an area of `width` x `height`, at least 1x1; the whole area for 0."""
    width, height = max(int(width), 1), max(int(height), 1)
    if aspect <= 0:
        return 0, 0, width, height
    if width / height > aspect:
        w, h = min(max(round(height * aspect), 1), width), height
    else:
        w, h = width, min(max(round(width / aspect), 1), height)
    return (width - w) // 2, (height - h) // 2, w, h


def probe(path: PathLike, timeout: float = 10.0) -> Optional[MovieShape]:
    """The first video stream's shape, asked of ffprobe; None when ffprobe is
    missing, the movie has no picture or cannot be read within `timeout`."""
    ffprobe = shutil.which("ffprobe")
    if not ffprobe:
        return None
    # An argument list, no shell; -i keeps a name that starts with '-' a name.
    command = [ffprobe, "-v", "error", "-select_streams", "v:0", "-show_entries",
               "stream=width,height,sample_aspect_ratio:stream_tags=stereo_mode:"
               "format_tags=title", "-of", "json", "-i", os.fspath(path)]
    try:
        done = subprocess.run(command, capture_output=True, timeout=timeout, check=False,
                              stdin=subprocess.DEVNULL)
        found = json.loads(done.stdout or b"{}")
    except (OSError, subprocess.TimeoutExpired, ValueError):
        return None
    streams = found.get("streams") or []
    if not streams or not streams[0].get("width") or not streams[0].get("height"):
        return None
    stream = streams[0]
    pixel = Fraction(1)
    num, _, den = str(stream.get("sample_aspect_ratio", "")).partition(":")
    if num.isdigit() and den.isdigit() and int(num) > 0 and int(den) > 0:
        pixel = Fraction(int(num), int(den))
    return MovieShape(int(stream["width"]), int(stream["height"]), pixel,
                      (stream.get("tags") or {}).get("stereo_mode"),
                      ((found.get("format") or {}).get("tags") or {}).get("title", ""))
