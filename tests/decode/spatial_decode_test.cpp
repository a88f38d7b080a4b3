// Spatial movies (two views in the two layers of one MV-HEVC stream) through
// the video decoder: where FFmpeg decodes both layers (7.1 on), every picture
// leaves it as the two views side by side, the left (red) view on the left;
// where it does not (5.1), as the base view alone, an ordinary picture.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "decode/ff_decode.h"
#include "media/fixtures.h"
#include "support/media_reader.h"

namespace velmora {
namespace {

using test::FFmpegDecodesBothViews;
using test::MediaReader;
using test::OwnedFrames;

// What the columns [x0, x1) of a yuv420p picture show, read from its chroma
// samples: shares of red and of blue, and the first column of either.
struct Half {
  double red = 0;
  double blue = 0;
  int fieldStart = -1;  // first coloured column from the half's left edge
};

Half Look(const AVFrame* frame, int x0, int x1) {
  Half half;
  int red = 0, blue = 0, samples = 0;
  for (int y = 0; y < frame->height / 2; ++y) {
    const uint8_t* u = frame->data[1] + y * frame->linesize[1];
    const uint8_t* v = frame->data[2] + y * frame->linesize[2];
    for (int x = x0 / 2; x < x1 / 2; ++x) {
      ++samples;
      const bool isRed = v[x] > 180 && u[x] < 120;
      const bool isBlue = u[x] > 180 && v[x] < 150;
      red += isRed;
      blue += isBlue;
      if ((isRed || isBlue) && y == frame->height / 4 &&
          (half.fieldStart < 0 || 2 * x - x0 < half.fieldStart)) {
        half.fieldStart = 2 * x - x0;
      }
    }
  }
  half.red = double(red) / samples;
  half.blue = double(blue) / samples;
  return half;
}

// Every picture of the video stream, each packet's decoding timestamp as
// its presentation timestamp (as the engine reads them), the decoder
// drained at the end.
void DecodeAll(const std::string& path, OwnedFrames& frames) {
  MediaReader reader(path);
  const int stream = reader.StreamIndex(AVMEDIA_TYPE_VIDEO);
  ASSERT_GE(stream, 0) << path;
  CFFDecodeVideo decoder;
  decoder.forceOpen = 1;
  PacketPtr packet(av_packet_alloc());
  while (reader.Next(stream, packet.get())) {
    packet->pts = packet->dts;
    decoder.Decode(reader.formatContext, packet.get(), frames.items);
  }
  decoder.Drain(frames.items);
}

// The pictures are the left view on the left and the right view on the
// right, of the same moment (the coloured fields stand at the same place),
// in order.
void ExpectJoined(const OwnedFrames& frames, int viewWidth, bool timed) {
  for (size_t i = 0; i < frames.items.size(); ++i) {
    SCOPED_TRACE("picture " + std::to_string(i));
    const AVFrame* frame = frames.items[i];
    ASSERT_EQ(frame->width, 2 * viewWidth);
    const Half left = Look(frame, 0, viewWidth);
    const Half right = Look(frame, viewWidth, 2 * viewWidth);
    EXPECT_GT(left.red, 0.3);
    EXPECT_LT(left.blue, 0.005);
    EXPECT_GT(right.blue, 0.3);
    EXPECT_LT(right.red, 0.005);
    EXPECT_NEAR(left.fieldStart, right.fieldStart, 2);
    if (timed && i > 0) {
      EXPECT_GT(frame->pts, frames.items[i - 1]->pts);
    }
  }
}

class SpatialDecode : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!FFmpegDecodesBothViews()) GTEST_SKIP() << "this FFmpeg decodes the base view only";
  }
};

// Each container that carries the second layer gives every picture with
// both views: 4 s at 25 per second are 100 pictures.
TEST_P(SpatialDecode, EveryPictureHoldsBothViewsSideBySide) {
  const std::string container = GetParam();
  const std::string path = test::SpatialMovie(container);
  ASSERT_FALSE(path.empty());
  OwnedFrames frames;
  DecodeAll(path, frames);
  EXPECT_EQ(frames.items.size(), 100u);
  for (const AVFrame* frame : frames.items) EXPECT_EQ(frame->height, 120);
  ExpectJoined(frames, 160, container != "hevc");
}

INSTANTIATE_TEST_SUITE_P(Containers, SpatialDecode, ::testing::Values("mov", "mp4", "mkv", "hevc"),
                         [](const auto& info) { return std::string(info.param); });

// Second-layer slices cut short neither lose nor reorder a picture: the
// base (left) view of every moment comes out, in order, as wide as the
// others, with whatever the decoder makes of the damaged right view: its
// own picture, or the left view in both halves when it gives none.
TEST(SpatialDecodeDamaged, EveryBaseViewComesOutInOrder) {
  if (!FFmpegDecodesBothViews()) GTEST_SKIP() << "this FFmpeg decodes the base view only";
  const std::string path = test::DamagedSpatialMov();
  ASSERT_FALSE(path.empty());
  OwnedFrames frames;
  DecodeAll(path, frames);
  ASSERT_EQ(frames.items.size(), 100u);
  int alone = 0;
  for (size_t i = 0; i < frames.items.size(); ++i) {
    SCOPED_TRACE("picture " + std::to_string(i));
    const AVFrame* frame = frames.items[i];
    ASSERT_EQ(frame->width, 320);
    const Half left = Look(frame, 0, 160);
    EXPECT_GT(left.red, 0.3);
    EXPECT_LT(left.blue, 0.005);
    const Half right = Look(frame, 160, 320);
    if (right.red > 0.3 && right.blue < 0.005) {
      ++alone;
      EXPECT_EQ(right.fieldStart, left.fieldStart);
    }
    if (i > 0) {
      EXPECT_GT(frame->pts, frames.items[i - 1]->pts);
    }
  }
  // Where the decoder gave no right view at all (its slices cut down to their
  // headers), the left one fills both halves.
  EXPECT_GT(alone, 0);
}

// The committed small clip plays with every FFmpeg: joined where both
// layers are decoded, else the base view alone, the left (red) one.
TEST(SpatialDecodeAnyFFmpeg, BothViewsOrTheBaseViewAlone) {
  OwnedFrames frames;
  DecodeAll(test::TinySpatialMov(), frames);
  ASSERT_EQ(frames.items.size(), 20u);
  if (FFmpegDecodesBothViews()) {
    ExpectJoined(frames, 96, true);
    return;
  }
  for (const AVFrame* frame : frames.items) {
    ASSERT_EQ(frame->width, 96);
    const Half whole = Look(frame, 0, 96);
    EXPECT_GT(whole.red, 0.3);
    EXPECT_LT(whole.blue, 0.005);
  }
}

}  // namespace
}  // namespace velmora
