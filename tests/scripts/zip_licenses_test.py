#!/usr/bin/env python3
"""The Windows zips' licence check (scripts/lib/zip_licenses.sh, which
scripts/package runs on every zip): a zip whose every file of bin/ has its
licence files and its source in licenses/SOURCES.txt passes; one DLL without
them, or one that no row of the table names, is refused.

    zip_licenses_test.py SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile

COMPLETE = {
    "bin/velmora.dll": "x",
    "bin/velmora-play.exe": "x",
    "bin/avcodec-61.dll": "x",
    "bin/avformat-61.dll": "x",
    "bin/avutil-59.dll": "x",
    "bin/libdav1d.dll": "x",
    "licenses/velmora/LICENSE": "LGPL",
    "licenses/ffmpeg/COPYING.LGPLv2.1": "LGPL",
    "licenses/ffmpeg/LICENSE.md": "FFmpeg",
    "licenses/dav1d/COPYING": "BSD",
    "licenses/zlib/copyright": "zlib",
    "licenses/SOURCES.txt": "velmora 0.2.0 the tree\nffmpeg 7:7.1.5-0+deb13u1 Debian\n"
                            "dav1d 1.5.1-1 Debian\nzlib 1.2.13+dfsg-1 Debian\n",
}

# name, files removed, files added or replaced, passes
CASES = [
    ("every file with its licence", [], {}, True),
    ("FFmpeg's LICENSE.md missing", ["licenses/ffmpeg/LICENSE.md"], {}, False),
    ("dav1d's licence empty", [], {"licenses/dav1d/COPYING": ""}, False),
    ("a DLL no row names", [], {"bin/libass-9.dll": "x"}, False),
    ("Velmora's licence missing", ["licenses/velmora/LICENSE"], {}, False),
    ("zlib, linked into FFmpeg's DLLs, without its licence", ["licenses/zlib/copyright"], {},
     False),
    ("zlib's source not named", [], {"licenses/SOURCES.txt": "velmora 0.2.0\nffmpeg 7\ndav1d 1\n"},
     False),
    ("zlib1.dll, which no row names", [], {"bin/zlib1.dll": "x"}, False),
    ("no SOURCES.txt", ["licenses/SOURCES.txt"], {}, False),
    ("an empty bin/", [name for name in COMPLETE if name.startswith("bin/")], {}, False),
]


def main():
    library = os.path.join(sys.argv[1], "scripts", "lib", "zip_licenses.sh")
    failures = []
    for name, removed, added, passes in CASES:
        with tempfile.TemporaryDirectory() as top:
            files = dict(COMPLETE)
            for path in removed:
                del files[path]
            files.update(added)
            os.makedirs(os.path.join(top, "bin"))
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(top, path)), exist_ok=True)
                with open(os.path.join(top, path), "w") as out:
                    out.write(text)
            run = subprocess.run(["bash", "-c", 'source "$1" && check_zip_licenses "$2"', "check",
                                  library, top], capture_output=True, text=True, timeout=60)
            if (run.returncode == 0) != passes:
                failures.append("%s: exit %d, expected %s: %s" % (
                    name, run.returncode, "success" if passes else "a refusal", run.stdout.strip()))
            elif not passes and "package:" not in run.stdout:
                failures.append("%s: refused without saying why" % name)
    for failure in failures:
        print("FAIL", failure)
    print("%d passed, %d failed" % (len(CASES) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
