#!/usr/bin/env python3
"""A Tkinter host: a black frame of the window holds the library's video
window, centred at the shape of one eye's picture, with a play/pause button,
a position slider, an eye-mode menu, an output menu (the display at hand:
shutter glasses, red/cyan, a passive 3D monitor, a 3D TV, 2D), an emitter
port entry and a status line, which says why a movie did not open and what
went wrong while it played (the library's last error). Keys (while
the video has the keyboard focus; click it to give it back): space
play/pause, Left/Right seek 5 s, 1/2/3 eyes, q or Escape quit.

    PYTHONPATH=bindings/python VELMORA_LIBRARY=build/libvelmora.so \\
        /usr/bin/python3 examples/python/tk_player.py [MOVIE] [--self-test SECONDS]

Use Debian's /usr/bin/python3: it has tkinter (python3-tk).
"""

from __future__ import annotations

import sys
import tkinter as tk

import example_support as support
import velmora


class TkPlayer:
    def __init__(self, root: tk.Tk, movie: str, library, port: str) -> None:
        self.root = root
        self.movie = movie
        self.view = support.MovieView(movie)
        self.shown_seconds = -1.0
        self.end = support.EndOfPlay()
        root.title("Velmora - Tk")
        # The video area is black; the video window in it has no background
        # of its own: the library draws every pixel of it.
        self.area = tk.Frame(root, width=640, height=360, background="black")
        self.area.pack(fill=tk.BOTH, expand=True)
        self.video = tk.Frame(self.area, background="", takefocus=1)
        self.video.place(x=0, y=0, width=640, height=360)
        # The position slider has a row of its own, with the play button and
        # the clock, so that it keeps its room beside the menus.
        seek_bar = tk.Frame(root)
        seek_bar.pack(fill=tk.X)
        bar = tk.Frame(root)
        bar.pack(fill=tk.X)
        self.play_button = tk.Button(seek_bar, text="Pause", width=6, takefocus=0,
                                     command=self.toggle_play)
        self.play_button.pack(side=tk.LEFT)
        self.slider = tk.Scale(seek_bar, orient=tk.HORIZONTAL, showvalue=False, resolution=0.1,
                               from_=0, to=1, takefocus=0, command=self.slider_moved)
        self.slider.pack(side=tk.LEFT, fill=tk.X, expand=True)
        self.clock = tk.Label(seek_bar, width=16)
        self.clock.pack(side=tk.LEFT)
        self.eye = tk.StringVar(value=support.EYES[0][0])
        self.eye_menu = tk.OptionMenu(bar, self.eye, *[name for name, _ in support.EYES],
                                      command=self.eye_chosen)
        self.eye_menu.configure(takefocus=0)
        self.eye_menu.pack(side=tk.LEFT)
        self.output = tk.StringVar(value=support.OUTPUTS[0][0])
        self.output_menu = tk.OptionMenu(bar, self.output, *[name for name, _ in support.OUTPUTS],
                                         command=self.output_chosen)
        self.output_menu.configure(takefocus=0)
        self.output_menu.pack(side=tk.LEFT)
        tk.Label(bar, text="Port").pack(side=tk.LEFT)
        self.port = tk.Entry(bar, width=14)
        self.port.insert(0, port)
        self.port.pack(side=tk.LEFT)
        self.port.bind("<Return>", lambda _: self.player.set_port(self.port.get()))
        self.port.bind("<Escape>", lambda _: self.video.focus_set())
        # The status line asks for no width of its own: a long message is cut
        # at the window's edge rather than widening the window.
        self.status = tk.Label(root, width=1, anchor="w")
        self.status.pack(fill=tk.X)

        # The window must exist on the X server before the library takes it.
        root.update()
        self.player = velmora.Player(self.video.winfo_id(), library=library)
        support.report_windows(self.area.winfo_id(), self.video.winfo_id())
        self.area.bind("<Configure>", lambda e: self.place_video(e.width, e.height))
        self.video.bind("<Configure>", lambda _: self.player.window_size_changed())
        self.video.bind("<Button-1>", lambda _: self.video.focus_set())
        # The keys act while the video has the focus; the port entry keeps its own.
        for key, action in [("<space>", self.toggle_play), ("<Left>", lambda: self.skip(-5000)),
                            ("<Right>", lambda: self.skip(5000)), ("q", root.quit),
                            ("<Escape>", root.quit)] + [
                (str(i + 1), lambda i=i: self.choose_eye(i)) for i in range(len(support.EYES))]:
            self.video.bind(key, lambda _, action=action: action())
        self.video.focus_set()

        if port:
            self.player.set_port(port)
        self.view.apply(self.player)
        self.place_video(self.area.winfo_width(), self.area.winfo_height())
        self.player.start_stereo()
        self.open_movie(movie)
        self.tick()

    def open_movie(self, movie: str) -> bool:
        """Opens and plays `movie`; when it does not open, the status line
        says why in the library's words."""
        try:
            self.player.open(movie)
        except velmora.OpenError as error:
            self.status.configure(text=error.message)
            return False
        self.status.configure(text="")
        self.slider.configure(to=max(self.player.duration / 1000.0, 0.1))
        self.player.play()
        return True

    def place_video(self, width: int, height: int) -> None:
        x, y, w, h = self.view.place(width, height)
        self.video.place(x=x, y=y, width=w, height=h)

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
        self.view.use_output(self.player, dict(support.OUTPUTS)[name])
        self.place_video(self.area.winfo_width(), self.area.winfo_height())

    def tick(self) -> None:
        p = self.player
        self.play_button.configure(text="Pause" if p.is_playing else "Play")
        self.shown_seconds = round(p.position / 1000.0, 1)
        self.slider.set(self.shown_seconds)
        self.clock.configure(text=f"{support.format_clock(p.position)} / "
                                  f"{support.format_clock(p.duration)}")
        self.root.title(f"Velmora - Tk - {p.frequency} Hz")
        if p.is_open and p.last_error.code != velmora.ErrorCode.NONE:
            self.status.configure(text=p.last_error.message)  # a fault while playing
        if self.end.reached(p):
            p.stop()  # back to the start, paused
        self.root.after(250, self.tick)

    def dispose(self) -> None:
        self.player.dispose()


def main() -> int:
    args = support.parse_arguments("tk_player.py", "Plays a stereo movie in a Tkinter window.")
    movie = support.movie_path(args)
    velmora.init_x_threads()  # before Tk's first Xlib call
    root = tk.Tk()
    test = None
    if args.self_test:
        import self_test

        root.report_callback_exception = self_test.record_callback_error
    host = TkPlayer(root, movie, args.library, args.port)
    if not host.player.is_open and args.self_test:
        print(f"tk_player: {host.status.cget('text')}", file=sys.stderr)
        host.dispose()
        return 1
    if args.self_test:
        from tk_self_test import TkSelfTest

        test = TkSelfTest(host, args.self_test)
    root.protocol("WM_DELETE_WINDOW", root.quit)
    root.mainloop()
    host.dispose()  # before the window goes
    root.destroy()
    return test.exit_code() if test else 0


if __name__ == "__main__":
    sys.exit(main())
