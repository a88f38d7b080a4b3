// Media fixtures shared by the decoder and converter tests, made on first use.
#pragma once

#include <string>

#include "support/media.h"

namespace velmora::test {

// 4 s, 320x240 H.264 (one keyframe, B-frames) with 48 kHz stereo AAC.
inline std::string H264AacMovie() {
  return MakeMedia("h264_aac_4s.mp4",
                   "-f lavfi -i testsrc=size=320x240:rate=25:duration=4 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 "
                   "-c:v libx264 -g 250 -pix_fmt yuv420p -c:a aac -ac 2");
}

// 4 s, 320x240 MPEG-4 part 2 with 22050 Hz mono MP3.
inline std::string Mpeg4Mp3Movie() {
  return MakeMedia("mpeg4_mp3_4s.avi",
                   "-f lavfi -i testsrc=size=320x240:rate=25:duration=4 "
                   "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=4 "
                   "-c:v mpeg4 -c:a libmp3lame -ac 1");
}

// 2 s of 6-channel 48 kHz AAC.
inline std::string SixChannelAac() {
  return MakeMedia("aac_6ch_48k_2s.m4a",
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 6 -c:a aac");
}

// Ten 64x48 uncompressed pictures: one frame per packet, no codec delay.
inline std::string RawVideo() {
  return MakeMedia("raw_64x48_10f.nut",
                   "-f lavfi -i testsrc=size=64x48:rate=25:duration=0.4 -c:v rawvideo "
                   "-pix_fmt yuv420p");
}

}  // namespace velmora::test
