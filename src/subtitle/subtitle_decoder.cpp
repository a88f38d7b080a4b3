// CFFSubtitleDecoder: subtitle packets into track events (subtitle_decoder.h).
#include "subtitle/subtitle_decoder.h"

#include <cstring>
#include <string>

#include "decode/ffmpeg_ptr.h"

namespace velmora {

namespace {

// Windows-1252's characters 0x80 to 0x9F (0: undefined, taken as Latin-1).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Walks the text one sequence at a time: the lead byte's top bits give the length, then that many
// bytes less one must each begin with the bits 10. An empty text passes. Windows-1252 text nearly
// always fails here: 0xE9 followed by "t" announces three bytes, but "t" is no continuation byte.
bool IsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t lead = uint8_t(text[i]);
    size_t length = lead < 0x80         ? 1
                    : (lead >> 5) == 6  ? 2
                    : (lead >> 4) == 14 ? 3
                    : (lead >> 3) == 30 ? 4
                                        : 0;
    // Length 0 means a stray continuation byte or 0xF8 and above. 0xC0 and 0xC1 could only start
    // overlong forms, and leads above 0xF4 lie beyond U+10FFFF.
    if (length == 0 || lead == 0xC0 || lead == 0xC1 || lead > 0xF4) return false;
    // A sequence cut off by the end of the text counts as invalid, which also keeps the loop below
    // from reading past the end.
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((uint8_t(text[i + k]) >> 6) != 2) return false;
    }
    i += length;
  }
  return true;
}

// Three bytes are the longest form needed, because the callers' codes come from a single byte or
// from the 16-bit table. 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// A plain text (SUBTITLE_TEXT) as a dialogue line: line breaks become \N.
std::string DialogueOfPlainText(const char* text) {
  // The eight fields before the text in the event form FFmpeg's decoders give, which carries no
  // times; those go to AddText separately. The text comes last, so commas in it do no harm.
  std::string line = "0,0,Default,,0,0,0,,";
  for (const char* c = text; *c; ++c) {
    // Dropping the carriage return makes CR LF a single break: "a", CR, LF, "b" gives a\Nb.
    if (*c == '\r') continue;
    if (*c == '\n') {
      line += "\\N";
    } else {
      line += *c;
    }
  }
  return line;
}

// Used as a pair when the codec and the caller's fallback together leave either side of the canvas
// without a positive size.
constexpr int32_t kDefaultCanvasWidth = 720;
constexpr int32_t kDefaultCanvasHeight = 576;

}  // namespace

// Valid UTF-8 comes back unchanged, so a second pass does no harm: Decode converts a packet's
// bytes and AddEvent runs the decoded lines through here again.
std::string SubtitleTextAsUtf8(std::string_view text) {
  if (IsUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (const char c : text) {
    const uint8_t byte = uint8_t(c);
    char32_t code = byte;
    // Only 0x80 to 0x9F differ from Latin-1, where the byte is the code itself. 0x93 reads entry
    // 19 and becomes 0x201C; 0x81 has a 0 there and stays U+0081.
    if (byte >= 0x80 && byte < 0xA0 && kCp1252High[byte - 0x80] != 0) {
      code = kCp1252High[byte - 0x80];
    }
    AppendUtf8(out, code);
  }
  return out;
}

// Asks the codec's descriptor, which exists even when no decoder was built in. A codec without a
// descriptor counts as text.
CSubtitleTrack::Kind CFFSubtitleDecoder::KindOf(AVCodecID codec) {
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
  return descriptor && (descriptor->props & AV_CODEC_PROP_BITMAP_SUB)
             ? CSubtitleTrack::Kind::kPictures
             : CSubtitleTrack::Kind::kText;
}

// The context is stored only once the codec has opened; each earlier return leaves it null, and
// then IsOpen is false and Decode, Flush and TextStyles do nothing.
CFFSubtitleDecoder::CFFSubtitleDecoder(const AVCodecParameters* parameters, AVRational timeBase,
                                       int32_t fallbackWidth, int32_t fallbackHeight)
    : timeBase(timeBase), fallbackWidth(fallbackWidth), fallbackHeight(fallbackHeight) {
  if (!parameters) return;
  kind = KindOf(parameters->codec_id);
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  if (!codec) return;
  AVCodecContext* made = avcodec_alloc_context3(codec);
  if (!made) return;
  if (avcodec_parameters_to_context(made, parameters) < 0) {
    avcodec_free_context(&made);
    return;
  }
  // With this FFmpeg can turn packet times into subtitle.pts in microseconds by itself.
  made->pkt_timebase = timeBase;
  if (avcodec_open2(made, codec, nullptr) < 0) {
    avcodec_free_context(&made);
    return;
  }
  context = made;
}

CFFSubtitleDecoder::~CFFSubtitleDecoder() { avcodec_free_context(&context); }

std::string CFFSubtitleDecoder::TextStyles() const {
  if (!context || !context->subtitle_header || context->subtitle_header_size <= 0) return {};
  switch (context->codec_id) {
    case AV_CODEC_ID_ASS:
    case AV_CODEC_ID_SSA:
    case AV_CODEC_ID_MOV_TEXT:
      return SubtitleTextAsUtf8(
          std::string_view(reinterpret_cast<const char*>(context->subtitle_header),
                           size_t(context->subtitle_header_size)));
    default:
      return {};  // FFmpeg's plain default: the track's own reads better
  }
}

// Converts the packet's text if needed, decodes it, works out the event's times in microseconds
// and passes the result to AddEvent.
void CFFSubtitleDecoder::Decode(const AVPacket* packet, CSubtitleTrack& track, int64_t offsetUs) {
  if (!context || !packet || packet->size <= 0) return;
  // FFmpeg refuses text that is not UTF-8: such text goes in converted.
  PacketPtr converted;
  // Picture packets are binary and would be ruined by the conversion.
  if (kind == CSubtitleTrack::Kind::kText) {
    const std::string_view text(reinterpret_cast<const char*>(packet->data), size_t(packet->size));
    if (!IsUtf8(text)) {
      const std::string utf8 = SubtitleTextAsUtf8(text);
      converted.reset(av_packet_alloc());
      // The new packet is sized for the converted text, which can be longer than the original. The
      // copied properties bring the timestamps, without which the event would have no start.
      if (!converted || av_new_packet(converted.get(), int(utf8.size())) < 0 ||
          av_packet_copy_props(converted.get(), packet) < 0) {
        return;
      }
      std::memcpy(converted->data, utf8.data(), utf8.size());
      // converted owns this packet until the function returns, so the pointer holds through the
      // decoding and the time fallback below.
      packet = converted.get();
    }
  }
  AVSubtitle subtitle{};
  int got = 0;
  // The decoders read the packet only; older FFmpeg declares it writable.
  if (avcodec_decode_subtitle2(context, &subtitle, &got, const_cast<AVPacket*>(packet)) < 0 ||
      !got) {
    return;
  }
  int64_t baseUs = subtitle.pts;
  // Falls back to the packet's own time when the decoder gave none: pts 1500 in a 1/1000 time base
  // becomes 1500000.
  if (baseUs == AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE && timeBase.num > 0 &&
      timeBase.den > 0) {
    baseUs = av_rescale_q(packet->pts, timeBase, AVRational{1, 1000000});
  }
  // Without any time the event cannot be placed and is dropped, but the decoded subtitle is still
  // freed below.
  if (baseUs != AV_NOPTS_VALUE) {
    // Display times are milliseconds after the base. With base 2000000, start 500, end 3000 and no
    // offset, the event runs from 2500000 to 5000000. An end of UINT32_MAX, or one not after the
    // start, leaves the event open.
    const int64_t startUs = baseUs + int64_t(subtitle.start_display_time) * 1000 + offsetUs;
    const int64_t endUs = subtitle.end_display_time == UINT32_MAX ||
                                  subtitle.end_display_time <= subtitle.start_display_time
                              ? PictureEvent::kOpenEnd
                              : baseUs + int64_t(subtitle.end_display_time) * 1000 + offsetUs;
    AddEvent(subtitle, startUs, endUs, track);
  }
  // Must come after AddEvent, which reads the rectangles this releases.
  avsubtitle_free(&subtitle);
}

// Each text rectangle becomes an event of its own, while all bitmaps of a picture subtitle go into
// one event on a shared canvas.
void CFFSubtitleDecoder::AddEvent(const AVSubtitle& subtitle, int64_t startUs, int64_t endUs,
                                  CSubtitleTrack& track) {
  if (kind == CSubtitleTrack::Kind::kText) {
    // AddText gets a length instead of an end, with -1 for an open one.
    const int64_t durationUs = endUs == PictureEvent::kOpenEnd ? -1 : endUs - startUs;
    for (unsigned i = 0; i < subtitle.num_rects; ++i) {
      const AVSubtitleRect* rect = subtitle.rects[i];
      if (rect->type == SUBTITLE_ASS && rect->ass) {
        track.AddText(startUs, durationUs, SubtitleTextAsUtf8(rect->ass));
      } else if (rect->type == SUBTITLE_TEXT && rect->text) {
        track.AddText(startUs, durationUs, SubtitleTextAsUtf8(DialogueOfPlainText(rect->text)));
      }
    }
    return;
  }
  PictureEvent event;
  event.startUs = startUs;
  event.endUs = endUs;
  // Read anew for each event, since a codec may learn its canvas size only while decoding.
  event.canvasWidth = context->width > 0 ? context->width : fallbackWidth;
  event.canvasHeight = context->height > 0 ? context->height : fallbackHeight;
  if (event.canvasWidth <= 0 || event.canvasHeight <= 0) {
    event.canvasWidth = kDefaultCanvasWidth;
    event.canvasHeight = kDefaultCanvasHeight;
  }
  for (unsigned i = 0; i < subtitle.num_rects; ++i) {
    const AVSubtitleRect* rect = subtitle.rects[i];
    // Bitmap rectangles hold palette indices in data[0] and the palette in data[1]; a row stride
    // shorter than the width could not hold a full row.
    if (rect->type != SUBTITLE_BITMAP || rect->w <= 0 || rect->h <= 0 || !rect->data[0] ||
        !rect->data[1] || rect->nb_colors <= 0 || rect->linesize[0] < rect->w) {
      continue;
    }
    SubtitleBitmap bitmap;
    bitmap.x = rect->x;
    bitmap.y = rect->y;
    bitmap.width = rect->w;
    bitmap.height = rect->h;
    // FFmpeg's palette entries are 0xAARRGGBB, as the pictures' pixels;
    // kept premultiplied.
    const uint32_t* palette = reinterpret_cast<const uint32_t*>(rect->data[1]);
    // Indices are single bytes, so entries past 256 could not be reached.
    const int colours = rect->nb_colors < 256 ? rect->nb_colors : 256;
    for (int c = 0; c < colours; ++c) {
      const uint32_t argb = palette[c];
      const uint32_t a = argb >> 24;
      // Adding 127 rounds to nearest. Alpha 255 keeps a channel as it is and alpha 0 clears it;
      // 0x80FF4000 becomes 0x80802000.
      const auto scale = [a](uint32_t channel) { return (channel * a + 127) / 255; };
      bitmap.palette.push_back(a << 24 | scale((argb >> 16) & 0xFF) << 16 |
                               scale((argb >> 8) & 0xFF) << 8 | scale(argb & 0xFF));
    }
    // A bitmap that Code turns down is left out while the event's others stay.
    if (bitmap.Code(rect->data[0], rect->linesize[0])) event.bitmaps.push_back(std::move(bitmap));
  }
  // The event is handed over even without bitmaps; formats such as PGS use an empty one to clear
  // the screen.
  track.AddPicture(std::move(event));
}

void CFFSubtitleDecoder::Flush() {
  if (context) avcodec_flush_buffers(context);
}

}  // namespace velmora
