"""qt_player.py's self-test driver: every step runs from Qt's event loop,
keys through its focus path (posted to the top-level window, which hands
them to the widget that has the keyboard focus)."""

from __future__ import annotations

from PyQt5.QtCore import QEvent, QPoint, Qt, QTimer
from PyQt5.QtGui import QKeyEvent
from PyQt5.QtWidgets import QApplication

from self_test import SelfTest

KEYS = {"space": (Qt.Key_Space, " "), "Right": (Qt.Key_Right, ""), "Left": (Qt.Key_Left, ""),
        "1": (Qt.Key_1, "1"), "2": (Qt.Key_2, "2"), "3": (Qt.Key_3, "3"), "q": (Qt.Key_Q, "q")}


class QtSelfTest(SelfTest):
    def __init__(self, host, seconds: float) -> None:
        super().__init__(seconds, host.player, host.view.eye_aspect, host.view.whole_aspect)
        self.host = host
        window = host.windowHandle()

        def key(name: str) -> None:
            code, text = KEYS[name]
            for kind in (QEvent.KeyPress, QEvent.KeyRelease):
                QApplication.postEvent(window, QKeyEvent(kind, code, Qt.NoModifier, text))
            # Delivered now, still through the window, before any later step.
            QApplication.sendPostedEvents(window)

        def slide_to(fraction: float) -> None:
            # What a drag does: the slider moves and reports the move.
            value = int(fraction * host.slider.maximum())
            host.slider.setSliderPosition(value)
            host.slider.sliderMoved.emit(value)

        def port_inside() -> bool:
            right = host.port.mapTo(host, QPoint(host.port.width(), 0)).x()
            return right <= host.width()

        def video_geometry():
            g = host.video.geometry()
            return g.x(), g.y(), g.width(), g.height()

        # Each step runs from Qt's own timer; the click and the menu choice act
        # at once, as a user's would (a step posted on from here could come
        # after the check that follows it when the loop runs late).
        actions = {
            "click_pause": host.play_button.click,
            "key": key,
            "slide_to": slide_to,
            "choose_eye": host.eye_box.setCurrentIndex,
            "choose_output": host.output_box.setCurrentIndex,
            "resize": lambda: host.resize(host.width() + 160, host.height() + 45),
            # What a file dialog would do: the host opens the movie chosen.
            "open": host.open_movie,
        }
        probes = {
            "video_focused": lambda: host.focusWidget() is host.video,
            "area": lambda: (host.area.width(), host.area.height()),
            "video": video_geometry,
            "eye_index": host.eye_box.currentIndex,
            "output_index": host.output_box.currentIndex,
            "port_inside": port_inside,
            "slider": lambda: (host.slider.width(), host.width()),
            "status": host.status.text,
        }
        for at, step in self.steps(actions, probes):
            QTimer.singleShot(int(at * 1000), step)
        # q ends the run; should it not, the run ends anyway, failed.
        QTimer.singleShot(int(seconds * 1000) + 3000,
                          lambda: (self.check("q quit", False), host.close()))
