// Joining the two views of multiview pictures: which frames pair, which half
// each view takes, and what a view without its partner becomes, on
// hand-made frames with the views given.
#include "decode/ff_view_join.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/stereo3d.h>
}

namespace velmora {
namespace {

// A yuv420p picture whose luma is `luma` everywhere.
AVFrame* Picture(int64_t pts, uint8_t luma, int width = 16, int height = 8) {
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  frame->pts = pts;
  EXPECT_EQ(av_frame_get_buffer(frame, 0), 0);
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane == 0 ? height : (height + 1) / 2;
    for (int y = 0; y < rows; ++y) {
      std::fill_n(frame->data[plane] + y * frame->linesize[plane], frame->linesize[plane],
                  plane == 0 ? luma : uint8_t(128));
    }
  }
  return frame;
}

FrameView View(int32_t id, ViewEye eye = ViewEye::kUnknown, ViewEye primary = ViewEye::kUnknown) {
  return FrameView{true, id, eye, primary};
}

// The luma of the left and the right half, "LLRR"-style: one letter per
// half, the picture's own letter for each luma value seen in it, '?' for a
// half that is not one value.
std::string Halves(const AVFrame* frame, int viewWidth) {
  std::string text;
  for (int half = 0; half < 2; ++half) {
    const uint8_t first = frame->data[0][half * viewWidth];
    bool uniform = true;
    for (int y = 0; y < frame->height; ++y) {
      for (int x = half * viewWidth; x < (half + 1) * viewWidth; ++x) {
        uniform = uniform && frame->data[0][y * frame->linesize[0] + x] == first;
      }
    }
    text += uniform ? char('A' + first / 10) : '?';
  }
  return text;
}

struct JoinCase {
  const char* name;
  std::vector<int64_t> pts;
  std::vector<FrameView> views;
  // Each output picture: its pts and its halves ("AB": the first input's
  // luma left, the second's right; lumas are 0, 10, 20, ... by input).
  std::vector<std::pair<int64_t, std::string>> expected;
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class ViewJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P(ViewJoin, PairsEachBaseViewWithItsPartnerAndShowsALoneViewInBothHalves) {
  const JoinCase& c = GetParam();
  FrameList frames;
  for (size_t i = 0; i < c.pts.size(); ++i) frames.push_back(Picture(c.pts[i], uint8_t(10 * i)));
  CFFViewJoin join;
  join.Join(frames, 0, c.views, 0);
  ASSERT_EQ(frames.size(), c.expected.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i]->width, 32);
    EXPECT_EQ(frames[i]->height, 8);
    EXPECT_EQ(frames[i]->format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(frames[i]->pts, c.expected[i].first);
    EXPECT_EQ(Halves(frames[i], 16), c.expected[i].second);
  }
  for (AVFrame*& frame : frames) av_frame_free(&frame);
}

const JoinCase kJoinCases[] = {
    {"BaseLeftWhenNothingSays",
     {0, 0, 1, 1},
     {View(0), View(1), View(0), View(1)},
     {{0, "AB"}, {1, "CD"}}},
    {"EyesOfTheViews", {0, 0}, {View(0, ViewEye::kRight), View(1, ViewEye::kLeft)}, {{0, "BA"}}},
    {"OneEyeSaysEnough", {0, 0}, {View(0), View(1, ViewEye::kLeft)}, {{0, "BA"}}},
    {"PrimaryEyeIsTheBaseView",
     {0, 0},
     {View(0, ViewEye::kUnknown, ViewEye::kRight), View(1)},
     {{0, "BA"}}},
    {"MissingSecondView", {0, 1, 1}, {View(0), View(0), View(1)}, {{0, "AA"}, {1, "BC"}}},
    {"MissingBaseView", {0, 0, 1}, {View(0), View(1), View(1)}, {{0, "AB"}, {1, "CC"}}},
    {"PartnerOfAnotherMoment", {0, 1}, {View(0), View(1)}, {{0, "AA"}, {1, "BB"}}},
    {"LastBaseViewAlone", {0}, {View(0)}, {{0, "AA"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ViewJoin, ::testing::ValuesIn(kJoinCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ViewJoinFrames, OrdinaryFramesAndThoseBeforeTheFirstPassUnchanged) {
  FrameList frames = {Picture(0, 0), Picture(1, 10), Picture(1, 20)};
  AVFrame* const before = frames[0];
  AVFrame* const ordinary = frames[1];
  CFFViewJoin join;
  join.Join(frames, 1, {FrameView{}, View(0)}, 0);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], before);
  EXPECT_EQ(frames[1], ordinary);
  EXPECT_EQ(frames[1]->width, 16);
  EXPECT_EQ(frames[2]->width, 32);
  for (AVFrame*& frame : frames) av_frame_free(&frame);
}

// The joined picture keeps the base view's properties (timestamps, the
// decoder's marker) but no longer says it is one view; an odd column at the
// edge of a subsampled view is left out, so that each half starts on a
// whole chroma sample.
TEST(ViewJoinFrames, KeepsTheBaseViewsPropertiesAndHalvesOnChromaSamples) {
  FrameList frames = {Picture(7, 0, 17, 9), Picture(7, 30, 17, 9)};
  frames[0]->pkt_dts = 5;
  av_dict_set(&frames[0]->metadata, kReallocatedKey, kReallocatedTrue, 0);
  av_stereo3d_create_side_data(frames[0]);
  CFFViewJoin join;
  join.Join(frames, 0, {View(0), View(1)}, 0);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]->width, 32);
  EXPECT_EQ(frames[0]->height, 9);
  EXPECT_EQ(frames[0]->pts, 7);
  EXPECT_EQ(frames[0]->pkt_dts, 5);
  EXPECT_TRUE(MarkedReallocated(frames[0]));
  EXPECT_EQ(av_frame_get_side_data(frames[0], AV_FRAME_DATA_STEREO3D), nullptr);
  EXPECT_EQ(Halves(frames[0], 16), "AD");
  av_frame_free(&frames[0]);
}

// The base view is the one the decoder names, whatever its id.
TEST(ViewJoinFrames, TheBaseViewIsTheOneNamed) {
  FrameList frames = {Picture(0, 0), Picture(0, 10)};
  CFFViewJoin join;
  join.Join(frames, 0, {View(5), View(6)}, 6);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(Halves(frames[0], 16), "AA");
  EXPECT_EQ(Halves(frames[1], 16), "BB");
  for (AVFrame*& frame : frames) av_frame_free(&frame);
}

}  // namespace
}  // namespace velmora
