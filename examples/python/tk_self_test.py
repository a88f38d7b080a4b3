"""tk_player.py's self-test driver: every action goes through Tk's event
queue, keys through its focus path (generated on the top-level window, which
hands them to the widget that has the keyboard focus)."""

from __future__ import annotations

import tkinter as tk

import example_support as support
from self_test import SelfTest

# Tk's event names for the keys the self-test presses.
KEYS = {"space": "<KeyPress-space>", "Right": "<KeyPress-Right>", "Left": "<KeyPress-Left>",
        "1": "<KeyPress-1>", "2": "<KeyPress-2>", "3": "<KeyPress-3>", "q": "<KeyPress-q>"}


class TkSelfTest(SelfTest):
    def __init__(self, host, seconds: float) -> None:
        super().__init__(seconds, host.player, host.view.eye_aspect, host.view.whole_aspect)
        self.host = host
        root = host.root
        # Under a bare X server no window manager gives the window the focus:
        # it goes where a window manager's would, to the widget the window
        # last gave it to.
        root.update()
        root.focus_lastfor().focus_force()
        width, height = root.winfo_width(), root.winfo_height()
        names = [name for name, _ in support.EYES]
        outputs = [name for name, _ in support.OUTPUTS]

        def key(name: str) -> None:
            root.event_generate(KEYS[name], when="tail")

        def click(widget: tk.Widget) -> None:
            for event in ("<Enter>", "<ButtonPress-1>", "<ButtonRelease-1>"):
                widget.event_generate(event, x=2, y=2, when="tail")

        def slide_to(fraction: float) -> None:
            host.slider.set(round(fraction * float(host.slider.cget("to")), 1))

        def port_inside() -> bool:
            right = host.port.winfo_rootx() + host.port.winfo_width()
            return right <= root.winfo_rootx() + root.winfo_width()

        actions = {
            "click_pause": lambda: click(host.play_button),
            "key": key,
            "slide_to": slide_to,
            "choose_eye": lambda i: host.eye_menu["menu"].invoke(i),
            "choose_output": lambda i: host.output_menu["menu"].invoke(i),
            "resize": lambda: root.geometry(f"{width + 160}x{height + 45}"),
            # What a file dialog would do: the host opens the movie chosen.
            "open": host.open_movie,
        }
        probes = {
            "video_focused": lambda: root.focus_get() is host.video,
            "area": lambda: (host.area.winfo_width(), host.area.winfo_height()),
            "video": lambda: (host.video.winfo_x(), host.video.winfo_y(),
                              host.video.winfo_width(), host.video.winfo_height()),
            "eye_index": lambda: names.index(host.eye.get()),
            "output_index": lambda: outputs.index(host.output.get()),
            "port_inside": port_inside,
            "slider": lambda: (host.slider.winfo_width(), root.winfo_width()),
            "status": lambda: host.status.cget("text"),
        }
        for at, step in self.steps(actions, probes):
            root.after(int(at * 1000), step)
        # q ends the run; should it not, the run ends anyway, failed.
        root.after(int(seconds * 1000) + 3000, lambda: (self.check("q quit", False), root.quit()))
