# Sourced by build-ffmpeg-mingw: cross-builds dav1d, the AV1 decoder that
# FFmpeg's libdav1d decoder calls, as a DLL from Debian 13's source
# package, with its assembly (nasm) and its own Windows threads.

# build_dav1d_mingw SOURCE BUILD PREFIX ARCH JOBS: dav1d from the unpacked
# source package SOURCE, built in the folder BUILD (made here) for ARCH
# (i686 or x86_64) and installed into PREFIX: bin/libdav1d-*.dll,
# lib/libdav1d.dll.a, lib/pkgconfig/dav1d.pc, include/dav1d/. False, with
# the log's end, when a step fails.
build_dav1d_mingw() {
  local source=$1 build=$2 prefix=$3 arch=$4 jobs=$5 family=x86_64
  local triplet=$arch-w64-mingw32
  [ "$arch" = i686 ] && family=x86
  mkdir -p "$build"
  # The win32 thread model compiler, as for FFmpeg: no winpthread DLL.
  cat >"$build/cross.txt" <<EOF
[binaries]
c = '$triplet-gcc-win32'
ar = '$triplet-ar'
strip = '$triplet-strip'
windres = '$triplet-windres'
nasm = 'nasm'
pkgconfig = 'pkg-config'

[built-in options]
c_link_args = ['-static-libgcc']

[host_machine]
system = 'windows'
cpu_family = '$family'
cpu = '$arch'
endian = 'little'
EOF
  # Both bit depths: 10-bit AV1 is common. No tools, tests or examples.
  if ! meson setup "$build/tree" "$source" --cross-file "$build/cross.txt" \
    --prefix="$prefix" --libdir=lib --buildtype=release -Ddefault_library=shared \
    -Dbitdepths=8,16 -Denable_asm=true -Denable_tools=false -Denable_tests=false \
    -Denable_examples=false -Denable_docs=false >"$build/configure.log" 2>&1; then
    tail -n 40 "$build/configure.log"
    echo "ffmpeg-mingw: dav1d's meson setup failed; see $build/configure.log" >&2
    return 1
  fi
  if ! ninja -C "$build/tree" -j "$jobs" >"$build/make.log" 2>&1 ||
    ! ninja -C "$build/tree" install >"$build/install.log" 2>&1; then
    tail -n 40 "$build/make.log"
    echo "ffmpeg-mingw: dav1d's build failed; see $build/make.log" >&2
    return 1
  fi
}
