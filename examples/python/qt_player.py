#!/usr/bin/env python3
"""A PyQt5 host: a black area of the window holds a native QWidget (its
winId()) for the library's video window, centred at the shape of one eye's
picture, with a play/pause button, a position slider, an eye-mode menu, an
output menu (the display at hand: shutter glasses, red/cyan, a passive 3D
monitor, a 3D TV, 2D), an emitter port entry and a status line, which says
why a movie did not open and what went wrong while it played (the library's
last error). Keys (while the video has the keyboard focus, as it
has at start; click it to give it back): space play/pause, Left/Right seek
5 s, 1/2/3 eyes, q or Escape quit.

    PYTHONPATH=bindings/python VELMORA_LIBRARY=build/libvelmora.so \\
        /usr/bin/python3 examples/python/qt_player.py [MOVIE] [--self-test SECONDS]

Use Debian's /usr/bin/python3: it has PyQt5 (python3-pyqt5).
"""

from __future__ import annotations

import sys

import example_support as support
import velmora

from PyQt5.QtCore import Qt, QTimer  # noqa: E402
from PyQt5.QtGui import QPalette  # noqa: E402
from PyQt5.QtWidgets import (QApplication, QComboBox, QHBoxLayout, QLabel,  # noqa: E402
                             QLineEdit, QPushButton, QSizePolicy, QSlider, QVBoxLayout,
                             QWidget)


class VideoWidget(QWidget):
    """A native window that Qt never paints: the library draws all of it. It
    takes the keyboard focus and hands its keys to `keys`."""

    def __init__(self, parent: QWidget) -> None:
        super().__init__(parent)
        self.setAttribute(Qt.WA_NativeWindow)
        self.setAttribute(Qt.WA_PaintOnScreen)
        self.setAttribute(Qt.WA_NoSystemBackground)
        self.setAttribute(Qt.WA_OpaquePaintEvent)
        self.setFocusPolicy(Qt.StrongFocus)
        self.resized = None
        self.keys = {}  # Qt key code: action

    def paintEngine(self):  # noqa: N802 - Qt's name
        return None

    def resizeEvent(self, event) -> None:  # noqa: N802
        if self.resized:
            self.resized()
        super().resizeEvent(event)

    def keyPressEvent(self, event) -> None:  # noqa: N802
        action = self.keys.get(event.key())
        if action:
            action()
        else:
            super().keyPressEvent(event)

    def focusNextPrevChild(self, _next: bool) -> bool:  # noqa: N802
        return False  # arrows and Tab stay with the video


class VideoArea(QWidget):
    """Black, with the video window centred in it at the picture's shape."""

    def __init__(self, view: support.MovieView) -> None:
        super().__init__()
        self.view = view
        palette = self.palette()
        palette.setColor(QPalette.Window, Qt.black)
        self.setPalette(palette)
        self.setAutoFillBackground(True)
        self.setMinimumSize(320, 180)
        self.video = VideoWidget(self)

    def resizeEvent(self, event) -> None:  # noqa: N802
        self.place_video()
        super().resizeEvent(event)

    def place_video(self) -> None:
        x, y, w, h = self.view.place(self.width(), self.height())
        self.video.setGeometry(x, y, w, h)


class QtPlayer(QWidget):
    def __init__(self, movie: str, library, port: str) -> None:
        super().__init__()
        self.setWindowTitle("Velmora - Qt")
        self.view = support.MovieView(movie)
        self.area = VideoArea(self.view)
        self.video = self.area.video
        self.play_button = QPushButton("Pause")
        self.play_button.setFocusPolicy(Qt.NoFocus)
        self.slider = QSlider(Qt.Horizontal)
        self.slider.setFocusPolicy(Qt.NoFocus)
        self.clock = QLabel()
        self.eye_box = QComboBox()
        self.eye_box.setFocusPolicy(Qt.NoFocus)
        self.eye_box.addItems([name for name, _ in support.EYES])
        self.output_box = QComboBox()
        self.output_box.setFocusPolicy(Qt.NoFocus)
        self.output_box.addItems([name for name, _ in support.OUTPUTS])
        self.port = QLineEdit(port)
        self.port.setPlaceholderText("emitter port")
        # The position slider has a row of its own, with the play button and
        # the clock, so that it keeps its room beside the menus.
        seek_bar = QHBoxLayout()
        for widget in (self.play_button, self.slider, self.clock):
            seek_bar.addWidget(widget)
        seek_bar.setStretch(1, 1)
        bar = QHBoxLayout()
        for widget in (self.eye_box, self.output_box, QLabel("Port"), self.port):
            bar.addWidget(widget)
        layout = QVBoxLayout(self)
        layout.setContentsMargins(0, 0, 0, 0)
        layout.addWidget(self.area, 1)
        layout.addLayout(seek_bar)
        layout.addLayout(bar)
        # The status line asks for no width of its own: a long message is cut
        # at the window's edge rather than widening the window.
        self.status = QLabel()
        self.status.setSizePolicy(QSizePolicy.Ignored, QSizePolicy.Preferred)
        layout.addWidget(self.status)
        self.resize(640, 410)
        self.movie = movie
        self.library = library
        self.player = None
        self.end = support.EndOfPlay()
        self.timer = QTimer(self)
        self.timer.timeout.connect(self.tick)

    def start(self) -> bool:
        """Called once the window is shown: the library takes the native window."""
        self.player = velmora.Player(int(self.video.winId()), library=self.library)
        support.report_windows(int(self.area.winId()), int(self.video.winId()))
        self.video.resized = self.player.window_size_changed
        self.play_button.clicked.connect(self.toggle_play)
        self.slider.sliderMoved.connect(lambda value: self.player.seek(value * 100))
        self.eye_box.currentIndexChanged.connect(
            lambda i: self.player.set_eye_mode(support.EYES[i][1]))
        self.output_box.currentIndexChanged.connect(self.output_chosen)
        self.port.returnPressed.connect(lambda: self.player.set_port(self.port.text()))
        self.video.keys = {
            Qt.Key_Space: self.toggle_play, Qt.Key_Left: lambda: self.skip(-5000),
            Qt.Key_Right: lambda: self.skip(5000), Qt.Key_Q: self.close,
            Qt.Key_Escape: self.close,
            **{Qt.Key_1 + i: (lambda i=i: self.eye_box.setCurrentIndex(i))
               for i in range(len(support.EYES))}}
        self.video.setFocus()
        if self.port.text():
            self.player.set_port(self.port.text())
        self.view.apply(self.player)
        self.player.start_stereo()
        self.timer.start(250)
        return self.open_movie(self.movie)

    def open_movie(self, movie: str) -> bool:
        """Opens and plays `movie`; when it does not open, the status line
        says why in the library's words."""
        try:
            self.player.open(movie)
        except velmora.OpenError as error:
            self.status.setText(error.message)
            return False
        self.status.setText("")
        self.slider.setRange(0, max(self.player.duration // 100, 1))
        self.player.play()
        return True

    def keyPressEvent(self, event) -> None:  # noqa: N802
        # Escape in the port box gives the keys back to the video.
        if event.key() == Qt.Key_Escape and self.port.hasFocus():
            self.video.setFocus()
        else:
            super().keyPressEvent(event)

    def output_chosen(self, index: int) -> None:
        self.view.use_output(self.player, support.OUTPUTS[index][1])
        self.area.place_video()

    def toggle_play(self) -> None:
        support.toggle_play(self.player)

    def skip(self, ms: int) -> None:
        support.skip(self.player, ms)

    def tick(self) -> None:
        p = self.player
        self.play_button.setText("Pause" if p.is_playing else "Play")
        if not self.slider.isSliderDown():
            self.slider.setValue(p.position // 100)
        self.clock.setText(f"{support.format_clock(p.position)} / "
                           f"{support.format_clock(p.duration)}")
        self.setWindowTitle(f"Velmora - Qt - {p.frequency} Hz")
        if p.is_open and p.last_error.code != velmora.ErrorCode.NONE:
            self.status.setText(p.last_error.message)  # a fault while playing
        if self.end.reached(p):
            p.stop()  # back to the start, paused

    def closeEvent(self, event) -> None:  # noqa: N802
        if self.player:
            self.timer.stop()
            self.player.dispose()  # before the window goes
            self.player = None
        super().closeEvent(event)


def main() -> int:
    args = support.parse_arguments("qt_player.py", "Plays a stereo movie in a PyQt5 window.")
    movie = support.movie_path(args)
    velmora.init_x_threads()  # before Qt's first Xlib call
    if args.self_test:
        import self_test

        sys.excepthook = self_test.record_callback_error
    app = QApplication(sys.argv[:1])
    host = QtPlayer(movie, args.library, args.port)
    host.show()
    app.processEvents()
    if not host.start() and args.self_test:
        print(f"qt_player: {host.status.text()}", file=sys.stderr)
        host.close()
        return 1
    host.activateWindow()
    test = None
    if args.self_test:
        from qt_self_test import QtSelfTest

        test = QtSelfTest(host, args.self_test)
    app.exec_()
    return test.exit_code() if test else 0


if __name__ == "__main__":
    sys.exit(main())
