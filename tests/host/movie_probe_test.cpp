// What the demo host reads from a movie before the library opens it: the
// stereo mode, the frame's shape, and why a movie cannot be opened.
#include "movie_probe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "host/play_process.h"
#include "media/fixtures.h"
#include "support/loopback_http_server.h"
#include "support/scratch_dir.h"

namespace {

using velmora::play::ProbeMovie;
using velmora::play::ProbeResult;

ProbeResult Probe(const std::string& url) {
  const std::atomic<bool> cancel{false};
  return ProbeMovie(url, cancel);
}

TEST(HostMovieProbe, MatroskaStereoModeIsRead) {
  const struct {
    const char* mode;
    bool found;
    bool topBottom;
    bool rightFirst;
  } cases[] = {
      {"top_bottom", true, true, false},  {"bottom_top", true, true, true},
      {"left_right", true, false, false}, {"right_left", true, false, true},
      {"mono", false, false, false},
  };
  for (const auto& c : cases) {
    const ProbeResult probe = Probe(velmora::test::GrayWithStereoModeMkv(c.mode));
    ASSERT_TRUE(probe.opened) << c.mode;
    // Stereo mode mono has no tag of its own: the stream's stereo 3D side
    // data says it.
    EXPECT_EQ(probe.info.mono, std::string(c.mode) == "mono") << c.mode;
    const auto& layout = probe.info.stereoMode;
    ASSERT_EQ(layout.has_value(), c.found) << c.mode;
    if (!layout) continue;
    EXPECT_EQ(layout->topBottom, c.topBottom) << c.mode;
    EXPECT_EQ(layout->rightFirst, c.rightFirst) << c.mode;
  }
}

TEST(HostMovieProbe, NoStereoModeWithoutInformationOrPicture) {
  const ProbeResult plain = Probe(velmora::test::GrayMkv());
  ASSERT_TRUE(plain.opened);
  EXPECT_FALSE(plain.info.stereoMode.has_value());
  EXPECT_FALSE(plain.info.mono);
  // Sound only: no video stream to ask, and no frame.
  const ProbeResult sound = Probe(velmora::test::SoundWithStereoModeMkv());
  ASSERT_TRUE(sound.opened);
  EXPECT_FALSE(sound.info.stereoMode.has_value());
  EXPECT_EQ(sound.info.frame.width, 0);
}

TEST(HostMovieProbe, FrameSizePixelShapeAndTitle) {
  const struct {
    std::string movie;
    int width, height, pixelNum, pixelDen;
    const char* title;
  } cases[] = {
      {velmora::test::RedBlueMp4(false), 320, 120, 1, 1, ""},
      // MPEG-TS has no header: the size comes from the first packets.
      {velmora::test::H264KeyEverySecondTs(), 160, 120, 1, 1, ""},
      {velmora::test::AnamorphicTitledMkv(), 720, 576, 64, 45, "A Film Half-SBS"},
  };
  for (const auto& c : cases) {
    const ProbeResult probe = Probe(c.movie);
    ASSERT_TRUE(probe.opened) << c.movie;
    EXPECT_EQ(probe.info.frame.width, c.width) << c.movie;
    EXPECT_EQ(probe.info.frame.height, c.height) << c.movie;
    // An unknown pixel shape counts as square.
    const int num = probe.info.frame.pixelNum ? probe.info.frame.pixelNum : 1;
    const int den = probe.info.frame.pixelDen ? probe.info.frame.pixelDen : 1;
    EXPECT_EQ(num * c.pixelDen, den * c.pixelNum) << c.movie;
    EXPECT_EQ(probe.info.title, c.title) << c.movie;
  }
}

// The look reads nothing of what does not open (why is the library's to
// say: library_error_test.cpp); the file system's refusals of local files
// are told apart before it, in the system's words.
TEST(HostMovieProbe, WhatDoesNotOpenReadsNothing) {
  const std::string scratch = velmora::test::ScratchDir();
  const std::string text = scratch + "/notes.txt";
  std::ofstream(text) << "not a movie\n";
  const std::string empty = scratch + "/empty.mkv";
  std::ofstream(empty).flush();
  const velmora::test::RefusingPort refusing;
  const struct {
    std::string url;
    std::optional<std::string> problem;
  } cases[] = {
      {"/nonexistent/movie.mkv", std::generic_category().message(ENOENT)},
      {scratch, std::generic_category().message(EISDIR)},
      {text, std::nullopt},
      {empty, std::nullopt},
      {refusing.Url("film.mkv"), std::nullopt},
  };
  for (const auto& c : cases) {
    const ProbeResult probe = Probe(c.url);
    EXPECT_FALSE(probe.opened) << c.url;
    EXPECT_EQ(probe.info.frame.width, 0) << c.url;
    if (!velmora::play::IsUrl(c.url)) {
      EXPECT_EQ(velmora::play::LocalFileProblem(c.url), c.problem) << c.url;
    }
  }
}

// MP4's stereo box (st3d), which FFmpeg hands over as the stream's stereo 3D
// side data (the box has no right-first order).
TEST(HostMovieProbe, Mp4StereoBoxIsRead) {
  const struct {
    const char* mode;
    bool topBottom;
  } cases[] = {{"top_bottom", true}, {"left_right", false}};
  for (const auto& c : cases) {
    const ProbeResult probe = Probe(velmora::test::GrayWithStereoBoxMp4(c.mode));
    ASSERT_TRUE(probe.opened) << c.mode;
    ASSERT_TRUE(probe.info.stereoMode.has_value()) << c.mode;
    EXPECT_EQ(probe.info.stereoMode->topBottom, c.topBottom) << c.mode;
    EXPECT_FALSE(probe.info.stereoMode->rightFirst) << c.mode;
    EXPECT_FALSE(probe.info.spatial) << c.mode;
  }
}

// A spatial movie is told by its HEVC parameter sets (with every FFmpeg)
// and, with 7.1 on, by the MOV and MP4 demuxers' mark of a multilayer
// stream; its pictures have no packed layout.
TEST(HostMovieProbe, SpatialMoviesAreKnown) {
  std::vector<std::string> spatial = {velmora::test::TinySpatialMov()};
  if (velmora::test::FFmpegDecodesBothViews()) {
    for (const char* container : {"mov", "mp4", "mkv"}) {
      spatial.push_back(velmora::test::SpatialMovie(container));
    }
  }
  for (const std::string& movie : spatial) {
    const ProbeResult probe = Probe(movie);
    ASSERT_TRUE(probe.opened) << movie;
    EXPECT_TRUE(probe.info.spatial) << movie;
    EXPECT_FALSE(probe.info.stereoMode.has_value()) << movie;
  }
  for (const std::string& movie :
       {velmora::test::GrayMkv(), velmora::test::GrayWithStereoModeMkv("left_right"),
        velmora::test::H264AacMp4()}) {
    EXPECT_FALSE(Probe(movie).info.spatial) << movie;
  }
  EXPECT_EQ(velmora::play::ShowsBothViewsOfSpatialMovies(),
            velmora::test::FFmpegDecodesBothViews());
}

using Clock = std::chrono::steady_clock;

TEST(HostMovieProbe, SilentServerIsGivenUpAfterTheBoundOrWhenCancelled) {
  velmora::test::LoopbackHttpServer server("",
                                           velmora::test::LoopbackHttpServer::Mode::kStallAlways);
  auto started = Clock::now();
  const ProbeResult stalled = Probe(server.Url("film.mkv"));
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  EXPECT_FALSE(stalled.opened);
  EXPECT_GE(seconds, 9.5);
  EXPECT_LT(seconds, 12.0 * velmora::test::kPatience);

  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cancel = true;
  });
  started = Clock::now();
  const ProbeResult cancelled = ProbeMovie(server.Url("film.mkv"), cancel);
  const auto waited = Clock::now() - started;
  canceller.join();
  EXPECT_FALSE(cancelled.opened);
  EXPECT_LT(waited, std::chrono::milliseconds(1000) * velmora::test::kPatience);
}

}  // namespace
