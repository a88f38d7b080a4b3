// A harness shared by the engine's tests: an engine whose frames go to a
// recorder, and small readers of the movies it plays (media/fixtures.h).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/ff_player.h"
#include "support/frame_recorder.h"

namespace velmora::test {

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

// The container's start time (us) as FFmpeg reports it; AV_NOPTS_VALUE when
// it tells none or the movie does not open.
inline int64_t ContainerStartUs(const std::string& path) {
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return AV_NOPTS_VALUE;
  const int64_t start =
      avformat_find_stream_info(context, nullptr) < 0 ? AV_NOPTS_VALUE : context->start_time;
  avformat_close_input(&context);
  return start;
}

// A timestamp as milliseconds from a movie's start (us), worked out apart
// from the engine: through microseconds, truncated.
inline int64_t MsFromStart(int64_t pts, AVRational timeBase, int64_t startUs) {
  return (av_rescale_q(pts, timeBase, AVRational{1, 1000000}) - startUs) / 1000;
}

// An engine whose frames go to a recorder; the engine goes first.
struct EngineHarness {
  FrameRecorder recorder;
  CFFPlayer player{&recorder, &FrameRecorder::OnVideo, &FrameRecorder::OnAudio};

  void Open(const std::string& path) { player.Open(std::u16string(path.begin(), path.end())); }

  // The stage steps run as while the movie plays, driven by hand: the play
  // event is set (while paused they hold their frames), and the demux thread,
  // which would read on, waits as it does for a host operation on the
  // container.
  // The presentation time (ms) of a picture the recorder holds: the engine
  // times pictures by decoding timestamps, which run behind by the stream's
  // reordering delay.
  int64_t ShownMs(int64_t pts) {
    return StreamTimeToMilliseconds(pts + player.ReorderTicks(), player.videoTimeBase);
  }

  void PlayWithoutReading() {
    ++player.containerRequests;
    player.playEvent.Set();
  }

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
