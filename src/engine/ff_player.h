// CFFPlayer: the playback engine (not the C API's VelmoraPlayer* calls, the
// Python Player or the demo host's Player). It opens one movie at a time,
// runs the demux thread that routes the packets of the selected video and
// audio streams through their decoders into the two frame stages, times the
// release of frames from the stages, hands converted frames to its owner and
// repositions the movie.
//
// Threads
//   host threads   every public operation; the owner serialises them (the
//                  control object holds its engineLock around each call);
//                  Pause, Play and Close call the feedback's soundPause,
//                  soundRelease and soundStop holding no engine lock
//   demux thread   DemuxLoop, RouteVideoPacket, RouteAudioPacket, and the
//                  subtitle streams' packets into `subtitles`
//   video stage    VideoStepCallback -> VideoStep (consumer thread of
//                  videoStage); calls the owner's feedback soundHeard,
//                  soundRelease and picturePresented holding no engine lock
//                  and the owner's fault notice (frame_callbacks.h) for the
//                  faults its reads and decoders meet, under containerLock
//                  (from inside a read, for one that stalls: the interrupt
//                  callback on the demux thread)
//   audio stage    AudioStepCallback -> AudioStep (consumer thread of
//                  audioStage); in a movie without pictures it takes
//                  positionLock alone for the seek tail and the position
//                  (AdvanceSoundSeekTail); calls the feedback's soundHold
//                  inside the audio hand-over (audioResamplerLock -> owner's
//                  audioSinkLock), and soundRelease there too when the
//                  picture came first (audioResamplerLock -> owner's
//                  volumeLock)
//
// Locks (each a heap mutex owned by the engine)
//   containerLock       reading and repositioning formatContext: the demux
//                       thread for one whole iteration (read, route, pushes,
//                       the end of the input); Seek from before positionLock
//                       to its end
//   positionLock        the seek tail (seeking, seekTarget, seekLanded,
//                       landingPts, pausedBeforeSeek, seekSerial) and the
//                       writes of lastVideoPts and lastSoundPts: Seek; Play
//                       and Pause (a seek's landing takes the state they ask
//                       for); the video step around the seek tail, or the
//                       audio step in a movie without pictures; the demux
//                       thread at the end of the input (SettleSeekAtEnd)
//   videoStageLock      videoStage      audioStageLock      audioStage
//   videoDecoderLock    videoDecoder    audioDecoderLock    audioDecoder
//                       (the host takes videoDecoderLock alone to set the
//                       video decoder's thread count at open and at track
//                       selection, after releasing streamInfoLock)
//   videoScalerLock     videoScaler     audioResamplerLock  audioResampler
//   streamInfoLock      knownStreams, knownDuration and knownStartUs (the
//                       host's record of the container), a leaf lock
//   inputWatch's watchLock  the input watch's record of the I/O contexts;
//                       a leaf lock, taken inside FFmpeg's input calls (the
//                       interrupt callback and the I/O open and close
//                       callbacks), so under containerLock or during Open
//   videoStage's and audioStage's queueLock  that stage's queue, its
//                       end-of-input mark, gate and media times
//                       (frame_stage.h); a leaf but for the gate, which
//                       reads playEvent (events are leaves) and
//                       containerRequests under it
//   subtitles' tracksLock  the subtitle tracks (subtitle/subtitles.h); a
//                       leaf, taken by the demux thread under containerLock,
//                       by the host in Open, Close and the owner's subtitle
//                       calls, in Flush, and by the owner's video hand-over
//                       under videoScalerLock
//
// Orders that hold two locks:
//   containerLock -> positionLock -> one component lock   (Seek, in Flush)
//   containerLock -> positionLock                         (end of the input)
//   containerLock -> one component lock                   (demux iteration)
//   containerLock -> streamInfoLock                       (demux iteration)
//   videoStageLock -> videoStage's queueLock              (push, end-of-input
//   audioStageLock -> audioStage's queueLock               mark, flush; and
//                                                          before each audio
//                                                          push, alone, whether
//                                                          the pictures starve)
//   videoScalerLock -> owner's frameLock                  (video hand-over)
//   videoScalerLock -> subtitles' tracksLock              (the hand-over's
//                                                          subtitle, drawn by
//                                                          the owner)
//   containerLock -> subtitles' tracksLock                (demux iteration)
//   positionLock -> subtitles' tracksLock                 (Seek, in Flush)
//   audioResamplerLock -> owner's audioSinkLock           (audio hand-over,
//                                                          and the hold)
//   audioResamplerLock -> owner's volumeLock              (the audio step's
//                                                          release of a hold)
//   containerLock -> owner's errorLock                    (the fault notice; a
//                                                          leaf of the owner's)
// The video step calls the owner's feedback with no engine lock held.
// No path holds two component locks at once. The stage consumers never take
// containerLock, so a push blocked on a full stage always ends when that
// stage's consumer takes a frame (the video step's hold after a paused seek
// lets its frame go as soon as a Seek asks for the container, as the audio
// step's does in a movie without pictures, and so does a paused stage that
// keeps the frames read past its capacity); a Seek
// waiting for containerLock holds no other engine lock meanwhile.
//
// clang-format off
// Waits and what ends them
//   demux thread on playEvent             Play, a seek or Close (which sets it)
//   demux thread on readAgainEvent        a seek, Pause, Close or a track selection (each sets
//     after an end-of-file read           it), or kEndOfFileWaitMs
//   a push blocked on a full stage        that stage's consumer taking a frame (Close joins the
//     (or, past its capacity, at 1024     demux thread while the consumers still run)
//     frames or 10 s of media)
//   the stage steps' holds while paused   Play, a seek (its request for the container, or the
//     (also after a paused seek landed)   play event it sets) or Close (closing, and the play
//                                         event)
//   the sound held for a meeting          the picture shown, kMeetingPresentWaitMs after its
//     (presentation.cpp)                  hand-over, a new meeting or Close
//   the video step's wait on the sound    one frame's time, or Close
//   the stage steps' pacing wait          the frame's time (at most 10 s after the previous
//     (WaitForPresentationTime)           frame's), a seek or Close
//   the stage consumers' waits            the stage's destructor; a consumer that keeps the
//                                         frames read past its capacity while paused asks
//                                         the play event every 10 ms
// clang-format on
//
// How playback runs: at the tops of demux_loop.cpp, seek.cpp, presentation.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decode/ff_audio_resampler.h"
#include "decode/ff_decode.h"
#include "decode/ff_video_scaler.h"
#include "decode/ffmpeg.h"
#include "engine/atomic_rational.h"
#include "engine/conversions.h"
#include "engine/engine_problems.h"
#include "engine/frame_callbacks.h"
#include "engine/frame_stage.h"
#include "engine/input_watch.h"
#include "platform/event/event.h"
#include "subtitle/subtitles.h"

namespace velmora {

// Clock anchor of one stage: when the anchor frame was released (steady
// clock, ns; 0: none), that frame's media time (ms) and the seek serial it
// was released under.
struct PresentationClock {
  int64_t anchorTime = 0;
  int64_t anchorMediaMs = 0;
  uint32_t anchorSerial = 0;
};

// Codec type and time base (numerator / denominator) of one stream, and
// what the video decoder's thread rule reads of it.
struct StreamSummary {
  AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
  double timeBase = 0.0;
  AVRational timeBaseRational{0, 1};
  AVRational averageFrameRate{0, 1};
  AVRational realFrameRate{0, 1};
  AVFieldOrder fieldOrder = AV_FIELD_UNKNOWN;
  AVRational codecTimeBase{0, 1};
  AVCodecID codecId = AV_CODEC_ID_NONE;
  int32_t frameSize = 0;
  int32_t sampleRate = 0;
  int32_t videoDelay = 0;
  int32_t width = 0;
  int32_t height = 0;
  // Where the stream ends (StreamEndUs), us; AV_NOPTS_VALUE when unknown.
  int64_t endUs = AV_NOPTS_VALUE;
};

class CFFPlayer {
 public:
  // Input operations on the host thread give up after this long without the
  // input making progress.
  static constexpr int64_t kInputStallTimeoutMs = 10000;
  // A read of the demux thread that a Seek has waited for this long is
  // aborted; quicker reads (local files, buffered data) always complete.
  static constexpr int64_t kBlockedReadPatienceMs = 100;
  // After an end-of-file read the demux thread reads again at the latest
  // after this long, so that an input that grows is still followed.
  static constexpr uint32_t kEndOfFileWaitMs = 50;
  // The stage steps' holds while paused look for a seek or Close at least
  // this often (Play ends them at once).
  static constexpr uint32_t kSeekHoldPollMs = 5;
  // A seek decodes every picture from this long before its target (or before
  // the movie's end) on; before that, the non-reference ones are skipped. It
  // exceeds any codec's reorder delay, so the pictures around the target
  // and their timestamps come as they would without the skip.
  static constexpr int64_t kSeekSkipMarginMs = 1000;
  // The decoded pictures the video stage may hold, bytes: 20 frames of a
  // small movie, of larger ones as many as fit but at least 160 ms of them
  // (1080p at 25 fps: 4) and one more than the reordering
  // (CFrameStage::SetByteBudget). The decoder's thread count still sets how
  // early the pictures are (decoder_threads.h); the video step holds them
  // for their sound.
  static constexpr size_t kVideoStageBytes = size_t(12) << 20;

  CFFPlayer(void* owner, VideoFrameCallback onVideoFrame, AudioFrameCallback onAudioFrame);
  ~CFFPlayer();
  CFFPlayer(const CFFPlayer&) = delete;
  CFFPlayer& operator=(const CFFPlayer&) = delete;

  // Open and close (ff_player.cpp). Open may throw std::runtime_error when the
  // path cannot be converted; an engine that still holds components is
  // closed first. The answer says why the movie did not open, or that it
  // opened with nothing to play (kNoPlayableStream: IsOpened is true then,
  // and nothing will show or sound); kNone when it opened with something.
  OpenOutcome Open(std::u16string path);
  void Close();

  // State (ff_player.cpp); each answers 0 or does nothing unless opened.
  bool IsOpened();
  void Play();
  void Pause();
  bool IsPlaying();
  // The media time (us) of the picture on the window: the last presented,
  // else the last handed over (kNoMeetingTime: none since the open).
  int64_t PictureOnTheWindowUs();
  bool IsEndOfFile();
  int64_t GetDuration();
  int32_t GetNumberOfAudioTracks();
  void SelectAudioTrack(int32_t track);

  // Position and the seek tail (seek.cpp). Positions and seek targets are
  // counted from the movie's start (MovieStartUs); they follow the pictures,
  // or the sound in a movie without pictures.
  void Seek(int64_t ms);
  void Stop();
  int64_t GetCurrentPlayingTime();
  // The decoders and stages drop what they hold, each under its own lock:
  // inside Seek, and in Close before the components go.
  void Flush();
  // The video step's count of a frame through the landing of a seek, under
  // positionLock: false when the frame is not shown (untimed, decoded before
  // the seek, or before its target); the first frame at or after the target
  // is the landing (*landing, when given). A frame shown becomes the playing
  // position.
  bool AdvanceSeekTail(int64_t pts, uint32_t serial, bool* landing = nullptr);
  // The audio step's equivalent in a movie without pictures, for a frame of
  // sound starting at `pts`: the first sound at or after the target is the
  // landing (*landing), which restores the play state and ends the seek once
  // it is handed on (EndSoundSeek); the sound before it is dropped. Sound taken becomes the
  // playing position.
  bool AdvanceSoundSeekTail(int64_t pts, uint32_t serial, bool* landing);
  // The landing sound is handed on: the seek of `serial` ends, under
  // positionLock.
  void EndSoundSeek(uint32_t serial);
  // The video step waits here while paused (also after a seek made while
  // paused has landed), so that the picture on the window stays; false when
  // the frame is not to be shown (a seek or Close came).
  bool WaitWhilePaused(uint32_t serial);
  // The video stream's reordering delay in its time base: how far a
  // picture's presentation time lies after the decoding timestamp it is
  // timed by.
  int64_t ReorderTicks();
  // Demux thread at the end of the input, under containerLock: a seek that
  // has not landed lands on the last frame pushed since it (`last`: the
  // last picture, or the last sound in a movie without pictures) when its
  // target lies beyond; without any it cannot land, and its play state is
  // restored at once.
  void SettleSeekAtEnd(int64_t last);
  // The seek serial a decoded frame was pushed under (stamped by the demux
  // thread in the frame's opaque field).
  static void StampSeekSerial(AVFrame* frame, uint32_t serial);
  static uint32_t SeekSerialOf(const AVFrame* frame);

  // Demux thread (demux_loop.cpp).
  void DemuxLoop();
  void RouteVideoPacket(AVPacket* packet);
  void RouteAudioPacket(AVPacket* packet);
  // One iteration of the loop under containerLock; true at the end of file.
  bool ReadAndRoute();
  void SendEndOfInput();
  // A packet was read after the decoders were drained: repositions the
  // container to take the decoders up again without a gap; false when it
  // could not (the packet is then routed as it is).
  bool ResumeAfterDrain(AVFormatContext* context);

  // Stage steps and timing (presentation.cpp).
  // The video step converts a released picture and hands it to the owner;
  // the audio step resamples released sound and hands it on.
  void VideoStep(AVFrame* frame);
  void AudioStep(AVFrame* frame);
  void WaitForPresentationTime(bool forAudio, PresentationClock& clock, int64_t timestamp);
  // What the owner tells back about its outputs; set on a host thread before
  // the first Open, read by the stage threads.
  void SetOutputFeedback(const OutputFeedback& feedback);
  // Where the faults found while playing go (frame_callbacks.h); set on a
  // host thread before the first Open, read by the demux thread.
  void SetFaultNotice(FaultNotice notice);
  // A new meeting of sound and picture: the next picture shown (Open: the
  // first; Seek: the landing) meets its sound; sound older than earliestUs
  // is dropped (kNoMeetingTime: none). Open and Seek (under positionLock).
  void BeginMeeting(int64_t earliestUs);
  // The video step: the first picture seen for a meeting.
  void NotePictureForMeeting(int64_t generation, int64_t frameUs);
  // The audio step while paused (the rule at its definition).
  bool PauseSound(uint32_t serial);
  // The audio step's part of the meeting for a frame of `startUs` to
  // `endUs`: false when the frame is dropped; `held` tells whether the
  // output keeps it unplayed.
  bool SoundMeetsPicture(int64_t startUs, int64_t endUs, bool* held);
  // The video step's wait on the heard sound, after the stage's own pacing.
  void WaitForSound(int64_t frameUs, int64_t frameLengthUs);
  // The video step after handing over a picture: the meeting, the picture's
  // hand-over time for the presentation delay.
  void AfterPictureHandedOver(int64_t frameUs, int64_t generation, bool meeting);
  // The video step: how late a presented picture was against its sound.
  void MeasurePicture(int64_t mediaUs, int64_t agoNs);
  // The audio step: silence (us) the sound waits by before a frame.
  int64_t SilenceBefore(int64_t startUs);
  static constexpr int64_t kNoMeetingTime = INT64_MIN;
  // A release from this time on drops everything kept.
  static constexpr int64_t kNeverUs = INT64_MAX;
  // Offset the loop holds sound and picture at, ms (+: sound early): the
  // picture this much before its sound.
  static constexpr int64_t kTargetOffsetMs = -15;
  // Longest wait for a meeting picture to reach the window once handed over,
  // and longest hold of the sound for a meeting picture.
  static constexpr int64_t kMeetingPresentWaitMs = 300;
  static constexpr int64_t kMaxSoundHoldMs = 2000;

  // Interrupt callback of the container (ff_player.cpp): non-zero aborts the
  // blocking input operation in progress.
  static int InterruptCallback(void* opaque);

  // Fields, one block for each lock or thread that may touch them (the lock
  // table at the top).

  // Set by the constructor and left alone until the destructor: any thread
  // reads them.
  std::unique_ptr<std::mutex> containerLock;
  std::unique_ptr<std::mutex> positionLock;
  std::unique_ptr<std::mutex> videoStageLock;
  std::unique_ptr<std::mutex> audioStageLock;
  std::unique_ptr<std::mutex> videoDecoderLock;
  std::unique_ptr<std::mutex> audioDecoderLock;
  std::unique_ptr<std::mutex> videoScalerLock;
  std::unique_ptr<std::mutex> audioResamplerLock;
  std::unique_ptr<std::mutex> streamInfoLock;
  void* owner = nullptr;
  VideoFrameCallback onVideoFrame = nullptr;
  AudioFrameCallback onAudioFrame = nullptr;

  // Host threads only.
  std::unique_ptr<std::thread> demuxThread;

  // Under containerLock (besides the container that formatContext points to).
  // The decoders have been sent the end of input since the last open, seek
  // or resumption. Open writes these before the demux thread starts.
  bool endOfInputSent = false;
  // The furthest end of a packet read since the open (us, the streams' own
  // clock; INT64_MIN: none), and whether the end of the input has been
  // weighed against the duration (once an open), and a failed read told
  // (once until a read succeeds).
  int64_t furthestReadUs = INT64_MIN;
  bool endWeighed = false;
  bool readFailureTold = false;
  // The video stream's reordering delay has been read since the open.
  bool videoReorderKnown = false;
  // What the demux thread pushed into one stage since the last open or
  // seek: the largest timestamp (INT64_MIN for none), after a resumption the
  // timestamp up to which decoded frames are dropped, as they were pushed
  // before (INT64_MIN: none), and for video the decoding timestamp of the
  // last key frame routed and of the last packet routed (INT64_MIN: none),
  // and the frame length last told to the stage (us, 0: none).
  struct StagePushes {
    int64_t last = INT64_MIN;
    int64_t dropThrough = INT64_MIN;
    int64_t lastKey = INT64_MIN;
    int64_t lastDts = INT64_MIN;
    int64_t frameUs = 0;
  };
  StagePushes videoPushes;
  StagePushes audioPushes;
  // The video stage's extra depth for the decoder threads the picture's
  // size took away (ChooseVideoThreadCount, a host thread), and what the
  // demux thread last told the stage of it (its own; Open resets both).
  static constexpr size_t kExtraDepthUntold = std::numeric_limits<size_t>::max();
  std::atomic<size_t> videoExtraDepth{0};
  size_t videoExtraDepthTold = kExtraDepthUntold;
  // While a seek is on its way, video packets decoded before this (stream
  // time) may leave their non-reference pictures undecoded: they come before
  // the target, so they would be dropped anyway. INT64_MIN: none. Set by
  // Seek, reset by Open.
  int64_t seekSkipBefore = INT64_MIN;

  // Under positionLock: the seek tail (seek.cpp). Written with the lock held
  // (Open resets them while no other engine thread runs); atomics, so that
  // the demux thread, the audio step and the host read them without it.
  std::atomic<bool> seeking{false};
  // The seek's target in the time base of the stream the seek follows (the
  // video stream's, or the audio track's in a movie without pictures), a
  // presentation time.
  std::atomic<int64_t> seekTarget{0};
  // The landing picture has been shown: the play state is restored, and the
  // next picture shown ends the seek.
  std::atomic<bool> seekLanded{false};
  // Timestamp (video time base) of the last seek's landing picture, decided
  // in AdvanceSeekTail only (AdvanceSoundSeekTail: its landing sound, audio
  // time base, in a movie without pictures); AV_NOPTS_VALUE until it lands. The audio step
  // may time the sound of the landing against it.
  std::atomic<int64_t> landingPts{AV_NOPTS_VALUE};
  std::atomic<bool> pausedBeforeSeek{false};
  // Counts the seeks: frames pushed before a seek carry an older one.
  std::atomic<uint32_t> seekSerial{0};
  std::atomic<int64_t> lastVideoPts{0};
  // The position of a movie without pictures: the timestamp of the last
  // sound taken for presentation (audio time base), or a seek's target.
  std::atomic<int64_t> lastSoundPts{0};

  // Under each one's own component lock (videoStageLock guards videoStage,
  // and so on). Each component pointer is read or changed only with its lock
  // held (Open creates them before any thread can reach them).
  std::unique_ptr<CFrameStage> videoStage;
  std::unique_ptr<CFrameStage> audioStage;
  std::unique_ptr<CFFDecodeVideo> videoDecoder;
  std::unique_ptr<CFFDecodeAudio> audioDecoder;
  std::unique_ptr<CFFVideoScaler> videoScaler;
  std::unique_ptr<CFFAudioResampler> audioResampler;

  // Under streamInfoLock: the host's record of the container, codec type and
  // time base of every stream, and the duration. Refreshed by whichever
  // thread owns the container when they change, so host queries never read
  // the container while the demux thread reads it.
  std::vector<StreamSummary> knownStreams;
  int64_t knownDuration = AV_NOPTS_VALUE;
  // The container's start time (us), AV_NOPTS_VALUE when it tells none.
  int64_t knownStartUs = AV_NOPTS_VALUE;

  // Video stage thread only (the video step's clock); Open resets it before
  // the first frame is pushed.
  PresentationClock videoClock;
  // Audio stage thread only, likewise.
  PresentationClock audioClock;

  // Set before the first Open (SetOutputFeedback, SetFaultNotice), then only
  // read.
  OutputFeedback feedback;
  FaultNotice faultNotice = nullptr;
  // Written by Open before the demux thread starts, then only read: the
  // movie's name as FFmpeg was given it, for the messages.
  std::string movieName;
  // The meeting (presentation.cpp). meetGeneration, meetEarliestUs and
  // meetPictureUs are written by Open, Seek (under positionLock) and the
  // video step (the first picture it sees for the meeting, and the one that
  // meets); the two "generation" marks by the step named.
  std::atomic<int64_t> meetGeneration{0};
  std::atomic<int64_t> meetEarliestUs{kNoMeetingTime};
  std::atomic<int64_t> meetPictureUs{kNoMeetingTime};
  std::atomic<int64_t> soundHeldGeneration{-1};   // audio step: the output holds for it
  std::atomic<int64_t> pictureMetGeneration{-1};  // video step: its picture is shown
  // Written by the video step: how late the last measured picture reached
  // the window beyond the target offset (ns), and that picture's time.
  std::atomic<int64_t> pictureLateNs{0};
  // Written by the demux thread: how far a picture's presentation time lies
  // after the decoding timestamp it is timed by (us); 0 until known.
  std::atomic<int64_t> videoReorderUs{0};
  std::atomic<int64_t> pictureLateForUs{kNoMeetingTime};
  // Audio stage thread only (audioMeeting also read by the host's Pause):
  // the meeting it last saw, and the silences it wrote (before which sound,
  // how long) not yet seen in a measurement.
  std::atomic<int64_t> audioMeeting{-1};
  int64_t soundHeldSinceNs = 0;
  struct Silence {
    int64_t beforeUs = 0;
    int64_t us = 0;
  };
  std::vector<Silence> silences;
  std::vector<Silence> spentSilences;  // those of the last second of sound
  // Video stage thread only: the meeting it last saw, the measured delay
  // from hand-over to present (ns) and the latest hand-overs.
  int64_t videoMeeting = -1;
  int64_t videoFirstSeen = -1;
  int64_t lastPictureUs = kNoMeetingTime;
  // The heard position the last wait on the sound read, and since when it
  // has read it.
  int64_t stillHeardUs = kNoMeetingTime;
  int64_t stillSinceNs = 0;
  int64_t lastMeasuredUs = kNoMeetingTime;
  int64_t presentDelayNs = 0;
  bool presentDelayKnown = false;
  struct HandOver {
    int64_t mediaUs = kNoMeetingTime;
    int64_t atNs = 0;
  };
  HandOver handOvers[8];
  size_t nextHandOver = 0;

  // Synchronised by itself (its tracksLock), any thread: the movie's
  // subtitle tracks, filled from the subtitle streams by the demux thread
  // and from files by the owner; the owner draws the one shown into each
  // picture it is handed. Open gives it the container's streams, Close
  // empties it.
  CSubtitles subtitles;

  // Synchronised by themselves, any thread.
  ManualResetEvent playEvent{false};
  // Set by every host operation that ends the demux thread's wait at the
  // end of file; reset by that thread before each read.
  ManualResetEvent readAgainEvent{false};
  // Stall watch of a host-side input operation (its own watchLock): armed
  // only while the host thread itself works on the container (no demux
  // thread reads then).
  CInputWatch inputWatch;

  // Atomics, any thread; host threads write them unless noted.
  std::atomic<bool> opened{false};
  std::atomic<bool> closing{false};
  // Set by the demux thread at the end of file; cleared by Open and Seek.
  std::atomic<bool> endOfFile{false};
  // Written by the video stage thread: the media time (us) of the last
  // picture handed over; reset by Open.
  std::atomic<int64_t> shownPictureUs{kNoMeetingTime};
  // Read by the demux thread and, as a sign that a movie is open, by the
  // stage steps.
  std::atomic<AVFormatContext*> formatContext{nullptr};
  std::atomic<int32_t> videoStreamCount{0};
  std::atomic<int32_t> videoStreamIndex{-1};
  std::atomic<int32_t> audioStreamCount{0};
  std::atomic<int32_t> audioStreamIndex{-1};
  // Time bases of the selected streams as doubles (numerator / denominator),
  // 0 without a movie; the stage steps read these instead of the container.
  std::atomic<double> videoTimeBase{0.0};
  std::atomic<double> audioTimeBase{0.0};
  // The same as fractions, given to the converted frames.
  AtomicRational videoTimeBaseQ{AVRational{0, 1}};
  AtomicRational audioTimeBaseQ{AVRational{0, 1}};
  // Container access (seek.cpp). Host operations waiting
  // for containerLock, and since when (steady clock, ns): while positive the
  // demux thread lets them in before its next iteration, and a read that
  // keeps them waiting too long aborts.
  std::atomic<int32_t> containerRequests{0};
  std::atomic<int64_t> containerRequestSince{0};
  // Set by Close: every blocking input operation aborts.
  std::atomic<bool> abortInput{false};
  // Set by the interrupt callback when the input watch ended a host-side
  // operation for lack of data; cleared by Open before its input calls.
  std::atomic<bool> watchStalled{false};
  // The demux thread's read in progress, watched from the interrupt
  // callback on that thread (WatchDemuxRead): a read that gets no data for
  // kInputStallTimeoutMs is told once, and goes on waiting.
  std::atomic<bool> demuxReading{false};
  std::atomic<std::thread::id> demuxThreadId{};
  // Demux thread only: the container's input position last seen in a read,
  // since when it stands still, and whether the stall has been told.
  int64_t readPosition = -1;
  int64_t readProgressNs = 0;
  bool readStallTold = false;
  // Reads of the container by the demux thread (its only writer) since
  // construction.
  std::atomic<int64_t> containerReads{0};

 private:
  // Open's steps, in order (ff_player.cpp).
  void ResetForOpen();
  // False, with why in `outcome`, when the input does not open or cannot be
  // probed; true, with what the streams hold (kNone or kNoPlayableStream).
  bool OpenInputUnderStallWatch(const std::u16string& path, OpenOutcome& outcome);
  void StartDemuxThread();
  void ChooseStreams();
  void CreateComponents();
  bool HoldsComponents();
  // Sets the video decoder's thread count for its next (re)open from the
  // selected video stream and audio track (decoder_threads.h): the one place
  // the count is chosen.
  void ChooseVideoThreadCount();
  void RefreshView(AVFormatContext* context);
  // The movie's start (MovieStartUs) and its duration from there (us,
  // AV_NOPTS_VALUE when unknown), from the host's record.
  void MovieSpan(int64_t* startUs, int64_t* durationUs);
  // Demux thread (demux_loop.cpp): what a read tells of the input, and the
  // faults it finds, handed to the owner's notice.
  void NoteRead(AVFormatContext* context, int result, const AVPacket* packet);
  void WatchDemuxRead();
  void TellFault(EngineProblem problem, const std::string& message);
  // The movie's start (MovieStartUs) from the host's record (seek.cpp).
  int64_t StartUs();
  // Under positionLock (seek.cpp): a seek lands on the frame at `pts`, and
  // takes the play state it is to end in (pausedBeforeSeek).
  void LandSeekAt(int64_t pts);
  void RestoreStateBeforeSeek();
};

// Stage callbacks registered at open (presentation.cpp).
void VideoStepCallback(void* owner, AVFrame* frame);
void AudioStepCallback(void* owner, AVFrame* frame);

}  // namespace velmora
