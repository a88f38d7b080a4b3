// The demo host's choice of subtitles: the files of the movie's name beside
// it, the language their names tell, and which track shows.
#include "subtitle_choice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace {

using velmora::play::ChooseSubtitleTrack;
using velmora::play::SubtitleTrack;

// A match is the movie's stem, Film.SBS, with at most one further tag and a subtitle extension in
// either case. Film.SBS.en.forced.srt has two tags, and Film.SBS2.srt only begins alike.
TEST(HostSubtitles, FilesOfTheMoviesNameBesideItAreFound) {
  const std::string dir = velmora::test::ScratchDir();
  for (const char* name : {"Film.SBS.mkv", "Film.SBS.srt", "Film.SBS.en.srt", "Film.SBS.fre.ASS",
                           "Film.SBS.sup", "Film.SBS.en.forced.srt", "Film.SBS.txt",
                           "Film.SBS2.srt", "Other.srt", "Film.SBS.vtt.bak"}) {
    std::ofstream(dir + "/" + name) << "x";
  }
  std::filesystem::create_directories(dir + "/Film.SBS.mks");  // a folder is no file
  // Vectors compare in order, so the paths must come back sorted, not in the order the files were
  // made.
  EXPECT_EQ(velmora::play::SubtitleFilesBeside(dir + "/Film.SBS.mkv"),
            (std::vector<std::string>{dir + "/Film.SBS.en.srt", dir + "/Film.SBS.fre.ASS",
                                      dir + "/Film.SBS.srt", dir + "/Film.SBS.sup"}));
  EXPECT_TRUE(velmora::play::SubtitleFilesBeside("http://host/Film.SBS.mkv").empty());
  EXPECT_TRUE(velmora::play::SubtitleFilesBeside(dir + "/missing/Film.mkv").empty());
}

TEST(HostSubtitles, AFilesNameTellsItsLanguage) {
  // The language is the part between the last two dots, in lower case, if it has two or three
  // letters: FRE gives fre, but 2, e and english give nothing.
  const struct {
    const char* file;
    const char* language;
  } cases[] = {{"film.en.srt", "en"}, {"/a/b/film.FRE.ass", "fre"}, {"film.srt", ""},
               {"film.2.srt", ""},    {"film.english.srt", ""},     {"film.e.srt", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(velmora::play::LanguageOfFile(c.file), c.language) << c.file;
  // A two-letter code matches a longer one that begins with it, in either case: en fits eng, but
  // de does not fit ger.
  EXPECT_TRUE(velmora::play::LanguageMatches("eng", "en"));
  EXPECT_TRUE(velmora::play::LanguageMatches("fr", "FRE"));
  EXPECT_TRUE(velmora::play::LanguageMatches("deu", "deu"));
  EXPECT_FALSE(velmora::play::LanguageMatches("ger", "de"));
  EXPECT_FALSE(velmora::play::LanguageMatches("", "en"));
  EXPECT_FALSE(velmora::play::LanguageMatches("eng", "e"));
}

TEST(HostSubtitles, TheTrackShownFollowsTheOptionsAndTheFiles) {
  // The movie's tracks: English, forced French, French; then a file found
  // beside it (German) and a --sub file.
  const std::vector<SubtitleTrack> tracks = {{"eng", false, false, false},
                                             {"fre", true, false, false},
                                             {"fre", false, false, false},
                                             {"de", false, true, false},
                                             {"", false, true, true}};
  struct Case {
    const char* name;
    // Counted from 1 as on the command line, 0 meaning off; `shown` is an index from 0, so track 2
    // shows 1.
    std::optional<int32_t> track;
    std::vector<std::string> languages;
    std::optional<int32_t> shown;
  };
  // An explicit track decides first, then the languages, then the --sub file. A number or language
  // that finds nothing shows nothing and does not fall back to index 4. In the ordered row ger
  // fits no track, so deu takes the "de" track at 3 before en is tried.
  const Case cases[] = {
      {"the --sub file first", std::nullopt, {}, 4},
      {"--sub-track", 2, {}, 1},
      {"--sub-track off", 0, {"fr"}, std::nullopt},
      {"--sub-track out of range", 9, {}, std::nullopt},
      {"a language's forced track first", std::nullopt, {"fr"}, 1},
      {"the languages in their order", std::nullopt, {"ger", "deu", "en"}, 3},
      {"no track in them", std::nullopt, {"ita"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseSubtitleTrack(tracks, c.track, c.languages), c.shown);
  }
  // Without a --sub file, the one found beside the movie; without any, none.
  std::vector<SubtitleTrack> beside(tracks.begin(), tracks.end() - 1);
  EXPECT_EQ(ChooseSubtitleTrack(beside, std::nullopt, {}), 3);
  // Only the movie's own streams are left; even the forced one does not show unasked.
  std::vector<SubtitleTrack> streams(tracks.begin(), tracks.begin() + 3);
  EXPECT_EQ(ChooseSubtitleTrack(streams, std::nullopt, {}), std::nullopt);
}

}  // namespace
