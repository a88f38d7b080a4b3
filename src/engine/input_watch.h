// CInputWatch: tells whether the movie's input still makes progress during
// a host-side input operation (open, stream probing, repositioning), so that
// the interrupt callback abandons only input that has stalled.
//
// Progress is bytes arriving through any of the input's I/O contexts: the
// container's own and every one a demuxer opens for itself (HLS and DASH
// read their playlists and segments through such nested contexts, while the
// container's own position stays where the playlist ended). The nested ones
// are found through the container's io_open and io_close2 callbacks, which
// the watch wraps around FFmpeg's own; the default opening and closing are
// unchanged. Packets that the demuxer reads count as well (a stream's
// new-packets event, which the watch clears): an RTSP input has no I/O
// context at all, its bytes come through connections of the demuxer's own.
//
// Threads and locks
//   Attach, Arm, Disarm, Forget  the thread that owns the container (the host
//                                during Open, Seek and Close)
//   Stalled                      the interrupt callback, on whichever thread
//                                runs an input operation while armed; only
//                                the thread that armed the watch looks at
//                                the streams (a protocol's own thread, as
//                                the async one has, must not)
//   OpenInput, CloseInput        FFmpeg, on the thread that runs the demuxer
//   watchLock guards every field below it; a leaf lock, held for a few
//   field updates only (never across a call into FFmpeg).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "decode/ffmpeg.h"

namespace velmora {

class CInputWatch {
 public:
  CInputWatch();
  CInputWatch(const CInputWatch&) = delete;
  CInputWatch& operator=(const CInputWatch&) = delete;

  // Routes the I/O contexts that context's demuxers open and close through
  // the watch. Before avformat_open_input; takes context's opaque field.
  void Attach(AVFormatContext* context);
  // Starts a watched operation on context: it stalls after timeoutMs without
  // progress. Disarm ends it.
  void Arm(AVFormatContext* context, int64_t timeoutMs);
  void Disarm();
  // True while armed once no byte has arrived for the time-out. Each byte
  // that arrives, and each nested input that opens, restarts the time.
  bool Stalled();
  // The container and its I/O contexts are gone (closed, or a failed open).
  void Forget();

 private:
  struct Input {
    AVIOContext* context;
    int64_t position;
  };

  static int OpenInput(AVFormatContext* context, AVIOContext** input, const char* url, int flags,
                       AVDictionary** options);
  static int CloseInput(AVFormatContext* context, AVIOContext* input);
  // Under watchLock: whether any position moved since the last look.
  bool Moved();

  std::atomic<bool> armed{false};
  std::unique_ptr<std::mutex> watchLock;
  AVFormatContext* container = nullptr;
  int64_t containerPosition = -1;
  std::vector<Input> nested;
  bool openedSinceLook = false;
  int64_t timeoutNs = 0;
  int64_t deadline = 0;
  std::thread::id operationThread;
  // FFmpeg's own callbacks, which the wrappers call.
  int (*defaultOpen)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
  int (*defaultClose)(AVFormatContext*, AVIOContext*) = nullptr;
};

}  // namespace velmora
