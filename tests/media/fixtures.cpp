#include "media/fixtures.h"

#include "support/media.h"

namespace velmora::test {

std::string H264AacMp4() {
  return MakeMedia("h264_aac_4s.mp4",
                   "-f lavfi -i testsrc=size=320x240:rate=25:duration=4 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 "
                   "-c:v libx264 -g 250 -pix_fmt yuv420p -c:a aac -ac 2");
}

std::string Mpeg4Mp3Avi() {
  return MakeMedia("mpeg4_mp3_4s.avi",
                   "-f lavfi -i testsrc=size=320x240:rate=25:duration=4 "
                   "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=4 "
                   "-c:v mpeg4 -c:a libmp3lame -ac 1");
}

std::string SixChannelAacM4a() {
  return MakeMedia("aac_6ch_48k_2s.m4a",
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 6 -c:a aac");
}

std::string RawVideoNut() {
  return MakeMedia("raw_64x48_10f.nut",
                   "-f lavfi -i testsrc=size=64x48:rate=25:duration=0.4 -c:v rawvideo "
                   "-pix_fmt yuv420p");
}

std::string RawVideoPcmAvi() {
  return MakeMedia("engine_raw_25fps_2s.avi",
                   "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 "
                   "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 "
                   "-c:v rawvideo -pix_fmt yuv420p -c:a pcm_s16le");
}

std::string H264BFramesTs() {
  return MakeMedia("engine_h264_25fps_330x240_3s.ts",
                   "-f lavfi -i testsrc=size=330x240:rate=25:duration=3 "
                   "-c:v libx264 -preset ultrafast -bf 2 -pix_fmt yuv420p");
}

std::string H264BFramesAvi() {
  return MakeMedia("engine_h264_bframes_2s.avi",
                   "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 "
                   "-c:v libx264 -preset ultrafast -bf 2 -pix_fmt yuv420p");
}

std::string H264At15FpsTs() {
  return MakeMedia("engine_h264_15fps_6s.ts",
                   "-f lavfi -i testsrc=size=160x120:rate=15:duration=6 "
                   "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
}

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

std::string PcmOnlyWav() {
  return MakeMedia("engine_audio_only_1s.wav",
                   "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -c:a pcm_s16le");
}

std::string H264OnlyMp4() {
  return MakeMedia("engine_video_only_1s.mp4",
                   "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 "
                   "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
}

std::string H264AacKeyEverySecondMkv() {
  return MakeMedia("reliability_h264_aac_160x120_4s.mkv",
                   "-f lavfi -i testsrc=size=160x120:rate=25:duration=4 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 "
                   "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -ac 2");
}

std::string Mpeg4TwoSoundTracksMkv() {
  return MakeMedia("reliability_mpeg4_two_tracks_3s.mkv",
                   "-f lavfi -i testsrc2=size=128x96:rate=25:duration=3 "
                   "-f lavfi -i sine=frequency=300:sample_rate=44100:duration=3 "
                   "-f lavfi -i sine=frequency=900:sample_rate=22050:duration=3 "
                   "-map 0 -map 1 -map 2 -c:v mpeg4 -g 25 -c:a:0 libmp3lame -ac:a:0 2 "
                   "-c:a:1 libvorbis -ac:a:1 1");
}

}  // namespace velmora::test
