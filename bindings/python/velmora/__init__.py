"""Velmora for Python: stereoscopic movie playback in a host window, through ctypes.

    import velmora
    with velmora.Player(window_id) as player:   # an X11 window id, an HWND
        player.start_stereo()
        try:
            player.open("movie.mp4")
        except velmora.OpenError as error:      # error.code, error.message
            print(error)
        else:
            player.play()

velmora.movie tells the shape one eye's picture is shown in (the library
stretches it over the whole window it is given) and how the views sit in the
picture, from the movie's frame, name and tags.

The library is found through load_library(): an explicit path, the
VELMORA_LIBRARY environment variable, then the system loader. The raw
functions (the 29 of the first release, VelmoraStereoSetOutputMode and
VelmoraGetLastError) are attributes of this module as well
(velmora.VelmoraPlayerOpen), declared with their exact types; their text
arguments take str. Player.last_error reads the handle's last error (an
ErrorCode and its message); Player.open raises OpenError with both.
"""

from __future__ import annotations

from typing import Any

from ._library import (
    FUNCTION_NAMES,
    Utf16Text,
    VelmoraChar,
    VelmoraHandle,
    VelmoraWindow,
    init_x_threads,
    load_library,
    to_utf16,
)
from . import movie
from .errors import ErrorCode, LastError, OpenError
from .player import Eye, Output, Player

__version__ = "0.3.0"

__all__ = [
    "ErrorCode",
    "Eye",
    "FUNCTION_NAMES",
    "LastError",
    "OpenError",
    "Output",
    "Player",
    "Utf16Text",
    "VelmoraChar",
    "VelmoraHandle",
    "VelmoraWindow",
    "init_x_threads",
    "load_library",
    "movie",
    "to_utf16",
    *FUNCTION_NAMES,
]


def __getattr__(name: str) -> Any:
    # The raw functions, from the library load_library() finds.
    if name in FUNCTION_NAMES:
        return getattr(load_library(), name)
    raise AttributeError(f"module 'velmora' has no attribute {name!r}")
