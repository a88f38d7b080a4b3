// CFFPlayer: the demux thread. It reads the container packet by packet while
// the play event is signalled, gives every packet its decoding timestamp as
// presentation timestamp, and routes the packets of the two selected streams
// through their decoders into the frame stages. At the end of the input it
// drains the decoders into the stages, lets the stages deliver their last
// frames, and reads again only when the host acts or after a short wait.
#include <chrono>
#include <cstdint>
#include <memory>

#include "decode/ffmpeg_ptr.h"
#include "engine/ff_player.h"

namespace velmora {

namespace {

// Frames decoded from one packet; whatever has not been pushed when the list
// goes is released.
struct OwnedFrames {
  FrameList frames;
  ~OwnedFrames() {
    for (AVFrame*& frame : frames) av_frame_free(&frame);
  }
};

// Pushes each frame under the stage lock, taken once per frame; a push may
// block while the stage is full. Stops early, leaving the rest to the list,
// once `stop` answers true.
template <typename Stop>
void PushAll(OwnedFrames& decoded, std::mutex& stageLock, std::unique_ptr<CFrameStage>& stage,
             Stop stop) {
  for (AVFrame*& frame : decoded.frames) {
    if (stop()) return;
    std::lock_guard<std::mutex> lock(stageLock);
    if (!stage) continue;  // released with the list
    AVFrame* pushed = frame;
    frame = nullptr;
    stage->Push(pushed);
  }
}

// Decodes one packet and pushes its frames.
template <typename Decoder>
void Route(AVFormatContext* formatContext, PacketPtr packet, std::mutex& decoderLock,
           std::unique_ptr<Decoder>& decoder, std::mutex& stageLock,
           std::unique_ptr<CFrameStage>& stage) {
  OwnedFrames decoded;
  {
    std::lock_guard<std::mutex> lock(decoderLock);
    if (decoder) decoder->Decode(formatContext, packet.get(), decoded.frames);
  }
  PushAll(decoded, stageLock, stage, [] { return false; });
}

// Pushes what the decoder still holds back. A seek waiting for the container
// would flush these frames anyway, so it does not wait for their pushes.
template <typename Decoder>
void DrainInto(std::mutex& decoderLock, std::unique_ptr<Decoder>& decoder, std::mutex& stageLock,
               std::unique_ptr<CFrameStage>& stage, const std::atomic<int32_t>& requests) {
  OwnedFrames decoded;
  {
    std::lock_guard<std::mutex> lock(decoderLock);
    if (decoder) decoder->Drain(decoded.frames);
  }
  PushAll(decoded, stageLock, stage, [&requests] { return requests > 0; });
}

void MarkEndOfInput(std::mutex& stageLock, std::unique_ptr<CFrameStage>& stage, size_t takes) {
  std::lock_guard<std::mutex> lock(stageLock);
  if (stage) stage->MarkEndOfInput(takes);
}

}  // namespace

void CFFPlayer::DemuxLoop() {
  while (opened) {
    playEvent.Wait(ManualResetEvent::kInfinite);
    // A host operation waiting for the container goes first.
    while (containerRequests > 0 && opened)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!opened) break;

    // Whatever the host does from here on ends the wait at the end of file.
    readAgainEvent.Reset();
    bool atEnd = false;
    {
      std::lock_guard<std::mutex> container(*containerLock);
      atEnd = ReadAndRoute();
    }
    // The end of the input is read again only after a seek, pause, close or
    // track change, or after kEndOfFileWaitMs, so that an input that grows
    // is still followed. Close and Pause change their flags before they set
    // the event, so a wake-up that came before the reset is seen here.
    if (atEnd && opened && playEvent.IsSet()) readAgainEvent.Wait(kEndOfFileWaitMs);
  }
}

bool CFFPlayer::ReadAndRoute() {
  try {
    AVFormatContext* context = formatContext;
    PacketPtr packet(av_packet_alloc());
    if (!packet) return false;
    ++containerReads;
    const int result = av_read_frame(context, packet.get());
    RefreshView(context);
    if (result < 0) {
      // An aborted or failed read is ignored; the loop reads again.
      if (result != AVERROR_EOF) return false;
      endOfFile = true;
      SendEndOfInput();
      return true;
    }
    const int index = packet->stream_index;
    if (index < 0 || unsigned(index) >= context->nb_streams) return false;
    const AVMediaType type = context->streams[index]->codecpar->codec_type;
    // The pictures are timed by their decoding timestamps (below), which
    // run behind the presentation timestamps by the stream's reordering
    // delay: the first video packet that has both tells it.
    if (type == AVMEDIA_TYPE_VIDEO && index == videoStreamIndex && !videoReorderKnown &&
        packet->pts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE) {
      videoReorderKnown = true;
      const int64_t lead = packet->pts - packet->dts;
      videoReorderUs =
          lead > 0 ? av_rescale_q(lead, context->streams[index]->time_base, AVRational{1, 1000000})
                   : 0;
    }
    packet->pts = packet->dts;

    if (type == AVMEDIA_TYPE_AUDIO && index == audioStreamIndex) {
      RouteAudioPacket(packet.release());
    } else if (type == AVMEDIA_TYPE_VIDEO && index == videoStreamIndex) {
      RouteVideoPacket(packet.release());
    }
  } catch (...) {
    // Out of memory or a lock failure inside one iteration: its packet and
    // frames are already released; the loop goes on.
  }
  return false;
}

// Once after every open or seek the decoders give up the frames they hold
// back; then both stages deliver down to their last frame. A seek made while
// paused still lands on its frame and stays there: until it has landed only
// the pictures it needs for that are released (its sound is dropped anyway),
// and after the landing nothing more until the host plays again (seek.cpp).
void CFFPlayer::SendEndOfInput() {
  if (HeldBySeek()) return;
  if (!endOfInputSent) {
    endOfInputSent = true;
    DrainInto(*videoDecoderLock, videoDecoder, *videoStageLock, videoStage, containerRequests);
    DrainInto(*audioDecoderLock, audioDecoder, *audioStageLock, audioStage, containerRequests);
  }
  if (containerRequests > 0) return;  // a seek is about to flush the stages

  const int32_t toLanding = FramesToLanding();
  if (toLanding > 0) {
    MarkEndOfInput(*videoStageLock, videoStage, size_t(toLanding));
    return;
  }
  if (HeldBySeek()) return;
  MarkEndOfInput(*videoStageLock, videoStage, SIZE_MAX);
  MarkEndOfInput(*audioStageLock, audioStage, SIZE_MAX);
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
