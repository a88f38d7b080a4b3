// CFFPlayer: the playback engine. It opens one movie at a time, runs the
// demux thread that routes the packets of the selected video and audio
// streams through their decoders into the two frame stages, times the
// release of frames from the stages, hands converted frames to its owner and
// repositions the movie.
//
// Threads
//   host threads   every public operation; the owner serialises them (the
//                  control object holds its engineLock around each call)
//   demux thread   DemuxLoop, RouteVideoPacket, RouteAudioPacket
//   video stage    VideoStageCallback -> PresentVideoFrame (consumer thread of
//                  videoStage)
//   audio stage    AudioStageCallback (consumer thread of audioStage)
//
// Locks (each a heap mutex owned by the engine)
//   containerLock       reading and repositioning formatContext: the demux
//                       thread for one whole iteration (read, route, pushes);
//                       Seek from before positionLock to its end
//   positionLock        seeking, seekSkipCount, pausedBeforeSeek and the
//                       writes of lastVideoPts: Seek; the video step around
//                       the seek tail
//   videoStageLock      videoStage      audioStageLock      audioStage
//   videoDecoderLock    videoDecoder    audioDecoderLock    audioDecoder
//                       (the host takes videoDecoderLock alone to set the
//                       video decoder's thread count at open and at track
//                       selection, after releasing viewLock)
//   videoScalerLock     videoScaler     audioResamplerLock  audioResampler
//   viewLock            viewStreams and viewDuration (the host's view of
//                       the container), a leaf lock
//   inputWatch's watchLock  the input watch's record of the I/O contexts;
//                       a leaf lock, taken inside FFmpeg's input calls (the
//                       interrupt callback and the I/O open and close
//                       callbacks), so under containerLock or during Open
//
// Orders that hold two locks:
//   containerLock -> positionLock -> one component lock   (Seek and Flush)
//   containerLock -> one component lock                   (demux iteration)
//   containerLock -> viewLock                             (demux iteration)
//   videoScalerLock -> owner's frameLock                  (video hand-over)
//   audioResamplerLock -> owner's audioSinkLock           (audio hand-over)
// No path holds two component locks at once. The stage consumers never take
// containerLock, so a push blocked on a full stage always ends when that
// stage's consumer takes a frame; a Seek waiting for containerLock holds no
// other engine lock meanwhile.
//
// Container access: the demux thread and Seek never use formatContext at the
// same time (containerLock). A read blocked on a stalled input is aborted
// through the container's interrupt callback once a Seek has waited for the
// container for kBlockedReadPatienceMs, or when Close has begun; the loop
// ignores the aborted read, and the seek clears the marks it leaves on the
// input. Host-side input operations (open, stream probing, repositioning)
// are abandoned after kInputStallTimeoutMs without progress: no byte
// arriving through any of the input's I/O contexts, nested ones included,
// and no packet read (input_watch.h). The stage steps
// never read the container: they use the time bases cached at open and at
// track selection.
//
// End of the input: at the first end-of-file read after an open or a seek
// the demux thread drains both decoders into the stages (under containerLock,
// so a seek cannot mix their frames with the new position's) and marks both
// stages, which then deliver down to their last frame; a push or flush clears
// the mark. While a seek made when paused is landing, the video stage's mark
// releases only the frames the landing needs, and after the landing none
// until the host plays (SendEndOfInput). The thread then waits on
// readAgainEvent, holding no lock, before it reads again.
//
// Waits and what ends them: the demux thread's wait on playEvent ends with
// Play, a seek or Close (which sets it); its wait on readAgainEvent after an
// end-of-file read ends with a seek, Pause, Close or a track selection (each
// sets it) or after kEndOfFileWaitMs; a push blocked on a full stage ends
// when that stage's consumer takes a frame (Close joins the demux thread
// while the consumers still run); the consumers' waits end with the stage's
// destructor.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decode/ff_audio_resampler.h"
#include "decode/ff_decode.h"
#include "decode/ff_video_scaler.h"
#include "decode/ffmpeg.h"
#include "engine/frame_callbacks.h"
#include "engine/frame_stage.h"
#include "engine/input_watch.h"
#include "platform/event/manual_reset_event.h"

namespace velmora {

// Clock anchor of one stage: when the anchor frame was released (steady
// clock, ns) and that frame's media time (ms).
struct PresentationClock {
  int64_t anchorTime = 0;
  int64_t anchorMediaMs = 0;
};

// Codec type and time base (numerator / denominator) of one stream, and
// what the video decoder's thread rule reads of it.
struct StreamSummary {
  AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
  double timeBase = 0.0;
  AVRational timeBaseRational{0, 1};
  AVRational averageFrameRate{0, 1};
  AVRational realFrameRate{0, 1};
  AVCodecID codecId = AV_CODEC_ID_NONE;
  int32_t frameSize = 0;
  int32_t sampleRate = 0;
};

class CFFPlayer {
 public:
  static constexpr int32_t kSeekSkipCount = 6;
  // Input operations on the host thread give up after this long without the
  // input making progress.
  static constexpr int64_t kInputStallTimeoutMs = 10000;
  // A read of the demux thread that a Seek has waited for this long is
  // aborted; quicker reads (local files, buffered data) always complete.
  static constexpr int64_t kBlockedReadPatienceMs = 100;
  // After an end-of-file read the demux thread reads again at the latest
  // after this long, so that an input that grows is still followed.
  static constexpr uint32_t kEndOfFileWaitMs = 50;

  CFFPlayer(void* owner, VideoFrameCallback onVideoFrame, AudioFrameCallback onAudioFrame);
  ~CFFPlayer();
  CFFPlayer(const CFFPlayer&) = delete;
  CFFPlayer& operator=(const CFFPlayer&) = delete;

  // Open and close (ff_player.cpp). Open may throw std::runtime_error when the
  // path cannot be converted; an engine that still holds components is
  // closed first.
  void Open(std::u16string path);
  void Close();

  // State (ff_player.cpp); each answers 0 or does nothing unless opened.
  bool IsOpened();
  void Play();
  void Pause();
  bool IsPlaying();
  bool IsEndOfFile();
  int64_t GetDuration();
  int32_t GetNumberOfAudioTracks();
  void SelectAudioTrack(int32_t track);

  // Position (seek.cpp).
  void Seek(int64_t ms);
  void Stop();
  int64_t GetCurrentPlayingTime();
  void Flush();

  // Demux thread (demux_loop.cpp).
  void DemuxLoop();
  void RouteVideoPacket(AVPacket* packet);
  void RouteAudioPacket(AVPacket* packet);
  // One iteration of the loop under containerLock; true at the end of file.
  bool ReadAndRoute();
  void SendEndOfInput();

  // Stage steps and timing (presentation.cpp).
  void PresentVideoFrame(AVFrame* frame);
  void WaitForPresentationTime(bool forAudio, PresentationClock& clock, int64_t timestamp);

  // Interrupt callback of the container (ff_player.cpp): non-zero aborts the
  // blocking input operation in progress.
  static int InterruptCallback(void* opaque);

  // Fields. Each component pointer is read or changed only with its lock
  // held (Open creates them before any thread can reach them).
  std::unique_ptr<std::mutex> videoStageLock;
  std::unique_ptr<std::mutex> audioStageLock;
  std::unique_ptr<std::mutex> videoDecoderLock;
  std::unique_ptr<std::mutex> audioDecoderLock;
  std::unique_ptr<std::mutex> audioResamplerLock;
  std::unique_ptr<std::mutex> videoScalerLock;
  std::unique_ptr<std::mutex> positionLock;
  std::unique_ptr<std::thread> demuxThread;
  std::atomic<bool> opened{false};
  std::atomic<bool> pausedBeforeSeek{false};
  std::atomic<bool> seeking{false};
  std::atomic<int32_t> seekSkipCount{0};
  std::atomic<bool> closing{false};
  std::atomic<bool> endOfFile{false};
  void* owner = nullptr;
  VideoFrameCallback onVideoFrame = nullptr;
  AudioFrameCallback onAudioFrame = nullptr;
  // Written only by host threads; read by the demux thread and, as a sign that
  // a movie is open, by the stage steps.
  std::atomic<AVFormatContext*> formatContext{nullptr};
  std::atomic<int32_t> videoStreamCount{0};
  std::atomic<int32_t> videoStreamIndex{-1};
  std::atomic<int32_t> audioStreamCount{0};
  std::atomic<int32_t> audioStreamIndex{-1};
  std::atomic<int64_t> lastVideoPts{0};
  PresentationClock videoClock;
  PresentationClock audioClock;
  ManualResetEvent playEvent{false};
  // Set by every host operation that ends the demux thread's wait at the
  // end of file; reset by that thread before each read.
  ManualResetEvent readAgainEvent{false};
  // Reads of the container by the demux thread since construction.
  std::atomic<int64_t> containerReads{0};
  // The decoders have been sent the end of input since the last open or
  // seek. Guarded by containerLock (Open writes it before the demux thread
  // starts).
  bool endOfInputSent = false;
  std::unique_ptr<CFrameStage> videoStage;
  std::unique_ptr<CFrameStage> audioStage;
  std::unique_ptr<CFFDecodeVideo> videoDecoder;
  std::unique_ptr<CFFDecodeAudio> audioDecoder;
  std::unique_ptr<CFFAudioResampler> audioResampler;
  std::unique_ptr<CFFVideoScaler> videoScaler;

  // Container access (see the comment at the top).
  std::unique_ptr<std::mutex> containerLock;
  // Host operations waiting for containerLock, and since when (steady clock,
  // ns): while positive the demux thread lets them in before its next
  // iteration, and a read that keeps them waiting too long aborts.
  std::atomic<int32_t> containerRequests{0};
  std::atomic<int64_t> containerRequestSince{0};
  // Set by Close: every blocking input operation aborts.
  std::atomic<bool> abortInput{false};
  // Stall watch of a host-side input operation: armed only while the host
  // thread itself works on the container (no demux thread reads then).
  CInputWatch inputWatch;

  // Time bases of the selected streams as doubles (numerator / denominator),
  // 0 without a movie; the stage steps read these instead of the container.
  std::atomic<double> videoTimeBase{0.0};
  std::atomic<double> audioTimeBase{0.0};

  // The host's view of the container: codec type and time base of every
  // stream, and the duration. Refreshed by whichever thread owns the
  // container when they change, so host queries never read the container
  // while the demux thread reads it.
  std::unique_ptr<std::mutex> viewLock;
  std::vector<StreamSummary> viewStreams;
  int64_t viewDuration = AV_NOPTS_VALUE;

 private:
  void CreateComponents();
  bool HoldsComponents();
  // Sets the video decoder's thread count for its next (re)open from the
  // selected video stream and audio track (decoder_threads.h): the one place
  // the count is chosen.
  void ChooseVideoThreadCount();
  void RefreshView(AVFormatContext* context);
};

// Stage callbacks registered at open (presentation.cpp).
void VideoStageCallback(void* owner, AVFrame* frame);
void AudioStageCallback(void* owner, AVFrame* frame);
// FFmpeg log callback that ignores every message.
void SilentLogCallback(void* context, int level, const char* format, va_list arguments);

// Conversions, each truncating toward zero; results outside the signed 64-bit
// range are clamped to it, NaN gives 0.
int64_t TruncateToInt64(double value);
// Container duration (microseconds, or AV_NOPTS_VALUE) to milliseconds.
int64_t DurationToMilliseconds(int64_t duration);
// Milliseconds to stream time and back, with the time base as a double.
int64_t MillisecondsToStreamTime(int64_t ms, double timeBase);
int64_t StreamTimeToMilliseconds(int64_t timestamp, double timeBase);
// A time base as a double: numerator / denominator, 0 for a zero denominator.
double TimeBaseOf(AVRational timeBase);
// A frame's timestamp shortened to 95 %, in stream ticks.
int64_t ScaleTimestamp(int64_t pts);
// Media time in milliseconds of a scaled timestamp; 0 for a time base of 0.
int64_t MediaMilliseconds(int64_t scaled, double timeBase);
// Width requested from the video converter: the source width rounded down to
// a multiple of 8 (through a double quotient, so 488 x 7 gives 480).
int32_t VideoOutputWidth(int32_t width, int32_t height);
// Steady clock in nanoseconds; every reading exceeds 50 ms, so a zeroed clock
// anchor always counts as older than 50 ms.
int64_t SteadyNowNs();

}  // namespace velmora
