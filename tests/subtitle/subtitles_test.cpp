// The subtitle tracks and their drawing, apart from the engine: the tracks
// of a movie's streams fed packet by packet, what shows at a time, the
// layout for a squeezed view, pictures made for the stereo frame, and bad
// input drawn in bounded time.
#include "subtitle/subtitles.h"

#include <ass/ass.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "media/fixtures.h"
#include "media/make_media.h"
#include "subtitle/subtitle_renderer.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

struct InputCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

Input OpenMovie(const std::string& path) {
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  Input input(context);
  if (avformat_find_stream_info(context, nullptr) < 0) return nullptr;
  return input;
}

// Every packet of the movie, as the demux thread hands them on.
void RouteAll(AVFormatContext* context, CSubtitles& subtitles) {
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(context, packet) >= 0) {
    subtitles.Route(packet->stream_index, packet);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
}

// A request for the half side-by-side fixtures' pictures (640x180: views of
// 320x180 shown at 640x180) at `ms`.
SubtitleRequest HalfSideBySideAt(int64_t ms) {
  SubtitleRequest request;
  request.timeUs = ms * 1000;
  request.view = SubtitleTarget{320, 180, 2.0};
  request.whole = SubtitleTarget{640, 180, 1.0};
  return request;
}

TEST(Subtitles, AMoviesStreamsAreTracksFedByTheirPackets) {
  const Input movie = OpenMovie(test::SubtitledHalfSideBySideMkv());
  ASSERT_TRUE(movie);
  CSubtitles subtitles;
  subtitles.OpenStreams(movie.get(), 0);
  EXPECT_EQ(subtitles.TrackCount(), 2);
  EXPECT_EQ(subtitles.Selected(), -1);
  EXPECT_FALSE(subtitles.Showing());
  RouteAll(movie.get(), subtitles);
  EXPECT_FALSE(subtitles.Draw(HalfSideBySideAt(1500)).image) << "none shown";
  EXPECT_FALSE(subtitles.Select(2));
  EXPECT_FALSE(subtitles.Select(-2));
  ASSERT_TRUE(subtitles.Select(0));
  struct Case {
    int64_t ms;
    bool shown;
  };
  // HELLO from 1.02 to 2.02 s, WORLD from 2.54 to 3.02 s.
  const Case cases[] = {{1019, false}, {1020, true}, {2019, true}, {2020, false},
                        {2539, false}, {2540, true}, {3019, true}, {3020, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(bool(subtitles.Draw(HalfSideBySideAt(c.ms)).image), c.shown);
  }
  // The same packets again (a seek back) keep each event once: it still
  // shows alone, as it did.
  const std::shared_ptr<const SubtitleImage> once = subtitles.Draw(HalfSideBySideAt(1500)).image;
  ASSERT_TRUE(once);
  av_seek_frame(movie.get(), -1, 0, AVSEEK_FLAG_BACKWARD);
  RouteAll(movie.get(), subtitles);
  const std::shared_ptr<const SubtitleImage> twice = subtitles.Draw(HalfSideBySideAt(1500)).image;
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->height, once->height) << "not stacked twice";
  subtitles.Close();
  EXPECT_EQ(subtitles.TrackCount(), 0);
  EXPECT_EQ(subtitles.Selected(), -1);
}

TEST(Subtitles, FilesAreTracksAfterTheMoviesCountedFromItsStart) {
  const Input movie = OpenMovie(test::SubtitledHalfSideBySideMkv());
  ASSERT_TRUE(movie);
  CSubtitles subtitles;
  SubtitleFileFailure failure = SubtitleFileFailure::kNone;
  EXPECT_EQ(subtitles.AddFile(test::SubRipFile(), &failure), -1) << "no movie";
  EXPECT_EQ(failure, SubtitleFileFailure::kNoMovie);
  // A movie whose first timestamp is at an hour.
  subtitles.OpenStreams(movie.get(), int64_t(3600) * 1000000);
  EXPECT_EQ(subtitles.AddFile(test::SubRipFile(), &failure), 2);
  EXPECT_EQ(failure, SubtitleFileFailure::kNone);
  EXPECT_EQ(subtitles.AddFile(test::H264AacMp4(), &failure), -1);
  EXPECT_EQ(failure, SubtitleFileFailure::kNotSubtitles);
  EXPECT_EQ(subtitles.TrackCount(), 3);
  ASSERT_TRUE(subtitles.Select(2));
  EXPECT_FALSE(subtitles.Draw(HalfSideBySideAt(1500)).image);
  EXPECT_TRUE(subtitles.Draw(HalfSideBySideAt(3600000 + 1500)).image);
  subtitles.Close();
  EXPECT_EQ(subtitles.TrackCount(), 0) << "files go with the movie";
}

// The text of a half view is laid out squeezed to half its width: the
// display stretches it back. In the whole picture of a flat movie it is not.
TEST(Subtitles, TextIsLaidOutForTheShapeItIsShownIn) {
  const Input movie = OpenMovie(test::SubtitledHalfSideBySideMkv());
  ASSERT_TRUE(movie);
  CSubtitles subtitles;
  subtitles.OpenStreams(movie.get(), 0);
  RouteAll(movie.get(), subtitles);
  ASSERT_TRUE(subtitles.Select(0));
  const auto width = [&](SubtitleTarget view) {
    SubtitleRequest request = HalfSideBySideAt(1500);
    request.view = view;
    const SubtitleDrawing drawing = subtitles.Draw(request);
    return drawing.image ? drawing.image->width : 0;
  };
  const int32_t normal = width(SubtitleTarget{640, 180, 1.0});
  const int32_t squeezed = width(SubtitleTarget{320, 180, 2.0});
  ASSERT_GT(normal, 20);
  EXPECT_NEAR(squeezed * 2, normal, normal / 10 + 2);
  // A view shown as it is, at half the size: half the text (its size
  // follows the picture's height).
  const int32_t small = width(SubtitleTarget{320, 90, 1.0});
  EXPECT_NEAR(small * 2, normal, normal / 10 + 2);
}

TEST(Subtitles, PictureSubtitlesMadeForTheStereoFrameAreToldApart) {
  struct Case {
    const char* name;
    int32_t canvasWidth, canvasHeight;
    std::vector<SubtitleBitmap> bitmaps;
    bool vertical;
    bool stereoFrame;
  };
  const auto box = [](int32_t x, int32_t y, int32_t w, int32_t h) {
    SubtitleBitmap bitmap;
    bitmap.x = x;
    bitmap.y = y;
    bitmap.width = w;
    bitmap.height = h;
    return bitmap;
  };
  const Case cases[] = {
      {"one copy in each half",
       640,
       180,
       {box(60, 140, 200, 30), box(380, 140, 200, 30)},
       false,
       true},
      {"moved apart a little",
       640,
       180,
       {box(60, 140, 200, 30), box(372, 140, 200, 30)},
       false,
       true},
      {"across the middle", 640, 180, {box(220, 140, 200, 30)}, false, false},
      {"one half only", 640, 180, {box(60, 140, 200, 30)}, false, false},
      {"two speakers, elsewhere",
       640,
       180,
       {box(20, 20, 100, 30), box(400, 140, 200, 30)},
       false,
       false},
      {"a canvas of one view's shape",
       320,
       180,
       {box(10, 140, 100, 30), box(170, 140, 100, 30)},
       false,
       false},
      {"top and bottom", 640, 180, {box(220, 60, 200, 20), box(220, 150, 200, 20)}, true, true},
      {"side by side, read as top/bottom",
       640,
       180,
       {box(60, 140, 200, 30), box(380, 140, 200, 30)},
       true,
       false},
      {"nothing", 640, 180, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureEvent event;
    event.canvasWidth = c.canvasWidth;
    event.canvasHeight = c.canvasHeight;
    event.bitmaps = c.bitmaps;
    EXPECT_EQ(AuthoredOverStereoFrame(event, 640, 180, c.vertical), c.stereoFrame);
  }
}

TEST(Subtitles, APictureEventWithoutAnEndShowsUntilTheNext) {
  CSubtitleTrack track(CSubtitleTrack::Kind::kPictures, nullptr);
  const auto event = [](int64_t start, int64_t end, bool objects) {
    PictureEvent e;
    e.startUs = start;
    e.endUs = end;
    e.canvasWidth = 64;
    e.canvasHeight = 36;
    if (objects) {
      SubtitleBitmap bitmap;
      bitmap.width = bitmap.height = 2;
      bitmap.palette = {0xFFFFFFFFu};
      const uint8_t indices[4] = {0, 0, 0, 0};
      EXPECT_TRUE(bitmap.Code(indices, 2));
      e.bitmaps.push_back(bitmap);
    }
    return e;
  };
  EXPECT_TRUE(track.AddPicture(event(1000, PictureEvent::kOpenEnd, true)));
  EXPECT_TRUE(track.AddPicture(event(3000, PictureEvent::kOpenEnd, false)));  // clears
  EXPECT_TRUE(track.AddPicture(event(5000, 6000, true)));
  EXPECT_FALSE(track.AddPicture(event(5000, 7000, true))) << "the same start again";
  EXPECT_EQ(track.EventCount(), 3u);
  struct Case {
    int64_t us;
    int64_t start;  // of the event shown; -1: none
  };
  const Case cases[] = {{999, -1},  {1000, 1000}, {2999, 1000}, {3000, -1},
                        {4999, -1}, {5000, 5000}, {5999, 5000}, {6000, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.us);
    const PictureEvent* shown = track.PictureAt(c.us);
    EXPECT_EQ(shown ? shown->startUs : -1, c.start);
  }
}

// ASS that asks for the impossible is drawn clipped to the target, each
// drawing within a bound of time (a hang check, not a speed test).
TEST(Subtitles, UnreasonableTextIsDrawnClippedInBoundedTime) {
  ass_library* library = ass_library_init();
  ASSERT_NE(library, nullptr);
  {
    CSubtitleRenderer renderer(library);
    struct Case {
      const char* line;
      bool drawn;  // something shows (else: perhaps)
    };
    const Case cases[] = {
        {"0,0,Default,,0,0,0,,{\\fs100000}huge", false},
        {"0,0,Default,,0,0,0,,{\\fscx10000\\fscy10000}scaled", false},
        {"0,0,Default,,0,0,0,,{\\pos(-5000,-5000)}off the picture", false},
        {"0,0,Default,,0,0,0,,{\\pos(100000,100000)}far off", false},
        {"0,0,Default,,0,0,0,,{\\fnNoSuchFontAnywhere}unknown font", true},
        {"0,0,Default,,0,0,0,,{\\bord100000\\blur1000}a thick border", false},
        {"0,0,NoSuchStyle,,0,0,0,,{\\an99\\fs-5}odd tags", false},
        {"0,0,Default,,0,0,0,,{\\p1}m 0 0 l 1000000 0 1000000 1000000 0 1000000{\\p0}", false},
        {"0,0,Default,,0,0,0,,plain", true},
    };
    for (const Case& c : cases) {
      const char* line = c.line;
      SCOPED_TRACE(line);
      CSubtitleTrack track(CSubtitleTrack::Kind::kText, library);
      ASSERT_TRUE(track.AddText(0, 10000000, line));
      SubtitleImage image;
      const Clock::time_point began = Clock::now();
      renderer.DrawText(track, 1000000, SubtitleTarget{640, 360, 1.0}, &image);
      EXPECT_LT(Clock::now() - began, std::chrono::seconds(20)) << "hang check";
      EXPECT_GE(image.x, 0);
      EXPECT_GE(image.y, 0);
      EXPECT_LE(image.x + image.width, 640);
      EXPECT_LE(image.y + image.height, 360);
      if (c.drawn) {
        EXPECT_FALSE(image.Empty());
      }
    }
  }
  ass_library_done(library);
}

}  // namespace
}  // namespace velmora
