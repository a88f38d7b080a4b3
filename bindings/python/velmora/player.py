"""Player: one control object on one window, with methods named in Python's style."""

from __future__ import annotations

import enum
import os
from types import TracebackType
from typing import Optional, Type, Union

from ._library import load_library
from .errors import ErrorCode, LastError, OpenError, read_last_error

PathLike = Union[str, bytes, "os.PathLike[str]"]

# The full output volume (both channels at their loudest).
MAX_VOLUME = 0xFFFF


class Eye(enum.IntEnum):
    """Which eyes see the picture (the other sees black)."""

    BOTH = 0
    LEFT = 1
    RIGHT = 2


class Output(enum.IntEnum):
    """How the stereo display shows the two views, for the display at hand
    (VelmoraStereoSetOutputMode; the header documents each mode)."""

    PAGE_FLIP = 0  # active shutter glasses: one view per refresh, the emitter in step
    EYE = 1  # a plain screen, one view steady (Eye.RIGHT picks the right view)
    ANAGLYPH = 2  # red/cyan glasses (Dubois' colour-preserving matrices)
    ROWS = 3  # passive (polarised) monitors: the views on alternate screen rows
    COLUMNS = 4  # column-interleaved displays
    CHECKERBOARD = 5  # checkerboard displays (DLP 3D)
    SIDE_BY_SIDE = 6  # 3D TVs in side-by-side input
    TOP_BOTTOM = 7  # 3D TVs in top/bottom input
    TWO_D = 8  # 2D movies: the whole picture, unsplit


class Player:
    """A control object drawing into `window` (an X11 window id, an HWND).

    Player names the whole control object here (movie, stereo display, sound
    and emitter), not only the library's VelmoraPlayer* movie calls.

    Every method is one library call, but open(), which reads the last
    error when the movie did not open. A call that cannot act does nothing
    and answers 0 (False), as the library's calls do; last_error tells why
    (and what the library's own threads met while playing). The library's
    own rules hold: one Player per window; open() blocks while the movie is
    opened (up to 10 seconds without data on a network input); start_stereo,
    stop_stereo and dispose must not overlap one another, and dispose must
    not overlap any other call. After dispose() (or the end of a with block)
    every method raises ValueError instead of passing an invalid handle on.
    """

    def __init__(self, window: int, library: Union[str, "os.PathLike[str]", None] = None) -> None:
        self._lib = load_library(library)
        self._handle: Optional[int] = self._lib.VelmoraCreateNew(window)
        if not self._handle:
            raise MemoryError("VelmoraCreateNew made no control object")
        self.window = window

    # ---- life --------------------------------------------------------------

    @property
    def handle(self) -> int:
        """The raw handle, for the raw functions (velmora.VelmoraPlayerPlay, ...)."""
        if self._handle is None:
            raise ValueError("the player has been disposed")
        return self._handle

    def dispose(self) -> None:
        """Stops the display, closes the movie, sound and port, frees the object.
        A second call does nothing."""
        handle, self._handle = self._handle, None
        if handle is not None:
            self._lib.VelmoraDispose(handle)

    @property
    def disposed(self) -> bool:
        return self._handle is None

    def __enter__(self) -> "Player":
        return self

    def __exit__(
        self,
        kind: Optional[Type[BaseException]],
        value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None:
        self.dispose()

    # ---- movie -------------------------------------------------------------

    def open(self, path: PathLike) -> bool:
        """Opens the movie (a path or URL), paused; closes the one open before,
        also when this one fails. Returns True, or raises OpenError with the
        library's code and message when the movie did not open, or opened
        with nothing the library can decode (ErrorCode.NO_PLAYABLE_STREAM:
        it is closed again)."""
        self._lib.VelmoraPlayerOpen(self.handle, path)
        error = self.last_error
        if not self.is_open:
            raise OpenError(error.code, error.message)
        if error.code == ErrorCode.NO_PLAYABLE_STREAM:
            self.close()
            raise OpenError(error.code, error.message)
        return True

    def close(self) -> None:
        self._lib.VelmoraPlayerClose(self.handle)

    @property
    def last_error(self) -> LastError:
        """The handle's last error: its ErrorCode (NONE when there is none)
        and one-line message. A successful open clears it; reading does not.
        Any thread, at any time."""
        return read_last_error(self._lib, self.handle)

    @property
    def is_open(self) -> bool:
        return bool(self._lib.VelmoraPlayerIsOpened(self.handle))

    def play(self) -> None:
        self._lib.VelmoraPlayerPlay(self.handle)

    def pause(self) -> None:
        self._lib.VelmoraPlayerPause(self.handle)

    def stop(self) -> None:
        """Pauses and goes back to the start."""
        self._lib.VelmoraPlayerStop(self.handle)

    @property
    def is_playing(self) -> bool:
        return bool(self._lib.VelmoraPlayerIsPlaying(self.handle))

    @property
    def at_end(self) -> bool:
        """The whole file has been read (the last pictures still play on)."""
        return bool(self._lib.VelmoraPlayerIsEOF(self.handle))

    def seek(self, position_ms: int) -> None:
        """Moves to `position_ms`, playing or paused as before."""
        self._lib.VelmoraPlayerSeek(self.handle, int(position_ms))

    @property
    def position(self) -> int:
        """Time of the picture shown, in milliseconds."""
        return int(self._lib.VelmoraPlayerGetCurrentPlayingTime(self.handle))

    @property
    def duration(self) -> int:
        """Duration in milliseconds; 0 when the container does not tell."""
        return int(self._lib.VelmoraPlayerGetDuration(self.handle))

    @property
    def tracks(self) -> int:
        """Number of audio tracks."""
        return int(self._lib.VelmoraPlayerGetNumberOfAudioTracks(self.handle))

    def select_track(self, track: int) -> None:
        """Plays audio track `track` (from 0); out of range changes nothing."""
        self._lib.VelmoraPlayerSetAudioTrack(self.handle, int(track))

    # ---- sound -------------------------------------------------------------

    @property
    def volume(self) -> int:
        """Output volume 0 to 65535; 0 while muted; before the first sound, the
        volume last set (0 when none was). Setting a value outside 0 to 65535
        raises ValueError (the raw VelmoraPlayerSetVolume keeps the low 16
        bits of any value instead)."""
        return int(self._lib.VelmoraPlayerGetVolume(self.handle))

    @volume.setter
    def volume(self, value: int) -> None:
        volume = int(value)
        if not 0 <= volume <= MAX_VOLUME:
            raise ValueError(f"volume {value!r} is outside 0 to {MAX_VOLUME}")
        self._lib.VelmoraPlayerSetVolume(self.handle, volume)

    def mute(self, muted: bool = True) -> None:
        self._lib.VelmoraPlayerMute(self.handle, 1 if muted else 0)

    # ---- stereo display ------------------------------------------------------

    def start_stereo(self) -> None:
        self._lib.VelmoraStereoStart(self.handle)

    def stop_stereo(self) -> None:
        self._lib.VelmoraStereoStop(self.handle)

    @property
    def stereo_started(self) -> bool:
        return bool(self._lib.VelmoraStereoIsStarted(self.handle))

    @property
    def frequency(self) -> int:
        """Measured flip rate in Hz (each eye sees half); 0 before the first."""
        return int(self._lib.VelmoraStereoGetFrequency(self.handle))

    def set_eye_mode(self, eye: Union[Eye, int]) -> None:
        self._lib.VelmoraStereoLRBoth(self.handle, int(eye))

    def set_swap_eyes(self, swap: bool) -> None:
        self._lib.VelmoraStereoSwapLR(self.handle, 1 if swap else 0)

    def set_vertical_layout(self, vertical: bool) -> None:
        """True: views one above the other (left on top); False: side by side."""
        self._lib.VelmoraStereoVerticalLR(self.handle, 1 if vertical else 0)

    def set_output_mode(self, mode: Union[Output, int]) -> None:
        """Chooses how the views are shown (an Output); other values are ignored."""
        self._lib.VelmoraStereoSetOutputMode(self.handle, int(mode))

    def window_size_changed(self) -> None:
        self._lib.VelmoraStereoWindowSizeChanged(self.handle)

    # ---- glasses emitter -----------------------------------------------------

    def set_port(self, name: PathLike) -> None:
        """Opens the emitter port (`ttyUSB0`, a path, `COM1`) when the name changed."""
        self._lib.VelmoraStereoSetCOMPort(self.handle, name)

    def set_glasses_time_offset(self, value: int) -> None:
        self._lib.VelmoraStereoSetGlassesTimeOffset(self.handle, int(value))

    def set_transparent_percent(self, percent: int) -> None:
        self._lib.VelmoraStereoSetTransparentTimePercent(self.handle, int(percent))

    def __repr__(self) -> str:
        state = "disposed" if self.disposed else f"window={self.window:#x}"
        return f"<velmora.Player {state}>"
