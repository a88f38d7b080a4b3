#!/usr/bin/env python3
"""A Tkinter host: a frame of the window is the library's video window, with
a play/pause button, a position slider, an eye-mode menu, an output menu (the
display at hand: shutter glasses, red/cyan, a passive 3D monitor, a 3D TV,
2D) and an emitter port entry. Keys: space play/pause, Left/Right seek 5 s, 1/2/3 eyes, q quit.

    /usr/bin/python3 examples/python/tk_player.py [MOVIE] [--self-test SECONDS]

Use Debian's /usr/bin/python3: it has tkinter (python3-tk).
"""

from __future__ import annotations

import sys
import tkinter as tk

import example_support as support
from example_support import velmora


class TkPlayer:
    def __init__(self, root: tk.Tk, movie: str, library: str, port: str) -> None:
        self.root = root
        self.movie = movie
        self.shown_seconds = -1.0
        root.title("Velmora - Tk")
        # No background of its own: the library draws every pixel of it.
        self.video = tk.Frame(root, width=640, height=360, background="")
        self.video.pack(fill=tk.BOTH, expand=True)
        bar = tk.Frame(root)
        bar.pack(fill=tk.X)
        self.play_button = tk.Button(bar, text="Pause", width=6, command=self.toggle_play)
        self.play_button.pack(side=tk.LEFT)
        self.slider = tk.Scale(bar, orient=tk.HORIZONTAL, showvalue=False, resolution=0.1,
                               from_=0, to=1, command=self.slider_moved)
        self.slider.pack(side=tk.LEFT, fill=tk.X, expand=True)
        self.clock = tk.Label(bar, width=16)
        self.clock.pack(side=tk.LEFT)
        self.eye = tk.StringVar(value=support.EYES[0][0])
        self.eye_menu = tk.OptionMenu(bar, self.eye, *[name for name, _ in support.EYES],
                                      command=self.eye_chosen)
        self.eye_menu.pack(side=tk.LEFT)
        self.output = tk.StringVar(value=support.OUTPUTS[0][0])
        self.output_menu = tk.OptionMenu(bar, self.output, *[name for name, _ in support.OUTPUTS],
                                         command=self.output_chosen)
        self.output_menu.pack(side=tk.LEFT)
        tk.Label(bar, text="Port").pack(side=tk.LEFT)
        self.port = tk.Entry(bar, width=14)
        self.port.insert(0, port)
        self.port.pack(side=tk.LEFT)
        self.port.bind("<Return>", lambda _: self.player.set_port(self.port.get()))

        # The window must exist on the X server before the library takes it.
        root.update()
        self.player = velmora.Player(self.video.winfo_id(), library=library)
        support.report_window(self.video.winfo_id())
        self.video.bind("<Configure>", lambda _: self.player.window_size_changed())
        for key, action in [("<space>", self.toggle_play), ("<Left>", lambda: self.skip(-5000)),
                            ("<Right>", lambda: self.skip(5000)), ("q", root.quit),
                            ("<Escape>", root.quit)] + [
                (str(i + 1), lambda i=i: self.choose_eye(i)) for i in range(len(support.EYES))]:
            root.bind_all(key, lambda event, action=action: self.key(event, action))

        if port:
            self.player.set_port(port)
        self.player.start_stereo()
        if self.player.open(movie):
            self.slider.configure(to=max(self.player.duration / 1000.0, 0.1))
            self.player.play()
        self.tick()

    def key(self, event: "tk.Event", action) -> None:
        if event.widget is not self.port:  # typing a port name is not a command
            action()

    def toggle_play(self) -> None:
        support.toggle_play(self.player)

    def skip(self, ms: int) -> None:
        support.skip(self.player, ms)

    def slider_moved(self, value: str) -> None:
        # Tk calls this for the tick's own updates as well: only moves seek.
        if abs(float(value) - self.shown_seconds) > 0.05:
            self.player.seek(int(float(value) * 1000))
            self.shown_seconds = float(value)

    def choose_eye(self, index: int) -> None:
        self.eye.set(support.EYES[index][0])
        self.eye_chosen(support.EYES[index][0])

    def eye_chosen(self, name: str) -> None:
        self.player.set_eye_mode(dict(support.EYES)[name])

    def output_chosen(self, name: str) -> None:
        self.player.set_output_mode(dict(support.OUTPUTS)[name])

    def tick(self) -> None:
        p = self.player
        self.play_button.configure(text="Pause" if p.is_playing else "Play")
        self.shown_seconds = round(p.position / 1000.0, 1)
        self.slider.set(self.shown_seconds)
        self.clock.configure(text=f"{support.format_clock(p.position)} / "
                                  f"{support.format_clock(p.duration)}")
        self.root.title(f"Velmora - Tk - {p.frequency} Hz")
        if p.at_end and not p.is_playing:
            p.stop()
        self.root.after(250, self.tick)

    # ---- self-test: every action goes through Tk's event queue ----

    def click(self, widget: tk.Widget) -> None:
        for event in ("<Enter>", "<ButtonPress-1>", "<ButtonRelease-1>"):
            widget.event_generate(event, x=2, y=2, when="tail")

    def press(self, widget: tk.Widget, key: str) -> None:
        # Tk hands key events to the window that has the focus.
        widget.focus_force()
        widget.event_generate(key, when="tail")

    def self_test(self, seconds: float) -> support.SelfTest:
        test = support.SelfTest(seconds, self.player)
        width, height = self.root.winfo_width(), self.root.winfo_height()

        def slide_to(fraction: float) -> None:
            self.slider.set(round(fraction * float(self.slider.cget("to")), 1))

        steps = test.steps(
            click_pause=lambda: self.click(self.play_button),
            key_play=lambda: self.press(self.video, "<space>"),
            slide_to=slide_to,
            choose_eye=lambda i: self.eye_menu["menu"].invoke(i),
            resize=lambda: self.root.geometry(f"{width + 80}x{height + 45}"),
            choose_output=lambda i: self.output_menu["menu"].invoke(i))
        for at, action in steps:
            self.root.after(int(at * 1000), action)
        self.root.after(int(seconds * 1000), self.root.quit)
        return test

    def dispose(self) -> None:
        self.player.dispose()


def main() -> int:
    args = support.parse_arguments("tk_player.py", "Plays a stereo movie in a Tkinter window.")
    movie = support.movie_path(args)
    library = support.library(args)
    velmora.init_x_threads()  # before Tk's first Xlib call
    root = tk.Tk()
    root.report_callback_exception = support.record_callback_error
    host = TkPlayer(root, movie, library, args.port)
    if not host.player.is_open:
        print(f"tk_player: cannot play {movie}", file=sys.stderr)
        host.dispose()
        return 1
    test = host.self_test(args.self_test) if args.self_test else None
    root.protocol("WM_DELETE_WINDOW", root.quit)
    root.mainloop()
    host.dispose()  # before the window goes
    root.destroy()
    return support.exit_code(test)


if __name__ == "__main__":
    sys.exit(main())
