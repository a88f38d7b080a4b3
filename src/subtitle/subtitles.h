// CSubtitles: the subtitle tracks of the open movie and what shows of them.
// The tracks are the movie's subtitle streams, in stream order, then the
// subtitle files added for it; every stream's packets are decoded into its
// track as the demux thread reads them, so that a change of track shows the
// new track's events at once. One track (or none) is shown: Draw gives its
// subtitle at a picture's time, drawn for one eye's view (or for the whole
// picture), rendered anew only when it changes. The disparity between the
// two eyes' copies and how picture subtitles were authored are the viewer's
// settings, kept across movies.
//
// Picture subtitles made for the stereo frame (a canvas of the frame's shape
// with a copy in each half) are drawn as they stand, over the whole picture,
// not doubled: SubtitleStereoSource::kDetect tells them by their objects,
// kFlat and kStereoFrame force either reading (kStereoFrame draws text over
// the whole picture too).
//
// Threading and locks
//   tracksLock  every track, decoder, file, the libass library and renderer,
//               the drawing kept; taken in each operation below, a leaf but
//               for what libass does inside it (nothing of ours)
//   OpenStreams, Close     a host thread in the engine's Open and Close, while
//                          the demux thread does not read
//   Route, FlushDecoders   the demux thread (under the engine's containerLock)
//                          and the engine's flush (seek, close)
//   TrackCount, Select, Selected, AddFile
//                          host threads (the player calls, under the control
//                          object's engineLock)
//   Draw                   the video stage (the video hand-over, under the
//                          engine's videoScalerLock) and host threads
//                          (drawing the kept picture again)
//   Showing, the settings  any thread; atomics
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "decode/ffmpeg.h"
#include "subtitle/subtitle_file.h"
#include "subtitle/subtitle_image.h"

struct ass_library;

namespace velmora {

class CFFSubtitleDecoder;
class CSubtitleRenderer;
class CSubtitleTrack;

enum class SubtitleStereoSource : int32_t { kDetect = 0, kFlat = 1, kStereoFrame = 2 };

// The picture a subtitle is drawn for.
struct SubtitleRequest {
  int64_t timeUs = 0;         // the picture's presentation time, media us
  bool vertical = false;      // its views sit one above the other
  bool wholePicture = false;  // shown unsplit (2d): one copy over it all
  SubtitleTarget view;        // one eye's view
  SubtitleTarget whole;       // the whole picture
};

// What to lay into the picture: nothing (no image), one copy over the whole
// picture, or one copy in each eye's view (the image in view coordinates).
struct SubtitleDrawing {
  std::shared_ptr<const SubtitleImage> image;
  bool overWholePicture = false;
};

class CSubtitles {
 public:
  static constexpr int32_t kMaxDepthPermille = 50;

  CSubtitles();
  ~CSubtitles();
  CSubtitles(const CSubtitles&) = delete;
  CSubtitles& operator=(const CSubtitles&) = delete;

  // A track per subtitle stream of the opened container and the fonts it
  // carries; files added later count their times from movieStartUs; picture
  // tracks without a canvas of their own take the movie's picture size.
  // Nothing is shown.
  void OpenStreams(const AVFormatContext* context, int64_t movieStartUs);
  // Every track and file goes; nothing is shown.
  void Close();
  // A packet read from stream `index` (its own timestamps, as read): decoded
  // into that stream's track when it is a subtitle stream.
  void Route(int32_t index, const AVPacket* packet);
  void FlushDecoders();

  int32_t TrackCount();
  // Shows track `index` (-1: none); false for an index out of range, which
  // changes nothing.
  bool Select(int32_t index);
  int32_t Selected() const { return selected.load(); }
  // Reads a subtitle file for the open movie into a track of its own: its
  // index, or -1 (with *failure) when no event could be read from it; with
  // kNotOpened, *opening has FFmpeg's code and whether the input stalled.
  int32_t AddFile(const std::string& path, SubtitleFileFailure* failure,
                  SubtitleFile* opening = nullptr);

  // The disparity in thousandths of a view's shown width (clamped to
  // -kMaxDepthPermille..kMaxDepthPermille; + in front of the screen), and
  // the stereo source (0 to 2; other values are ignored).
  void SetDepth(int32_t permille);
  int32_t Depth() const { return depth.load(); }
  void SetStereoSource(int32_t mode);
  SubtitleStereoSource StereoSource() const { return SubtitleStereoSource(stereoSource.load()); }

  // A track is shown (without the lock: the video hand-over's quick test).
  bool Showing() const { return selected.load() >= 0; }
  // The shown track's subtitle at the request's time.
  SubtitleDrawing Draw(const SubtitleRequest& request);

 private:
  struct StreamTrack {
    int32_t streamIndex = -1;
    std::unique_ptr<CFFSubtitleDecoder> decoder;
    std::unique_ptr<CSubtitleTrack> track;
  };

  CSubtitleTrack* TrackAt(int32_t index);
  void PrepareRenderer();
  SubtitleDrawing DrawText(CSubtitleTrack& track, const SubtitleRequest& request, bool overWhole);
  SubtitleDrawing DrawPictures(CSubtitleTrack& track, const SubtitleRequest& request);
  // The drawing kept from now on, and what it was made of.
  void Keep(int32_t track, uint64_t eventId, const SubtitleTarget& target, bool overWhole,
            SubtitleImage image);

  std::unique_ptr<std::mutex> tracksLock;

  // Under tracksLock.
  ass_library* library = nullptr;
  bool movieFonts = false;  // the movie added fonts to the library
  std::unique_ptr<CSubtitleRenderer> renderer;
  std::vector<StreamTrack> streams;
  std::vector<int32_t> trackOfStream;  // by stream index: the track, or -1
  std::vector<std::unique_ptr<CSubtitleTrack>> files;
  bool opened = false;
  uint64_t generation = 0;  // counts the opens and closes
  int64_t startUs = 0;
  int32_t pictureWidth = 0;
  int32_t pictureHeight = 0;
  // The drawing kept, and what it was made of.
  struct Kept {
    int32_t track = -1;
    uint64_t eventId = 0;
    SubtitleTarget target;
    bool overWhole = false;
    SubtitleDrawing drawing;
  };
  Kept kept;

  std::atomic<int32_t> selected{-1};
  std::atomic<int32_t> depth{0};
  std::atomic<int32_t> stereoSource{0};
};

// A picture subtitle laid out over a stereo frame: a canvas of the frame's
// shape (frameWidth x frameHeight) whose objects sit in both halves (side by
// side, or one above the other when vertical), none across the middle, the
// two halves' objects in the same place of each.
bool AuthoredOverStereoFrame(const PictureEvent& event, int32_t frameWidth, int32_t frameHeight,
                             bool vertical);

}  // namespace velmora
