"""The binding's declarations, library lookup, text conversion and handle life."""

from __future__ import annotations

import ctypes
import errno
import os
import re
import subprocess
import sys

import pytest

import velmora
from conftest import REPO

C_TYPES = {
    "void": None,
    "int32_t": ctypes.c_int32,
    "int64_t": ctypes.c_int64,
    "VelmoraHandle": velmora.VelmoraHandle,
    "VelmoraWindow": velmora.VelmoraWindow,
    "const VelmoraChar*": velmora.Utf16Text,
    "VelmoraChar*": ctypes.POINTER(velmora.VelmoraChar),
}


def declared_functions():
    """(result, name, [argument types]) of every function the C header declares."""
    header = (REPO / "include" / "velmora" / "velmora.h").read_text()
    found = []
    for result, name, arguments in re.findall(
        r"VELMORA_API\s+(\w+)\s+VELMORA_CALL\s+(\w+)\(([^)]*)\);", header
    ):
        types = [re.sub(r"\s*\b\w+$", "", a.strip()) for a in arguments.split(",")]
        found.append((result, name, [re.sub(r"\s+\*", "*", t) for t in types]))
    return found


def exported_names():
    """The library's export list: the names under EXPORTS in cmake/velmora.def."""
    text = (REPO / "cmake" / "velmora.def").read_text()
    body = text.split("\nEXPORTS\n", 1)[1]
    return sorted(n for n in (line.split(";")[0].strip() for line in body.splitlines()) if n)


def test_every_header_function_is_declared_with_its_exact_types(library_path):
    library = velmora.load_library(library_path)
    declared = declared_functions()
    assert sorted(name for _, name, _ in declared) == exported_names()
    assert sorted(velmora.FUNCTION_NAMES) == sorted(name for _, name, _ in declared)
    for result, name, arguments in declared:
        function = getattr(library, name)
        assert function.restype is C_TYPES[result], name
        assert function.argtypes == [C_TYPES[a] for a in arguments], name


def test_raw_functions_take_the_null_handle_and_str(library_path):
    # Every function accepts the null handle and answers 0, also the 64-bit ones.
    assert velmora.VelmoraPlayerGetDuration(None) == 0
    assert velmora.VelmoraPlayerGetCurrentPlayingTime(None) == 0
    assert velmora.VelmoraStereoIsStarted(None) == 0
    velmora.VelmoraPlayerOpen(None, "movie.mp4")
    velmora.VelmoraStereoSetCOMPort(None, None)
    with pytest.raises(AttributeError):
        velmora.VelmoraNoSuchFunction  # noqa: B018
    with pytest.raises(ctypes.ArgumentError):
        velmora.VelmoraPlayerOpen(None, 42)


def test_output_enum_is_the_header_s_modes():
    header = (REPO / "include" / "velmora" / "velmora.h").read_text()
    macros = dict(re.findall(r"#define VELMORA_OUTPUT_(\w+) (\d+)", header))
    assert {name: int(value) for name, value in macros.items()} == {
        "PAGE_FLIP": 0, "EYE": 1, "ANAGLYPH": 2, "ROWS": 3, "COLUMNS": 4, "CHECKERBOARD": 5,
        "SIDE_BY_SIDE": 6, "TOP_BOTTOM": 7, "2D": 8}
    assert [(m.name, m.value) for m in velmora.Output] == [
        (name if name != "2D" else "TWO_D", int(value)) for name, value in macros.items()]


def test_error_codes_are_the_header_s():
    header = (REPO / "include" / "velmora" / "velmora.h").read_text()
    macros = re.findall(r"#define VELMORA_ERROR_(\w+) (\d+)", header)
    assert [(name, int(value)) for name, value in macros] == [
        (code.name, code.value) for code in velmora.ErrorCode]


def test_a_failed_open_raises_with_the_library_s_code_and_message(player, movie, tmp_path):
    missing = tmp_path / "missing.mkv"
    text = tmp_path / "notes.mkv"
    text.write_text("not a movie\n")
    for path, code, words in [
            (missing, velmora.ErrorCode.NOT_FOUND, [str(missing), os.strerror(errno.ENOENT)]),
            (text, velmora.ErrorCode.NOT_A_MOVIE, [str(text)])]:
        with pytest.raises(velmora.OpenError) as raised:
            player.open(path)
        assert raised.value.code is code
        for word in words:
            assert word in raised.value.message
        assert str(raised.value) == raised.value.message
        # The record stays: reading it again, and the calls that only answer,
        # leave it as it is.
        assert player.position == 0
        assert player.last_error == (code, raised.value.message)
    assert player.open(movie) is True
    assert player.last_error == velmora.LastError(velmora.ErrorCode.NONE, "")


def test_calls_that_cannot_act_leave_their_record(player, movie):
    player.seek(1000)
    assert player.last_error.code is velmora.ErrorCode.NO_MOVIE
    player.open(movie)
    player.select_track(7)
    error = player.last_error
    assert error.code is velmora.ErrorCode.NO_SUCH_TRACK
    assert "7" in error.message
    # The raw call, with the code alone.
    assert velmora.VelmoraGetLastError(player.handle, None, 0) == velmora.ErrorCode.NO_SUCH_TRACK
    assert velmora.VelmoraGetLastError(None, None, 0) == 0


@pytest.mark.parametrize(
    "text, units",
    [
        ("", [0]),
        ("a/b.mp4", [0x61, 0x2F, 0x62, 0x2E, 0x6D, 0x70, 0x34, 0]),
        ("é映", [0xE9, 0x6620, 0]),
        ("😀x", [0xD83D, 0xDE00, 0x78, 0]),  # outside the BMP: a surrogate pair
        ("\ud83dx", [0xD83D, 0x78, 0]),  # a lone surrogate goes on, for the library to refuse
        (b"caf\xc3\xa9", [0x63, 0x61, 0x66, 0xE9, 0]),
    ],
)
def test_text_becomes_nul_terminated_utf16(text, units):
    assert list(velmora.to_utf16(text)) == units


def test_versions_agree_with_the_project():
    cmake = (REPO / "CMakeLists.txt").read_text()
    project = re.search(r"project\(velmora VERSION ([\d.]+)", cmake).group(1)
    pyproject = (REPO / "bindings" / "python" / "pyproject.toml").read_text()
    assert velmora.__version__ == project
    assert re.search(r'^version = "([\d.]+)"', pyproject, re.M).group(1) == project


LOOKUP = """
import sys, velmora
try:
    lib = velmora.load_library(*sys.argv[1:])
    print(lib._name)
except OSError as error:
    print("OSError", error)
"""


@pytest.mark.parametrize("how", ["argument", "environment", "loader path", "none"])
def test_library_lookup_order(library_path, tmp_path, how):
    env = {k: v for k, v in os.environ.items() if k not in ("VELMORA_LIBRARY", "LD_LIBRARY_PATH")}
    args = []
    expected = library_path
    if how == "argument":
        env["VELMORA_LIBRARY"] = str(tmp_path / "missing.so")  # the argument wins
        args = [library_path]
    elif how == "environment":
        env["VELMORA_LIBRARY"] = library_path
    elif how == "loader path":
        os.symlink(library_path, tmp_path / "libvelmora.so.0")
        env["LD_LIBRARY_PATH"] = str(tmp_path)
        expected = "libvelmora.so.0"
    run = subprocess.run([sys.executable, "-c", LOOKUP, *args], env=env, capture_output=True,
                         text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    if how == "none":
        if "OSError" not in run.stdout:
            pytest.skip(f"a libvelmora is installed system-wide: {run.stdout.strip()}")
        assert "VELMORA_LIBRARY" in run.stdout
    else:
        assert run.stdout.strip() == expected


def test_volume_outside_its_range_is_refused(player):
    # Before the first sound the volume reads as last set.
    for volume in (0, 0xFFFF, 1234):
        player.volume = volume
        assert player.volume == volume
    for volume in (-5, -1, 0x10000, 70000, 0x18000):
        with pytest.raises(ValueError, match="outside 0 to 65535"):
            player.volume = volume
        assert player.volume == 1234, volume


def test_player_life(library_path, window):
    with velmora.Player(window.id, library=library_path) as player:
        assert not player.disposed and not player.is_open and player.volume == 0
        assert player.handle
    assert player.disposed
    with pytest.raises(ValueError):
        player.play()
    player.dispose()  # a second dispose does nothing
