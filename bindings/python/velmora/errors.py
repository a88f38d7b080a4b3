"""The library's last error (VelmoraGetLastError, library 0.3.0 and later):
the codes, the error a failed open raises, and the reading of the record."""

from __future__ import annotations

import ctypes
import enum
import sys
from typing import Any, NamedTuple

from ._library import VelmoraChar

# Room for any message but one naming a path of thousands of characters,
# which the library cuts at a character.
_MESSAGE_UNITS = 4096


class ErrorCode(enum.IntEnum):
    """What last failed on a handle (the header's VELMORA_ERROR_ codes, whose
    numbers never change; it says what each covers)."""

    NONE = 0
    NOT_FOUND = 1
    ACCESS = 2
    NOT_A_MOVIE = 3
    NO_PLAYABLE_STREAM = 4
    NETWORK = 5
    INVALID_TEXT = 6
    NO_SUCH_TRACK = 7
    NO_MOVIE = 8
    SOUND_DEVICE = 9
    EMITTER_PORT = 10
    DECODE = 11
    INPUT_ENDED_EARLY = 12


class LastError(NamedTuple):
    """The code and the one-line message of the last failure; NONE and ""
    when there is none."""

    code: ErrorCode
    message: str


class OpenError(Exception):
    """Player.open could not open the movie, or opened nothing playable: the
    library's code and message (which names the movie and gives the
    system's or FFmpeg's reason)."""

    def __init__(self, code: int, message: str) -> None:
        super().__init__(message)
        self.code = _code(code)
        self.message = message


def _code(code: int) -> Any:
    # A code a newer library adds stays a plain number.
    try:
        return ErrorCode(code)
    except ValueError:
        return code


def read_last_error(library: ctypes.CDLL, handle: Any) -> LastError:
    """The record of `handle`, read with the raw call."""
    buffer = (VelmoraChar * _MESSAGE_UNITS)()
    code = library.VelmoraGetLastError(handle, buffer, _MESSAGE_UNITS)
    length = list(buffer).index(0)  # the library always terminates it
    text = bytes(buffer)[: 2 * length]
    message = text.decode("utf-16-le" if sys.byteorder == "little" else "utf-16-be", "replace")
    return LastError(_code(code), message)
