// CSubtitles: the movie's subtitle tracks, the one shown, and its drawing
// (subtitles.h).
#include "subtitle/subtitles.h"

#include <ass/ass.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "subtitle/subtitle_decoder.h"
#include "subtitle/subtitle_renderer.h"
#include "subtitle/subtitle_track.h"

namespace velmora {

namespace {

// libass's messages go nowhere: the library writes nothing of its own.
void IgnoreMessage(int, const char*, va_list, void*) {}

// Ignores the case of ASCII letters in text alone, so suffix must be given in lower case.
bool EndsWith(const std::string& text, const char* suffix) {
  const size_t length = std::strlen(suffix);
  if (text.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    char c = text[text.size() - length + i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// A font the movie carries as an attachment (Matroska's fonts for its ASS
// tracks), by its type or its file name.
bool IsFontAttachment(const AVStream* stream, std::string* name) {
  const AVCodecParameters* parameters = stream->codecpar;
  // The font file's bytes are the attachment's extradata; without them there is nothing to hand to
  // libass.
  if (parameters->codec_type != AVMEDIA_TYPE_ATTACHMENT || !parameters->extradata ||
      parameters->extradata_size <= 0) {
    return false;
  }
  const AVDictionaryEntry* file = av_dict_get(stream->metadata, "filename", nullptr, 0);
  const AVDictionaryEntry* type = av_dict_get(stream->metadata, "mimetype", nullptr, 0);
  *name = file && file->value ? file->value : "attachment";
  const std::string mime = type && type->value ? type->value : "";
  // One sign is enough, since files often label their attachments loosely: the codec, a media type
  // with "font" in it, or the file name's ending.
  return parameters->codec_id == AV_CODEC_ID_TTF || parameters->codec_id == AV_CODEC_ID_OTF ||
         mime.find("font") != std::string::npos || EndsWith(*name, ".ttf") ||
         EndsWith(*name, ".otf") || EndsWith(*name, ".ttc");
}

}  // namespace

// Tells whether the event holds the same subtitle twice, once for each half of a stereo frame:
// vertical for halves one above the other, otherwise side by side. The objects are boxed per half,
// the second box is moved onto the first, and the two must largely coincide.
bool AuthoredOverStereoFrame(const PictureEvent& event, int32_t frameWidth, int32_t frameHeight,
                             bool vertical) {
  if (event.canvasWidth <= 0 || event.canvasHeight <= 0 || frameWidth <= 0 || frameHeight <= 0) {
    return false;
  }
  // The canvas has the frame's shape (within a tenth), not one view's.
  const double canvas = double(event.canvasWidth) / event.canvasHeight;
  const double frame = double(frameWidth) / frameHeight;
  // A 1920x1080 canvas (1.78) over a 3840x1080 frame (3.56) fails, being below 3.56 / 1.1 = 3.23:
  // it was made for one view.
  if (canvas > frame * 1.1 || canvas < frame / 1.1) return false;
  const int32_t half = vertical ? event.canvasHeight / 2 : event.canvasWidth / 2;
  struct Box {
    // Inside out at first, so that the first Add sets all four sides and a box without objects
    // counts as empty.
    int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
    void Add(int64_t ax0, int64_t ay0, int64_t ax1, int64_t ay1) {
      x0 = std::min(x0, ax0);
      y0 = std::min(y0, ay0);
      x1 = std::max(x1, ax1);
      y1 = std::max(y1, ay1);
    }
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
    int64_t Area() const { return Empty() ? 0 : (x1 - x0) * (y1 - y0); }
  };
  Box first;
  Box second;  // moved back by half the canvas
  for (const SubtitleBitmap& b : event.bitmaps) {
    const int64_t x0 = b.x, y0 = b.y, x1 = int64_t(b.x) + b.width, y1 = int64_t(b.y) + b.height;
    const int64_t from = vertical ? y0 : x0;
    const int64_t to = vertical ? y1 : x1;
    // On a 1920 wide canvas half is 960: an object at 400 to 560 goes to first as it is, one at
    // 1370 to 1530 goes to second as 410 to 570.
    if (to <= half) {
      first.Add(x0, y0, x1, y1);
    } else if (from >= half) {
      if (vertical) {
        second.Add(x0, y0 - half, x1, y1 - half);
      } else {
        second.Add(x0 - half, y0, x1 - half, y1);
      }
    } else {
      return false;  // across the middle: drawn for the whole screen
    }
  }
  // Objects in one half alone are an ordinary subtitle placed to that side, not a pair.
  if (first.Empty() || second.Empty()) return false;
  // The two copies cover the same place of their halves (the authored
  // disparity moves them apart a little).
  Box both;
  both.x0 = std::max(first.x0, second.x0);
  both.y0 = std::max(first.y0, second.y0);
  both.x1 = std::min(first.x1, second.x1);
  both.y1 = std::min(first.y1, second.y1);
  // The shared part must be at least half of the smaller box. Boxes at 400 to 560 and 410 to 570,
  // both 50 high, share 150 x 50 = 7500, and 15000 >= 8000 passes.
  return both.Area() * 2 >= std::min(first.Area(), second.Area());
}

CSubtitles::CSubtitles() : tracksLock(std::make_unique<std::mutex>()) {
  library = ass_library_init();
  if (library) ass_set_message_cb(library, &IgnoreMessage, nullptr);
}

// The tracks (in Close) and then the renderer go before the library they were made from.
CSubtitles::~CSubtitles() {
  Close();
  renderer.reset();
  if (library) ass_library_done(library);
}

void CSubtitles::OpenStreams(const AVFormatContext* context, int64_t movieStartUs) {
  std::lock_guard<std::mutex> lock(*tracksLock);
  startUs = movieStartUs;
  pictureWidth = pictureHeight = 0;
  // -1 marks a stream without a subtitle track; Route drops its packets.
  trackOfStream.assign(context ? context->nb_streams : 0, -1);
  if (!context) return;
  // A pass of its own, because a subtitle stream may come before the video stream and its decoder
  // is given the picture size when made.
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVCodecParameters* parameters = context->streams[i]->codecpar;
    if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && pictureWidth == 0) {
      pictureWidth = parameters->width;
      pictureHeight = parameters->height;
    }
  }
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVStream* stream = context->streams[i];
    std::string fontName;
    if (library && IsFontAttachment(stream, &fontName)) {
      ass_add_font(library, fontName.c_str(),
                   reinterpret_cast<const char*>(stream->codecpar->extradata),
                   stream->codecpar->extradata_size);
      // Tells Close that the library holds fonts to clear.
      movieFonts = true;
      continue;
    }
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
    StreamTrack entry;
    entry.streamIndex = int32_t(i);
    entry.decoder = std::make_unique<CFFSubtitleDecoder>(stream->codecpar, stream->time_base,
                                                         pictureWidth, pictureHeight);
    entry.track = std::make_unique<CSubtitleTrack>(
        CFFSubtitleDecoder::KindOf(stream->codecpar->codec_id), library);
    // Set before any packet is routed: the track takes its styles once, and its first event would
    // otherwise bring in the default ones.
    if (entry.track->GetKind() == CSubtitleTrack::Kind::kText) {
      entry.track->SetTextStyles(entry.decoder->TextStyles());
    }
    // Taken before the push, the size is the new entry's index.
    trackOfStream[i] = int32_t(streams.size());
    streams.push_back(std::move(entry));
  }
  opened = true;
  // Opening and closing both move this on, so an AddFile still reading for the earlier state finds
  // out and drops its track.
  ++generation;
}

void CSubtitles::Close() {
  std::unique_ptr<CSubtitleRenderer> gone;
  {
    std::lock_guard<std::mutex> lock(*tracksLock);
    selected = -1;
    kept = Kept{};
    streams.clear();
    files.clear();
    trackOfStream.clear();
    opened = false;
    ++generation;
    // The movie's fonts go with it; libass lets them go only once no
    // renderer uses the library.
    if (movieFonts && library) {
      // The renderer is destroyed before the fonts are cleared. The next Select of a text track,
      // or the next Draw of one, makes a new one.
      gone = std::move(renderer);
      gone.reset();
      ass_clear_fonts(library);
      movieFonts = false;
    }
    // The renderer knows its last track by address, and a new track may be given the address of
    // one freed here.
    if (renderer) renderer->Forget();
  }
}

// Runs for each stream that has a track, shown or not, so a change of track finds the events
// already read.
void CSubtitles::Route(int32_t index, const AVPacket* packet) {
  std::lock_guard<std::mutex> lock(*tracksLock);
  if (index < 0 || size_t(index) >= trackOfStream.size() || trackOfStream[size_t(index)] < 0)
    return;
  StreamTrack& entry = streams[size_t(trackOfStream[size_t(index)])];
  entry.decoder->Decode(packet, *entry.track, 0);
}

// Only the decoders are reset; the events in the tracks stay, and those read again are recognised
// as duplicates there.
void CSubtitles::FlushDecoders() {
  std::lock_guard<std::mutex> lock(*tracksLock);
  for (StreamTrack& entry : streams) entry.decoder->Flush();
}

int32_t CSubtitles::TrackCount() {
  std::lock_guard<std::mutex> lock(*tracksLock);
  return int32_t(streams.size() + files.size());
}

// The caller holds tracksLock, and the pointer is good only while it does. The movie's streams
// come first, then the files: with two streams and one file, 0 and 1 are streams, 2 is the file
// and 3 gives null.
CSubtitleTrack* CSubtitles::TrackAt(int32_t index) {
  if (index < 0) return nullptr;
  if (size_t(index) < streams.size()) return streams[size_t(index)].track.get();
  const size_t file = size_t(index) - streams.size();
  return file < files.size() ? files[file].get() : nullptr;
}

bool CSubtitles::Select(int32_t index) {
  bool text = false;
  {
    std::lock_guard<std::mutex> lock(*tracksLock);
    // -1 is valid and shows no track; a bad index leaves the selection as it was.
    if (index < -1 || (index >= 0 && !TrackAt(index))) return false;
    selected = index;
    kept = Kept{};
    if (renderer) renderer->Forget();
    text = index >= 0 && TrackAt(index)->GetKind() == CSubtitleTrack::Kind::kText;
  }
  // Called after the lock is let go, because PrepareRenderer takes it itself and the mutex is not
  // recursive.
  if (text) PrepareRenderer();
  return true;
}

// libass's renderer reads the system's fonts when it is made: made on the
// host thread that chose a text track, outside the lock (libass's library
// is only read meanwhile), rather than at the next picture.
void CSubtitles::PrepareRenderer() {
  ass_library* lib = nullptr;
  {
    std::lock_guard<std::mutex> lock(*tracksLock);
    if (renderer || !library) return;
    lib = library;
  }
  auto made = std::make_unique<CSubtitleRenderer>(lib);
  std::lock_guard<std::mutex> lock(*tracksLock);
  // Another thread may have made one while the lock was free; the one already in place stays.
  if (!renderer) renderer = std::move(made);
}

// Returns the new track's index, or -1 with the reason in failure. The file is not selected by
// this. The details in opening are filled in only when reading the file fails.
int32_t CSubtitles::AddFile(const std::string& path, SubtitleFileFailure* failure,
                            SubtitleFile* opening) {
  ass_library* lib = nullptr;
  int64_t offsetUs = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint64_t movie = 0;
  {
    std::lock_guard<std::mutex> lock(*tracksLock);
    if (!opened) {
      if (failure) *failure = SubtitleFileFailure::kNoMovie;
      return -1;
    }
    lib = library;
    offsetUs = startUs;
    width = pictureWidth;
    height = pictureHeight;
    // Copied with the values above under one lock, so that they all belong to the same movie.
    movie = generation;
  }
  // Read without the lock, so that the pictures go on meanwhile: the new
  // track only reads libass's library (its fonts are the movie's
  // attachments, added at open; fonts inside ASS files are not taken).
  SubtitleFile file = ReadSubtitleFile(path, lib, offsetUs, width, height);
  if (!file.track) {
    if (failure) *failure = file.failure;
    if (opening) {
      opening->failure = file.failure;
      opening->openError = file.openError;
      opening->stalled = file.stalled;
    }
    return -1;
  }
  std::lock_guard<std::mutex> lock(*tracksLock);
  // The movie was closed or another opened during the read. The track was made with the former
  // one's start time and picture size, so it is dropped.
  if (generation != movie) {
    if (failure) *failure = SubtitleFileFailure::kNoMovie;
    return -1;
  }
  files.push_back(std::move(file.track));
  if (failure) *failure = SubtitleFileFailure::kNone;
  // Files are appended after the streams, so earlier indices stay valid: with two streams and one
  // file, the next file gets index 3.
  return int32_t(streams.size() + files.size() - 1);
}

void CSubtitles::SetDepth(int32_t permille) {
  depth = std::clamp(permille, -kMaxDepthPermille, kMaxDepthPermille);
}

// An unknown mode is ignored and the present one stays, unlike SetDepth, which clamps.
void CSubtitles::SetStereoSource(int32_t mode) {
  if (mode >= int32_t(SubtitleStereoSource::kDetect) &&
      mode <= int32_t(SubtitleStereoSource::kStereoFrame)) {
    stereoSource = mode;
  }
}

SubtitleDrawing CSubtitles::Draw(const SubtitleRequest& request) {
  if (!Showing()) return {};
  std::unique_lock<std::mutex> lock(*tracksLock);
  CSubtitleTrack* track = TrackAt(selected);
  if (!track) return {};
  if (track->GetKind() == CSubtitleTrack::Kind::kPictures) return DrawPictures(*track, request);
  if (!renderer) {
    // Chosen before the movie's fonts came, or its making failed: made here.
    lock.unlock();
    PrepareRenderer();
    lock.lock();
    // Looked up again: while the lock was free, the track may have been freed by Close or another
    // one selected.
    track = TrackAt(selected);
    if (!track || track->GetKind() != CSubtitleTrack::Kind::kText || !renderer) return {};
  }
  const bool overWhole =
      request.wholePicture || StereoSource() == SubtitleStereoSource::kStereoFrame;
  return DrawText(*track, request, overWhole);
}

// The caller holds tracksLock and has made sure of the renderer.
SubtitleDrawing CSubtitles::DrawText(CSubtitleTrack& track, const SubtitleRequest& request,
                                     bool overWhole) {
  // Authored over the stereo frame: as it stands, on the frame's own pixels.
  SubtitleTarget target = request.view;
  if (StereoSource() == SubtitleStereoSource::kStereoFrame) {
    // The pixel aspect is 1.0 here, not that of request.whole, so the text is not squeezed to make
    // up for the display's stretching.
    target = SubtitleTarget{request.whole.width, request.whole.height, 1.0};
  } else if (overWhole) {
    target = request.whole;
  }
  const int32_t index = selected;
  // The renderer answers false when its own last picture still holds, and then kept.drawing is
  // returned. Where kept is for something else, or was reset, Forget forces a new drawing, so that
  // an old one is not returned in its place.
  if (kept.track != index || !(kept.target == target) || kept.overWhole != overWhole) {
    renderer->Forget();
  }
  SubtitleImage image;
  if (renderer->DrawText(track, request.timeUs, target, &image)) {
    Keep(index, 0, target, overWhole, std::move(image));
  }
  return kept.drawing;
}

SubtitleDrawing CSubtitles::DrawPictures(CSubtitleTrack& track, const SubtitleRequest& request) {
  const int32_t index = selected;
  // The event belongs to the track and is used only under the lock the caller holds.
  const PictureEvent* event = track.PictureAt(request.timeUs);
  if (!event) {
    // Between events nothing is kept, so the gap returns an empty drawing and the next event is
    // drawn anew.
    kept = Kept{};
    return {};
  }
  const SubtitleStereoSource source = StereoSource();
  // Decided per event: under kDetect, one event may go over the whole picture and the next into
  // the view.
  const bool overWhole = request.wholePicture || source == SubtitleStereoSource::kStereoFrame ||
                         (source == SubtitleStereoSource::kDetect &&
                          AuthoredOverStereoFrame(*event, request.whole.width, request.whole.height,
                                                  request.vertical));
  const SubtitleTarget target = overWhole ? request.whole : request.view;
  // Ids count from 1 in each track, so the track's index is compared too. An event does not change
  // once it is kept, so its id is enough to reuse the drawing.
  if (kept.track == index && kept.eventId == event->id && kept.target == target &&
      kept.overWhole == overWhole) {
    return kept.drawing;
  }
  // Scaling needs no renderer or fonts. The target's pixel aspect is not passed on: the canvas is
  // simply stretched to the target's width and height.
  Keep(index, event->id, target, overWhole,
       CSubtitleRenderer::DrawPicture(*event, target.width, target.height));
  return kept.drawing;
}

// Records what the drawing was made for together with the drawing, since DrawText and DrawPictures
// decide by these fields whether it can be shown again.
void CSubtitles::Keep(int32_t track, uint64_t eventId, const SubtitleTarget& target, bool overWhole,
                      SubtitleImage image) {
  kept.track = track;
  kept.eventId = eventId;
  kept.target = target;
  kept.overWhole = overWhole;
  kept.drawing.overWholePicture = overWhole;
  // A new image is made each time instead of writing over the last, so a drawing handed out
  // earlier keeps its pixels. Null stands for nothing to show, and is remembered like a picture,
  // so an event that draws nothing is not scaled again.
  kept.drawing.image =
      image.Empty() ? nullptr : std::make_shared<const SubtitleImage>(std::move(image));
}

}  // namespace velmora
