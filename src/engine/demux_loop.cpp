// CFFPlayer: the demux thread. It reads the container packet by packet while
// the play event is signalled, gives every packet its decoding timestamp as
// presentation timestamp, and routes the packets of the two selected streams
// through their decoders into the frame stages.
#include <chrono>
#include <memory>

#include "engine/ff_player.h"

namespace velmora {

namespace {

struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// Frames decoded from one packet; whatever has not been pushed when the list
// goes is released.
struct OwnedFrames {
  FrameList frames;
  ~OwnedFrames() {
    for (AVFrame*& frame : frames) av_frame_free(&frame);
  }
};

// Decodes one packet and pushes each frame under the stage lock, taken once
// per frame; a push may block while the stage is full.
template <typename Decoder>
void Route(AVFormatContext* formatContext, PacketPtr packet, std::mutex& decoderLock,
           std::unique_ptr<Decoder>& decoder, std::mutex& stageLock,
           std::unique_ptr<CFrameStage>& stage) {
  OwnedFrames decoded;
  {
    std::lock_guard<std::mutex> lock(decoderLock);
    if (decoder) decoder->Decode(formatContext, packet.get(), decoded.frames);
  }
  for (AVFrame*& frame : decoded.frames) {
    std::lock_guard<std::mutex> lock(stageLock);
    if (!stage) continue;  // released with the list
    AVFrame* pushed = frame;
    frame = nullptr;
    stage->Push(pushed);
  }
}

}  // namespace

void CFFPlayer::DemuxLoop() {
  while (opened) {
    playEvent.Wait(ManualResetEvent::kInfinite);
    // A host operation waiting for the container goes first.
    while (containerRequests > 0 && opened)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!opened) break;

    std::lock_guard<std::mutex> container(*containerLock);
    try {
      AVFormatContext* context = formatContext;
      PacketPtr packet(av_packet_alloc());
      if (!packet) continue;
      const int result = av_read_frame(context, packet.get());
      RefreshView(context);
      if (result < 0) {
        // An aborted or failed read is ignored; the loop reads again.
        if (result == AVERROR_EOF) endOfFile = true;
        continue;
      }
      packet->pts = packet->dts;

      const int index = packet->stream_index;
      if (index < 0 || unsigned(index) >= context->nb_streams) continue;
      const AVMediaType type = context->streams[index]->codecpar->codec_type;
      if (type == AVMEDIA_TYPE_AUDIO && index == audioStreamIndex) {
        RouteAudioPacket(packet.release());
      } else if (type == AVMEDIA_TYPE_VIDEO && index == videoStreamIndex) {
        RouteVideoPacket(packet.release());
      }
    } catch (...) {
      // Out of memory or a lock failure inside one iteration: its packet and
      // frames are already released; the loop goes on.
    }
  }
}

void CFFPlayer::RouteVideoPacket(AVPacket* packet) {
  Route(formatContext, PacketPtr(packet), *videoDecoderLock, videoDecoder, *videoStageLock,
        videoStage);
}

void CFFPlayer::RouteAudioPacket(AVPacket* packet) {
  Route(formatContext, PacketPtr(packet), *audioDecoderLock, audioDecoder, *audioStageLock,
        audioStage);
}

}  // namespace velmora
