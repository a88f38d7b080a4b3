// CSubtitleTrack: keeping one track's events (subtitle_track.h).
#include "subtitle/subtitle_track.h"

#include <ass/ass.h>

#include <algorithm>
#include <utility>

namespace velmora {

namespace {

// FNV-1a over a text and two times: what tells a text event from another.
uint64_t TextKey(int64_t startMs, int64_t durationMs, std::string_view text) {
  uint64_t hash = 1469598103934665603ull;
  const auto mix = [&hash](uint8_t byte) {
    hash ^= byte;
    hash *= 1099511628211ull;
  };
  // Each time goes in as eight bytes, lowest first, so the text begins after a fixed sixteen bytes
  // and cannot run into the times.
  for (int shift = 0; shift < 64; shift += 8) mix(uint8_t(uint64_t(startMs) >> shift));
  for (int shift = 0; shift < 64; shift += 8) mix(uint8_t(uint64_t(durationMs) >> shift));
  for (const char c : text) mix(uint8_t(c));
  return hash;
}

// One day, 86,400,000 ms: the longest a text event is shown, whatever duration it comes with.
constexpr int64_t kLongestTextMs = int64_t(24) * 3600 * 1000;

}  // namespace

std::vector<uint32_t> SubtitleBitmap::Pixels() const {
  std::vector<uint32_t> pixels;
  if (width <= 0 || height <= 0) return pixels;
  pixels.assign(size_t(width) * size_t(height), 0);
  size_t at = 0;
  const size_t total = pixels.size();
  // Stops at the picture's size even if the runs go on. Runs that end early leave the rest
  // transparent, as does an index beyond the palette.
  for (size_t i = 0; i + 1 < runs.size() && at < total; i += 2) {
    const size_t count = std::min<size_t>(runs[i], total - at);
    const uint8_t index = runs[i + 1];
    const uint32_t pixel = index < palette.size() ? palette[index] : 0;
    std::fill_n(pixels.begin() + std::ptrdiff_t(at), count, pixel);
    at += count;
  }
  return pixels;
}

// Width, height and palette must be set first, since they bound the indices. On false, runs may
// hold the part coded up to the bad index, so the bitmap is not to be used.
bool SubtitleBitmap::Code(const uint8_t* indices, int32_t stride) {
  runs.clear();
  if (width <= 0 || height <= 0 || !indices) return false;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = indices + size_t(y) * size_t(stride);
    for (int32_t x = 0; x < width;) {
      const uint8_t index = row[x];
      if (index >= palette.size()) return false;
      // A run ends with its row and at 255, the most its count byte holds: 300 pixels of index 4
      // become the pairs (255, 4) and (45, 4).
      int32_t count = 1;
      while (x + count < width && count < 255 && row[x + count] == index) ++count;
      runs.push_back(uint8_t(count));
      runs.push_back(index);
      x += count;
    }
  }
  return true;
}

CSubtitleTrack::CSubtitleTrack(Kind kind, ass_library* library) : kind(kind) {
  if (kind != Kind::kText || !library) return;
  textTrack = ass_new_track(library);
  // The track tells duplicates apart itself (textSeen): libass's own check
  // goes by the read order, which the decoders count anew after a seek.
  if (textTrack) ass_set_check_readorder(textTrack, 0);
}

CSubtitleTrack::~CSubtitleTrack() {
  if (textTrack) ass_free_track(textTrack);
}

std::string CSubtitleTrack::DefaultTextStyles() {
  // On a 288-line canvas: 18 lines high (a sixteenth of the picture's
  // height), a border of 1.5 and a shadow of 0.5, 14 lines above the bottom.
  return "[Script Info]\n"
         "ScriptType: v4.00+\n"
         "PlayResX: 384\n"
         "PlayResY: 288\n"
         "ScaledBorderAndShadow: yes\n"
         "WrapStyle: 0\n"
         "\n"
         "[V4+ Styles]\n"
         "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
         "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
         "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
         "Style: Default,sans-serif,18,&H00FFFFFF,&H00FFFFFF,&H00101010,&H80000000,0,0,0,0,100,"
         "100,0,0,1,1.5,0.5,2,16,16,14,1\n"
         "\n"
         "[Events]\n"
         "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
}

// The first call wins and later ones do nothing. AddText calls this with an empty header when no
// styles were set, so a track's own header has to come before its first event.
void CSubtitleTrack::SetTextStyles(std::string_view header) {
  if (!textTrack || stylesSet) return;
  stylesSet = true;
  // libass takes a writable buffer, hence the copy.
  std::string copy(header.empty() ? DefaultTextStyles() : std::string(header));
  ass_process_codec_private(textTrack, copy.data(), int(copy.size()));
  ++changes;
}

bool CSubtitleTrack::Fits(size_t more) const {
  // Comparing with kMaxBytes - more, once more is known to be no larger, keeps the sum from
  // overflowing.
  return events < kMaxEvents && more <= kMaxBytes && bytes <= kMaxBytes - more;
}

bool CSubtitleTrack::AddText(int64_t startUs, int64_t durationUs, std::string_view dialogue) {
  if (!textTrack) return false;
  if (!stylesSet) SetTextStyles({});
  // The read order (the line's first field) is the track's own.
  const size_t comma = dialogue.find(',');
  if (comma == std::string_view::npos) return false;
  // Starts at the comma, so that putting the event count in front gives a whole line again:
  // "93,0,Default,..." becomes "7,0,Default,..." for the eighth event.
  const std::string_view rest = dialogue.substr(comma);
  const int64_t startMs = startUs / 1000;
  // libass counts in milliseconds: 2,500,000 us become 2500, and a negative duration becomes
  // kUnendedTextMs, 5000.
  const int64_t durationMs =
      durationUs < 0 ? kUnendedTextMs : std::min<int64_t>(durationUs / 1000, kLongestTextMs);
  // Made without the read order, so a line read again after a seek has the same key even if its
  // number differs.
  const uint64_t key = TextKey(startMs, durationMs, rest);
  if (textSeen.count(key) || !Fits(rest.size() + 16)) return false;
  std::string line = std::to_string(events) + std::string(rest);
  ass_process_chunk(textTrack, line.data(), int(line.size()), startMs, durationMs);
  textSeen.insert(key);
  ++events;
  bytes += rest.size() + 16;
  ++changes;
  return true;
}

bool CSubtitleTrack::AddPicture(PictureEvent event) {
  if (kind != Kind::kPictures) return false;
  // Measured before the event is moved into the list, which empties its vectors.
  size_t size = sizeof(PictureEvent);
  for (const SubtitleBitmap& bitmap : event.bitmaps) {
    size += sizeof(SubtitleBitmap) + bitmap.runs.size() + bitmap.palette.size() * 4;
  }
  // The first kept event that starts no earlier: it is both the one that could share the start and
  // the place to insert before, which keeps pictures sorted for PictureAt.
  const auto at = std::lower_bound(
      pictures.begin(), pictures.end(), event.startUs,
      [](const PictureEvent& kept, int64_t start) { return kept.startUs < start; });
  if ((at != pictures.end() && at->startUs == event.startUs) || !Fits(size)) return false;
  // Ids start at 1, so no picture has the 0 that CSubtitles keeps for text. They are unique within
  // this track only.
  event.id = nextId++;
  pictures.insert(at, std::move(event));
  ++events;
  bytes += size;
  ++changes;
  return true;
}

// The pointer holds until the next AddPicture, which may move the events.
const PictureEvent* CSubtitleTrack::PictureAt(int64_t us) const {
  // The last event started by then shows until its end or the next one.
  const auto after =
      std::upper_bound(pictures.begin(), pictures.end(), us,
                       [](int64_t time, const PictureEvent& kept) { return time < kept.startUs; });
  if (after == pictures.begin()) return nullptr;
  // A later event hides an earlier one for good: with events from 1 s to 5 s and from 2 s to 3 s,
  // nothing shows at 4 s. The end itself is already outside.
  const PictureEvent& event = *(after - 1);
  if (us >= event.endUs || event.bitmaps.empty()) return nullptr;
  return &event;
}

}  // namespace velmora
