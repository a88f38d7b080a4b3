// The input watch on a container made by hand: bytes read through an input
// that the container's demuxer would open for itself (a segment), an input
// that opens, and packets read for a stream each keep it from stalling; with
// none of them for the time-out it stalls, and disarmed it never does.
#include "engine/input_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "media/fixtures.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kTimeoutMs = 1000;
constexpr auto kPastTheTimeout = 1200ms;

class InputWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context = avformat_alloc_context();
    ASSERT_NE(context, nullptr);
    context->url = av_strdup("hand-made");  // as avformat_open_input sets it
    watch.Attach(context);
    watch.Arm(context, kTimeoutMs);
  }
  void TearDown() override {
    watch.Forget();
    avformat_free_context(context);
  }

  // Opens the file as the demuxer opens a nested input.
  AVIOContext* OpenNested(const std::string& path) {
    AVIOContext* input = nullptr;
    if (context->io_open(context, &input, path.c_str(), AVIO_FLAG_READ, nullptr) < 0)
      return nullptr;
    return input;
  }

  AVFormatContext* context = nullptr;
  CInputWatch watch;
};

TEST_F(InputWatchTest, BytesOfANestedInputKeepItGoingUntilTheyStop) {
  AVIOContext* segment = OpenNested(RawVideoPcmAvi());
  ASSERT_NE(segment, nullptr);
  EXPECT_NE(context->opaque, nullptr);
  // One buffer's worth per read, so that each read receives new bytes.
  std::vector<uint8_t> chunk(size_t(segment->buffer_size));
  for (int i = 0; i < 12; ++i) {  // longer than the time-out in all
    std::this_thread::sleep_for(150ms);
    ASSERT_GT(avio_read(segment, chunk.data(), int(chunk.size())), 0);
    EXPECT_FALSE(watch.Stalled()) << "read " << i;
  }
  std::this_thread::sleep_for(kPastTheTimeout);
  EXPECT_TRUE(watch.Stalled());

  // Closed, the input is no longer looked at; a new one that opens (its
  // source answered) is progress.
  EXPECT_EQ(context->io_close2(context, segment), 0);
  AVIOContext* next = OpenNested(RawVideoPcmAvi());
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(watch.Stalled());
  std::this_thread::sleep_for(kPastTheTimeout);
  EXPECT_TRUE(watch.Stalled());
  watch.Disarm();
  EXPECT_FALSE(watch.Stalled());
  EXPECT_EQ(context->io_close2(context, next), 0);
}

TEST_F(InputWatchTest, PacketsReadForAStreamAreProgressOnTheOperationsThreadOnly) {
  AVStream* stream = avformat_new_stream(context, nullptr);
  ASSERT_NE(stream, nullptr);
  std::this_thread::sleep_for(kPastTheTimeout);
  stream->event_flags |= AVSTREAM_EVENT_FLAG_NEW_PACKETS;
  // Another thread (a protocol's own) leaves the streams alone.
  bool stalledElsewhere = false;
  std::thread([&] { stalledElsewhere = watch.Stalled(); }).join();
  EXPECT_TRUE(stalledElsewhere);
  EXPECT_TRUE(stream->event_flags & AVSTREAM_EVENT_FLAG_NEW_PACKETS);

  EXPECT_FALSE(watch.Stalled());
  EXPECT_FALSE(stream->event_flags & AVSTREAM_EVENT_FLAG_NEW_PACKETS);
  std::this_thread::sleep_for(kPastTheTimeout);
  EXPECT_TRUE(watch.Stalled());
}

}  // namespace
}  // namespace velmora::test
