"""Finds libvelmora and declares the argument and result types of its functions."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from typing import Any, Optional, Union

# One UTF-16 code unit (VelmoraChar).
VelmoraChar = ctypes.c_uint16
# The opaque control object; None stands for the null handle.
VelmoraHandle = ctypes.c_void_p
# The host's native window: an X11 Window id on Linux, an HWND on Windows.
VelmoraWindow = ctypes.c_size_t


def to_utf16(text: Union[str, "os.PathLike[str]", bytes]) -> "ctypes.Array[ctypes.c_uint16]":
    """Returns `text` as a NUL-terminated UTF-16 array, the library's text.

    Characters outside the Basic Multilingual Plane become surrogate pairs.
    A lone surrogate in `text` (as os.fsdecode makes of bytes that are not
    UTF-8) is passed on unchanged, and the library then refuses the text.
    Bytes are decoded as file names are (os.fsdecode).
    """
    if isinstance(text, bytes):
        text = os.fsdecode(text)
    text = os.fspath(text)
    if not isinstance(text, str):
        raise TypeError(f"expected str, bytes or os.PathLike, not {type(text).__name__}")
    units = text.encode("utf-16-le" if sys.byteorder == "little" else "utf-16-be", "surrogatepass")
    count = len(units) // 2
    return (VelmoraChar * (count + 1)).from_buffer_copy(units + b"\0\0")


class Utf16Text:
    """Argument type for text: takes str, os.PathLike, bytes, a to_utf16 array or None."""

    @classmethod
    def from_param(cls, value: Any) -> Any:
        if value is None:
            return None
        if isinstance(value, ctypes.Array) and getattr(value, "_type_", None) is VelmoraChar:
            return value
        if isinstance(value, ctypes._Pointer) and value._type_ is VelmoraChar:  # type: ignore[attr-defined]
            return value
        # ctypes keeps the returned array alive for the duration of the call.
        return to_utf16(value)


# name: (result type, argument types after the handle, or None for VelmoraCreateNew)
_FUNCTIONS: dict = {
    "VelmoraCreateNew": (VelmoraHandle, None),
    "VelmoraDispose": (None, []),
    "VelmoraStereoStart": (None, []),
    "VelmoraStereoStop": (None, []),
    "VelmoraStereoIsStarted": (ctypes.c_int32, []),
    "VelmoraStereoGetFrequency": (ctypes.c_int32, []),
    "VelmoraStereoLRBoth": (None, [ctypes.c_int32]),
    "VelmoraStereoSwapLR": (None, [ctypes.c_int32]),
    "VelmoraStereoVerticalLR": (None, [ctypes.c_int32]),
    "VelmoraStereoWindowSizeChanged": (None, []),
    "VelmoraStereoSetOutputMode": (None, [ctypes.c_int32]),
    "VelmoraStereoSetCOMPort": (None, [Utf16Text]),
    "VelmoraStereoSetGlassesTimeOffset": (None, [ctypes.c_int32]),
    "VelmoraStereoSetTransparentTimePercent": (None, [ctypes.c_int32]),
    "VelmoraPlayerOpen": (None, [Utf16Text]),
    "VelmoraPlayerClose": (None, []),
    "VelmoraPlayerIsOpened": (ctypes.c_int32, []),
    "VelmoraPlayerPlay": (None, []),
    "VelmoraPlayerPause": (None, []),
    "VelmoraPlayerStop": (None, []),
    "VelmoraPlayerIsPlaying": (ctypes.c_int32, []),
    "VelmoraPlayerIsEOF": (ctypes.c_int32, []),
    "VelmoraPlayerGetDuration": (ctypes.c_int64, []),
    "VelmoraPlayerGetCurrentPlayingTime": (ctypes.c_int64, []),
    "VelmoraPlayerSeek": (None, [ctypes.c_int64]),
    "VelmoraPlayerGetNumberOfAudioTracks": (ctypes.c_int32, []),
    "VelmoraPlayerSetAudioTrack": (None, [ctypes.c_int32]),
    "VelmoraPlayerMute": (None, [ctypes.c_int32]),
    "VelmoraPlayerGetVolume": (ctypes.c_int32, []),
    "VelmoraPlayerSetVolume": (None, [ctypes.c_int32]),
    "VelmoraGetLastError": (ctypes.c_int32, [ctypes.POINTER(VelmoraChar), ctypes.c_int32]),
}

FUNCTION_NAMES = tuple(_FUNCTIONS)

if sys.platform == "win32":
    _SYSTEM_NAMES = ("velmora.dll",)
elif sys.platform == "darwin":
    _SYSTEM_NAMES = ("libvelmora.0.dylib", "libvelmora.dylib")
else:
    _SYSTEM_NAMES = ("libvelmora.so.0", "libvelmora.so")


def _declare(library: ctypes.CDLL) -> ctypes.CDLL:
    for name, (result, arguments) in _FUNCTIONS.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = [VelmoraWindow] if arguments is None else [VelmoraHandle, *arguments]
    return library


def _open(path: str) -> ctypes.CDLL:
    # The exports use the C calling convention on every platform (cdecl on
    # 32-bit Windows), which is what CDLL calls.
    return ctypes.CDLL(path)


_loaded: Optional[ctypes.CDLL] = None


def load_library(path: Union[str, "os.PathLike[str]", None] = None) -> ctypes.CDLL:
    """Loads libvelmora and declares its functions.

    Looks, in this order, at `path`, the VELMORA_LIBRARY environment
    variable, then the system loader (LD_LIBRARY_PATH, the loader's cache;
    PATH on Windows). Without `path` the library loaded first is kept and
    returned again. Raises OSError when no library is found.
    """
    global _loaded
    if path is not None:
        return _declare(_open(os.fspath(path)))
    if _loaded is not None:
        return _loaded
    from_env = os.environ.get("VELMORA_LIBRARY")
    if from_env:
        _loaded = _declare(_open(from_env))
        return _loaded
    errors = []
    candidates = list(_SYSTEM_NAMES)
    found = ctypes.util.find_library("velmora")
    if found:
        candidates.append(found)
    for name in candidates:
        try:
            _loaded = _declare(_open(name))
            return _loaded
        except OSError as error:
            errors.append(str(error))
    raise OSError(
        "libvelmora was not found: pass its path, set VELMORA_LIBRARY, or put it "
        "where the system loader looks (" + "; ".join(errors) + ")"
    )


def init_x_threads() -> bool:
    """Calls Xlib's XInitThreads(), as an X11 host must before its first Xlib
    call, since the library draws from threads of its own. Does nothing off
    X11. Returns whether it was called."""
    if sys.platform in ("win32", "darwin"):
        return False
    name = ctypes.util.find_library("X11") or "libX11.so.6"
    try:
        xlib = ctypes.CDLL(name)
    except OSError:
        return False
    xlib.XInitThreads.restype = ctypes.c_int
    xlib.XInitThreads.argtypes = []
    return bool(xlib.XInitThreads())
