// Pipeline throughput: the video stream of a clip decoded by the project's
// video decoder, pushed into a frame stage and converted to packed BGRA by
// the project's converter on the stage's consumer thread, with no
// presentation wait. Demuxing happens on this thread, as on the engine's
// demux thread; the decoder is drained at the end so that its last frames
// count too. The stage keeps its last 9 frames back at the end of the input,
// so the rate counts the frames it delivered up to the last one delivered.
// With LOOPS the clip is read that many times, the decoder drained and
// flushed between passes, as ffmpeg's -stream_loop does.
//
//   velmora_bench_pipeline CLIP [LOOPS]
// prints {"frames": ..., "decoded": ..., "seconds": ..., "fps": ..., "width": ..., "height": ...}
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "decode/ff_decode.h"
#include "decode/ff_video_scaler.h"
#include "decode/ffmpeg.h"
#include "engine/ff_player.h"
#include "engine/frame_stage.h"
#include "support/stats.h"

namespace {

using namespace velmora;

struct Converter {
  AVFormatContext* formatContext = nullptr;
  CFFVideoScaler scaler;
  std::atomic<int64_t> converted{0};
  std::atomic<int64_t> lastDeliveryNs{0};
  std::atomic<int32_t> width{0};
  std::atomic<int32_t> height{0};
};

// The stage step of this pipeline: convert, then release both frames.
void ConvertFrame(void* owner, AVFrame* frame) {
  auto* converter = static_cast<Converter*>(owner);
  const VideoOutputFormat request{AV_PIX_FMT_BGRA, VideoOutputWidth(frame->width, frame->height),
                                  frame->height};
  AVFrame* converted = nullptr;
  if (converter->scaler.Convert(converter->formatContext, frame, &converted, request) >= 0 &&
      converted != nullptr) {
    converter->width = converted->width;
    converter->height = converted->height;
    av_frame_free(&converted);
    converter->converted.fetch_add(1);
  }
  av_frame_free(&frame);
  converter->lastDeliveryNs = bench::NowNs();
}

void PtsOf(AVFrame* frame, int64_t** timestamp) { *timestamp = &frame->pts; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s CLIP [LOOPS]\n", argv[0]);
    return 2;
  }
  const int loops = argc > 2 ? std::atoi(argv[2]) : 1;
  if (loops < 1) return 2;
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* formatContext = nullptr;
  if (avformat_open_input(&formatContext, argv[1], nullptr, nullptr) < 0 ||
      avformat_find_stream_info(formatContext, nullptr) < 0) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  const int videoStream =
      av_find_best_stream(formatContext, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (videoStream < 0) {
    std::fprintf(stderr, "no video stream in %s\n", argv[1]);
    return 1;
  }

  Converter converter;
  converter.formatContext = formatContext;
  converter.scaler.rebuild = 1;
  CFFDecodeVideo decoder;
  decoder.forceOpen = 1;
  int64_t pushed = 0;
  int64_t start = 0;
  {
    CFrameStage stage(&converter, &ConvertFrame, &av_frame_free, &PtsOf);
    auto route = [&](AVPacket* packet) {
      FrameList frames;
      decoder.Decode(formatContext, packet, frames);
      for (AVFrame* frame : frames) stage.Push(frame);
      pushed += int64_t(frames.size());
    };

    start = bench::NowNs();
    AVPacket* packet = av_packet_alloc();
    // Each pass continues the timestamps of the one before.
    int64_t offset = 0;
    int64_t lastDts = 0;
    for (int loop = 0; loop < loops; ++loop) {
      if (loop > 0) {
        avcodec_flush_buffers(decoder.codecContext);
        av_seek_frame(formatContext, videoStream, 0, AVSEEK_FLAG_BACKWARD);
        offset = lastDts + 1;
      }
      while (av_read_frame(formatContext, packet) >= 0) {
        if (packet->stream_index == videoStream) {
          packet->pts = packet->dts == AV_NOPTS_VALUE ? packet->dts : packet->dts + offset;
          if (packet->dts != AV_NOPTS_VALUE) lastDts = packet->dts + offset;
          route(packet);
        }
        av_packet_unref(packet);
      }
      route(nullptr);  // drains the decoder
    }
    av_packet_free(&packet);

    const int64_t expected = pushed >= 10 ? pushed - 9 : 0;
    const int64_t deadline = bench::NowNs() + 60'000'000'000LL;
    while (converter.converted.load() < expected && bench::NowNs() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }  // the stage releases the frames it kept back

  const int64_t frames = converter.converted.load();
  const double seconds = double(converter.lastDeliveryNs.load() - start) / 1e9;
  avformat_close_input(&formatContext);

  bench::JsonReport report;
  report.Add("frames", frames);
  report.Add("decoded", pushed);
  report.Add("seconds", seconds);
  report.Add("fps", seconds > 0 ? double(frames) / seconds : 0.0);
  report.Add("width", int64_t(converter.width.load()));
  report.Add("height", int64_t(converter.height.load()));
  report.Print();
  return frames > 0 ? 0 : 1;
}
