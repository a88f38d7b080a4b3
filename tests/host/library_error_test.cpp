// The viewer's reasons are the library's: each movie it cannot play is named
// with the library's last error, which holds the movie's name and the
// system's words; a container with nothing to decode counts as refused.
#include "library_error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "decode/ffmpeg.h"
#include "media/fixtures.h"
#include "support/loopback_http_server.h"
#include "support/scratch_dir.h"

namespace {

using velmora::play::LastLibraryError;
using velmora::play::LibraryOpen;
using velmora::play::OpenInLibrary;

std::string FFmpegText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

TEST(HostLibraryError, EachRefusalNamesTheMovieInTheLibrarysWords) {
  const std::string scratch = velmora::test::ScratchDir();
  const std::string text = scratch + "/notes.txt";
  std::ofstream(text) << "not a movie\n";
  const velmora::test::RefusingPort refusing;
  const std::string unknown = velmora::test::UnknownCodecNut();
  const struct {
    std::string movie;
    std::string words;  // the system's or FFmpeg's, or the codec's tag
  } cases[] = {
      {"/nonexistent/movie.mkv", FFmpegText(AVERROR(ENOENT))},
      {scratch, ""},
      {text, FFmpegText(AVERROR_INVALIDDATA)},
      {refusing.Url("film.mkv"), FFmpegText(AVERROR(ECONNREFUSED))},
      {unknown, "VLMR"},
  };
  VelmoraHandle handle = VelmoraCreateNew(0);
  ASSERT_NE(handle, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.movie);
    const LibraryOpen open = OpenInLibrary(handle, std::u16string(c.movie.begin(), c.movie.end()));
    EXPECT_FALSE(open.opened);
    EXPECT_NE(open.reason.find("'" + c.movie + "'"), std::string::npos) << open.reason;
    EXPECT_NE(open.reason.find(c.words), std::string::npos) << open.reason;
    EXPECT_EQ(LastLibraryError(handle).message, open.reason);
  }
  const std::string good = velmora::test::TinyGrayMp4();
  const LibraryOpen open = OpenInLibrary(handle, std::u16string(good.begin(), good.end()));
  EXPECT_TRUE(open.opened);
  EXPECT_EQ(open.reason, "");
  EXPECT_EQ(LastLibraryError(handle).code, VELMORA_ERROR_NONE);
  VelmoraDispose(handle);
}

// A name beyond ASCII comes back as the UTF-8 it was given as.
TEST(HostLibraryError, TheMessageIsUtf8) {
  const std::string scratch = velmora::test::ScratchDir();
  const std::string name = scratch + "/f\xC3\xA9te \xF0\x9F\x8E\xAC.mkv";
  VelmoraHandle handle = VelmoraCreateNew(0);
  ASSERT_NE(handle, nullptr);
  const LibraryOpen open = OpenInLibrary(
      handle, std::u16string(scratch.begin(), scratch.end()) + u"/f\u00e9te \U0001F3AC.mkv");
  EXPECT_FALSE(open.opened);
  EXPECT_NE(open.reason.find(name), std::string::npos) << open.reason;
  VelmoraDispose(handle);
}

}  // namespace
