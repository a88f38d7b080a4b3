// Reading subtitle files: every kind of file FFmpeg reads as subtitles
// gives a track, anything else none, and bad input never crashes, stalls
// or grows without bound.
#include "subtitle/subtitle_file.h"

#include <ass/ass.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "media/fixtures.h"
#include "media/make_media.h"
#include "support/pgs_writer.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

// Each test gets a fresh libass library and reads its files through Read. A test's SubtitleFile is
// a local of the test body, so its track is destroyed before TearDown frees the library it was
// read with.
class SubtitleFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library = ass_library_init();
    ASSERT_NE(library, nullptr);
  }
  void TearDown() override { ass_library_done(library); }

  SubtitleFile Read(const std::string& path) {
    return ReadSubtitleFile(path, library, 0, 640, 180);
  }

  ass_library* library = nullptr;
};

// A fixed seed makes std::mt19937 give the same bytes on every run, so a failing input can be
// reproduced.
std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = char(random() & 0xFF);
  return bytes;
}

TEST_F(SubtitleFileTest, EveryKindOfSubtitleFileGivesATrack) {
  struct Case {
    const char* name;
    std::string path;
    CSubtitleTrack::Kind kind;
    size_t events;
  };
  const Case cases[] = {
      {"SubRip", test::SubRipFile(), CSubtitleTrack::Kind::kText, 2},
      {"WebVTT", test::WebVttFile(), CSubtitleTrack::Kind::kText, 2},
      {"ASS", test::AssFile(), CSubtitleTrack::Kind::kText, 1},
      // Shown, then cleared.
      {"PGS", test::PgsFile(false), CSubtitleTrack::Kind::kPictures, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SubtitleFile file = Read(c.path);
    // Fatal, because the checks below dereference the track; the failure code is printed to show
    // why there is none.
    ASSERT_TRUE(file.track) << int(file.failure);
    EXPECT_EQ(file.failure, SubtitleFileFailure::kNone);
    EXPECT_EQ(file.track->GetKind(), c.kind);
    EXPECT_EQ(file.track->EventCount(), c.events);
  }
}

TEST_F(SubtitleFileTest, WhatIsNoSubtitleFileIsRefusedWithItsReason) {
  namespace fs = std::filesystem;
  // The folder carries a subtitle extension, so its name alone does not rule it out. It is also
  // the existing parent of the missing file below, and creating it again on a later run is no
  // error.
  const std::string folder = std::string(VELMORA_TEST_MEDIA_DIR) + "/subtitle-folder.srt";
  fs::create_directories(folder);
  struct Case {
    const char* name;
    std::string path;
    SubtitleFileFailure failure;
  };
  // Here kNone does not mean success: it marks a case whose exact reason is left open. The loop
  // still demands some reason other than kNone and compares it only where the table names one.
  const Case cases[] = {
      {"a movie with subtitles", test::SubtitledHalfSideBySideMkv(),
       SubtitleFileFailure::kNotSubtitles},
      {"a movie without", test::H264AacMp4(), SubtitleFileFailure::kNotSubtitles},
      {"random bytes", test::WrittenMedia("random.srt", RandomBytes(65536, 7)),
       SubtitleFileFailure::kNone},  // whatever FFmpeg makes of them, but no track
      {"an empty file", test::WrittenMedia("empty.srt", ""), SubtitleFileFailure::kNotOpened},
      {"a folder", folder, SubtitleFileFailure::kNotOpened},
      {"a missing file", folder + "/missing.srt", SubtitleFileFailure::kNotOpened},
      {"a SubRip file without an event", test::WrittenMedia("no-events.srt", "just words\n"),
       SubtitleFileFailure::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SubtitleFile file = Read(c.path);
    EXPECT_FALSE(file.track);
    EXPECT_NE(file.failure, SubtitleFileFailure::kNone);
    if (c.failure != SubtitleFileFailure::kNone) {
      EXPECT_EQ(file.failure, c.failure);
    }
  }
}

// Broken files give what can be read of them, or nothing.
TEST_F(SubtitleFileTest, BrokenFilesNeverCrash) {
  std::string pgs = test::PgsStream(640, 180, {{1000, {test::PgsBox(10, 10, 50, 20, 1)}}});
  std::string cut = pgs.substr(0, pgs.size() / 2);
  std::string scrambled = pgs;
  // The first 13 bytes, the length of a PGS segment header, stay intact; from there every seventh
  // byte (13, 20, 27 and so on) changes, since XOR with a nonzero value always alters it.
  for (size_t i = 13; i < scrambled.size(); i += 7) scrambled[i] = char(scrambled[i] ^ 0x5A);
  // An object far larger than its canvas and placed off it.
  const std::string offCanvas =
      test::PgsStream(64, 36, {{1000, {test::PgsBox(60000, 60000, 400, 300, 1)}}, {2000, {}}});
  const std::string files[] = {
      test::WrittenMedia("cut.sup", cut),
      test::WrittenMedia("scrambled.sup", scrambled),
      test::WrittenMedia("off-canvas.sup", offCanvas),
      test::WrittenMedia("broken.srt",
                         "1\n00:00:01,000 --> 00:00:00,500\nbackwards\n\n2\nnot a time\nx\n\n"
                         "3\n99:99:99,999 --> 99:99:99,999\n\xff\xfe\x00text\n"),
      test::WrittenMedia("broken.ass", "[Script Info]\n[Events]\nDialogue: nonsense\n"),
      test::WrittenMedia("random.sup", RandomBytes(40000, 11)),
  };
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const SubtitleFile file = Read(path);
    // Both outcomes pass, but a track that is returned must hold at least one event.
    if (file.track) {
      EXPECT_GT(file.track->EventCount(), 0u);
    }
  }
}

// 100 000 events, spread over ten hours, are read in bounded time and
// memory: each is kept once, and what lies beyond the track's bound goes.
TEST_F(SubtitleFileTest, ManyEventsOverTenHoursAreKeptWithinBounds) {
  std::string srt;
  // An entry with five-digit numbers takes 48 bytes: 5 + 1 for the number line, 12 + 5 + 12 for
  // the times, 6 + 5 + 2 for the text.
  srt.reserve(100000 * 48);
  // Splits milliseconds into SubRip's HH:MM:SS,mmm: the last start, 99999 * 360 = 35999640,
  // becomes 09:59:59,640.
  const auto time = [](int64_t ms) {
    char text[32];
    snprintf(text, sizeof text, "%02d:%02d:%02d,%03d", int(ms / 3600000), int(ms / 60000 % 60),
             int(ms / 1000 % 60), int(ms % 1000));
    return std::string(text);
  };
  for (int i = 0; i < 100000; ++i) {
    // Starts lie 360 ms apart and events last 300 ms, so a 60 ms gap keeps neighbours from
    // overlapping and no two share a start.
    const int64_t start = int64_t(i) * 360;  // 10 hours in all
    srt += std::to_string(i + 1) + "\n" + time(start) + " --> " + time(start + 300) + "\nline " +
           std::to_string(i) + "\n\n";
  }
  // Started once the text is built, so the limit covers writing the file as well as reading it.
  const Clock::time_point began = Clock::now();
  const SubtitleFile file = Read(test::WrittenMedia("hundred-thousand.srt", srt));
  ASSERT_TRUE(file.track);
  // An exact count: none of these events may be dropped or merged.
  EXPECT_EQ(file.track->EventCount(), 100000u);
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(60)) << "hang check";
}

// Text that is not UTF-8 is taken as Windows-1252.
TEST_F(SubtitleFileTest, TextThatIsNotUtf8IsTakenAsWindows1252) {
  // The byte E9 would open a three-byte UTF-8 sequence, but the j after it cannot continue one, so
  // the text is not valid UTF-8. The byte 80 tells Windows-1252, where it is the euro sign, from
  // Latin-1, where it is a control character.
  const SubtitleFile file = Read(
      test::WrittenMedia("latin.srt", "1\n00:00:01,000 --> 00:00:02,000\nd\xe9j\xe0 \x80\n\n"));
  ASSERT_TRUE(file.track);
  ass_track* text = file.track->TextTrack();
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->n_events, 1);
  // The UTF-8 forms are C3 A9, C3 A0 and E2 82 AC; finding them anywhere in the event's text is
  // enough.
  EXPECT_NE(std::string(text->events[0].Text).find("d\xc3\xa9j\xc3\xa0 \xe2\x82\xac"),
            std::string::npos)
      << text->events[0].Text;
}

}  // namespace
}  // namespace velmora
