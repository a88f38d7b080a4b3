/*
 * Reads media files through libavformat and feeds one stream's packets to a decoder under test,
 * collecting the frames. DecodeStream drives the rest: it finds the stream, passes packets on
 * until enough frames exist, and drains the codec if the file ends first. Collected frames belong
 * to OwnedFrames, which frees them.
 */
#include "support/media_reader.h"

#include <gtest/gtest.h>

namespace velmora::test {

MediaReader::MediaReader(const std::string& path) {
  // On failure FFmpeg leaves the context null, which the other methods check. If only the stream
  // information fails, the context stays open for the destructor to close.
  if (avformat_open_input(&formatContext, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return;
  }
  if (avformat_find_stream_info(formatContext, nullptr) < 0) {
    ADD_FAILURE() << "no stream information in " << path;
  }
}

MediaReader::~MediaReader() {
  if (formatContext != nullptr) avformat_close_input(&formatContext);
}

int MediaReader::StreamIndex(AVMediaType type) const {
  if (formatContext == nullptr) return -1;
  const int index = av_find_best_stream(formatContext, type, -1, -1, nullptr, 0);
  return index < 0 ? -1 : index;
}

bool MediaReader::Next(int streamIndex, AVPacket* packet) {
  if (formatContext == nullptr) return false;
  for (;;) {
    // Releases the previous packet's data, including that of skipped streams, before av_read_frame
    // overwrites the fields.
    av_packet_unref(packet);
    if (av_read_frame(formatContext, packet) < 0) return false;
    if (packet->stream_index == streamIndex) return true;
  }
}

OwnedFrames::~OwnedFrames() {
  for (AVFrame* frame : items) av_frame_free(&frame);
}

void Drain(AVCodecContext* codecContext, std::vector<AVFrame*>& frames) {
  // A null packet puts the codec into draining mode, so it gives out the pictures it held back for
  // reordering.
  if (codecContext == nullptr || avcodec_send_packet(codecContext, nullptr) < 0) return;
  for (;;) {
    AVFrame* frame = av_frame_alloc();
    if (avcodec_receive_frame(codecContext, frame) < 0) {
      av_frame_free(&frame);
      return;
    }
    frames.push_back(frame);
  }
}

void DecodeStream(CFFDecodeBase& decoder, const std::string& path, AVMediaType type,
                  OwnedFrames& frames, size_t enough) {
  MediaReader reader(path);
  const int stream = reader.StreamIndex(type);
  decoder.forceOpen = 1;
  PacketPtr packet(av_packet_alloc());
  // Checked between packets, so the result can exceed `enough` if one packet yields several
  // frames. A missing stream has index -1, which matches no packet: the file is read to its end.
  while (frames.items.size() < enough) {
    if (!reader.Next(stream, packet.get())) {
      Drain(decoder.codecContext, frames.items);
      return;
    }
    decoder.Decode(reader.formatContext, packet.get(), frames.items);
  }
}

std::string ReallocatedMarker(const AVFrame* frame) {
  const AVDictionaryEntry* entry = av_dict_get(frame->metadata, "WasReallocated", nullptr, 0);
  return entry != nullptr ? entry->value : "";
}

}  // namespace velmora::test
