// Movies and a harness shared by the engine's tests. Every movie is made on
// first use with the ffmpeg tool and cached in the build tree.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/ff_player.h"
#include "support/frame_recorder.h"
#include "support/media.h"

namespace velmora::test {

// 64x48 raw pictures at 25 per second in AVI (stream time base 1/25, every
// frame a key frame, one decoded frame per packet) with 16-bit PCM sound.
inline std::string RawAvi() {
  return MakeMedia("engine_raw_25fps_2s.avi",
                   "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 "
                   "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 "
                   "-c:v rawvideo -pix_fmt yuv420p -c:a pcm_s16le");
}

// H.264 with B-frames at 25 per second in MPEG-TS (time base 1/90000).
inline std::string Ts25() {
  return MakeMedia("engine_h264_25fps_330x240_3s.ts",
                   "-f lavfi -i testsrc=size=330x240:rate=25:duration=3 "
                   "-c:v libx264 -preset ultrafast -bf 2 -pix_fmt yuv420p");
}

// H.264 with B-frames in AVI: its packets carry a decoding time and no
// presentation time.
inline std::string H264InAvi() {
  return MakeMedia("engine_h264_bframes_2s.avi",
                   "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 "
                   "-c:v libx264 -preset ultrafast -bf 2 -pix_fmt yuv420p");
}

// H.264 at 15 per second in MPEG-TS.
inline std::string Ts15() {
  return MakeMedia("engine_h264_15fps_6s.ts",
                   "-f lavfi -i testsrc=size=160x120:rate=15:duration=6 "
                   "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
}

// Streams: 0 video, 1 audio (300 Hz, 44.1 kHz), 2 video, 3 audio (800 Hz),
// 4 audio (2000 Hz, 22.05 kHz).
inline std::string ThreeAudioTracks() {
  return MakeMedia("engine_three_audio_tracks_4s.mkv",
                   "-f lavfi -i testsrc=size=64x48:rate=25:duration=4 "
                   "-f lavfi -i sine=frequency=300:sample_rate=44100:duration=4 "
                   "-f lavfi -i testsrc2=size=64x48:rate=25:duration=4 "
                   "-f lavfi -i sine=frequency=800:sample_rate=44100:duration=4 "
                   "-f lavfi -i sine=frequency=2000:sample_rate=22050:duration=4 "
                   "-map 0 -map 1 -map 2 -map 3 -map 4 -c:v libx264 -preset ultrafast "
                   "-pix_fmt yuv420p -c:a pcm_s16le");
}

// H.264 with MPEG audio in MPEG-TS.
inline std::string TsWithAudio() {
  return MakeMedia("engine_h264_mp2_3s.ts",
                   "-f lavfi -i testsrc=size=160x120:rate=25:duration=3 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 "
                   "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a mp2");
}

// Sound only.
inline std::string AudioOnly() {
  return MakeMedia("engine_audio_only_1s.wav",
                   "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -c:a pcm_s16le");
}

// Pictures only.
inline std::string VideoOnlyMp4() {
  return MakeMedia("engine_video_only_1s.mp4",
                   "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 "
                   "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
}

// The whole content of a file.
inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Number of packets of stream `index` in a movie; -1 when it does not open.
inline int CountPackets(const std::string& path, int index) {
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return -1;
  int count = 0;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(context, packet) >= 0) {
    if (packet->stream_index == index) ++count;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&context);
  return count;
}

// An engine whose frames go to a recorder; the engine goes first.
struct EngineHarness {
  FrameRecorder recorder;
  CFFPlayer player{&recorder, &FrameRecorder::OnVideo, &FrameRecorder::OnAudio};

  void Open(const std::string& path) { player.Open(std::u16string(path.begin(), path.end())); }

  // Opens `path`, plays, and waits until `pictures` pictures have arrived.
  ::testing::AssertionResult OpenAndPlay(const std::string& path, size_t pictures) {
    Open(path);
    if (!player.IsOpened()) return ::testing::AssertionFailure() << "not opened: " << path;
    player.Play();
    if (!recorder.WaitForVideo(pictures, std::chrono::seconds(10))) {
      return ::testing::AssertionFailure()
             << recorder.VideoCount() << " of " << pictures << " pictures from " << path;
    }
    return ::testing::AssertionSuccess();
  }
};

}  // namespace velmora::test
