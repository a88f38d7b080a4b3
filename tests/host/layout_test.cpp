// Where the demo host takes a movie's layout from: the file name's tags, the
// movie's stereo mode, and which of them wins.
#include "layout.h"

#include <gtest/gtest.h>

namespace {

using velmora::play::ChooseLayout;
using velmora::play::LayoutFromFileName;
using velmora::play::LayoutFromStereoMode;
using velmora::play::LayoutSource;
using velmora::play::StereoLayout;

// Checks how a stereo layout is read from a file name or a stereo mode string, and which source
// ChooseLayout prefers. The host's optional pair of flags is folded into one five-value enum, so a
// table row states its whole expected result in one word and one comparison covers both flags and
// their absence.
enum class Expect { kNone, kSbs, kSbsRightFirst, kTab, kTabRightFirst };

// The empty optional has to be handled first, since the flags exist only when there is a layout.
// For example, {true, false} gives kTab and {false, true} gives kSbsRightFirst.
Expect Of(const std::optional<StereoLayout>& layout) {
  if (!layout) return Expect::kNone;
  if (layout->topBottom) return layout->rightFirst ? Expect::kTabRightFirst : Expect::kTab;
  return layout->rightFirst ? Expect::kSbsRightFirst : Expect::kSbs;
}

// "Youth" contains "ou" and "Tableau" starts with "tab", so a plain substring search would fail
// those rows. RL sets right-first, while LR gives the same result as no order tag.
TEST(HostLayout, FileNameTagsAreSeparateWordsInAnyCase) {
  const struct {
    const char* name;
    Expect layout;
  } cases[] = {
      {"Movie.SBS.mkv", Expect::kSbs},
      {"movie.sbs.mkv", Expect::kSbs},
      {"Movie (2019) HSBS 1080p.mkv", Expect::kSbs},
      {"Movie.Half-SBS.mkv", Expect::kSbs},
      {"Movie_half_sbs.mp4", Expect::kSbs},
      {"Movie.FSBS.mkv", Expect::kSbs},
      {"Movie.Full-SBS.mkv", Expect::kSbs},
      {"Movie.3D.SBS.mkv", Expect::kSbs},
      {"Movie 3D-SBS.mkv", Expect::kSbs},
      {"Movie.SBS.RL.mkv", Expect::kSbsRightFirst},
      {"Movie-SBS-LR.mkv", Expect::kSbs},
      {"Movie.TAB.mkv", Expect::kTab},
      {"Movie.HTAB.mkv", Expect::kTab},
      {"Movie.Half-TAB.mkv", Expect::kTab},
      {"Movie.OU.mkv", Expect::kTab},
      {"movie.h-ou.mkv", Expect::kTab},
      {"Movie.H.OU.mkv", Expect::kTab},
      {"Movie.Half-OU.mkv", Expect::kTab},
      {"Movie.3D.HOU.mkv", Expect::kTab},
      {"Movie.OU.RL.mkv", Expect::kTabRightFirst},
      {"Movie.Half-SBS.RL.mkv", Expect::kSbsRightFirst},
      {"Movie.H-OU-RL.mkv", Expect::kTabRightFirst},
      {"/films/3D.SBS/Movie.mkv", Expect::kNone},  // directories do not count
      {"C:\\films\\TAB\\Movie.mkv", Expect::kNone},
      {"Movie.mkv", Expect::kNone},
      {"Sbsx.mkv", Expect::kNone},  // a tag inside a word
      {"Tableau.mkv", Expect::kNone},
      {"Youth.mkv", Expect::kNone},
      {"Movie.sbs", Expect::kNone},  // the extension is not a tag
      {"", Expect::kNone},
      {"http://host/Movie.TAB.mkv", Expect::kTab},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Of(LayoutFromFileName(c.name)), c.layout) << c.name;
  }
}

// Mono, an empty mode and packings that the two flags cannot express all come back as no layout,
// so this result alone does not tell them apart.
TEST(HostLayout, MatroskaStereoModes) {
  const struct {
    const char* mode;
    Expect layout;
  } cases[] = {
      {"left_right", Expect::kSbs},
      {"right_left", Expect::kSbsRightFirst},
      {"top_bottom", Expect::kTab},
      {"bottom_top", Expect::kTabRightFirst},
      {"mono", Expect::kNone},
      {"checkerboard_rl", Expect::kNone},
      {"row_interleaved_lr", Expect::kNone},
      {"", Expect::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Of(LayoutFromStereoMode(c.mode)), c.layout) << c.mode;
  }
}

// Each call drops the source that won before it. The remaining sources mostly disagree, so the
// layout as well as the reported source shows who won.
TEST(HostLayout, CommandLineThenMovieThenNameThenGuess) {
  const StereoLayout movieTab{true, false};
  // Movie and name both say top-bottom here, so a false topBottom can only come from the command
  // line's arguments.
  auto choice = ChooseLayout(true, false, movieTab, "a.TAB.mkv");
  EXPECT_EQ(choice.source, LayoutSource::kCommandLine);
  EXPECT_FALSE(choice.layout.topBottom);

  choice = ChooseLayout(false, false, StereoLayout{false, true}, "a.TAB.mkv");
  EXPECT_EQ(choice.source, LayoutSource::kMovie);
  EXPECT_EQ(Of(choice.layout), Expect::kSbsRightFirst);

  choice = ChooseLayout(false, false, std::nullopt, "a.TAB.mkv");
  EXPECT_EQ(choice.source, LayoutSource::kFileName);
  EXPECT_EQ(Of(choice.layout), Expect::kTab);

  // The second argument is true, yet the guess is side by side: that flag has no say while the
  // first argument is false.
  choice = ChooseLayout(false, true, std::nullopt, "a.mkv");
  EXPECT_EQ(choice.source, LayoutSource::kGuess);
  EXPECT_EQ(Of(choice.layout), Expect::kSbs);
  EXPECT_STREQ(velmora::play::LayoutSourceName(choice.source), "a guess");
}

}  // namespace
