// What the engine makes of FFmpeg's error codes when an open fails, of the
// file system for a local path, and when an input ends early.
#include "engine/engine_problems.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/scratch_dir.h"

namespace velmora {
namespace {

// Widens each byte to one UTF-16 unit, which is a true conversion for ASCII names only; a
// multi-byte UTF-8 character would come out as several wrong units.
std::u16string Utf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Each row passes one error code and one name to DescribeOpenFailure. The same code can give
// different problems: EIO is kNetwork for the URL but kNotAMovie for the file.
TEST(EngineProblems, AnOpenFailureGetsItsProblemFromTheCodeAndTheName) {
  const std::string file = test::ScratchDir() + "/problems-movie.mkv";
  // The file must exist and hold something, or the look at the file system would decide the rows
  // that expect the error code to count, such as EACCES giving kAccess. The temporary stream
  // closes at the end of the statement, so the bytes are written before any row runs.
  std::ofstream(file) << "something";
  const std::string url = "http://127.0.0.1:9/film.mkv";
  const struct {
    const char* what;
    int error;
    bool stalled;
    std::string name;
    EngineProblem problem;
  } cases[] = {
      {"no such file", AVERROR(ENOENT), false, file, EngineProblem::kNotFound},
      {"HTTP 404", AVERROR_HTTP_NOT_FOUND, false, url, EngineProblem::kNotFound},
      {"no protocol", AVERROR_PROTOCOL_NOT_FOUND, false, "nope://film.mkv",
       EngineProblem::kNotFound},
      {"permission", AVERROR(EACCES), false, file, EngineProblem::kAccess},
      {"HTTP 403", AVERROR_HTTP_FORBIDDEN, false, url, EngineProblem::kAccess},
      {"HTTP 401", AVERROR_HTTP_UNAUTHORIZED, false, url, EngineProblem::kAccess},
      {"invalid data", AVERROR_INVALIDDATA, false, file, EngineProblem::kNotAMovie},
      {"no demuxer", AVERROR_DEMUXER_NOT_FOUND, false, file, EngineProblem::kNotAMovie},
      {"refused", AVERROR(ECONNREFUSED), false, url, EngineProblem::kNetwork},
      {"unreachable", AVERROR(EHOSTUNREACH), false, url, EngineProblem::kNetwork},
      {"HTTP 500", AVERROR_HTTP_SERVER_ERROR, false, url, EngineProblem::kNetwork},
      {"stalled", AVERROR_EXIT, true, url, EngineProblem::kNetwork},
      {"another failure of a URL", AVERROR(EIO), false, url, EngineProblem::kNetwork},
      {"another failure of a file", AVERROR(EIO), false, file, EngineProblem::kNotAMovie},
      // A protocol of FFmpeg's own is no file: what it says stands.
      {"a protocol's failure", AVERROR(EINVAL), false, "concat:nothing.ts",
       EngineProblem::kNotAMovie},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const OpenOutcome outcome = DescribeOpenFailure(c.error, c.stalled, 10, Utf16(c.name), c.name);
    EXPECT_EQ(outcome.problem, c.problem);
    EXPECT_NE(outcome.message.find("'" + c.name + "'"), std::string::npos) << outcome.message;
    // A stalled open carries AVERROR_EXIT, FFmpeg's code for a call interrupted by its caller. Its
    // text says nothing about the network, so the message need not contain it.
    if (!c.stalled) {
      EXPECT_NE(outcome.message.find(FFmpegErrorText(c.error)), std::string::npos)
          << outcome.message;
    }
  }
}

// The file system has the last word for a local path: whatever FFmpeg said,
// nothing there is not found, a folder and an empty file are no movie.
TEST(EngineProblems, ALocalPathIsLookedAtInTheFileSystem) {
  const std::string dir = test::ScratchDir() + "/problems";
  // Also creates the parent folder, which the next line needs to make its zero-length file. The
  // folder is named like a movie, so the extension cannot tell it from one.
  std::filesystem::create_directories(dir + "/folder.mkv");
  std::ofstream(dir + "/empty.mkv");
  const struct {
    std::string name;
    EngineProblem problem;
  } cases[] = {
      {dir + "/missing.mkv", EngineProblem::kNotFound},
      {"file:" + dir + "/missing.mkv", EngineProblem::kNotFound},
      {dir + "/folder.mkv", EngineProblem::kNotAMovie},
      {dir + "/empty.mkv", EngineProblem::kNotAMovie},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row passes EIO, which alone gives kNotAMovie for a local file, so kNotFound can only
    // come from looking at the disk. The "file:" row also needs its prefix removed before the path
    // is looked up.
    const OpenOutcome outcome = DescribeOpenFailure(AVERROR(EIO), false, 10, Utf16(c.name), c.name);
    EXPECT_EQ(outcome.problem, c.problem) << outcome.message;
  }
}

TEST(EngineProblems, NetworkNamesAreUrlsButFile) {
  EXPECT_TRUE(IsNetworkName("http://host/film.mkv"));
  EXPECT_TRUE(IsNetworkName("rtsp+tcp://host/x"));
  EXPECT_FALSE(IsNetworkName("file:///tmp/film.mkv"));
  EXPECT_FALSE(IsNetworkName("/tmp/film.mkv"));
  // A drive letter's colon is followed by a backslash, not by "//", so it does not count as a
  // scheme.
  EXPECT_FALSE(IsNetworkName("C:\\films\\a.mkv"));
  EXPECT_FALSE(IsNetworkName("://x"));
  EXPECT_FALSE(IsNetworkName("a b://x"));
}

TEST(EngineProblems, AnInputEndsEarlyMoreThanASecondBeforeItsDuration) {
  // Positions and durations are in microseconds, the unit of FFmpeg's AV_TIME_BASE.
  constexpr int64_t kSecond = 1000000;
  EXPECT_TRUE(EndsEarly(2 * kSecond, 4 * kSecond));
  EXPECT_TRUE(EndsEarly(0, 4 * kSecond));
  // 3,000,001 of 4,000,000 leaves 999,999 microseconds, just under the one second allowed.
  EXPECT_FALSE(EndsEarly(3 * kSecond + 1, 4 * kSecond)) << "within the slack";
  EXPECT_FALSE(EndsEarly(4 * kSecond, 4 * kSecond));
  EXPECT_FALSE(EndsEarly(5 * kSecond, 4 * kSecond)) << "past the duration";
  EXPECT_FALSE(EndsEarly(0, AV_NOPTS_VALUE)) << "no duration: a live stream";
  EXPECT_FALSE(EndsEarly(0, 0));
  // AV_NOPTS_VALUE is the smallest int64_t, so an unknown position has to be ruled out before any
  // subtraction: it would otherwise look far too early, or overflow.
  EXPECT_FALSE(EndsEarly(AV_NOPTS_VALUE, 4 * kSecond));
}

}  // namespace
}  // namespace velmora
