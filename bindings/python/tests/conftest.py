"""Fixtures: the freshly built library, a generated side-by-side movie, an X window."""

from __future__ import annotations

import os
import shutil
import subprocess
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[3]

# No sound card is needed: the tests that listen capture with SDL's disk driver.
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")


@pytest.fixture(scope="session")
def library_path() -> str:
    """The library under test: $VELMORA_LIBRARY, else the plain build's."""
    path = os.path.abspath(os.environ.get("VELMORA_LIBRARY") or REPO / "build" / "libvelmora.so")
    if not Path(path).is_file():
        pytest.fail(f"no library at {path}: build it, or set VELMORA_LIBRARY")
    os.environ["VELMORA_LIBRARY"] = path
    return path


@pytest.fixture(scope="session")
def movie(tmp_path_factory: pytest.TempPathFactory) -> Path:
    """Four seconds side by side: the left view red, the right view blue, with
    a 440 Hz tone (red-blue-sbs.mp4 of the media catalogue, tests/media/make-movie)."""
    if not shutil.which("ffmpeg"):
        pytest.fail("ffmpeg is not installed (scripts/setup installs it)")
    out = tmp_path_factory.mktemp("media") / "red-blue-sbs.mp4"
    subprocess.run([str(REPO / "tests" / "media" / "make-movie"), out.name, str(out)], check=True)
    return out


@pytest.fixture
def window():
    from xwindow import XWindow

    if not os.environ.get("DISPLAY"):
        pytest.fail("no X display: run under xvfb-run (scripts/test-examples does)")
    win = XWindow()
    yield win
    win.close()


@pytest.fixture
def player(library_path: str, window):
    import velmora

    with velmora.Player(window.id, library=library_path) as p:
        yield p
