# Sourced by the scripts that build FFmpeg (build-ffmpeg for Linux,
# build-ffmpeg-mingw for Windows): the one list of what the player's FFmpeg
# reads and decodes, chosen by what movies hold. Every part is of FFmpeg's
# LGPL build (no --enable-gpl, --enable-version3 or --enable-nonfree); AV1
# is decoded by libdav1d, as FFmpeg's own AV1 decoder needs a hardware
# decoder. The README's "What the FFmpeg builds decode" says the same in
# words, with what is left out and why.

# Pictures: MPEG-1/2 (DVD, broadcast, Blu-ray), MPEG-4 part 2 with its
# Microsoft forerunners (DivX and Xvid AVIs), H.263 and Sorenson (old FLV),
# H.264, HEVC (8 and 10 bit, both views of MV-HEVC), VC-1 and WMV 7/8/9,
# VP6 (Flash), VP8, VP9, AV1, Theora, Motion JPEG, raw pictures.
FFMPEG_VIDEO_DECODERS=mpeg1video,mpeg2video,mpeg4,msmpeg4v1,msmpeg4v2,msmpeg4v3,h263,flv
FFMPEG_VIDEO_DECODERS+=,h264,hevc,vc1,wmv1,wmv2,wmv3,vp6f,vp8,vp9,libdav1d,theora,mjpeg
FFMPEG_VIDEO_DECODERS+=,rawvideo

# Sound: AAC (with LATM, as DVB sends it), MPEG audio layers 1-3, AC-3 and
# E-AC-3, DTS (the core of DTS-HD too), TrueHD and MLP, FLAC, ALAC, Vorbis,
# Opus, WMA 1/2/Pro/Lossless, AMR (phone clips), the ADPCM of WAV and MOV,
# and PCM as Blu-ray (pcm_bluray), DVD (pcm_dvd), WAV, AIFF, MOV and
# Matroska store it: 8 to 32 bits, integer and float, both byte orders.
FFMPEG_AUDIO_DECODERS=aac,aac_latm,mp1,mp1float,mp2,mp2float,mp3,mp3float,ac3,eac3,dca
FFMPEG_AUDIO_DECODERS+=,truehd,mlp,flac,alac,vorbis,opus,wmav1,wmav2,wmapro,wmalossless
FFMPEG_AUDIO_DECODERS+=,amrnb,amrwb,adpcm_ms,adpcm_ima_wav,adpcm_ima_qt
FFMPEG_AUDIO_DECODERS+=,pcm_bluray,pcm_dvd,pcm_u8,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s24be
FFMPEG_AUDIO_DECODERS+=,pcm_s32le,pcm_s32be,pcm_f32le,pcm_f32be,pcm_f64le,pcm_alaw,pcm_mulaw

# Subtitles, for showing them: SubRip, ASS/SSA, WebVTT, MP4's timed text,
# Blu-ray's PGS, DVD's and DVB's pictures.
FFMPEG_SUBTITLE_DECODERS=subrip,srt,ass,ssa,webvtt,movtext,pgssub,dvdsub,dvbsub

FFMPEG_DECODERS="$FFMPEG_VIDEO_DECODERS,$FFMPEG_AUDIO_DECODERS,$FFMPEG_SUBTITLE_DECODERS"

# Containers: Matroska/WebM, MP4/MOV/3GP, MPEG-TS/M2TS, MPEG-PS (VOB,
# .mpg), AVI, ASF/WMV, FLV, Ogg, WAV and AIFF, NUT, HLS playlists; the raw
# streams of each codec above that has one (elementary video, ADTS AAC,
# AC-3, DTS, TrueHD, FLAC, MP3, IVF and OBU for VP8/VP9/AV1); subtitle
# files (.srt, .ass, .vtt, .sup).
FFMPEG_DEMUXERS=matroska,mov,mpegts,mpegps,avi,asf,flv,ogg,wav,aiff,nut,hls
FFMPEG_DEMUXERS+=,h264,hevc,m4v,mpegvideo,vc1,ivf,obu,mjpeg
FFMPEG_DEMUXERS+=,aac,loas,ac3,eac3,dts,dtshd,truehd,mlp,flac,mp3
FFMPEG_DEMUXERS+=,srt,ass,webvtt,sup

# Parsers: the stream cutters the demuxers above need for raw streams and
# for MPEG-TS/PS, where packets are not frames.
FFMPEG_PARSERS=h264,hevc,mpeg4video,mpegvideo,vc1,vp8,vp9,av1,mjpeg,h263
FFMPEG_PARSERS+=,aac,aac_latm,mpegaudio,ac3,dca,mlp,flac,vorbis,opus
FFMPEG_PARSERS+=,dvdsub,dvbsub,dvd_nav

# Protocols: files, pipes, HTTP and HTTPS (TLS: schannel, Windows' own, in
# the Windows builds; GnuTLS in the Linux one), TCP, HLS and its AES-128
# segments (crypto).
FFMPEG_PROTOCOLS=file,pipe,http,https,tls,tcp,hls,crypto,httpproxy

# ffmpeg_player_configure_args: the configure options of the list above,
# one per line.
ffmpeg_player_configure_args() {
  printf '%s\n' --enable-decoder="$FFMPEG_DECODERS" --enable-demuxer="$FFMPEG_DEMUXERS" \
    --enable-parser="$FFMPEG_PARSERS" --enable-protocol="$FFMPEG_PROTOCOLS" --enable-network
}

# ffmpeg_check_config BUILD [PART...]: true when FFmpeg's configure, run in
# the folder BUILD, put
# in every decoder, demuxer, parser and protocol of the list, and each PART
# (a name of config.h without CONFIG_, in lower case: zlib, libdav1d_decoder);
# else, with the names it left out, false. A name that configure does not
# know, or whose dependency is missing, is otherwise left out with a mere
# warning.
ffmpeg_check_config() {
  local build=$1 missing=() kind name
  shift
  local -A lists=([decoder]=$FFMPEG_DECODERS [demuxer]=$FFMPEG_DEMUXERS
    [parser]=$FFMPEG_PARSERS [protocol]=$FFMPEG_PROTOCOLS)
  local wanted=("$@")
  for kind in decoder demuxer parser protocol; do
    for name in ${lists[$kind]//,/ }; do wanted+=("${name}_$kind"); done
  done
  for name in "${wanted[@]}"; do
    grep -qsx "#define CONFIG_${name^^} 1" "$build/config.h" "$build/config_components.h" ||
      missing+=("$name")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "$(basename "$0"): FFmpeg's configure left out: ${missing[*]}" >&2
    return 1
  fi
}
