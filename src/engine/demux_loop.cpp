// CFFPlayer: the demux thread. It reads the container packet by packet while
// the play event is signalled, gives every packet its decoding timestamp as
// presentation timestamp, and routes the packets of the two selected streams
// through their decoders into the frame stages. At the end of the input it
// drains the decoders into the stages, lets the stages deliver their last
// frames, and reads again only when the host acts or after a short wait;
// when the input has grown meanwhile it takes the decoders up again without
// losing or repeating a picture.
//
// End of the input: at the first end-of-file read after an open, a seek or
// a resumption the demux thread drains both decoders into the stages (under
// containerLock, so a seek cannot mix their frames with the new position's;
// a seek or Close waiting stops the drain), settles a seek still on its way
// (SettleSeekAtEnd: a target past the last picture, or the last sound
// without pictures, becomes that one) and
// marks both stages, which then deliver down to their last frame while the
// engine plays; a pause holds their last frames back again, and the next
// end-of-file read after Play marks them anew. The thread then waits on
// readAgainEvent, holding no lock, before it reads again. When a read after
// the drain finds more data (an input that grows), the decoders have lost
// their references: the thread repositions the container at the key frame
// before the last picture pushed and drops every frame up to the last one
// pushed (ResumeAfterDrain), so that each picture and sound comes once.
//
// Media time: every frame pushed carries its stream's time base; the video
// stage hears how long a picture lasts and how far the stream reorders, so
// that its hold-back can count media time. The thread blocks on whichever
// stage is full; at low frame rates, where a container may store a picture
// after seconds of its sound, the sound is read on past its stage's
// capacity while the pictures starve.
//
// Faults go to the owner's notice (frame_callbacks.h), each told once: an
// end of file that comes more than kEndedEarlySlackUs before the movie's
// duration (its first end of file after an open), a read that fails (until
// a read succeeds again), a read that gets no data for the network bound
// (WatchDemuxRead, from the interrupt callback; it goes on waiting), and a
// run of pictures or sound that fail to decode (CFFDecodeBase::kFailureRun
// in a row, told again as the run grows).
#include <chrono>
#include <cstdint>
#include <limits>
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

// What every frame pushed carries: the seek serial it is pushed under, so
// that the stage steps can tell the frames taken before a seek's flush, and
// its stream's time base, by which the stage counts media time.
struct FrameStamp {
  uint32_t serial = 0;
  AVRational timeBase{0, 1};
};

// Pushes each frame under the stage lock, taken once per frame; a push may
// block while the stage is full, or, while `readOn` answers true, only far
// past that (CFrameStage::PushPastCapacity). A frame at or before
// `pushes.dropThrough` was pushed before (a resumption decodes it again) and
// stays in the list to be released. Stops early, leaving the rest to the
// list, once `stop` answers true.
template <typename Stop, typename ReadOn>
void PushAll(OwnedFrames& decoded, std::mutex& stageLock, std::unique_ptr<CFrameStage>& stage,
             CFFPlayer::StagePushes& pushes, FrameStamp stamp, Stop stop, ReadOn readOn) {
  for (AVFrame*& frame : decoded.frames) {
    if (stop()) return;
    const int64_t pts = frame->pts;
    if (pts != AV_NOPTS_VALUE && pts <= pushes.dropThrough) continue;
    CFFPlayer::StampSeekSerial(frame, stamp.serial);
    frame->time_base = stamp.timeBase;
    const bool pastCapacity = readOn();
    std::lock_guard<std::mutex> lock(stageLock);
    if (!stage) continue;  // released with the list
    AVFrame* pushed = frame;
    frame = nullptr;
    if (pastCapacity) {
      stage->PushPastCapacity(pushed);
    } else {
      stage->Push(pushed);
    }
    if (pts != AV_NOPTS_VALUE && pts > pushes.last) pushes.last = pts;
  }
}

// Decodes one packet and pushes its frames.
template <typename Decoder, typename ReadOn>
void Route(AVFormatContext* formatContext, PacketPtr packet, std::mutex& decoderLock,
           std::unique_ptr<Decoder>& decoder, std::mutex& stageLock,
           std::unique_ptr<CFrameStage>& stage, CFFPlayer::StagePushes& pushes, FrameStamp stamp,
           ReadOn readOn) {
  OwnedFrames decoded;
  {
    std::lock_guard<std::mutex> lock(decoderLock);
    if (decoder) decoder->Decode(formatContext, packet.get(), decoded.frames);
  }
  PushAll(
      decoded, stageLock, stage, pushes, stamp, [] { return false; }, readOn);
}

// Pushes what the decoder still holds back. A seek waiting for the container
// would flush these frames anyway, and Close drops them, so neither waits
// for their pushes.
template <typename Decoder, typename Stop>
void DrainInto(std::mutex& decoderLock, std::unique_ptr<Decoder>& decoder, std::mutex& stageLock,
               std::unique_ptr<CFrameStage>& stage, CFFPlayer::StagePushes& pushes,
               FrameStamp stamp, Stop stop) {
  OwnedFrames decoded;
  {
    std::lock_guard<std::mutex> lock(decoderLock);
    if (decoder) decoder->Drain(decoded.frames);
  }
  PushAll(decoded, stageLock, stage, pushes, stamp, stop, [] { return false; });
}

// The length of one picture, from the packet's duration, else from the step
// of the decoding timestamps since the last picture's: the stage hears of it
// when it changes, and of the stream's reordering (the decoder's delay, by
// which a picture may come after one with a later timestamp, and one more).
void TellPictureLength(const AVPacket& packet, const AVStream& stream, std::mutex& stageLock,
                       std::unique_ptr<CFrameStage>& stage, CFFPlayer::StagePushes& pushes) {
  int64_t length = packet.duration;
  const int64_t last = pushes.lastDts;
  if (length <= 0 && packet.dts != AV_NOPTS_VALUE && last != INT64_MIN && packet.dts > last &&
      (last >= 0 || packet.dts <= INT64_MAX + last)) {
    length = packet.dts - last;
  }
  if (packet.dts != AV_NOPTS_VALUE) pushes.lastDts = packet.dts;
  if (length <= 0) return;
  const int64_t us = av_rescale_q(length, stream.time_base, AVRational{1, 1000000});
  if (us == pushes.frameUs) return;
  pushes.frameUs = us;
  const int delay = stream.codecpar->video_delay;
  std::lock_guard<std::mutex> lock(stageLock);
  if (!stage) return;
  stage->SetFrameLength(us);
  if (delay > 0) stage->SetReorderDepth(size_t(delay) + 1);
}

void MarkEndOfInput(std::mutex& stageLock, std::unique_ptr<CFrameStage>& stage) {
  std::lock_guard<std::mutex> lock(stageLock);
  if (stage) stage->MarkEndOfInput();
}

// The decoder's run of failures, when it has grown enough to be told.
template <typename Decoder>
bool TakeFailureRun(std::mutex& decoderLock, std::unique_ptr<Decoder>& decoder,
                    CFFDecodeBase::FailureRun* run) {
  std::lock_guard<std::mutex> lock(decoderLock);
  return decoder && decoder->TakeFailureRun(run);
}

// Read failures that say nothing of the input: an aborted read (a seek or
// Close), one to be made again, and damaged data the demuxer reads past.
bool IsPassingReadFailure(int result) {
  return result == AVERROR_EXIT || result == AVERROR(EAGAIN) || result == AVERROR_INVALIDDATA;
}

}  // namespace

void CFFPlayer::DemuxLoop() {
  demuxThreadId = std::this_thread::get_id();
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
    readProgressNs = SteadyNowNs();  // the last read came back: the input answers
    demuxReading = true;
    const int result = av_read_frame(context, packet.get());
    demuxReading = false;
    RefreshView(context);
    NoteRead(context, result, packet.get());
    if (result < 0) {
      // An aborted or failed read is ignored; the loop reads again.
      if (result != AVERROR_EOF) return false;
      endOfFile = true;
      SendEndOfInput();
      return true;
    }
    // More input after the decoders were drained: they take up again from
    // the key frame before the last picture, and this packet comes again.
    if (endOfInputSent && ResumeAfterDrain(context)) return false;

    const int index = packet->stream_index;
    if (index < 0 || unsigned(index) >= context->nb_streams) return false;
    const AVMediaType type = context->streams[index]->codecpar->codec_type;
    // Subtitle packets keep their own timestamps: every subtitle stream's
    // go into its track, whichever is shown.
    if (type == AVMEDIA_TYPE_SUBTITLE) {
      subtitles.Route(index, packet.get());
      return false;
    }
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
    // A packet without a decoding timestamp (Matroska gives none to those
    // read while the streams were probed, the first seconds at a low frame
    // rate) takes its presentation timestamp where the two agree: sound,
    // and pictures the stream does not reorder.
    const AVCodecParameters* parameters = context->streams[index]->codecpar;
    if (packet->dts == AV_NOPTS_VALUE &&
        (type != AVMEDIA_TYPE_VIDEO || parameters->video_delay == 0)) {
      packet->dts = packet->pts;
    }
    packet->pts = packet->dts;

    if (type == AVMEDIA_TYPE_AUDIO && index == audioStreamIndex) {
      RouteAudioPacket(packet.release());
    } else if (type == AVMEDIA_TYPE_VIDEO && index == videoStreamIndex) {
      if ((packet->flags & AV_PKT_FLAG_KEY) && packet->dts != AV_NOPTS_VALUE) {
        videoPushes.lastKey = packet->dts;
      }
      TellPictureLength(*packet, *context->streams[index], *videoStageLock, videoStage,
                        videoPushes);
      RouteVideoPacket(packet.release());
    }
  } catch (...) {
    // Out of memory or a lock failure inside one iteration: its packet and
    // frames are already released; the loop goes on.
  }
  return false;
}

// Once after every open, seek or resumption the decoders give up the frames
// they hold back; then a seek still on its way settles on the last picture,
// and both stages deliver down to their last frame while the engine plays
// (their end-of-input gate). A seek or Close waiting stops the drain: the
// seek flushes the stages, and Close drops them.
void CFFPlayer::SendEndOfInput() {
  const auto stop = [this] { return containerRequests > 0 || !opened; };
  if (!endOfInputSent) {
    endOfInputSent = true;
    const uint32_t serial = seekSerial;
    DrainInto(*videoDecoderLock, videoDecoder, *videoStageLock, videoStage, videoPushes,
              FrameStamp{serial, videoTimeBaseQ}, stop);
    DrainInto(*audioDecoderLock, audioDecoder, *audioStageLock, audioStage, audioPushes,
              FrameStamp{serial, audioTimeBaseQ}, stop);
  }
  if (stop()) return;
  // A seek follows the pictures, or the sound in a movie without pictures.
  SettleSeekAtEnd(videoStreamIndex >= 0 ? videoPushes.last : audioPushes.last);
  MarkEndOfInput(*videoStageLock, videoStage);
  MarkEndOfInput(*audioStageLock, audioStage);
}

// The drain left the decoders without the pictures the next packets refer
// to. Reading again from the last key frame routed (else from the last
// picture pushed, where the container finds a key frame at or before it)
// gives them back; what was pushed before is decoded again and dropped.
// Sound alone needs no references: it goes on with the packet read.
bool CFFPlayer::ResumeAfterDrain(AVFormatContext* context) {
  endOfInputSent = false;
  const int32_t video = videoStreamIndex;
  if (video < 0 || videoPushes.last == INT64_MIN) return false;
  const int64_t from = videoPushes.lastKey != INT64_MIN ? videoPushes.lastKey : videoPushes.last;
  if (avformat_seek_file(context, video, std::numeric_limits<int64_t>::min(), from, from, 0) < 0) {
    return false;
  }
  videoPushes.dropThrough = videoPushes.last;
  audioPushes.dropThrough = audioPushes.last;
  return true;
}

void CFFPlayer::NoteRead(AVFormatContext* context, int result, const AVPacket* packet) {
  if (result == AVERROR_EOF) {
    if (endWeighed) return;
    endWeighed = true;
    // A duration guessed from the bit rate says nothing of where the input
    // ends.
    if (context->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return;
    int64_t startUs = 0;
    int64_t durationUs = AV_NOPTS_VALUE;
    MovieSpan(&startUs, &durationUs);
    const int64_t endUs = furthestReadUs == INT64_MIN ? 0 : furthestReadUs - startUs;
    if (EndsEarly(endUs, durationUs)) {
      TellFault(EngineProblem::kInputEndedEarly, EndedEarlyMessage(movieName, endUs, durationUs));
    }
    return;
  }
  if (result < 0) {
    if (readFailureTold || IsPassingReadFailure(result)) return;
    readFailureTold = true;
    TellFault(EngineProblem::kInputEndedEarly, ReadFailedMessage(movieName, result));
    return;
  }
  readFailureTold = false;
  const int index = packet->stream_index;
  if (index < 0 || unsigned(index) >= context->nb_streams) return;
  int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  if (at == AV_NOPTS_VALUE) return;
  if (packet->duration > 0) at += packet->duration;
  const int64_t us = av_rescale_q(at, context->streams[index]->time_base, AVRational{1, 1000000});
  if (us > furthestReadUs) furthestReadUs = us;
}

// From the interrupt callback, on the demux thread inside its read.
void CFFPlayer::WatchDemuxRead() {
  AVFormatContext* context = formatContext;
  const int64_t position = context && context->pb ? context->pb->pos : -1;
  const int64_t now = SteadyNowNs();
  if (position != readPosition) {
    readPosition = position;
    readProgressNs = now;
    readStallTold = false;
    return;
  }
  if (readStallTold || now - readProgressNs <= kInputStallTimeoutMs * kNsPerMs) return;
  readStallTold = true;
  TellFault(EngineProblem::kNetwork, InputStalledMessage(movieName, kInputStallTimeoutMs / 1000));
}

// No exception leaves: the notice may be told from inside FFmpeg's read.
void CFFPlayer::TellFault(EngineProblem problem, const std::string& message) {
  if (!faultNotice) return;
  try {
    faultNotice(owner, problem, message);
  } catch (...) {
  }
}

void CFFPlayer::RouteVideoPacket(AVPacket* packet) {
  const uint32_t serial = seekSerial;
  // Far before a seek's target the pictures no other picture needs are not
  // decoded at all (seekSkipBefore).
  const bool skipNonReference =
      seeking && !seekLanded && packet->dts != AV_NOPTS_VALUE && packet->dts < seekSkipBefore;
  {
    std::lock_guard<std::mutex> lock(*videoDecoderLock);
    if (videoDecoder) {
      videoDecoder->skipFrame = skipNonReference ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    }
  }
  // The depth of the decoder threads the picture's size took away goes to
  // the stage from here: a host thread would wait for the stage's lock behind
  // a push that waits for room while the pictures are paused.
  const size_t extraDepth = videoExtraDepth;
  if (extraDepth != videoExtraDepthTold) {
    std::lock_guard<std::mutex> lock(*videoStageLock);
    if (videoStage) videoStage->SetExtraDepth(extraDepth);
    videoExtraDepthTold = extraDepth;
  }
  Route(formatContext, PacketPtr(packet), *videoDecoderLock, videoDecoder, *videoStageLock,
        videoStage, videoPushes, FrameStamp{serial, videoTimeBaseQ}, [] { return false; });
  CFFDecodeBase::FailureRun run;
  if (TakeFailureRun(*videoDecoderLock, videoDecoder, &run)) {
    TellFault(EngineProblem::kDecode, DecodeRunMessage(movieName, true, run.count, run.error));
  }
}

// While the pictures starve (their stage waits for media time to be read,
// as at low frame rates, where a container may store a picture after a
// second or more of its sound), the sound is read on past its stage's
// capacity.
void CFFPlayer::RouteAudioPacket(AVPacket* packet) {
  const auto picturesStarve = [this] {
    if (videoStreamIndex < 0) return false;
    std::lock_guard<std::mutex> lock(*videoStageLock);
    return videoStage && videoStage->Starving();
  };
  Route(formatContext, PacketPtr(packet), *audioDecoderLock, audioDecoder, *audioStageLock,
        audioStage, audioPushes, FrameStamp{seekSerial, audioTimeBaseQ}, picturesStarve);
  CFFDecodeBase::FailureRun run;
  if (TakeFailureRun(*audioDecoderLock, audioDecoder, &run)) {
    TellFault(EngineProblem::kDecode, DecodeRunMessage(movieName, false, run.count, run.error));
  }
}

}  // namespace velmora
