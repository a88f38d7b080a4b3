"""A bare X11 window through Xlib (ctypes), and the colours shown in it."""

from __future__ import annotations

import ctypes
import ctypes.util
import time
from typing import List, Tuple

_xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xlib.XInitThreads.restype = ctypes.c_int
_xlib.XOpenDisplay.restype = ctypes.c_void_p
_xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
_xlib.XDefaultRootWindow.restype = ctypes.c_ulong
_xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
_xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                      ctypes.c_ulong]
_xlib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
_xlib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_xlib.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
_xlib.XGetImage.restype = ctypes.c_void_p
_xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                            ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_xlib.XGetPixel.restype = ctypes.c_ulong
_xlib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
_xlib.XDestroyImage.argtypes = [ctypes.c_void_p]

_STRUCTURE_NOTIFY_MASK = 1 << 17
_MAP_NOTIFY = 19
_Z_PIXMAP = 2
_ALL_PLANES = 0xFFFFFFFF

# Xlib needs this before its first call, since the library under test draws
# from threads of its own.
_xlib.XInitThreads()

Colour = Tuple[int, int, int]


class XWindow:
    """A mapped top-level window on the display of $DISPLAY."""

    def __init__(self, width: int = 320, height: int = 180) -> None:
        # The server refuses connections for a moment while it resets after
        # its last client left.
        for _ in range(50):
            self.display = _xlib.XOpenDisplay(None)
            if self.display:
                break
            time.sleep(0.1)
        if not self.display:
            raise RuntimeError("cannot open the X display")
        self.width, self.height = width, height
        root = _xlib.XDefaultRootWindow(self.display)
        self.id = _xlib.XCreateSimpleWindow(self.display, root, 0, 0, width, height, 0, 0, 0)
        _xlib.XSelectInput(self.display, self.id, _STRUCTURE_NOTIFY_MASK)
        _xlib.XMapWindow(self.display, self.id)
        event = (ctypes.c_long * 24)()
        while True:
            _xlib.XNextEvent(self.display, event)
            if ctypes.cast(event, ctypes.POINTER(ctypes.c_int))[0] == _MAP_NOTIFY:
                break

    def colours(self, columns: int = 8, rows: int = 6) -> List[Colour]:
        """The colours at a grid of points spread over the window."""
        image = _xlib.XGetImage(self.display, self.id, 0, 0, self.width, self.height,
                                _ALL_PLANES, _Z_PIXMAP)
        if not image:
            return []
        try:
            points = []
            for row in range(rows):
                for column in range(columns):
                    x = (2 * column + 1) * self.width // (2 * columns)
                    y = (2 * row + 1) * self.height // (2 * rows)
                    pixel = _xlib.XGetPixel(image, x, y)
                    points.append(((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF))
            return points
        finally:
            _xlib.XDestroyImage(image)

    def close(self) -> None:
        if self.display:
            _xlib.XDestroyWindow(self.display, self.id)
            _xlib.XCloseDisplay(self.display)
            self.display = None


def dominant(colours: List[Colour]) -> str:
    """'red', 'blue', 'black' or 'other': what most of the points show."""
    names = []
    for r, g, b in colours:
        if max(r, g, b) < 40:
            names.append("black")
        elif r > 150 and g < 90 and b < 90:
            names.append("red")
        elif b > 150 and r < 90 and g < 90:
            names.append("blue")
        else:
            names.append("other")
    return max(set(names), key=names.count) if names else "other"
