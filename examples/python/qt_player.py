#!/usr/bin/env python3
"""A PyQt5 host: a native QWidget (its winId()) is the library's video window,
with a play/pause button, a position slider, an eye-mode menu, an output menu
(the display at hand) and an emitter port entry. Shortcuts: space play/pause, Left/Right seek 5 s, 1/2/3 eyes,
Ctrl+Q quit.

    /usr/bin/python3 examples/python/qt_player.py [MOVIE] [--self-test SECONDS]

Use Debian's /usr/bin/python3: it has PyQt5 (python3-pyqt5).
"""

from __future__ import annotations

import sys

import example_support as support
from example_support import velmora

from PyQt5.QtCore import QEvent, Qt, QTimer  # noqa: E402
from PyQt5.QtGui import QKeyEvent, QKeySequence  # noqa: E402
from PyQt5.QtWidgets import (QApplication, QComboBox, QHBoxLayout, QLabel,  # noqa: E402
                             QLineEdit, QPushButton, QShortcut, QSlider, QVBoxLayout, QWidget)


class VideoWidget(QWidget):
    """A native window that Qt never paints: the library draws all of it."""

    def __init__(self, parent: QWidget) -> None:
        super().__init__(parent)
        self.setAttribute(Qt.WA_NativeWindow)
        self.setAttribute(Qt.WA_PaintOnScreen)
        self.setAttribute(Qt.WA_NoSystemBackground)
        self.setAttribute(Qt.WA_OpaquePaintEvent)
        self.setMinimumSize(320, 180)
        self.resized = None

    def paintEngine(self):  # noqa: N802 - Qt's name
        return None

    def resizeEvent(self, event) -> None:  # noqa: N802
        if self.resized:
            self.resized()
        super().resizeEvent(event)


class QtPlayer(QWidget):
    def __init__(self, movie: str, library: str, port: str) -> None:
        super().__init__()
        self.setWindowTitle("Velmora - Qt")
        self.video = VideoWidget(self)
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
        bar = QHBoxLayout()
        for widget in (self.play_button, self.slider, self.clock, self.eye_box, self.output_box,
                       QLabel("Port"), self.port):
            bar.addWidget(widget)
        bar.setStretch(1, 1)
        layout = QVBoxLayout(self)
        layout.setContentsMargins(0, 0, 0, 0)
        layout.addWidget(self.video, 1)
        layout.addLayout(bar)
        self.resize(640, 410)
        self.movie = movie
        self.library = library
        self.player = None
        self.timer = QTimer(self)
        self.timer.timeout.connect(self.tick)

    def start(self) -> bool:
        """Called once the window is shown: the library takes the native window."""
        self.player = velmora.Player(int(self.video.winId()), library=self.library)
        support.report_window(int(self.video.winId()))
        self.video.resized = self.player.window_size_changed
        self.play_button.clicked.connect(self.toggle_play)
        self.slider.sliderMoved.connect(lambda value: self.player.seek(value * 100))
        self.eye_box.currentIndexChanged.connect(
            lambda i: self.player.set_eye_mode(support.EYES[i][1]))
        self.output_box.currentIndexChanged.connect(
            lambda i: self.player.set_output_mode(support.OUTPUTS[i][1]))
        self.port.returnPressed.connect(lambda: self.player.set_port(self.port.text()))
        for key, action in [("Space", self.toggle_play), ("Left", lambda: self.skip(-5000)),
                            ("Right", lambda: self.skip(5000)), ("Ctrl+Q", self.close)] + [
                (str(i + 1), lambda i=i: self.eye_box.setCurrentIndex(i))
                for i in range(len(support.EYES))]:
            shortcut = QShortcut(QKeySequence(key), self)
            shortcut.activated.connect(action)
        if self.port.text():
            self.player.set_port(self.port.text())
        self.player.start_stereo()
        if not self.player.open(self.movie):
            return False
        self.slider.setRange(0, max(self.player.duration // 100, 1))
        self.player.play()
        self.timer.start(250)
        return True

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
        if p.at_end and not p.is_playing:
            p.stop()

    # ---- self-test: every action goes through Qt's event queue ----

    def post_key(self, key: int) -> None:
        for kind in (QEvent.KeyPress, QEvent.KeyRelease):
            QApplication.postEvent(self.video, QKeyEvent(kind, key, Qt.NoModifier))

    def slide_to(self, fraction: float) -> None:
        # What a drag does: the slider moves and reports the move.
        value = int(fraction * self.slider.maximum())
        QTimer.singleShot(0, lambda: (self.slider.setSliderPosition(value),
                                      self.slider.sliderMoved.emit(value)))

    def self_test(self, seconds: float) -> support.SelfTest:
        test = support.SelfTest(seconds, self.player)
        steps = test.steps(
            click_pause=lambda: QTimer.singleShot(0, self.play_button.click),
            key_play=lambda: self.post_key(Qt.Key_Space),
            slide_to=self.slide_to,
            choose_eye=lambda i: self.post_key(Qt.Key_1 + i),
            resize=lambda: self.resize(self.width() + 80, self.height() + 45),
            choose_output=lambda i: QTimer.singleShot(0, lambda: self.output_box.setCurrentIndex(i)))
        for at, action in steps:
            QTimer.singleShot(int(at * 1000), action)
        QTimer.singleShot(int(seconds * 1000), self.close)
        return test

    def closeEvent(self, event) -> None:  # noqa: N802
        if self.player:
            self.timer.stop()
            self.player.dispose()  # before the window goes
        super().closeEvent(event)


def main() -> int:
    args = support.parse_arguments("qt_player.py", "Plays a stereo movie in a PyQt5 window.")
    movie = support.movie_path(args)
    library = support.library(args)
    velmora.init_x_threads()  # before Qt's first Xlib call
    sys.excepthook = support.record_callback_error
    app = QApplication(sys.argv[:1])
    host = QtPlayer(movie, library, args.port)
    host.show()
    app.processEvents()
    if not host.start():
        print(f"qt_player: cannot play {movie}", file=sys.stderr)
        host.close()
        return 1
    host.activateWindow()
    test = host.self_test(args.self_test) if args.self_test else None
    app.exec_()
    return support.exit_code(test)


if __name__ == "__main__":
    sys.exit(main())
