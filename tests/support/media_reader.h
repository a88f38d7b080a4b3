// Reads the packets of a media file for tests that drive the decoders and
// converters directly.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "decode/ff_decode.h"
#include "decode/ffmpeg.h"
#include "decode/ffmpeg_ptr.h"

namespace velmora::test {

class MediaReader {
 public:
  // Opens `path` and reads its stream information; fails the current test
  // when the file does not open.
  explicit MediaReader(const std::string& path);
  ~MediaReader();
  MediaReader(const MediaReader&) = delete;
  MediaReader& operator=(const MediaReader&) = delete;

  // Index of the best stream of `type`, or -1.
  int StreamIndex(AVMediaType type) const;
  // Reads the next packet of stream `streamIndex` into `packet` (unreferenced
  // first); false at the end of the file.
  bool Next(int streamIndex, AVPacket* packet);

  AVFormatContext* formatContext = nullptr;
};

// Frames owned by a test, freed with it.
struct OwnedFrames {
  OwnedFrames() = default;
  ~OwnedFrames();
  OwnedFrames(const OwnedFrames&) = delete;
  OwnedFrames& operator=(const OwnedFrames&) = delete;

  std::vector<AVFrame*> items;
};

// Sends the end of input to `codecContext` and appends every frame it still
// releases.
void Drain(AVCodecContext* codecContext, std::vector<AVFrame*>& frames);

// Decodes the best stream of `type` in `path` with `decoder` (opened on its
// first packet) until `enough` frames are out, or to the end of the file and
// the end of the codec's output.
void DecodeStream(CFFDecodeBase& decoder, const std::string& path, AVMediaType type,
                  OwnedFrames& frames, size_t enough = SIZE_MAX);

// The frame's "WasReallocated" value, or "" without one.
std::string ReallocatedMarker(const AVFrame* frame);

}  // namespace velmora::test
