"""Playing through the binding in a real X window: the picture page-flips
between the views, sync packets reach a pty, sound reaches SDL's disk output,
and paths beyond ASCII and the BMP open."""

from __future__ import annotations

import array
import errno
import json
import os
import select
import shutil
import subprocess
import sys
import time
from pathlib import Path

import pytest

import velmora
from xwindow import dominant


def wait_for(condition, seconds=5.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


def shown(window, player, seconds=1.5):
    """What the window shows over `seconds` of flips, as a set of names."""
    seen = set()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        seen.add(dominant(window.colours()))
    return seen


def test_side_by_side_movie_page_flips_in_the_window(player, window, movie):
    player.start_stereo()
    assert player.open(movie)
    assert abs(player.duration - 4000) <= 100
    assert player.tracks == 1
    player.play()
    assert player.is_playing
    # Both eyes: the left (red) and the right (blue) half take turns.
    assert wait_for(lambda: player.position > 0)
    assert shown(window, player) >= {"red", "blue"}
    assert player.frequency > 0
    # Left eye only: red, and black for the right eye; never blue.
    player.set_eye_mode(velmora.Eye.LEFT)
    time.sleep(0.1)
    seen = shown(window, player)
    assert "red" in seen and "blue" not in seen
    # Swapped: the left eye now sees the right (blue) half.
    player.set_swap_eyes(True)
    time.sleep(0.1)
    seen = shown(window, player)
    assert "blue" in seen and "red" not in seen

    player.pause()
    assert not player.is_playing
    player.seek(2000)
    assert player.position == 2000
    # A seek plays until the picture at its target is out, then the movie is
    # paused again.
    assert wait_for(lambda: not player.is_playing)
    player.stop()
    assert player.position == 0
    assert wait_for(lambda: not player.is_playing)


def test_output_modes_show_the_views_without_flipping(player, window, movie):
    player.start_stereo()
    assert player.open(movie)
    player.play()
    assert wait_for(lambda: player.position > 0)
    # One eye, steady: the left (red) view on every refresh, never black.
    player.set_output_mode(velmora.Output.EYE)
    time.sleep(0.1)
    assert shown(window, player) == {"red"}
    player.set_eye_mode(velmora.Eye.RIGHT)
    time.sleep(0.1)
    assert shown(window, player) == {"blue"}
    # Red/cyan: the red left view in the red channel, the blue right view in
    # blue (Dubois' matrices: 116, 0, 255); a value outside 0..8 changes nothing.
    player.set_output_mode(velmora.Output.ANAGLYPH)
    player.set_output_mode(9)
    time.sleep(0.2)
    colours = window.colours()
    assert all(abs(r - 116) <= 8 and g <= 8 and b >= 247 for r, g, b in colours), colours
    # 2D: the whole picture, both halves at once.
    player.set_output_mode(velmora.Output.TWO_D)
    time.sleep(0.2)
    colours = window.colours(columns=2, rows=1)
    assert dominant(colours[:1]) == "red" and dominant(colours[1:]) == "blue", colours
    assert player.frequency > 0


def test_sync_and_command_packets_reach_a_pty(player, tmp_path):
    master, slave = os.openpty()
    try:
        # A port path with characters outside the BMP reaches the device.
        port = tmp_path / "emitter-😀-port"
        os.symlink(os.ttyname(slave), port)
        player.set_port(port)
        player.start_stereo()
        received = bytearray()
        deadline = time.monotonic() + 1.5
        while time.monotonic() < deadline:
            if select.select([master], [], [], 0.1)[0]:
                received += os.read(master, 4096)
        sync = bytes([0x54, 0xED, 0x00, 0x41])
        assert received.count(sync) >= 5, received[:32].hex()

        player.set_glasses_time_offset(0x112)  # the low byte is sent
        player.set_transparent_percent(40)
        received = bytearray()
        deadline = time.monotonic() + 1.0
        while time.monotonic() < deadline:
            if select.select([master], [], [], 0.1)[0]:
                received += os.read(master, 4096)
        for command, value in [(1, 0x12), (2, 40)]:
            packet = bytes([0x54, 0xED, command, value, (0x54 + 0xED + command + value) & 0xFF])
            assert packet in received, (packet.hex(), received.hex())
        assert player.last_error.code is velmora.ErrorCode.NONE

        # Unplugged while flipping: the port's loss is the last error, naming
        # the port as it was given and the system's reason.
        os.close(master)
        master = -1
        assert wait_for(lambda: player.last_error.code is velmora.ErrorCode.EMITTER_PORT)
        message = player.last_error.message
        assert str(port) in message and os.strerror(errno.EIO) in message, message
        player.stop_stereo()
    finally:
        if master >= 0:
            os.close(master)
        os.close(slave)


SOUND = """
import json, sys, time, velmora
from xwindow import XWindow
window = XWindow()
result = {}
with velmora.Player(window.id) as player:
    player.open(sys.argv[1])
    player.play()
    deadline = time.monotonic() + 5
    while player.volume == 0 and time.monotonic() < deadline:
        time.sleep(0.02)
    result["volume"] = player.volume
    # The C call ignores the bits above the low 16 (the property refuses them).
    velmora.VelmoraPlayerSetVolume(player.handle, 0x18000)
    result["set"] = player.volume
    player.mute()
    result["muted"] = player.volume
    player.mute(False)
    result["unmuted"] = player.volume
    player.volume = 0xFFFF
    time.sleep(1.5)
window.close()
print(json.dumps(result))
"""


def test_sound_is_captured_with_sdls_disk_output(library_path, movie, tmp_path):
    raw = tmp_path / "sound.raw"
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=str(raw),
               PYTHONPATH=os.pathsep.join([str(Path(__file__).parent), *sys.path]))
    run = subprocess.run([sys.executable, "-c", SOUND, str(movie)], env=env, capture_output=True,
                         text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    result = json.loads(run.stdout.splitlines()[-1])
    assert result == {"volume": 0xFFFF, "set": 0x8000, "muted": 0, "unmuted": 0x8000}

    samples = array.array("h", raw.read_bytes())
    left = samples[0::2]
    loud = [i for i, s in enumerate(left) if abs(s) > 1000]
    assert len(loud) > 44100 * 4 // 10, "less than half a second of the tone"
    # The tone's pitch, from the zero crossings of its loudest second.
    start = loud[0]
    second = left[start:start + 44100]
    crossings = sum(1 for a, b in zip(second, second[1:]) if a < 0 <= b)
    assert abs(crossings * 44100 / len(second) - 440) < 15


def test_paths_beyond_ascii_and_the_bmp(player, movie, tmp_path):
    named = tmp_path / "Ünïcødé 映画 😀.mp4"
    shutil.copy(movie, named)
    assert player.open(named)
    assert player.open(str(named))
    assert player.duration > 0
    # A lone surrogate opens nothing, and the movie open before is closed.
    with pytest.raises(velmora.OpenError) as raised:
        player.open(str(named).replace("😀", "\ud83d"))
    assert raised.value.code is velmora.ErrorCode.INVALID_TEXT
    assert not player.is_open
    assert player.open(named)
    # So does a path that does not exist; the message names it as given.
    missing = tmp_path / "missing 😀.mp4"
    with pytest.raises(velmora.OpenError) as raised:
        player.open(missing)
    assert raised.value.code is velmora.ErrorCode.NOT_FOUND
    assert str(missing) in raised.value.message
    assert not player.is_open
