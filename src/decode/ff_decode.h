// Stream decoders: one FFmpeg codec context per selected stream, recreated
// when the stream's parameters change, feeding every released frame into the
// caller's list with the "WasReallocated" marker. Each counts the failures
// it meets in a row (a packet the codec refuses, a frame it fails to give),
// so that its owner can tell a run of them from a stray one.
//
// Threading: Decode and Drain run on the demux thread under the engine's
// decoder lock for this decoder; the engine's flush (at a seek and at close)
// calls Flush and touches the fields under the same lock. The decoder has no
// lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decode/ffmpeg.h"

namespace velmora {

// Name and values of the marker every decoded frame carries.
inline constexpr const char* kReallocatedKey = "WasReallocated";
inline constexpr const char* kReallocatedTrue = "True";
inline constexpr const char* kReallocatedFalse = "False";

using FrameList = std::vector<AVFrame*>;

// True when the frame's "WasReallocated" entry is "True" exactly (byte-wise).
bool MarkedReallocated(const AVFrame* frame);

class CFFDecodeBase {
 public:
  // Appends every frame the packet releases to `frames` (owned by the caller
  // from then on). 0: more input needed or end of stream; -1: no context,
  // packet refused or no frame; other negative: avcodec_receive_frame's code.
  int32_t Decode(AVFormatContext* formatContext, AVPacket* packet, FrameList& frames);
  // End of input: appends every frame the codec still holds back (marked
  // "False"), past pictures that fail to decode, then flushes it so that it
  // takes packets again. 0 when drained; -1 without an open context or when
  // a frame cannot be allocated; the codec's error when it kept failing
  // (kMaxDrainErrors times).
  int32_t Drain(FrameList& frames);
  static constexpr int32_t kMaxDrainErrors = 1024;
  // Drops every packet and frame the codec holds. A context that failed to
  // open is kept (see Decode) but cannot be flushed: nothing happens then.
  void Flush();

  const AVCodec* codec = nullptr;
  AVCodecContext* codecContext = nullptr;
  int32_t forceOpen = 0;
  // Decoding threads the next (re)creation of the context asks for; 0 lets
  // the library choose. The owner sets it; a context already open keeps its
  // count until the next reopen. openedThreadCount is what the current
  // context was asked for.
  int32_t threadCount = 0;
  int32_t openedThreadCount = 0;
  // Pictures the codec may leave undecoded, set by the owner before each
  // packet (AVCodecContext::skip_frame): the default decodes every picture.
  AVDiscard skipFrame = AVDISCARD_DEFAULT;

  // A run of failures: kFailureRun of them with no frame in between (a
  // second of pictures at 25 per second; for sound, a second or more). The
  // run goes on until a frame comes, and is told again each time it has
  // grown by kFailureRun more.
  static constexpr int32_t kFailureRun = 25;
  struct FailureRun {
    int32_t count = 0;  // failures in a row so far
    int error = 0;      // the last one's code
  };
  // True, with the run as it stands, when the failures in a row have grown
  // by kFailureRun since the run was last told (or began).
  bool TakeFailureRun(FailureRun* run);

 protected:
  CFFDecodeBase() = default;
  ~CFFDecodeBase();  // not virtual: always destroyed through its own class

  virtual int32_t NeedsReopen(AVFormatContext* formatContext, AVPacket* packet) = 0;
  virtual AVDictionary* CreateOptions() = 0;
  // Called with the frames one Decode or Drain received, frames[first] on,
  // before they go to the caller; they may be replaced. Nothing by default.
  virtual void TakeReceived(FrameList& frames, size_t first);

 private:
  // Receives every frame the codec releases into `frames`, each marked.
  int32_t ReceiveFrames(bool reopened, FrameList& frames);
  // A result of the codec: a failure lengthens the run; waiting for input
  // and the end of the output are none.
  void NoteFailure(int error);

  FailureRun failures;
  int32_t failuresTold = 0;  // the run's length when last told
};

class CFFViewJoin;

// The video decoder asks for both views of a multiview (MV-HEVC) stream where
// FFmpeg decodes them and joins each picture's two into one side by side
// (ff_view_join.h).
class CFFDecodeVideo final : public CFFDecodeBase {
 public:
  CFFDecodeVideo();
  ~CFFDecodeVideo();

  // The stream's picture size as of the context's last opening: a packet of
  // another size opens the context anew.
  struct ReopenKey {
    int32_t width = 0;
    int32_t height = 0;
  };
  ReopenKey reopenKey;

 protected:
  int32_t NeedsReopen(AVFormatContext* formatContext, AVPacket* packet) override;
  AVDictionary* CreateOptions() override;
  void TakeReceived(FrameList& frames, size_t first) override;

 private:
  std::unique_ptr<CFFViewJoin> viewJoin;
};

// Decodes sound on one thread (threadCount 1).
class CFFDecodeAudio final : public CFFDecodeBase {
 public:
  CFFDecodeAudio();
  ~CFFDecodeAudio();

  // The stream's codec and sample rate as of the context's last opening: a
  // packet of another codec or rate opens the context anew.
  struct ReopenKey {
    int32_t codecId = AV_CODEC_ID_AAC;
    int32_t sampleRate = 0;
  };
  ReopenKey reopenKey;

 protected:
  int32_t NeedsReopen(AVFormatContext* formatContext, AVPacket* packet) override;
  AVDictionary* CreateOptions() override;
};

}  // namespace velmora
