// The movies the tests play, one function each, named by what the movie is.
// Each is made on first use with the ffmpeg command-line tool and cached in
// the build tree (media/make_media.h); a fixture that cannot be made fails the
// calling test and comes back as an empty path. Safe to call from several
// test processes at once.
#pragma once

#include <string>
#include <vector>

namespace velmora::test {

// --- Pictures and sound for the decoders and converters ---

// 4 s, 320x240 H.264 (one key frame, B-frames) with 48 kHz stereo AAC, in MP4.
std::string H264AacMp4();

// 4 s, 320x240 MPEG-4 part 2 with 22050 Hz mono MP3, in AVI.
std::string Mpeg4Mp3Avi();

// 2 s of 6-channel 48 kHz AAC.
std::string SixChannelAacM4a();

// Ten 64x48 uncompressed pictures in NUT: one frame per packet, no codec
// delay.
std::string RawVideoNut();

// Twelve 64x48 MPEG-4 pictures in Matroska, each a key frame (decoded with
// frame threading).
std::string IntraMpeg4Mkv();

// --- Movies for the engine ---

// 2 s of `width` x `height` uncompressed green pictures at 25 per second in
// NUT: pictures of a few pixels.
std::string TinyGreenNut(int width, int height);

// The same with the left half red and the right half blue (`width` even).
std::string TinyRedBlueNut(int width, int height);

// 2 s of 64x48 raw pictures at 25 per second in AVI (stream time base 1/25,
// every frame a key frame, one decoded frame per packet) with 16-bit PCM
// sound.
std::string RawVideoPcmAvi();

// 3 s of 330x240 H.264 with B-frames at 25 per second in MPEG-TS (time base
// 1/90000).
std::string H264BFramesTs();

// 2 s of 64x48 H.264 with B-frames in AVI: its packets carry a decoding time
// and no presentation time.
std::string H264BFramesAvi();

// 6 s of 160x120 H.264 at 15 pictures per second in MPEG-TS.
std::string H264At15FpsTs();

// 4 s in Matroska. Streams: 0 video, 1 audio (300 Hz, 44.1 kHz), 2 video,
// 3 audio (800 Hz), 4 audio (2000 Hz, 22.05 kHz).
std::string ThreeAudioTracksMkv();

// 3 s of 160x120 H.264 with 48 kHz MPEG audio in MPEG-TS.
std::string H264Mp2Ts();

// 6 s of 160x120 H.264 with two 48 kHz sound tracks whose frames differ in
// length: AAC (440 Hz), then AC-3 (880 Hz), in Matroska.
std::string AacAndAc3TracksMkv();

// 1 s of 44.1 kHz 16-bit PCM sound only, in WAV.
std::string PcmOnlyWav();

// 6 s of 160x120 H.264 with B-frames at 25 per second, a key frame every
// second, with 48 kHz stereo AAC, its timestamps starting at 3600 s (a
// broadcast recording), in MPEG-TS (the muxer adds its own 1.4 s).
std::string H264AacAtOneHourTs();

// The same movie in MP4: the muxer writes the hour as an edit list.
std::string H264AacAtOneHourMp4();

// The same movie with its timestamps from 0, in MP4.
std::string H264AacFromZeroMp4();

// 4 s of sound only, a 440 Hz tone at 44.1 kHz: AAC in MP4 (m4a), MP3, and
// MPEG audio in MPEG-TS with its timestamps starting at 3600 s.
std::string AacOnlyM4a();
std::string Mp3Only();
std::string Mp2OnlyAtOneHourTs();

// 1 s of 64x48 H.264 pictures only, in MP4.
std::string H264OnlyMp4();

// 3 s of 160x120 H.264 with B-frames (decoded with frame threading) and
// 44.1 kHz AAC, so that the sound reaches the owner without resampling, in
// MP4.
std::string H264BFramesAacMp4();

// The same in MPEG-TS (90 kHz time base) with MPEG audio.
std::string H264BFramesMp2Ts();

// Half a second of 160x120 H.264 (B-frames) at 25 pictures per second with
// 44.1 kHz AAC, in MP4: fewer pictures than the stages hold back.
std::string H264AacHalfSecondMp4();

// 8 s of 320x240 H.264 at 15 pictures per second in MP4 with its index
// first, so that it plays while it loads over a network.
std::string FaststartH264Mp4();

// 6 s of 64x48 H.264 at one picture per second with a 440 Hz tone (44.1 kHz
// AAC), made as x264 makes it by default, with B-frames, in MP4.
std::string OnePicturePerSecondMp4();

// The same without B-frames in Matroska, which stores each picture after up
// to five seconds of its sound and gives no decoding time to the pictures
// read while the streams were probed.
std::string OnePicturePerSecondMkv();

// 8 s of 160x120 H.264 in MPEG-TS with a key frame every second.
std::string H264KeyEverySecondTs();

// 24 s of 160x120 H.264 at 25 pictures per second with B-frames and key
// frames 10 s apart (at 0, 10 and 20 s), with 48 kHz stereo AAC, in MP4: a
// seek decodes up to 250 pictures to reach its target.
std::string H264KeyEveryTenSecondsMp4();

// 1 s of 64x48 interlaced H.264 (top field first, 25 frames per second) in
// MPEG-TS.
std::string InterlacedH264Ts();

// --- Movies for the reliability tests ---

// 4 s of 160x120 H.264 with AAC sound (48 kHz, resampled on the way out) in
// Matroska, a key frame every second so that seeks land quickly.
std::string H264AacKeyEverySecondMkv();

// 8 s of 160x120 H.264 with B-frames at 25 per second and 48 kHz stereo AAC
// (resampled on the way out), a key frame every second, in MP4.
std::string H264BFramesAac8sMp4();

// 3 s of MPEG-4 pictures with two sound tracks of different rates and
// layouts (44.1 kHz stereo MP3, 22.05 kHz mono Vorbis), in Matroska.
std::string Mpeg4TwoSoundTracksMkv();

// 4 s of 160x120 H.264 of the one colour `color` (an ffmpeg colour name)
// with 48 kHz stereo AAC, in Matroska.
std::string SolidColorH264AacMkv(const std::string& color);

// 4 s of 64x48 MPEG-4 with mono 16-bit PCM sound in Matroska.
std::string Mpeg4MonoPcmMkv();

// 1 s of 64x48 MPEG-4 pictures in NUT under the codec tag "VLMR", which names
// no codec (which the muxer takes as an experiment): a stream no decoder of
// any build knows.
std::string UnknownCodecNut();

// 2 s of 64x48 MPEG-4 pictures at 25 per second, each a key frame, in MOV:
// a test that spoils some packets gets exactly those pictures failing.
std::string IntraMpeg4Mov();

// The same with every byte of every packet overwritten (FFmpeg's noise
// bitstream filter), the codec's header left whole: every picture fails to
// decode.
std::string NoisyMpeg4Mov();

// 1 s, 64x48 movies, one for each pair of container and codecs the player
// reads: MP4 H.264/AAC, Matroska MPEG-4/Vorbis, AVI MJPEG/MP3, MPEG-TS
// H.264/MP2, WebM VP8/Opus, Ogg Theora/Vorbis, FLV/MP3 and PCM-only WAV.
std::vector<std::string> SmallMovieOfEachContainer();

// --- Movies as films, discs, broadcasts and video sites hold them ---

// One pair of container and codecs of the table below: its test name and the
// file that holds it.
struct FormatCase {
  const char* name;  // e.g. "MatroskaH264Dts"
  const char* file;  // the fixture's file name, its extension the container's
  const char* args;  // ffmpeg's codec options
};

// 2 s at 25 pictures per second of two 160x120 views side by side, red on
// the left, blue on the right, with a 440 Hz tone at 48 kHz (5.1 for DTS,
// E-AC-3 and AC-3, stereo for the others), in each of: Matroska H.264 with DTS, E-AC-3,
// TrueHD, FLAC (24-bit) or PCM (24-bit); MPEG-TS MPEG-2 with AC-3; MPEG-PS
// (VOB) MPEG-2 with MP2; WebM VP9 with Opus; MP4 and Matroska AV1 with Opus;
// MP4 HEVC 10-bit with AAC; ASF WMV 8 with WMA 2.
const std::vector<FormatCase>& FormatCases();

// The movie of one case.
std::string FormatMovie(const FormatCase& format);

// --- Movies for the demo host ---

// 30 s of 160x120 per view (longer than any host test takes with it, also
// under a sanitizer): red on the left (or top) view, blue on the right
// (or bottom), with a 440 Hz tone, in MP4.
std::string RedBlueMp4(bool topBottom);

// The red/blue top-bottom pictures, without sound, in Matroska with the
// stereo mode `stereoMode` written in it.
std::string RedBlueWithStereoModeMkv(const char* stereoMode);

// 12 s of a moving picture shown in both views side by side, with a 440 Hz
// tone. Each view has black edges and the picture is coded without loss, so
// that the two eyes' pictures match to the last pixel.
std::string LosslessSideBySideMp4();

// 2 s of a moving picture shown in both views side by side, without sound.
std::string SideBySideMp4();

// 2 s of 160x120 test pattern (testsrc), a key frame every second.
std::string TestPatternMp4();

// The same length and size with the other test pattern (testsrc2).
std::string OtherTestPatternMp4();

// 6 s of a small grey picture with a 440 Hz tone of half the full scale in
// both channels.
std::string HalfScaleToneMp4();
// The same for 20 s.
std::string LongHalfScaleToneMp4();

// The same picture with two sound tracks: 440 Hz, then 880 Hz.
std::string TwoToneTracksMp4();

// 1 s of a 64x32 grey picture at 5 per second.
std::string TinyGrayMp4();

// 1 s of a 64x64 grey picture in Matroska, with the stereo mode `stereoMode`
// written in it.
std::string GrayWithStereoModeMkv(const char* stereoMode);

// The same picture without a stereo mode.
std::string GrayMkv();

// The same picture in MP4, its stereo mode `stereoMode` (a Matroska name)
// written as the stereo box (st3d).
std::string GrayWithStereoBoxMp4(const char* stereoMode);

// 1 s of sound only in Matroska, whose sound track says "top_bottom" as its
// stereo mode.
std::string SoundWithStereoModeMkv();

// 30 s of two views side by side at 25 pictures per second, each
// `viewWidth` x `viewHeight`: red on the left, blue on the right, in
// Matroska (1920x800 for 960x800 views, as a 2.4:1 film in half side by side).
std::string RedBlueViewsMkv(int viewWidth, int viewHeight);

// 1 s of a 720x576 picture of 64:45 pixels (16:9 on screen) in Matroska,
// titled "A Film Half-SBS".
std::string AnamorphicTitledMkv();

// 8 s of a small grey picture whose sound, a 440 Hz tone of half the full
// scale, starts only at 3 s, so that the player's first sound comes a
// couple of seconds after it starts playing.
std::string LateToneMkv();

// 40 s of a moving test pattern shown in both views side by side, with a
// key frame every 10 s only (none at scene cuts), and a 440 Hz tone.
std::string KeyFramesTenSecondsApartMp4();

// --- Spatial movies: two views in the two layers of one MV-HEVC stream ---
// Made by tests/media/make-spatial: the left view a red field with a white
// "L", the right one a blue field with a white "R", on black, moving; no
// B-frames, a key frame every second; 440 Hz 48 kHz stereo AAC unless said.

// The library's FFmpeg decodes both views of these movies (7.1 on); 5.1
// decodes the base view only.
bool FFmpegDecodesBothViews();

// This build knows x265 with multiview coding and an ffmpeg of 7.1 or later,
// which make the spatial movies below (with the bundled FFmpeg, and in the
// Windows build).
bool SpatialMoviesCanBeMade();

// 4 s of 160x120 per view at 25 pictures per second in `container`: "mov",
// "mp4", "mkv", or "hevc" (the raw stream: no sound, no timestamps).
std::string SpatialMovie(const std::string& container);

// The same in MOV with every third picture's second-layer slices cut to a
// third of their length.
std::string DamagedSpatialMov();

// 30 s of 160x120 per view in MP4, for the demo host's tests.
std::string LongSpatialMp4();

// 2 s of 96x64 per view at 10 pictures per second in MOV, committed beside
// its maker (tests/media/spatial_tiny.mov, made by `make-spatial --size 96x64
// --rate 10 --seconds 2`): for builds that cannot make the movies above.
std::string TinySpatialMov();

}  // namespace velmora::test
