/*
 * Exercises the conversion of decoded frames to packed BGRA at the width the engine asks for.
 * Source frames come from MakePicture or, in the last test, from a real decoder, and mostly go
 * through the fixture's Convert, which derives the request from the source and takes ownership of
 * the result. The scaler keeps state between calls, namely a forced-rebuild flag and the last
 * request, so some expectations hold only because of what an earlier conversion left behind.
 */
#include "decode/ff_video_scaler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "decode/ff_decode.h"
#include "media/fixtures.h"
#include "support/media_reader.h"

namespace velmora {
namespace {

// The engine's output width: the width through a double division and
// multiplication by the height, truncated, rounded down to a multiple of 8.
int32_t EngineWidth(int32_t width, int32_t height) {
  // The division and multiplication must not be simplified away: 488 / 7 * 7 in doubles lands just
  // below 488, truncates to 487 and is masked to 480, while the plain width would stay 488. The
  // mask clears the low three bits, so 1918 becomes 1912.
  return static_cast<int32_t>(static_cast<double>(width) / height * height) & ~7;
}

VideoOutputFormat EngineRequest(const AVFrame* source) {
  return {AV_PIX_FMT_BGRA, EngineWidth(source->width, source->height), source->height};
}

// A picture whose content depends on `seed`: a gradient for YUV, a solid
// colour (seed as red, green and blue bytes) for packed RGB.
FramePtr MakePicture(int width, int height, AVPixelFormat format, uint32_t seed) {
  FramePtr frame(av_frame_alloc());
  frame->width = width;
  frame->height = height;
  frame->format = format;
  // Alignment 0 lets FFmpeg choose the row alignment, so linesize may exceed the visible bytes of
  // a row and rows have to be addressed through it.
  EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
  if (format == AV_PIX_FMT_RGB24) {
    for (int y = 0; y < height; ++y) {
      uint8_t* row = frame->data[0] + y * frame->linesize[0];
      for (int x = 0; x < width; ++x) {
        row[3 * x] = seed >> 16 & 0xFF;
        row[3 * x + 1] = seed >> 8 & 0xFF;
        row[3 * x + 2] = seed & 0xFF;
      }
    }
    return frame;
  }
  for (int plane = 0; plane < 3; ++plane) {
    // The chroma planes have half the rows, rounded up so that an odd height keeps its last line:
    // 7 rows of luma go with 4 of chroma.
    const int rows = plane == 0 ? height : (height + 1) / 2;
    for (int y = 0; y < rows; ++y) {
      uint8_t* row = frame->data[plane] + y * frame->linesize[plane];
      for (int x = 0; x < frame->linesize[plane]; ++x) {
        // Luma stays within 16 to 215. Each seed shifts the gradient by 37 modulo 200, so seed 0
        // starts at 16 and seed 1 at 53, and nearby seeds never give the same picture. Chroma of
        // 128 is neutral.
        row[x] = plane == 0 ? static_cast<uint8_t>(16 + (x + y + seed * 37) % 200) : 128;
      }
    }
  }
  return frame;
}

void Mark(AVFrame* frame, const char* value) {
  av_dict_set(&frame->metadata, kReallocatedKey, value, 0);
}

// Copies the first plane, including any row padding, so the result stays comparable after the
// frame or the scaler changes. This is enough for BGRA, which has a single plane.
std::vector<uint8_t> Pixels(const AVFrame* frame) {
  const size_t size = static_cast<size_t>(frame->linesize[0]) * frame->height;
  return std::vector<uint8_t>(frame->data[0], frame->data[0] + size);
}

class VideoScalerTest : public ::testing::Test {
 protected:
  // The scaler's member initializer runs before this body, so the pointer is already valid here.
  // The flag forces a build on the first conversion.
  VideoScalerTest() : movie(avformat_alloc_context()) { scaler->rebuild = 1; }
  ~VideoScalerTest() override { avformat_free_context(movie); }

  // Converts with the engine's request; null when the conversion fails.
  FramePtr Convert(const AVFrame* source, AVFormatContext* formatContext) {
    // Starts as null so that the check below can tie the two results together: a negative return
    // must leave no frame, and any other return must deliver one.
    AVFrame* out = nullptr;
    const int32_t result = scaler->Convert(formatContext, source, &out, EngineRequest(source));
    EXPECT_EQ(result < 0, out == nullptr) << "result " << result;
    return FramePtr(out);
  }
  FramePtr Convert(const AVFrame* source) { return Convert(source, movie); }

  AVFormatContext* movie;  // only a sign that a movie is open
  std::unique_ptr<CFFVideoScaler> scaler = std::make_unique<CFFVideoScaler>();
};

TEST_F(VideoScalerTest, ProducesOnePackedPlaneOfTheEngineWidth) {
  struct Case {
    int width, height, outWidth;
  };
  // 488x7 is the case where the floating-point round trip loses a whole step of 8; 1920 and 16 are
  // multiples of 8 that must survive it unchanged.
  for (const Case c : {Case{1918, 1080, 1912}, Case{1920, 1080, 1920}, Case{854, 480, 848},
                       Case{488, 7, 480}, Case{16, 2, 16}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    FramePtr source = MakePicture(c.width, c.height, AV_PIX_FMT_YUV420P, 1);
    source->pts = 4000;
    source->pkt_dts = 3960;
    Mark(source.get(), kReallocatedFalse);
    FramePtr out = Convert(source.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width, c.outWidth);
    EXPECT_EQ(out->height, c.height);
    EXPECT_EQ(out->format, AV_PIX_FMT_BGRA);
    // Rows are packed without padding: 1912 pixels take exactly 7648 bytes.
    EXPECT_EQ(out->linesize[0], c.outWidth * 4);
    EXPECT_EQ(out->data[1], nullptr);
    ASSERT_NE(out->buf[0], nullptr);
    EXPECT_EQ(out->data[0], out->buf[0]->data);
    EXPECT_GE(out->buf[0]->size, static_cast<size_t>(c.outWidth) * 4 * c.height);
    EXPECT_EQ(out->pts, 4000);
    EXPECT_EQ(out->pkt_dts, 3960);
    // The timestamps carry over but the marker set on the source does not.
    EXPECT_EQ(out->metadata, nullptr);
  }
}

// Pixels come out as blue, green, red, alpha bytes, also when the source
// changes pixel format while its size and the request stay the same.
TEST_F(VideoScalerTest, FollowsTheSourcePixelFormatWithBgraBytes) {
  struct Case {
    AVPixelFormat format;
    uint32_t rgb;  // solid colour for RGB24 sources
    uint8_t blue, green, red;
  };
  const Case cases[] = {
      {AV_PIX_FMT_RGB24, 0xFF0000, 0, 0, 255},
      {AV_PIX_FMT_YUV420P, 0, 0, 0, 0},  // luma gradient, neutral chroma: grey
      {AV_PIX_FMT_RGB24, 0x00FF00, 0, 255, 0},
      {AV_PIX_FMT_RGB24, 0x0000FF, 255, 0, 0},
  };
  // The fixture's scaler serves all cases in turn. By the third one the request equals the last
  // one recorded, so only the change from YUV back to RGB24 can trigger the rebuild; a stale
  // context would misread the source.
  for (const Case& c : cases) {
    SCOPED_TRACE(av_get_pix_fmt_name(c.format));
    FramePtr source = MakePicture(64, 32, c.format, c.rgb);
    FramePtr out = Convert(source.get());
    ASSERT_NE(out, nullptr);
    // Row 10, column 20, at four bytes per pixel.
    const uint8_t* pixel = out->data[0] + 10 * out->linesize[0] + 4 * 20;
    if (c.format == AV_PIX_FMT_RGB24) {
      EXPECT_NEAR(pixel[0], c.blue, 2);
      EXPECT_NEAR(pixel[1], c.green, 2);
      EXPECT_NEAR(pixel[2], c.red, 2);
    } else {
      // Grey is checked by comparing neighbouring channels, since the exact level depends on the
      // position in the gradient.
      EXPECT_NEAR(pixel[0], pixel[1], 3);
      EXPECT_NEAR(pixel[1], pixel[2], 3);
    }
    EXPECT_EQ(pixel[3], 255);
  }
}

TEST_F(VideoScalerTest, HandedOverPictureOutlivesLaterConversionsRebuildsAndTheScaler) {
  FramePtr first = MakePicture(320, 240, AV_PIX_FMT_YUV420P, 0);
  FramePtr held = Convert(first.get());
  ASSERT_NE(held, nullptr);
  const std::vector<uint8_t> snapshot = Pixels(held.get());

  for (uint32_t seed = 1; seed <= 30; ++seed) {
    FramePtr source = MakePicture(320, 240, AV_PIX_FMT_YUV420P, seed);
    FramePtr out = Convert(source.get());
    ASSERT_NE(out, nullptr);
    // While the held frame is alive its memory must not be reused for a new picture.
    EXPECT_NE(out->data[0], held->data[0]);
    EXPECT_NE(Pixels(out.get()), snapshot) << "seed " << seed;
  }
  EXPECT_EQ(Pixels(held.get()), snapshot);

  FramePtr marked = MakePicture(320, 240, AV_PIX_FMT_YUV420P, 31);
  Mark(marked.get(), kReallocatedTrue);
  FramePtr afterRebuild = Convert(marked.get());
  // The larger size forces another rebuild, this time through the request. The temporary source
  // lives until the end of the full expression, so it is valid throughout the call.
  FramePtr resized = Convert(MakePicture(640, 360, AV_PIX_FMT_YUV420P, 32).get());
  ASSERT_NE(afterRebuild, nullptr);
  ASSERT_NE(resized, nullptr);
  EXPECT_EQ(Pixels(held.get()), snapshot);

  const std::vector<uint8_t> rebuiltSnapshot = Pixels(afterRebuild.get());
  scaler.reset();
  EXPECT_EQ(Pixels(held.get()), snapshot);
  EXPECT_EQ(Pixels(afterRebuild.get()), rebuiltSnapshot);
  // The join makes the release complete before the held picture is compared again.
  std::thread([&] { afterRebuild.reset(); }).join();  // receivers free on their own threads
  EXPECT_EQ(Pixels(held.get()), snapshot);
}

// A rebuild without an open movie makes no context, so a conversion that
// fails without one shows that the call rebuilt.
TEST_F(VideoScalerTest, RebuildsOnMarkerRequestAndSourceChanges) {
  struct Step {
    const char* marker;  // null: no marker
    int width;
    AVPixelFormat format;
    bool rebuilds;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"True rebuilds", {{"True", 64, AV_PIX_FMT_YUV420P, true}}},
      {"other letter case does not", {{"true", 64, AV_PIX_FMT_YUV420P, false}}},
      {"False does not", {{"False", 64, AV_PIX_FMT_YUV420P, false}}},
      {"unchanged source does not", {{nullptr, 64, AV_PIX_FMT_YUV420P, false}}},
      {"new size changes the request", {{nullptr, 128, AV_PIX_FMT_YUV420P, true}}},
      {"same size, new pixel format", {{nullptr, 64, AV_PIX_FMT_RGB24, true}}},
      {"nearly the same width, same request", {{nullptr, 66, AV_PIX_FMT_YUV420P, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scaler per case keeps state from leaking between cases; it replaces the fixture's,
    // so the flag has to be set again.
    scaler = std::make_unique<CFFVideoScaler>();
    scaler->rebuild = 1;
    FramePtr start = MakePicture(64, 48, AV_PIX_FMT_YUV420P, 0);
    ASSERT_NE(Convert(start.get()), nullptr);  // forced build: lastOutput stays zero
    EXPECT_EQ(scaler->lastOutput.width, 0);
    ASSERT_NE(Convert(start.get()), nullptr);  // the request differs from it: rebuilt
    EXPECT_EQ(scaler->lastOutput.width, 64);
    EXPECT_EQ(scaler->lastOutput.pixelFormat, AV_PIX_FMT_BGRA);
    for (const Step& step : c.steps) {
      // A width of 66 is rounded down to 64, so that step repeats the previous request and only
      // the source width differs. A width of 128 changes both.
      FramePtr source = MakePicture(step.width, 48, step.format, 0x808080);
      if (step.marker != nullptr) Mark(source.get(), step.marker);
      // No container is passed, so null means a rebuild was attempted, while a frame means the
      // existing context was reused.
      EXPECT_EQ(Convert(source.get(), nullptr) == nullptr, step.rebuilds);
      // After a failed rebuild the next call with a movie builds again.
      EXPECT_NE(Convert(source.get()), nullptr);
    }
  }
}

TEST_F(VideoScalerTest, RefusesUnusableInputWithoutAFrame) {
  FramePtr good = MakePicture(64, 48, AV_PIX_FMT_YUV420P, 0);
  // Has a size and a format but no buffers, unlike the next source, which has buffers but loses
  // its format.
  FramePtr empty(av_frame_alloc());
  empty->width = 64;
  empty->height = 48;
  empty->format = AV_PIX_FMT_YUV420P;
  FramePtr unknown = MakePicture(64, 48, AV_PIX_FMT_YUV420P, 0);
  unknown->format = AV_PIX_FMT_NONE;
  struct Case {
    const char* name;
    const AVFrame* source;
    VideoOutputFormat request;
  };
  const Case cases[] = {
      {"no source", nullptr, {AV_PIX_FMT_BGRA, 64, 48}},
      {"source without pixels", empty.get(), {AV_PIX_FMT_BGRA, 64, 48}},
      {"source of unknown pixel format", unknown.get(), {AV_PIX_FMT_BGRA, 64, 48}},
      {"zero width", good.get(), {AV_PIX_FMT_BGRA, 0, 48}},
      {"negative height", good.get(), {AV_PIX_FMT_BGRA, 64, -2}},
      {"no pixel format", good.get(), {AV_PIX_FMT_NONE, 64, 48}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A non-null sentinel reveals any write to the output pointer on failure. It does not own the
    // frame; `good` still does.
    AVFrame* out = good.get();  // must stay as it was
    EXPECT_LT(scaler->Convert(movie, c.source, &out, c.request), 0);
    EXPECT_EQ(out, good.get());
  }
  // The refused calls must leave the scaler able to convert a valid picture.
  EXPECT_NE(Convert(good.get()), nullptr);
}

// Decoded pictures of a real movie, through the engine's request.
TEST_F(VideoScalerTest, ConvertsADecodedMovie) {
  CFFDecodeVideo decoder;
  test::OwnedFrames frames;
  test::DecodeStream(decoder, test::Mpeg4Mp3Avi(), AVMEDIA_TYPE_VIDEO, frames, 20);
  ASSERT_GE(frames.items.size(), 20u);
  // One scaler converts the frames in decoding order, with whatever markers the decoder put on
  // them, and each must keep its own timestamp.
  for (const AVFrame* source : frames.items) {
    FramePtr out = Convert(source);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width, 320);
    EXPECT_EQ(out->height, 240);
    EXPECT_EQ(out->pts, source->pts);
  }
}

}  // namespace
}  // namespace velmora
