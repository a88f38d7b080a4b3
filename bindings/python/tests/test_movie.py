"""velmora.movie: the layout tags, the eye's display aspect, the fitting of
the picture, and what ffprobe reads of real movies."""

from __future__ import annotations

import subprocess
from fractions import Fraction
from pathlib import Path

import pytest

from velmora import movie
from velmora.movie import FULL, HALF, MovieShape


@pytest.mark.parametrize("name, top_bottom, right_first, packing", [
    ("Film.SBS.mkv", False, False, None),
    ("Film (2019) HSBS 1080p.mkv", False, False, HALF),
    ("film.half-sbs.mp4", False, False, HALF),
    ("Film.Full-SBS.mkv", False, False, FULL),
    ("Film.3D.SBS.RL.mkv", False, True, None),
    ("Film.H-OU.mkv", True, False, HALF),
    ("Film.Half-OU.RL.mkv", True, True, HALF),
    ("Film.FOU.mkv", True, False, FULL),
    ("/films/TAB/Film.HTAB.mkv", True, False, HALF),
])
def test_file_name_tags(name, top_bottom, right_first, packing):
    tag = movie.tag_in_file_name(name)
    assert tag is not None
    assert (tag.top_bottom, tag.right_first, tag.packing) == (top_bottom, right_first, packing)


@pytest.mark.parametrize("name", ["Film.mkv", "Tableau.mkv", "Sbsx.mkv", "Film.sbs",
                                  "/films/3D.SBS/Film.mkv", ""])
def test_no_tag(name):
    assert movie.tag_in_file_name(name) is None


@pytest.mark.parametrize("width, height, pixel, top_bottom, name, title, aspect", [
    (1920, 800, 1, False, "film.mkv", "", 2.4),           # half: the frame's own shape
    (3840, 1080, 1, False, "film.mkv", "", 16 / 9),       # full: half of it
    (2500, 1000, 1, False, "film.mkv", "", 1.25),         # 2.5 is full
    (1920, 1080, 1, True, "film.mkv", "", 16 / 9),        # half top/bottom
    (1920, 2160, 1, True, "film.mkv", "", 16 / 9),        # full top/bottom: twice it
    (720, 576, Fraction(64, 45), False, "film.mkv", "", 16 / 9),
    (1920, 800, 1, False, "film.Full-SBS.mkv", "", 1.2),  # the name says full
    (3840, 1080, 1, False, "film.SBS.mkv", "Film HSBS", 3840 / 1080),  # the title says half
    (1920, 1080, 1, False, "film.Full-OU.mkv", "", 16 / 9),  # another layout's tag
])
def test_eye_aspect(width, height, pixel, top_bottom, name, title, aspect):
    shape = MovieShape(width, height, Fraction(pixel), None, title)
    assert movie.eye_aspect(shape, top_bottom, name) == pytest.approx(aspect)


def test_eye_aspect_given_or_unknown():
    assert movie.eye_aspect(MovieShape(1920, 800), False, "f.mkv", given=1.85) == 1.85
    assert movie.eye_aspect(None, False, "f.HSBS.mkv") == 0.0


@pytest.mark.parametrize("area, aspect, rect", [
    ((1920, 1080), 2.4, (0, 140, 1920, 800)),
    ((1280, 1024), 16 / 9, (0, 152, 1280, 720)),
    ((1920, 1080), 4 / 3, (240, 0, 1440, 1080)),
    ((320, 240), 0.0, (0, 0, 320, 240)),
    ((0, 0), 2.0, (0, 0, 1, 1)),
])
def test_fit(area, aspect, rect):
    assert movie.fit(*area, aspect) == rect


def test_layout_from_the_movie_then_the_name_then_the_title():
    stacked = MovieShape(64, 64, stereo_mode="bottom_top")
    layout = movie.choose_layout(stacked, "Film.SBS.mkv")
    assert (layout.top_bottom, layout.right_first, layout.source) == (True, True, "the movie")
    layout = movie.choose_layout(MovieShape(64, 64), "Film.H-OU.mkv")
    assert (layout.top_bottom, layout.source) == (True, "the file name")
    layout = movie.choose_layout(MovieShape(64, 64, title="A Film Full-OU"), "film.mkv")
    assert (layout.top_bottom, layout.packing, layout.source) == (True, FULL, "the movie's title")
    assert movie.choose_layout(None, "film.mkv").source == "a guess"


@pytest.mark.parametrize("path", ["/films/Film.H-OU.mkv", b"/films/Film.H-OU.mkv",
                                  Path("/films/Film.H-OU.mkv"), b"/films/\xff Film.H-OU.mkv"])
def test_file_names_as_bytes_or_paths_as_open_takes_them(path):
    layout = movie.choose_layout(MovieShape(1920, 1080), path)
    assert (layout.top_bottom, layout.packing, layout.source) == (True, HALF, "the file name")
    assert movie.eye_aspect(MovieShape(1920, 1080), True, path) == pytest.approx(16 / 9)


def _make(path, *args):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", *args,
                    str(path)], check=True)
    return path


def test_probe_reads_size_pixels_stereo_mode_and_title(tmp_path):
    anamorphic = _make(tmp_path / "anamorphic.mkv", "-f", "lavfi", "-i",
                       "color=gray:size=720x576:rate=25:duration=1", "-vf", "setsar=64/45",
                       "-metadata:s:v", "stereo_mode=top_bottom", "-metadata",
                       "title=A Film Half-OU", "-c:v", "libx264", "-pix_fmt", "yuv420p")
    shape = movie.probe(anamorphic)
    assert shape is not None
    assert (shape.width, shape.height, shape.pixel) == (720, 576, Fraction(64, 45))
    assert (shape.stereo_mode, shape.title) == ("top_bottom", "A Film Half-OU")


def test_probe_of_what_is_no_movie(tmp_path):
    text = tmp_path / "-notes.mkv"
    text.write_text("not a movie\n")
    assert movie.probe(text) is None
    assert movie.probe(tmp_path / "missing.mkv") is None
    sound = _make(tmp_path / "sound.mka", "-f", "lavfi", "-i", "sine=duration=1")
    assert movie.probe(sound) is None
