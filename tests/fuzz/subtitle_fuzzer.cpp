// libFuzzer target of the subtitle path, file and stream. The first byte
// chooses: even, the rest is a subtitle file (.srt, .ass, .sup, ...) read
// whole into a track; odd, the next byte chooses a subtitle codec and the
// rest is its packets (each after a two-byte length), decoded into a track
// as the demux thread decodes a movie's stream. Either track is then drawn
// at a run of times for one eye's view of a half side-by-side picture and
// for the whole picture, as the video hand-over draws it. Besides the
// sanitizers, the drawings' promise is checked: every image lies inside its
// target, with a span per row.
#include <ass/ass.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "decode/ffmpeg.h"
#include "subtitle/subtitle_decoder.h"
#include "subtitle/subtitle_file.h"
#include "subtitle/subtitle_renderer.h"
#include "subtitle/subtitles.h"

namespace {

using velmora::CFFSubtitleDecoder;
using velmora::CSubtitleRenderer;
using velmora::CSubtitleTrack;
using velmora::PictureEvent;
using velmora::SubtitleImage;
using velmora::SubtitleTarget;

constexpr AVCodecID kCodecs[] = {AV_CODEC_ID_SUBRIP,
                                 AV_CODEC_ID_ASS,
                                 AV_CODEC_ID_WEBVTT,
                                 AV_CODEC_ID_MOV_TEXT,
                                 AV_CODEC_ID_HDMV_PGS_SUBTITLE,
                                 AV_CODEC_ID_DVD_SUBTITLE,
                                 AV_CODEC_ID_DVB_SUBTITLE,
                                 AV_CODEC_ID_TEXT};
constexpr int kMaxPackets = 200;

void Check(const SubtitleImage& image, const SubtitleTarget& target) {
  if (image.Empty()) return;
  if (image.x < 0 || image.y < 0 || image.x + image.width > target.width ||
      image.y + image.height > target.height ||
      image.pixels.size() != size_t(image.width) * size_t(image.height) ||
      image.spans.size() != size_t(image.height) * 2) {
    std::fprintf(stderr, "subtitle image %dx%d at %d,%d outside its %dx%d target\n", image.width,
                 image.height, image.x, image.y, target.width, target.height);
    std::abort();
  }
}

// The track drawn at times spread over its first minute, for a view and for
// the whole picture.
void Draw(ass_library* library, const CSubtitleTrack& track) {
  const SubtitleTarget view{320, 180, 2.0};
  const SubtitleTarget whole{640, 180, 1.0};
  // Made once: libass reads the system's fonts when its renderer is made.
  static CSubtitleRenderer renderer(library);
  renderer.Forget();
  for (int64_t us = 0; us < 60000000; us += 750000) {
    if (track.GetKind() == CSubtitleTrack::Kind::kText) {
      SubtitleImage image;
      renderer.DrawText(track, us, us % 2 ? whole : view, &image);
      Check(image, us % 2 ? whole : view);
    } else if (const PictureEvent* event = track.PictureAt(us)) {
      for (const SubtitleTarget& target : {view, whole}) {
        Check(CSubtitleRenderer::DrawPicture(*event, target.width, target.height), target);
      }
      velmora::AuthoredOverStereoFrame(*event, 640, 180, us % 2 == 0);
    }
  }
}

void FuzzFile(ass_library* library, const uint8_t* data, size_t size) {
  char path[] = "/tmp/velmora-subtitle-fuzz-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return;
  const ssize_t written = write(fd, data, size);
  close(fd);
  if (written == ssize_t(size)) {
    const velmora::SubtitleFile file = velmora::ReadSubtitleFile(path, library, 0, 640, 180);
    if (file.track) Draw(library, *file.track);
  }
  unlink(path);
}

void FuzzStream(ass_library* library, const uint8_t* data, size_t size) {
  if (size < 1) return;
  const AVCodecID codec = kCodecs[data[0] % (sizeof kCodecs / sizeof kCodecs[0])];
  AVCodecParameters* parameters = avcodec_parameters_alloc();
  if (!parameters) return;
  parameters->codec_type = AVMEDIA_TYPE_SUBTITLE;
  parameters->codec_id = codec;
  if (codec == AV_CODEC_ID_ASS) {
    // Text tracks carry their styles in the stream's extradata.
    const std::string header = CSubtitleTrack::DefaultTextStyles();
    parameters->extradata =
        static_cast<uint8_t*>(av_mallocz(header.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (parameters->extradata) {
      header.copy(reinterpret_cast<char*>(parameters->extradata), header.size());
      parameters->extradata_size = int(header.size());
    }
  }
  {
    CFFSubtitleDecoder decoder(parameters, AVRational{1, 1000}, 640, 180);
    CSubtitleTrack track(CFFSubtitleDecoder::KindOf(codec), library);
    if (track.GetKind() == CSubtitleTrack::Kind::kText) track.SetTextStyles(decoder.TextStyles());
    AVPacket* packet = av_packet_alloc();
    size_t at = 1;
    int64_t pts = 0;
    for (int count = 0; packet && at + 2 <= size && count < kMaxPackets; ++count) {
      const size_t length = std::min<size_t>(size_t(data[at]) << 8 | data[at + 1], size - at - 2);
      at += 2;
      if (av_new_packet(packet, int(length)) < 0) break;
      std::copy(data + at, data + at + length, packet->data);
      at += length;
      packet->pts = packet->dts = pts;
      packet->duration = 1000;
      pts += 700;
      decoder.Decode(packet, track, 0);
      av_packet_unref(packet);
      if (count == kMaxPackets / 2) decoder.Flush();  // a seek half-way
    }
    av_packet_free(&packet);
    Draw(library, track);
  }
  avcodec_parameters_free(&parameters);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static ass_library* library = [] {
    av_log_set_level(AV_LOG_QUIET);
    ass_library* made = ass_library_init();
    ass_set_message_cb(
        made, [](int, const char*, va_list, void*) {}, nullptr);
    return made;
  }();
  if (!library) return 0;
  if (data[0] % 2 == 0) {
    FuzzFile(library, data + 1, size - 1);
  } else {
    FuzzStream(library, data + 1, size - 1);
  }
  return 0;
}
