/*
 * Supplies the media files that tests play, read or break. Each maker pairs a fixed file name with
 * ffmpeg options, or with text or bytes to write, and hands back the path it gets from the helpers
 * in make_media.h. An empty path stands for a file that could not be had, so makers that build a
 * movie from subtitle files check those paths first. Such movies take two steps: the subtitle
 * files are written, then named again in the movie's command. Sizes, lengths and key frame
 * distances are chosen so that picture numbers and times can be worked out by hand.
 */
#include "media/fixtures.h"

#include <gtest/gtest.h>

#include "decode/ff_views.h"
#include "media/make_media.h"
#include "support/pgs_writer.h"

namespace velmora::test {

// Four seconds at 25 pictures a second are 100 pictures, so the limit of 250 between key frames is
// never reached. The sine source has one channel; -ac 2 makes it stereo.
std::string H264AacMp4() {
  return MakeMedia("h264_aac_4s.mp4",
                   "-f lavfi -i testsrc=size=320x240:rate=25:duration=4 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 "
                   "-c:v libx264 -g 250 -pix_fmt yuv420p -c:a aac -ac 2");
}

// At 22050 Hz an MP3 frame holds 576 samples, not the 1152 of the higher rates, so a frame still
// lasts about 26 ms.
std::string Mpeg4Mp3Avi() {
  return MakeMedia("mpeg4_mp3_4s.avi",
                   "-f lavfi -i testsrc=size=320x240:rate=25:duration=4 "
                   "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=4 "
                   "-c:v mpeg4 -c:a libmp3lame -ac 1");
}

// The single tone is remixed to six channels before coding, so the channels are not six
// independent signals.
std::string SixChannelAacM4a() {
  return MakeMedia("aac_6ch_48k_2s.m4a",
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 6 -c:a aac");
}

// 0.4 s at 25 pictures a second gives 10 pictures. Each takes 64 x 48 x 1.5 = 4608 bytes in
// yuv420p, with nothing lost to coding.
std::string RawVideoNut() {
  return MakeMedia("raw_64x48_10f.nut",
                   "-f lavfi -i testsrc=size=64x48:rate=25:duration=0.4 -c:v rawvideo "
                   "-pix_fmt yuv420p");
}

// The colour sources cannot make pictures a pixel wide: larger ones are
// brought down to the size, pixel for pixel.
std::string TinyGreenNut(int width, int height) {
  // The size is part of the file name, so that two sizes never share a file: 1 and 2 give "1x2" in
  // the name and scale=1:2 in the filter.
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // Nearest-neighbour scaling copies source pixels without blending, and rgb24 shares no colour
  // between neighbours, so even a picture of one pixel keeps the exact green.
  return MakeMedia("engine_tiny_green_" + size + ".nut",
                   "-f lavfi -i color=c=0x00FF00:size=16x16:rate=25:duration=2 "
                   "-vf format=rgb24,scale=" +
                       std::to_string(width) + ":" + std::to_string(height) +
                       ":flags=neighbor -c:v rawvideo -pix_fmt rgb24");
}

std::string TinyRedBlueNut(int width, int height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // The two 16x16 squares are joined to 32x16 before scaling, red on the left. At a width of 2 the
  // left pixel is red and the right one blue, with no mixed pixel between them. The quotes keep
  // the filter graph, with its brackets, one argument.
  return MakeMedia("engine_tiny_red_blue_" + size + ".nut",
                   "-f lavfi -i color=c=0xFF0000:size=16x16:rate=25:duration=2 "
                   "-f lavfi -i color=c=0x0000FF:size=16x16:rate=25:duration=2 "
                   "-filter_complex '[0:v][1:v]hstack,format=rgb24,scale=" +
                       std::to_string(width) + ":" + std::to_string(height) +
                       ":flags=neighbor[v]' -map '[v]' -c:v rawvideo -pix_fmt rgb24");
}

// 0.48 s at 25 pictures a second gives 12 pictures, and -g 1 makes each of them a key frame that
// decodes on its own.
std::string IntraMpeg4Mkv() {
  return MakeMedia("mpeg4_intra_64x48_12f.mkv",
                   "-f lavfi -i testsrc=size=64x48:rate=25:duration=0.48 -c:v mpeg4 -g 1");
}

std::string RawVideoPcmAvi() {
  return MakeMedia("engine_raw_25fps_2s.avi",
                   "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 "
                   "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 "
                   "-c:v rawvideo -pix_fmt yuv420p -c:a pcm_s16le");
}

// The ultrafast preset switches B-frames off, so -bf 2 has to ask for them again. The width of 330
// is no multiple of 16: H.264 codes 336 columns and crops 6, so the coded and the shown width
// differ.
std::string H264BFramesTs() {
  return MakeMedia("engine_h264_25fps_330x240_3s.ts",
                   "-f lavfi -i testsrc=size=330x240:rate=25:duration=3 "
                   "-c:v libx264 -preset ultrafast -bf 2 -pix_fmt yuv420p");
}

// AVI stores no presentation times, while B-frames are stored in another order than they are
// shown, so a reader has to work out the times of these pictures itself.
std::string H264BFramesAvi() {
  return MakeMedia("engine_h264_bframes_2s.avi",
                   "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 "
                   "-c:v libx264 -preset ultrafast -bf 2 -pix_fmt yuv420p");
}

// No -bf here, so ultrafast leaves B-frames out and pictures are stored in the order they are
// shown. One picture lasts 90000 / 15 = 6000 ticks of the transport stream clock.
std::string H264At15FpsTs() {
  return MakeMedia("engine_h264_15fps_6s.ts",
                   "-f lavfi -i testsrc=size=160x120:rate=15:duration=6 "
                   "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
}

// The maps keep the order of the inputs: streams 0 and 2 are video, 1, 3 and 4 are sound. The
// third sound track is therefore stream 4, and code that mixes up stream and track numbers picks
// the wrong one. Each track has its own pitch, and the last one also its own sample rate. Without
// the maps ffmpeg would keep just one video and one sound stream.
std::string ThreeAudioTracksMkv() {
  return MakeMedia("engine_three_audio_tracks_4s.mkv",
                   "-f lavfi -i testsrc=size=64x48:rate=25:duration=4 "
                   "-f lavfi -i sine=frequency=300:sample_rate=44100:duration=4 "
                   "-f lavfi -i testsrc2=size=64x48:rate=25:duration=4 "
                   "-f lavfi -i sine=frequency=800:sample_rate=44100:duration=4 "
                   "-f lavfi -i sine=frequency=2000:sample_rate=22050:duration=4 "
                   "-map 0 -map 1 -map 2 -map 3 -map 4 -c:v libx264 -preset ultrafast "
                   "-pix_fmt yuv420p -c:a pcm_s16le");
}

std::string H264Mp2Ts() {
  return MakeMedia("engine_h264_mp2_3s.ts",
                   "-f lavfi -i testsrc=size=160x120:rate=25:duration=3 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 "
                   "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a mp2");
}

// The codec options count sound tracks from 0, apart from the video: the first, at 440 Hz, becomes
// AAC and the second, at 880 Hz, AC-3. The pitch tells which one is heard.
std::string AacAndAc3TracksMkv() {
  return MakeMedia("engine_aac_ac3_tracks_6s.mkv",
                   "-f lavfi -i testsrc=size=160x120:rate=25:duration=6 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=6 "
                   "-f lavfi -i sine=frequency=880:sample_rate=48000:duration=6 "
                   "-map 0 -map 1 -map 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                   "-c:a:0 aac -c:a:1 ac3");
}

std::string PcmOnlyWav() {
  return MakeMedia("engine_audio_only_1s.wav",
                   "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -c:a pcm_s16le");
}

namespace {

// Inputs and coding options shared by several makers. With -g 25 key frames are at most one second
// apart. Whatever a maker appends has to begin with a space, or it would run into the last option.
constexpr const char* kSixSecondsH264Aac =
    "-f lavfi -i testsrc=size=160x120:rate=25:duration=6 "
    "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=6 "
    "-c:v libx264 -preset ultrafast -bf 2 -g 25 -pix_fmt yuv420p -c:a aac -ac 2";
// Holds the input alone; each maker adds its sound codec, again with a leading space.
constexpr const char* kFourSecondsTone =
    "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=4";

}  // namespace

// The offset moves all times to about one hour, near 3600 x 90000 = 324,000,000 ticks. That is far
// below the 33-bit limit of transport stream times, so they do not wrap.
std::string H264AacAtOneHourTs() {
  return MakeMedia("engine_h264_aac_at_3600s_6s.ts",
                   std::string(kSixSecondsH264Aac) + " -output_ts_offset 3600");
}

// Same streams and offset as H264AacAtOneHourTs; only the container differs.
std::string H264AacAtOneHourMp4() {
  return MakeMedia("engine_h264_aac_at_3600s_6s.mp4",
                   std::string(kSixSecondsH264Aac) + " -output_ts_offset 3600");
}

// The counterpart of H264AacAtOneHourMp4 without the offset, so that the two differ in their start
// time alone.
std::string H264AacFromZeroMp4() {
  return MakeMedia("engine_h264_aac_from_0_6s.mp4", kSixSecondsH264Aac);
}

std::string AacOnlyM4a() {
  return MakeMedia("engine_aac_only_4s.m4a", std::string(kFourSecondsTone) + " -c:a aac");
}

std::string Mp3Only() {
  return MakeMedia("engine_mp3_only_4s.mp3", std::string(kFourSecondsTone) + " -c:a libmp3lame");
}

std::string Mp2OnlyAtOneHourTs() {
  return MakeMedia("engine_mp2_only_at_3600s_4s.ts",
                   std::string(kFourSecondsTone) + " -c:a mp2 -output_ts_offset 3600");
}

std::string H264OnlyMp4() {
  return MakeMedia("engine_video_only_1s.mp4",
                   "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 "
                   "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
}

// Half a second is 12.5 picture lengths and 22050 samples, about 21.5 AAC frames of 1024 samples.
// Neither comes out whole, so picture and sound need not end at the same moment.
std::string H264AacHalfSecondMp4() {
  return MakeMedia("engine_h264_aac_half_second.mp4",
                   "-f lavfi -i testsrc=size=160x120:rate=25:duration=0.5 "
                   "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.5 "
                   "-c:v libx264 -preset veryfast -bf 3 -g 50 -pix_fmt yuv420p "
                   "-c:a aac -ac 2");
}

std::string H264BFramesAacMp4() {
  return MakeMedia("engine_h264_bframes_aac_3s.mp4",
                   "-f lavfi -i testsrc=size=160x120:rate=25:duration=3 "
                   "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 "
                   "-c:v libx264 -preset veryfast -bf 3 -g 50 -pix_fmt yuv420p "
                   "-c:a aac -ac 2");
}

// Pictures and tone are made as in H264BFramesAacMp4, but the sound is MP2. At 44100 Hz a frame of
// 1152 samples lasts about 2351.02 ticks of the 90 kHz clock, so exact frame times fall between
// ticks and are rounded.
std::string H264BFramesMp2Ts() {
  return MakeMedia("engine_h264_bframes_mp2_3s.ts",
                   "-f lavfi -i testsrc=size=160x120:rate=25:duration=3 "
                   "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 "
                   "-c:v libx264 -preset veryfast -bf 3 -g 50 -pix_fmt yuv420p "
                   "-c:a mp2 -ac 2");
}

// The faststart flag puts the MP4 index ahead of the media data, so a reader that gets the file
// from front to back can start before the end has arrived.
std::string FaststartH264Mp4() {
  return MakeMedia("engine_streamable_15fps_320x240_8s.mp4",
                   "-f lavfi -i testsrc=size=320x240:rate=15:duration=8 "
                   "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -movflags +faststart");
}

// Six pictures in six seconds, under a tone that goes on without a break. B-frames are left at the
// encoder's default, and at this rate each place a picture is moved in the order counts a whole
// second.
std::string OnePicturePerSecondMp4() {
  return MakeMedia("engine_h264_1fps_tone_6s.mp4",
                   "-f lavfi -i testsrc=size=64x48:rate=1:duration=6 "
                   "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=6 "
                   "-c:v libx264 -pix_fmt yuv420p -c:a aac -ac 2");
}

// Unlike the MP4 of the same content, -bf 0 rules out B-frames, so here the stored order is the
// shown order.
std::string OnePicturePerSecondMkv() {
  return MakeMedia("engine_h264_1fps_tone_6s.mkv",
                   "-f lavfi -i testsrc=size=64x48:rate=1:duration=6 "
                   "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=6 "
                   "-c:v libx264 -bf 0 -pix_fmt yuv420p -c:a aac -ac 2");
}

std::string H264KeyEverySecondTs() {
  return MakeMedia("engine_h264_25fps_gop25_8s.ts",
                   "-f lavfi -i testsrc=size=160x120:rate=25:duration=8 "
                   "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p");
}

// Key frames fall at exactly 0, 10 and 20 s, pictures 0, 250 and 500 of 600. It takes all three
// options: -g forces one after 250 pictures, -keyint_min forbids an earlier one, and a scene
// threshold of 0 stops extra ones at picture changes.
std::string H264KeyEveryTenSecondsMp4() {
  return MakeMedia("engine_h264_aac_gop10s_24s.mp4",
                   "-f lavfi -i testsrc=size=160x120:rate=25:duration=24 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=24 "
                   "-c:v libx264 -preset ultrafast -bf 2 -g 250 -keyint_min 250 -sc_threshold 0 "
                   "-pix_fmt yuv420p -c:a aac -ac 2");
}

// The setfield filter only marks the pictures as top field first and leaves their pixels alone.
// The codec flags and tff=1 then make x264 code them as interlaced, so the marks are in the stream
// although nothing moves between two fields of a picture.
std::string InterlacedH264Ts() {
  return MakeMedia("engine_h264_25i_1s.ts",
                   "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -vf setfield=tff "
                   "-c:v libx264 -preset ultrafast -flags +ildct+ilme -x264-params tff=1 "
                   "-pix_fmt yuv420p");
}

std::string H264AacKeyEverySecondMkv() {
  return MakeMedia("reliability_h264_aac_160x120_4s.mkv",
                   "-f lavfi -i testsrc=size=160x120:rate=25:duration=4 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 "
                   "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -ac 2");
}

// The stream is ordinary MPEG-4 video with another tag put on it. NUT names a codec by its tag, so
// the data is intact while the container does not say how to decode it.
std::string UnknownCodecNut() {
  return MakeMedia("unknown_codec_vlmr_64x48_1s.nut",
                   "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v mpeg4 -tag:v VLMR "
                   "-strict experimental");
}

std::string IntraMpeg4Mov() {
  return MakeMedia("mpeg4_intra_64x48_2s.mov",
                   "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 -c:v mpeg4 -g 1");
}

// Coded like IntraMpeg4Mov, then the bitstream filter alters the finished packets, so the
// container is written properly around damaged pictures. As each picture is a key frame, damage in
// one is not carried into the next by prediction.
std::string NoisyMpeg4Mov() {
  return MakeMedia("mpeg4_noise_64x48_2s.mov",
                   "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 -c:v mpeg4 -g 1 "
                   "-bsf:v noise=amount=1");
}

// The same coding as kSixSecondsH264Aac, two seconds longer.
std::string H264BFramesAac8sMp4() {
  return MakeMedia("h264_bframes_aac_160x120_8s.mp4",
                   "-f lavfi -i testsrc=size=160x120:rate=25:duration=8 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=8 "
                   "-c:v libx264 -preset ultrafast -bf 2 -g 25 -pix_fmt yuv420p -c:a aac -ac 2");
}

// The tracks differ in codec, sample rate, channels and pitch: MP3 in stereo at 44100 Hz with 300
// Hz, then Vorbis in mono at 22050 Hz with 900 Hz. Changing tracks therefore changes the whole
// sound format.
std::string Mpeg4TwoSoundTracksMkv() {
  return MakeMedia("reliability_mpeg4_two_tracks_3s.mkv",
                   "-f lavfi -i testsrc2=size=128x96:rate=25:duration=3 "
                   "-f lavfi -i sine=frequency=300:sample_rate=44100:duration=3 "
                   "-f lavfi -i sine=frequency=900:sample_rate=22050:duration=3 "
                   "-map 0 -map 1 -map 2 -c:v mpeg4 -g 25 -c:a:0 libmp3lame -ac:a:0 2 "
                   "-c:a:1 libvorbis -ac:a:1 1");
}

// The colour goes into both the file name and the filter, unquoted, so it has to be a colour
// ffmpeg knows and also fit in a file name: "red" gives reliability_red_h264_aac_4s.mkv.
std::string SolidColorH264AacMkv(const std::string& color) {
  return MakeMedia("reliability_" + color + "_h264_aac_4s.mkv",
                   "-f lavfi -i color=c=" + color + ":size=160x120:rate=25:duration=4 " +
                       "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 " +
                       "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2");
}

std::string Mpeg4MonoPcmMkv() {
  return MakeMedia("corrupt_mpeg4_pcm_mono_4s.mkv",
                   "-f lavfi -i testsrc=size=64x48:rate=25:duration=4 -f lavfi -i sine=duration=4 "
                   "-c:v mpeg4 -c:a pcm_s16le -ac 1");
}

std::vector<std::string> SmallMovieOfEachContainer() {
  struct Movie {
    const char* name;
    const char* args;
  };
  // No row names an output format, so the extension of the file name decides the container. A new
  // row needs a name of its own.
  static const Movie kMovies[] = {
      {"corrupt_seed_h264_aac.mp4",
       "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -f lavfi -i sine=duration=1 "
       "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac"},
      {"corrupt_seed_mpeg4_vorbis.mkv",
       "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -f lavfi -i sine=duration=1 "
       "-c:v mpeg4 -c:a libvorbis"},
      {"corrupt_seed_mjpeg_mp3.avi",
       "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -f lavfi -i sine=duration=1 "
       "-c:v mjpeg -c:a libmp3lame"},
      {"corrupt_seed_h264_mp2.ts",
       "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -f lavfi -i sine=duration=1 "
       "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a mp2"},
      {"corrupt_seed_vp8_opus.webm",
       "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -f lavfi -i sine=duration=1 "
       "-c:v libvpx -deadline realtime -c:a libopus"},
      {"corrupt_seed_theora_vorbis.ogg",
       "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -f lavfi -i sine=duration=1 "
       "-c:v libtheora -c:a libvorbis"},
      {"corrupt_seed_flv_mp3.flv",
       "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -f lavfi -i "
       "sine=sample_rate=44100:duration=1 "
       "-c:v flv -c:a libmp3lame"},
      {"corrupt_seed_pcm.wav", "-f lavfi -i sine=duration=1 -c:a pcm_s16le"},
  };
  std::vector<std::string> paths;
  // Each row adds one entry in table order, whatever MakeMedia returns, so an entry can be an
  // empty path.
  for (const Movie& movie : kMovies) paths.push_back(MakeMedia(movie.name, movie.args));
  return paths;
}

// The rows hold only the coding options; FormatMovie puts the inputs in front of them. The table
// is built on the first call and lives until the program ends, so references to its rows stay
// valid.
const std::vector<FormatCase>& FormatCases() {
  // H.264 as Blu-ray rips carry it; the DTS and TrueHD encoders are
  // experimental (-strict -2). TrueHD is stereo: Debian 12's encoder writes
  // 5.1 as one substream without the restart header that FFmpeg 7.1's
  // decoder asks for (it refuses every packet; 5.1's decodes it). x265 is
  // told to keep quiet.
  static const std::vector<FormatCase> kCases = {
      {"MatroskaH264Dts", "format_h264_dts.mkv",
       "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a dca -strict -2 -ac 6"},
      {"MatroskaH264Eac3", "format_h264_eac3.mkv",
       "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a eac3 -ac 6"},
      {"MatroskaH264TrueHd", "format_h264_truehd.mkv",
       "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a truehd -strict -2 -ac 2"},
      {"MatroskaH264Flac", "format_h264_flac.mkv",
       "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a flac -sample_fmt s32 -ac 2"},
      {"MatroskaH264Pcm24", "format_h264_pcm24.mkv",
       "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a pcm_s24le -ac 2"},
      {"MpegTsMpeg2Ac3", "format_mpeg2_ac3.ts", "-c:v mpeg2video -q:v 4 -c:a ac3 -ac 6"},
      {"MpegPsMpeg2Mp2", "format_mpeg2_mp2.vob", "-f vob -c:v mpeg2video -q:v 4 -c:a mp2 -ac 2"},
      {"WebmVp9Opus", "format_vp9_opus.webm",
       "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus -ac 2"},
      {"Mp4Av1Opus", "format_av1_opus.mp4",
       "-c:v libaom-av1 -cpu-used 8 -row-mt 1 -c:a libopus -ac 2"},
      {"MatroskaAv1Opus", "format_av1_opus.mkv",
       "-c:v libaom-av1 -cpu-used 8 -row-mt 1 -c:a libopus -ac 2"},
      {"Mp4Hevc10BitAac", "format_hevc10_aac.mp4",
       "-c:v libx265 -preset ultrafast -x265-params log-level=error -pix_fmt yuv420p10le "
       "-tag:v hvc1 -c:a aac -ac 2"},
      {"AsfWmvWma", "format_wmv_wma.wmv", "-c:v wmv2 -q:v 4 -c:a wmav2 -ac 2"},
  };
  return kCases;
}

// Each format gets the same content, a 320x120 picture with red on the left and blue on the right
// plus a 440 Hz tone, so one check of the colours fits all of them. The space that ends the
// literal separates the last map from the options of the format.
std::string FormatMovie(const FormatCase& format) {
  return MakeMedia(format.file,
                   std::string("-f lavfi -i color=red:size=160x120:rate=25:duration=2 "
                               "-f lavfi -i color=blue:size=160x120:rate=25:duration=2 "
                               "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 "
                               "-filter_complex '[0:v][1:v]hstack[v]' -map '[v]' -map 2:a ") +
                       format.args);
}

// With topBottom the picture is 160x240 with red above blue, otherwise 320x120 with red on the
// left. The layout is also in the file name, so both movies can exist side by side.
std::string RedBlueMp4(bool topBottom) {
  const char* const stack = topBottom ? "vstack" : "hstack";
  return MakeMedia(
      std::string("host_red_blue_") + (topBottom ? "tb" : "sbs") + "_30s.mp4",
      "-f lavfi -i color=red:size=160x120:rate=25:duration=30 "
      "-f lavfi -i color=blue:size=160x120:rate=25:duration=30 "
      "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=30 "
      "-filter_complex '[0:v][1:v]" +
          std::string(stack) +
          "[v]' -map '[v]' -map 2:a -c:v libx264 -pix_fmt yuv420p -g 25 -c:a aac -ac 2");
}

// The pictures are always stacked with red on top. stereoMode changes just the tag and the file
// name, not the layout of the pixels, and has to be a mode name that the Matroska muxer knows.
std::string RedBlueWithStereoModeMkv(const char* stereoMode) {
  return MakeMedia(std::string("host_red_blue_") + stereoMode + "_30s.mkv",
                   "-f lavfi -i color=red:size=160x120:rate=25:duration=30 "
                   "-f lavfi -i color=blue:size=160x120:rate=25:duration=30 "
                   "-filter_complex '[0:v][1:v]vstack[v]' -map '[v]' -c:v libx264 "
                   "-pix_fmt yuv420p -g 25 -metadata:s:v stereo_mode=" +
                       std::string(stereoMode));
}

// Padding puts the 160 columns at x = 8 of 176, with 8 black columns on either side, and the
// result is shown twice, 352 columns in all. Coding with -qp 0 is lossless, so both halves decode
// to the same pixels; lossy coding could make them differ slightly.
std::string LosslessSideBySideMp4() {
  return MakeMedia("host_moving_lossless_12s.mp4",
                   "-f lavfi -i testsrc=size=160x120:rate=25:duration=12 "
                   "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=12 "
                   "-filter_complex '[0:v]pad=176:120:8:0:black,split[a][b];[a][b]hstack[v]' "
                   "-map '[v]' -map 1:a -c:v libx264 -qp 0 -pix_fmt yuv420p -g 25 -c:a aac -ac 2");
}

std::string SideBySideMp4() {
  return MakeMedia("host_moving_2s.mp4",
                   "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 "
                   "-filter_complex '[0:v]split[a][b];[a][b]hstack[v]' -map '[v]' "
                   "-c:v libx264 -pix_fmt yuv420p -g 25");
}

std::string TestPatternMp4() {
  return MakeMedia("host_list_first_2s.mp4",
                   "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 "
                   "-c:v libx264 -pix_fmt yuv420p -g 25");
}

// Made like TestPatternMp4 in size, rate, length and coding, but from testsrc2, so that only the
// picture tells the two movies apart.
std::string OtherTestPatternMp4() {
  return MakeMedia("host_list_second_2s.mp4",
                   "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 "
                   "-c:v libx264 -pix_fmt yuv420p -g 25");
}

// The factor 0.5 gives a tone with peaks at half of full scale, about 6 dB below the maximum,
// which leaves room to measure a change in volume either way. The bar separates the expressions of
// the left and the right channel, and the quotes keep it from being read as part of the command
// line.
std::string HalfScaleToneMp4() {
  return MakeMedia("host_tone_440.mp4",
                   "-f lavfi -i color=gray:size=64x32:rate=25:duration=6 "
                   "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=44100:d=6' "
                   "-map 0:v -map 1:a -c:v libx264 -pix_fmt yuv420p -c:a aac -b:a 128k");
}

std::string LongHalfScaleToneMp4() {
  return MakeMedia("host_tone_440_20s.mp4",
                   "-f lavfi -i color=gray:size=64x32:rate=25:duration=20 "
                   "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=44100:d=20' "
                   "-map 0:v -map 1:a -c:v libx264 -pix_fmt yuv420p -c:a aac -b:a 128k");
}

// Both tracks have the same level and length, so pitch alone, 440 or 880 Hz, shows which one
// plays.
std::string TwoToneTracksMp4() {
  return MakeMedia("host_two_tracks.mp4",
                   "-f lavfi -i color=gray:size=64x32:rate=25:duration=6 "
                   "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=44100:d=6' "
                   "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*880*t)|0.5*sin(2*PI*880*t):s=44100:d=6' "
                   "-map 0:v -map 1:a -map 2:a -c:v libx264 -pix_fmt yuv420p -c:a aac -b:a 128k");
}

std::string TinyGrayMp4() {
  return MakeMedia("host_tiny.mp4",
                   "-f lavfi -i color=gray:size=64x32:rate=5:duration=1 "
                   "-c:v libx264 -pix_fmt yuv420p");
}

std::string GrayWithStereoModeMkv(const char* stereoMode) {
  return MakeMedia(std::string("host_stereo_mode_") + stereoMode + ".mkv",
                   "-f lavfi -i color=gray:size=64x64:rate=5:duration=1 -c:v libx264 "
                   "-pix_fmt yuv420p -metadata:s:v stereo_mode=" +
                       std::string(stereoMode));
}

// The same pictures as in GrayWithStereoModeMkv but with no stereo tag: the case in which the file
// says nothing about its layout.
std::string GrayMkv() {
  return MakeMedia(
      "host_stereo_none.mkv",
      "-f lavfi -i color=gray:size=64x64:rate=5:duration=1 -c:v libx264 -pix_fmt yuv420p");
}

// Makes the Matroska file first and rewraps its stream without coding it again, so the pictures
// are the same in both.
std::string GrayWithStereoBoxMp4(const char* stereoMode) {
  // The Matroska demuxer gives the stereo mode as side data too, which the
  // MP4 muxer writes as the box (an extension, hence -strict unofficial).
  return MakeMedia(std::string("host_stereo_box_") + stereoMode + ".mp4",
                   "-i '" + GrayWithStereoModeMkv(stereoMode) + "' -c copy -strict unofficial");
}

// Puts the stereo tag on a sound stream in a file without video, so a reader that looks at tags
// without checking the stream type would find a layout here.
std::string SoundWithStereoModeMkv() {
  return MakeMedia("host_stereo_sound.mkv",
                   "-f lavfi -i sine=duration=1 -metadata:s:a stereo_mode=top_bottom");
}

// The sizes are those of one view; the picture is twice as wide, so 100 and 50 give 200x50. The
// width is thus always even, but viewHeight has to be even itself, as x264 refuses odd heights in
// yuv420p.
std::string RedBlueViewsMkv(int viewWidth, int viewHeight) {
  const std::string size = std::to_string(viewWidth) + "x" + std::to_string(viewHeight);
  return MakeMedia("host_red_blue_views_" + size + ".mkv",
                   "-f lavfi -i color=red:size=" + size +
                       ":rate=25:duration=30 "
                       "-f lavfi -i color=blue:size=" +
                       size +
                       ":rate=25:duration=30 "
                       "-filter_complex '[0:v][1:v]hstack[v]' -map '[v]' -c:v libx264 "
                       "-preset ultrafast -pix_fmt yuv420p -g 250");
}

// With pixels of 64:45 the 720 columns are shown as 720 x 64 / 45 = 1024, so the picture appears
// as 1024x576, which is 16:9. The title names a side-by-side layout, though the picture is plain
// gray and has no stereo tag.
std::string AnamorphicTitledMkv() {
  return MakeMedia("host_anamorphic_titled.mkv",
                   "-f lavfi -i color=gray:size=720x576:rate=25:duration=1 -vf setsar=64/45 "
                   "-c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                   "-metadata 'title=A Film Half-SBS'");
}

// The offset applies to the input that follows it, so the 5 s of tone run from 3 s to 8 s and end
// with the video. The first 3 s have pictures and no sound.
std::string LateToneMkv() {
  return MakeMedia("host_late_tone.mkv",
                   "-f lavfi -i color=gray:size=64x32:rate=25:duration=8 -itsoffset 3 "
                   "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=44100:d=5' "
                   "-map 0:v -map 1:a -c:v libx264 -pix_fmt yuv420p -c:a aac -b:a 128k");
}

// Key frames fall at exactly 0, 10, 20 and 30 s, so a seek to 19 s has to decode 9 s of pictures
// from the one at 10 s. Both halves of the picture are the same.
std::string KeyFramesTenSecondsApartMp4() {
  return MakeMedia("host_keys_10s_apart_40s.mp4",
                   "-f lavfi -i testsrc=size=160x120:rate=25:duration=40 "
                   "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=40 "
                   "-filter_complex '[0:v]split[a][b];[a][b]hstack[v]' -map '[v]' -map 1:a "
                   "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 250 -keyint_min 250 "
                   "-sc_threshold 0 -c:a aac -ac 2");
}

bool FFmpegDecodesBothViews() {
  AVDictionary* options = nullptr;
  const bool both = AskForAllViews(avcodec_find_decoder(AV_CODEC_ID_HEVC), &options);
  // Only the answer is wanted, so any options set for the decoder are thrown away. av_dict_free
  // also accepts a dictionary that is still null.
  av_dict_free(&options);
  return both;
}

namespace {

// A fixture's path as the makers' command lines name it.
std::string ForMaker(const std::string& path, const std::string& name) {
  // The path serves only to tell whether the file exists. The command gets the makers' own
  // directory plus the name, so name has to be the one the file was written under.
  if (path.empty()) return std::string();
  std::string quoted = "'";
  quoted += MediaDirForMakers();
  quoted += "/";
  quoted += name;
  quoted += "'";
  return quoted;
}

std::string SubRipText(const char* first, const char* second) {
  std::string text = std::string("1\n00:00:01,020 --> 00:00:02,020\n") + first + "\n\n";
  if (second) text += std::string("2\n00:00:02,540 --> 00:00:03,020\n") + second + "\n\n";
  return text;
}

// One wide text instead of two short ones, so this track cannot be taken for the one from
// SubRipFile.
std::string SecondSubRipFile() {
  return WrittenMedia("subtitles_track1.srt", SubRipText("MMMMMMMMMM", nullptr));
}

// 4 s of the numbered black pictures of width x height.
std::string NumberedPictures(int width, int height) {
  // The top left 8x8 pixels carry the picture's number N as luma 16 + 2 x N, so N is (luma - 16) /
  // 2: picture 26 has 68 and the last one, 99, has 214. From N = 110 on the value would pass 235,
  // the top of the video range, so a longer movie needs another scale. Double quotes enclose the
  // filter because single quotes inside it protect the commas of the expression.
  return "-f lavfi -i \"color=black:size=" + std::to_string(width) + "x" + std::to_string(height) +
         ":rate=25:duration=4,format=yuv420p,geq=lum='if(lt(X,8)*lt(Y,8),16+2*N,16)':cb=128:cr="
         "128\" ";
}

// Lossless coding keeps the numbers in the corner exact. The space at the end lets callers append
// the next option directly.
constexpr const char* kNumberedVideo = "-c:v libx264 -qp 0 -g 30 -pix_fmt yuv420p ";
// The same with two B-frames between the others (which lossless coding
// leaves out), coded finely enough that the number still reads back exactly.
constexpr const char* kNumberedVideoWithBFrames =
    "-c:v libx264 -qp 2 -g 30 -x264-params bframes=2:b-adapt=0 -pix_fmt yuv420p ";

std::string SubRipMovie(const std::string& name, int width, int height,
                        const std::string& subtitleCodec, bool bFrames = false) {
  const std::string first = SubRipFile();
  const std::string second = SecondSubRipFile();
  // Without both files the command would name an input that is not there, so the movie is not
  // tried and the empty path is passed on.
  if (first.empty() || second.empty()) return {};
  // Video comes first, then the HELLO and WORLD track marked eng, then the track of Ms marked fra.
  // The maps keep both subtitle tracks, where ffmpeg would by default pick at most one.
  return MakeMedia(
      name, NumberedPictures(width, height) + "-i " + ForMaker(first, "subtitles_track0.srt") +
                " -i " + ForMaker(second, "subtitles_track1.srt") + " -map 0 -map 1 -map 2 " +
                (bFrames ? kNumberedVideoWithBFrames : kNumberedVideo) + "-c:s " + subtitleCodec +
                " -metadata:s:s:0 language=eng -metadata:s:s:1 language=fra");
}

std::string PgsBoxes(bool stereoFrame, int32_t canvasWidth, int32_t canvasHeight) {
  std::vector<test::PgsObject> objects;
  // A canvas width of 720 wins over stereoFrame. Its box is centred at 260 + 200 / 2 = 360. On the
  // 640 canvas the flat box is centred at 320, across the seam of the two views, while the stereo
  // boxes are centred at 160 and 480, the middle of each half.
  if (canvasWidth == 720) {
    objects.push_back(test::PgsBox(260, 480, 200, 60, test::kPgsWhite));
  } else if (stereoFrame) {
    objects.push_back(test::PgsBox(60, 140, 200, 30, test::kPgsWhite));
    objects.push_back(test::PgsBox(380, 140, 200, 30, test::kPgsWhite));
  } else {
    objects.push_back(test::PgsBox(220, 140, 200, 30, test::kPgsWhite));
  }
  // Times are in milliseconds: the boxes appear at 1.02 s and the empty list clears them at 2.02
  // s, the same span as the first SubRip text.
  return test::PgsStream(canvasWidth, canvasHeight, {{1020, objects}, {2020, {}}});
}

std::string PictureSubtitledMovie(const std::string& name, const std::string& sup,
                                  const std::string& supName, const std::string& codec) {
  if (sup.empty()) return {};
  // Without -copyts ffmpeg would subtract the start time of each input. The subtitle file starts
  // at 1.02 s, so its box would then move to the beginning of the movie.
  return MakeMedia(name, NumberedPictures(640, 180) + "-i " + ForMaker(sup, supName) +
                             " -map 0 -map 1 " + kNumberedVideo + "-c:s " + codec + " -copyts");
}

}  // namespace

std::string SubRipFile() {
  return WrittenMedia("subtitles_track0.srt", SubRipText("HELLO", "WORLD"));
}

// The same texts and times as in SubRipFile, so both can be held to the same expectations; WebVTT
// writes a point before the milliseconds where SubRip has a comma.
std::string WebVttFile() {
  return WrittenMedia("subtitles_track0.vtt",
                      "WEBVTT\n\n00:00:01.020 --> 00:00:02.020\nHELLO\n\n"
                      "00:00:02.540 --> 00:00:03.020\nWORLD\n");
}

// ASS counts in hundredths, so 1.02 and 2.02 are the times of the first SubRip text. Alignment 8
// puts the line at the top centre, and the colour, written as alpha, blue, green, red, is opaque
// yellow. Place and colour thus show whether the style was followed.
std::string AssFile() {
  return WrittenMedia(
      "subtitles_sign.ass",
      "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 360\n\n"
      "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
      "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, "
      "Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
      "Style: Sign,sans-serif,40,&H0000FFFF,&H0000FFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,"
      "0,1,2,0,8,10,10,20,1\n\n"
      "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
      "Text\nDialogue: 0,0:00:01.02,0:00:02.02,Sign,,0,0,0,,TOP\n");
}

std::string PgsFile(bool stereoFrame) {
  return WrittenMedia(stereoFrame ? "subtitles_pgs_stereo.sup" : "subtitles_pgs_flat.sup",
                      PgsBoxes(stereoFrame, 640, 180));
}

// Nothing in the command marks the stereo layout; the file name and the size are all there is to
// go by. Each view is 320x180 here and 640x180 in the full-width movie.
std::string SubtitledHalfSideBySideMkv() {
  return SubRipMovie("subtitles_half_sbs.mkv", 640, 180, "srt");
}

std::string SubtitledFullSideBySideMkv() {
  return SubRipMovie("subtitles_full_sbs.mkv", 1280, 180, "srt");
}

// MP4 carries text subtitles as mov_text, so the SubRip texts are converted. This is the one
// subtitle movie with B-frames.
std::string SubtitledHalfSideBySideMp4() {
  return SubRipMovie("subtitles_half_sbs_bframes.mp4", 640, 180, "mov_text", true);
}

// The first subtitle track is the styled ASS line, the second the WebVTT texts; both stay in their
// own format, and neither gets a language tag.
std::string AssAndWebVttSideBySideMkv() {
  const std::string ass = AssFile();
  const std::string vtt = WebVttFile();
  if (ass.empty() || vtt.empty()) return {};
  return MakeMedia("subtitles_ass_webvtt_half_sbs.mkv",
                   NumberedPictures(640, 180) + "-i " + ForMaker(ass, "subtitles_sign.ass") +
                       " -i " + ForMaker(vtt, "subtitles_track0.vtt") + " -map 0 -map 1 -map 2 " +
                       kNumberedVideo + "-c:s:0 ass -c:s:1 webvtt");
}

std::string PgsSideBySideMkv(bool stereoFrame) {
  // Has to repeat the names used in PgsFile, since the movie's command finds the file by name. The
  // subtitles are copied, not coded again.
  const std::string name = stereoFrame ? "subtitles_pgs_stereo.sup" : "subtitles_pgs_flat.sup";
  return PictureSubtitledMovie(
      stereoFrame ? "subtitles_pgs_stereo_half_sbs.mkv" : "subtitles_pgs_flat_half_sbs.mkv",
      PgsFile(stereoFrame), name, "copy");
}

std::string DvdSubtitledSideBySideMkv() {
  // The canvas of 720x576 is larger than the 640x180 video, so positions have to be scaled from
  // one to the other. At this width the stereo flag has no effect. DvbSubtitledSideBySideMkv
  // writes the same file with the same content, so the order of the two does not matter.
  const std::string sup = WrittenMedia("subtitles_pgs_720x576.sup", PgsBoxes(false, 720, 576));
  return PictureSubtitledMovie("subtitles_dvd_half_sbs.mkv", sup, "subtitles_pgs_720x576.sup",
                               "dvdsub");
}

std::string DvbSubtitledSideBySideMkv() {
  const std::string sup = WrittenMedia("subtitles_pgs_720x576.sup", PgsBoxes(false, 720, 576));
  return PictureSubtitledMovie("subtitles_dvb_half_sbs.mkv", sup, "subtitles_pgs_720x576.sup",
                               "dvbsub");
}

// Tells only whether the build was given a path for both tools; it does not run them or look for
// them.
bool SpatialMoviesCanBeMade() {
  return std::string(VELMORA_TEST_X265).size() > 0 &&
         std::string(VELMORA_TEST_SPATIAL_FFMPEG).size() > 0;
}

namespace {

std::string MakeSpatial(const std::string& name, const std::string& options) {
  if (!SpatialMoviesCanBeMade()) {
    // Marks the running test as failed but does not stop it, and the caller gets an empty path. A
    // test that should be skipped instead has to ask SpatialMoviesCanBeMade first.
    ADD_FAILURE() << "spatial movie " << name
                  << " not made: this build knows no x265 with multiview coding or no ffmpeg "
                     "7.1 (VELMORA_TEST_X265, VELMORA_TEST_SPATIAL_FFMPEG)";
    return {};
  }
  // These movies come from the make-spatial script rather than from plain ffmpeg options. The
  // paths are quoted so that spaces in them do not split the command.
  return MakeMediaWith(name, std::string("'") + VELMORA_SOURCE_DIR +
                                 "/tests/media/make-spatial' --x265 '" + VELMORA_TEST_X265 +
                                 "' --ffmpeg '" + VELMORA_TEST_SPATIAL_FFMPEG + "' " + options);
}

}  // namespace

// The container is given as a file extension without the dot: "mov" gives spatial_160x120_4s.mov,
// with 100 pictures.
std::string SpatialMovie(const std::string& container) {
  return MakeSpatial("spatial_160x120_4s." + container, "--size 160x120 --rate 25 --seconds 4");
}

// Differs from SpatialMovie("mov") only in the --damage option and the name, so the two can be
// compared directly.
std::string DamagedSpatialMov() {
  return MakeSpatial("spatial_damaged_160x120_4s.mov",
                     "--size 160x120 --rate 25 --seconds 4 --damage");
}

std::string LongSpatialMp4() {
  return MakeSpatial("spatial_160x120_30s.mp4", "--size 160x120 --rate 25 --seconds 30");
}

// Comes ready-made and not from MakeSpatial, so it needs neither x265 nor the special ffmpeg and
// can serve in builds where SpatialMoviesCanBeMade is false.
std::string TinySpatialMov() { return CommittedMedia("spatial_tiny.mov"); }

}  // namespace velmora::test
