// CFFPlayer: construction, open, close and the simple state operations.
#include "engine/ff_player.h"

#include <utility>

#include "decode/ff_codec_time_base.h"
#include "engine/decoder_threads.h"
#include "platform/text/text.h"

namespace velmora {

namespace {

// Set by the first engine construction of the process, never cleared.
std::atomic<bool> ffmpegLogSilenced{false};

void FramePtsAccessor(AVFrame* frame, int64_t** timestamp) { *timestamp = &frame->pts; }

// The stages deliver their last frames, and those read past their capacity,
// only while the engine plays: a pause holds them back as it holds back any
// frames (frame_stage.h). A host operation waiting for the container lets
// them go, so that a push the demux thread is blocked in ends.
bool DeliverLastFramesWhilePlaying(void* owner) {
  CFFPlayer* engine = static_cast<CFFPlayer*>(owner);
  return engine->playEvent.IsSet() || engine->containerRequests > 0;
}

template <typename Component>
void ReleaseUnder(std::mutex& lock, std::unique_ptr<Component>& component) {
  std::lock_guard<std::mutex> guard(lock);
  component.reset();
}

}  // namespace

CFFPlayer::CFFPlayer(void* owner, VideoFrameCallback onVideoFrame,
                     AudioFrameCallback onAudioFrame) {
  // FFmpeg's own logging is turned down, not replaced: a callback of ours
  // would be left behind in FFmpeg when a host unloads the library and keeps
  // FFmpeg loaded.
  if (!ffmpegLogSilenced.exchange(true)) av_log_set_level(AV_LOG_QUIET);
  videoStageLock = std::make_unique<std::mutex>();
  audioStageLock = std::make_unique<std::mutex>();
  videoDecoderLock = std::make_unique<std::mutex>();
  audioDecoderLock = std::make_unique<std::mutex>();
  audioResamplerLock = std::make_unique<std::mutex>();
  videoScalerLock = std::make_unique<std::mutex>();
  positionLock = std::make_unique<std::mutex>();
  containerLock = std::make_unique<std::mutex>();
  streamInfoLock = std::make_unique<std::mutex>();
  this->owner = owner;
  this->onVideoFrame = onVideoFrame;
  this->onAudioFrame = onAudioFrame;
  avformat_network_init();
  avdevice_register_all();
}

CFFPlayer::~CFFPlayer() {
  Close();
  streamInfoLock.reset();
  containerLock.reset();
  positionLock.reset();
  videoScalerLock.reset();
  audioResamplerLock.reset();
  audioDecoderLock.reset();
  videoDecoderLock.reset();
  audioStageLock.reset();
  videoStageLock.reset();
}

OpenOutcome CFFPlayer::Open(std::u16string path) {
  // A movie still open or the remains of a failed open go first: one set of
  // components at a time, and no thread left on a replaced one.
  if (HoldsComponents()) Close();
  ResetForOpen();
  movieName = NarrowString(path);
  OpenOutcome outcome;
  if (!OpenInputUnderStallWatch(path, outcome)) return outcome;
  // Before the demux thread reads: every subtitle stream gets its track.
  subtitles.OpenStreams(formatContext, StartUs());
  StartDemuxThread();
  ChooseStreams();
  closing = false;
  return outcome;
}

// Every mark of the last movie goes, and a new set of components comes; no
// engine thread runs meanwhile.
void CFFPlayer::ResetForOpen() {
  playEvent.Reset();
  pausedBeforeSeek = false;
  seeking = false;
  seekLanded = false;
  seekTarget = 0;
  landingPts = AV_NOPTS_VALUE;
  endOfFile = false;
  endOfInputSent = false;
  furthestReadUs = INT64_MIN;
  endWeighed = false;
  readFailureTold = false;
  readPosition = -1;
  readStallTold = false;
  videoReorderKnown = false;
  videoReorderUs = 0;
  videoPushes = StagePushes{};
  audioPushes = StagePushes{};
  videoExtraDepth = 0;
  videoExtraDepthTold = kExtraDepthUntold;
  seekSkipBefore = INT64_MIN;
  videoStreamIndex = -1;
  audioStreamIndex = -1;
  lastVideoPts = 0;
  lastSoundPts = 0;
  CreateComponents();
  videoClock = PresentationClock{};
  audioClock = PresentationClock{};
  // The first picture is where sound and picture meet first.
  BeginMeeting(kNoMeetingTime);
  shownPictureUs = kNoMeetingTime;
}

// The open and the stream probing each give up after kInputStallTimeoutMs
// without progress. A container that opens but cannot be probed stays in
// formatContext until Close; the answer is false then, as for one that does
// not open.
bool CFFPlayer::OpenInputUnderStallWatch(const std::u16string& path, OpenOutcome& outcome) {
  const int64_t boundSeconds = kInputStallTimeoutMs / 1000;
  AVFormatContext* context = avformat_alloc_context();
  if (context == nullptr) {
    outcome = DescribeOpenFailure(AVERROR(ENOMEM), false, boundSeconds, path, movieName);
    return false;
  }
  context->interrupt_callback.callback = &CFFPlayer::InterruptCallback;
  context->interrupt_callback.opaque = this;
  abortInput = false;
  watchStalled = false;
  inputWatch.Attach(context);
  inputWatch.Arm(context, kInputStallTimeoutMs);
  const int opened = avformat_open_input(&context, movieName.c_str(), nullptr, nullptr);
  if (opened < 0) {
    inputWatch.Forget();  // FFmpeg has released the context
    outcome = DescribeOpenFailure(opened, watchStalled, boundSeconds, path, movieName);
    return false;
  }
  formatContext = context;
  inputWatch.Arm(context, kInputStallTimeoutMs);
  const int probed = avformat_find_stream_info(context, nullptr);
  inputWatch.Disarm();
  if (probed < 0) {
    outcome = DescribeOpenFailure(probed, watchStalled, boundSeconds, path, movieName);
    return false;
  }
  RefreshView(context);
  outcome = DescribePlayableStreams(context, movieName);
  return true;
}

// Safe before the streams are chosen: the thread first waits on playEvent,
// which ResetForOpen cleared and which only Play, a Seek (and its landing)
// or Close set, host calls the owner makes only after Open has returned;
// until the streams are chosen both indices are -1, so no packet would be
// routed anyway.
void CFFPlayer::StartDemuxThread() {
  if (opened) return;
  opened = true;
  demuxThread = std::make_unique<std::thread>(&CFFPlayer::DemuxLoop, this);
}

// The first video stream and the first audio track, with their time bases,
// and the video decoder's thread count for them.
void CFFPlayer::ChooseStreams() {
  int32_t videoCount = 0;
  int32_t audioCount = 0;
  {
    std::lock_guard<std::mutex> lock(*streamInfoLock);
    for (size_t i = 0; i < knownStreams.size(); ++i) {
      if (knownStreams[i].type == AVMEDIA_TYPE_VIDEO) {
        if (videoCount == 0) {
          videoTimeBase = knownStreams[i].timeBase;
          videoTimeBaseQ = knownStreams[i].timeBaseRational;
          videoStreamIndex = int32_t(i);
        }
        ++videoCount;
      } else if (knownStreams[i].type == AVMEDIA_TYPE_AUDIO) {
        ++audioCount;
      }
    }
  }
  videoStreamCount = videoCount;
  audioStreamCount = audioCount;
  if (audioCount > 0) {
    SelectAudioTrack(0);
  } else {
    ChooseVideoThreadCount();
  }
}

void CFFPlayer::Close() {
  closing = true;

  if (opened) {
    abortInput = true;  // a read blocked on a stalled input gives up
    playEvent.Set();
    opened = false;
    readAgainEvent.Set();
    if (demuxThread) {
      demuxThread->join();
      demuxThread.reset();
    }
  }

  // The stage steps time frames with the cached time bases, never with the
  // container: from here on their media time is 0.
  videoTimeBase = 0.0;
  audioTimeBase = 0.0;
  if (AVFormatContext* context = formatContext.exchange(nullptr)) avformat_close_input(&context);
  inputWatch.Forget();
  {
    std::lock_guard<std::mutex> lock(*streamInfoLock);
    knownStreams.clear();
    knownDuration = AV_NOPTS_VALUE;
    knownStartUs = AV_NOPTS_VALUE;
  }

  // The converters first, so that a stage step still under way converts
  // nothing more; then the decoders and stages drop what they hold, and go
  // (each component under its own lock, one lock at a time). The stages go
  // before the decoders: a step may still hold a decoded frame (in its
  // pacing wait), and every frame is released before the decoder that made
  // it and its threads.
  ReleaseUnder(*audioResamplerLock, audioResampler);
  ReleaseUnder(*videoScalerLock, videoScaler);
  Flush();
  ReleaseUnder(*audioStageLock, audioStage);  // joins its consumer thread
  ReleaseUnder(*videoStageLock, videoStage);
  ReleaseUnder(*audioDecoderLock, audioDecoder);
  ReleaseUnder(*videoDecoderLock, videoDecoder);
  subtitles.Close();
  // The movie's sound, queued or kept for a meeting, goes with it.
  if (feedback.soundStop) feedback.soundStop(owner);
}

bool CFFPlayer::IsOpened() { return opened; }

void CFFPlayer::Play() {
  if (!opened) return;
  // Out of a pause the sound the pause kept goes on from the picture on the
  // window, which stays its time from now on: it becomes the picture the
  // sound met, and the next one waits for the sound to move on from it. A
  // meeting still waiting for its picture (the movie's first, a seek's
  // landing) releases the sound itself.
  int64_t fromUs = kNoMeetingTime;
  bool release = false;
  {
    // A seek made while paused restores "paused" when it lands; a Play that
    // comes before the landing wins.
    std::lock_guard<std::mutex> position(*positionLock);
    pausedBeforeSeek = false;
    if (!playEvent.IsSet()) {
      release = videoStreamIndex < 0 || pictureMetGeneration >= meetGeneration;
      if (release && videoStreamIndex >= 0) {
        fromUs = PictureOnTheWindowUs();
        meetPictureUs = fromUs;
      }
    }
  }
  // The sound first, so that the steps find it playing when they go on.
  if (release && feedback.soundRelease) feedback.soundRelease(owner, fromUs);
  playEvent.Set();
}

// The picture the window shows (the last one presented), else the last one
// handed over.
int64_t CFFPlayer::PictureOnTheWindowUs() {
  int64_t mediaUs = kNoMeetingTime;
  int64_t agoNs = 0;
  if (feedback.picturePresented && feedback.picturePresented(owner, &mediaUs, &agoNs) &&
      mediaUs != kNoMeetingTime) {
    return mediaUs + videoReorderUs;
  }
  return shownPictureUs;
}

void CFFPlayer::Pause() {
  if (!opened) return;
  {
    // A seek still on its way to its picture restores the state from before
    // it when it lands; a Pause that comes before the landing wins, as a
    // Play does. The frames flow on until the landing, which then pauses.
    std::lock_guard<std::mutex> position(*positionLock);
    if (seeking && !seekLanded) {
      pausedBeforeSeek = true;
      return;
    }
  }
  playEvent.Reset();
  readAgainEvent.Set();
  // The sound stops now, also when no frame is on its way to the audio step
  // (the stage is empty: its end, or a slow input); what is not heard yet is
  // kept for Play when it is the sound of the meeting in progress (a seek's
  // landing whose sound the audio step has not seen drops it).
  if (feedback.soundPause) feedback.soundPause(owner, meetGeneration == audioMeeting);
}

bool CFFPlayer::IsPlaying() { return opened && playEvent.IsSet(); }

bool CFFPlayer::IsEndOfFile() { return opened && endOfFile; }

// Counted from the movie's start, as the position is.
int64_t CFFPlayer::GetDuration() {
  if (!opened || formatContext == nullptr) return 0;
  int64_t startUs = 0;
  int64_t durationUs = AV_NOPTS_VALUE;
  MovieSpan(&startUs, &durationUs);
  return DurationToMilliseconds(durationUs);
}

void CFFPlayer::MovieSpan(int64_t* startUs, int64_t* durationUs) {
  std::lock_guard<std::mutex> lock(*streamInfoLock);
  int64_t streamsEndUs = AV_NOPTS_VALUE;
  for (const StreamSummary& stream : knownStreams) {
    if (stream.endUs == AV_NOPTS_VALUE) continue;
    if (streamsEndUs == AV_NOPTS_VALUE || stream.endUs > streamsEndUs) streamsEndUs = stream.endUs;
  }
  *startUs = MovieStartUs(knownStartUs);
  *durationUs = DurationFromStart(knownDuration, *startUs, streamsEndUs);
}

int32_t CFFPlayer::GetNumberOfAudioTracks() {
  if (!opened || formatContext == nullptr) return 0;
  std::lock_guard<std::mutex> lock(*streamInfoLock);
  int32_t count = 0;
  for (const StreamSummary& stream : knownStreams) {
    if (stream.type == AVMEDIA_TYPE_AUDIO) ++count;
  }
  return count;
}

void CFFPlayer::SelectAudioTrack(int32_t track) {
  if (track >= audioStreamCount) return;
  if (!opened || formatContext == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(*streamInfoLock);
    int32_t number = 0;
    size_t i = 0;
    for (; i < knownStreams.size(); ++i) {
      if (knownStreams[i].type != AVMEDIA_TYPE_AUDIO) continue;
      if (number == track) break;
      ++number;
    }
    if (i == knownStreams.size()) return;
    // Frames of the previous track still queued are timed with this one's
    // time base from now on.
    audioTimeBase = knownStreams[i].timeBase;
    audioTimeBaseQ = knownStreams[i].timeBaseRational;
    audioStreamIndex = int32_t(i);
  }
  readAgainEvent.Set();
  // A track with frames of another length needs another count; the video
  // decoder takes it at its next reopen (the next seek, a new picture size or
  // the next open), not at once, so that the picture does not stall.
  ChooseVideoThreadCount();
}

void CFFPlayer::ChooseVideoThreadCount() {
  DecoderThreadInput input;
  int32_t width = 0;
  int32_t height = 0;
  {
    std::lock_guard<std::mutex> lock(*streamInfoLock);
    const int32_t video = videoStreamIndex;
    const int32_t audio = audioStreamIndex;
    if (video >= 0 && size_t(video) < knownStreams.size()) {
      const StreamSummary& stream = knownStreams[size_t(video)];
      input.averageFrameRate = stream.averageFrameRate;
      input.realFrameRate = stream.realFrameRate;
      input.videoTimeBase = stream.timeBaseRational;
      input.fieldOrder = stream.fieldOrder;
      input.videoCodec = stream.codecId;
      input.codecTimeBase = stream.codecTimeBase;
      input.reorderFrames = stream.videoDelay;
      width = stream.width;
      height = stream.height;
    }
    if (audio >= 0 && size_t(audio) < knownStreams.size()) {
      const StreamSummary& stream = knownStreams[size_t(audio)];
      input.hasAudio = true;
      input.audioCodec = stream.codecId;
      input.audioFrameSize = stream.frameSize;
      input.audioSampleRate = stream.sampleRate;
    }
  }
  // The rule's count, less the threads large pictures cannot afford, whose
  // frames the video stage keeps instead (the stage's at the next video
  // packet, the decoder's at its next reopen).
  const int32_t wanted = ChooseVideoDecoderThreads(input);
  const int32_t threads = CapThreadsForPicture(wanted, width, height);
  videoExtraDepth = size_t(wanted - threads);
  std::lock_guard<std::mutex> lock(*videoDecoderLock);
  if (videoDecoder) videoDecoder->threadCount = threads;
}

void CFFPlayer::SetOutputFeedback(const OutputFeedback& outputs) { feedback = outputs; }

void CFFPlayer::SetFaultNotice(FaultNotice notice) { faultNotice = notice; }

int CFFPlayer::InterruptCallback(void* opaque) {
  CFFPlayer* engine = static_cast<CFFPlayer*>(opaque);
  if (engine->abortInput) return 1;
  if (engine->containerRequests > 0 &&
      SteadyNowNs() - engine->containerRequestSince > kBlockedReadPatienceMs * kNsPerMs) {
    return 1;
  }
  if (engine->inputWatch.Stalled()) {
    engine->watchStalled = true;
    return 1;
  }
  if (engine->demuxReading && std::this_thread::get_id() == engine->demuxThreadId.load()) {
    engine->WatchDemuxRead();
  }
  return 0;
}

void CFFPlayer::CreateComponents() {
  videoStage =
      std::make_unique<CFrameStage>(this, &VideoStepCallback, &av_frame_free, &FramePtsAccessor);
  audioStage =
      std::make_unique<CFrameStage>(this, &AudioStepCallback, &av_frame_free, &FramePtsAccessor);
  videoStage->SetEndOfInputGate(&DeliverLastFramesWhilePlaying);
  videoStage->SetByteBudget(kVideoStageBytes);
  audioStage->SetEndOfInputGate(&DeliverLastFramesWhilePlaying);
  // The stage threads are already waiting; the components they reach are set
  // under their locks.
  {
    std::lock_guard<std::mutex> lock(*videoDecoderLock);
    videoDecoder = std::make_unique<CFFDecodeVideo>();
    videoDecoder->forceOpen = 1;
  }
  {
    std::lock_guard<std::mutex> lock(*audioDecoderLock);
    audioDecoder = std::make_unique<CFFDecodeAudio>();
    audioDecoder->forceOpen = 1;
  }
  {
    std::lock_guard<std::mutex> lock(*videoScalerLock);
    videoScaler = std::make_unique<CFFVideoScaler>();
    videoScaler->rebuild = 1;
  }
  {
    std::lock_guard<std::mutex> lock(*audioResamplerLock);
    audioResampler = std::make_unique<CFFAudioResampler>();
    audioResampler->rebuild = 1;
  }
}

bool CFFPlayer::HoldsComponents() {
  return opened || demuxThread || formatContext != nullptr || videoStage || audioStage ||
         videoDecoder || audioDecoder || videoScaler || audioResampler;
}

// Called only by the thread that owns the container at the moment: the host
// during Open, the demux thread inside an iteration.
void CFFPlayer::RefreshView(AVFormatContext* context) {
  if (context->nb_streams == knownStreams.size() && context->duration == knownDuration &&
      context->start_time == knownStartUs) {
    return;
  }
  std::lock_guard<std::mutex> lock(*streamInfoLock);
  knownStreams.resize(context->nb_streams);
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVStream* stream = context->streams[i];
    StreamSummary& summary = knownStreams[i];
    summary = StreamSummary{};
    summary.timeBase = TimeBaseOf(stream->time_base);
    summary.timeBaseRational = stream->time_base;
    summary.averageFrameRate = stream->avg_frame_rate;
    summary.realFrameRate = stream->r_frame_rate;
    summary.codecTimeBase = CodecTimeBaseOf(stream);
    summary.endUs = StreamEndUs(stream);
    if (const AVCodecParameters* parameters = stream->codecpar) {
      summary.type = parameters->codec_type;
      summary.codecId = parameters->codec_id;
      summary.frameSize = parameters->frame_size;
      summary.sampleRate = parameters->sample_rate;
      summary.fieldOrder = parameters->field_order;
      summary.videoDelay = parameters->video_delay;
      summary.width = parameters->width;
      summary.height = parameters->height;
    }
  }
  knownDuration = context->duration;
  knownStartUs = context->start_time;
}

}  // namespace velmora
