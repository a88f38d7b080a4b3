#include "engine/frame_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "decode/ffmpeg.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Long enough for a wrongly woken consumer or producer to show itself on a
// loaded machine; short enough to keep the suite quick.
constexpr auto kSettle = 150ms;
constexpr auto kPatience = 5s;

void PtsAccessor(AVFrame* frame, int64_t** timestamp) { *timestamp = &frame->pts; }
void DtsAccessor(AVFrame* frame, int64_t** timestamp) { *timestamp = &frame->pkt_dts; }

std::atomic<int> deletedFrames{0};
void CountingDeleter(AVFrame** frame) {
  ++deletedFrames;
  av_frame_free(frame);
}

AVFrame* MakeFrame(int64_t pts) {
  AVFrame* frame = av_frame_alloc();
  frame->pts = pts;
  return frame;
}

// A frame with a media time: a time base of 1/1000, so its timestamp is ms.
AVFrame* MakeTimedFrame(int64_t ms) {
  AVFrame* frame = MakeFrame(ms);
  frame->time_base = AVRational{1, 1000};
  return frame;
}

// Receives the stage's frames; while the gate is closed every callback waits
// inside the stage's consumer thread, holding its frame.
class Receiver {
 public:
  ~Receiver() {
    for (AVFrame* frame : frames) av_frame_free(&frame);
  }

  static void Callback(void* owner, AVFrame* frame) {
    auto* self = static_cast<Receiver*>(owner);
    std::unique_lock<std::mutex> lock(self->mutex);
    self->frames.push_back(frame);
    self->changed.notify_all();
    self->changed.wait(lock, [self] { return self->gateOpen; });
  }

  void SetGate(bool open) {
    std::lock_guard<std::mutex> lock(mutex);
    gateOpen = open;
    changed.notify_all();
  }

  // Waits until `count` frames have arrived, then returns how many did.
  size_t WaitFor(size_t count, std::chrono::milliseconds patience = kPatience) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, patience, [&] { return frames.size() >= count; });
    return frames.size();
  }

  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return frames.size();
  }

  std::vector<AVFrame*> frames;

 private:
  std::mutex mutex;
  std::condition_variable changed;
  bool gateOpen = true;
};

class FrameStageTest : public ::testing::Test {
 protected:
  void SetUp() override { deletedFrames = 0; }

  std::unique_ptr<CFrameStage> MakeStage(TimestampAccessor accessor = PtsAccessor) {
    return MakeStageFor(receiver, accessor);
  }

  // A stage for one case of a table, delivering to `into`.
  static std::unique_ptr<CFrameStage> MakeStageFor(Receiver& into,
                                                   TimestampAccessor accessor = PtsAccessor) {
    return std::make_unique<CFrameStage>(&into, &Receiver::Callback, &CountingDeleter, accessor);
  }

  // Pushes `count` frames with timestamps first, first + 1, ...; returns them.
  static std::vector<AVFrame*> PushRun(CFrameStage& stage, int count, int64_t first = 0) {
    std::vector<AVFrame*> pushed;
    for (int i = 0; i < count; ++i) {
      pushed.push_back(MakeFrame(first + i));
      stage.Push(pushed.back());
    }
    return pushed;
  }

  Receiver receiver;  // outlives every stage of a test
};

TEST_F(FrameStageTest, HoldsBackUntilTenUnreadThenDeliversOne) {
  auto stage = MakeStage();
  const auto pushed = PushRun(*stage, 9);
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(receiver.Count(), 0u);

  stage->Push(MakeFrame(9));
  ASSERT_EQ(receiver.WaitFor(1), 1u);
  EXPECT_EQ(receiver.frames[0], pushed[0]);
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(receiver.Count(), 1u) << "9 unread frames must not be delivered";

  // Each push that brings the count back to 10 releases one more, in order.
  stage->Push(MakeFrame(10));
  ASSERT_EQ(receiver.WaitFor(2), 2u);
  EXPECT_EQ(receiver.frames[1], pushed[1]);
  stage.reset();
  EXPECT_EQ(deletedFrames, 9);
}

// The end-of-input mark releases the frames held back below 10, in
// timestamp order, down to the last; the next push clears it, so a stage
// whose input goes on holds back again.
TEST_F(FrameStageTest, EndOfInputMarkReleasesTheHeldBackFramesUntilTheNextPush) {
  const struct {
    const char* name;
    std::vector<int64_t> pushed;
  } cases[] = {
      {"nothing queued", {}},
      {"one frame", {7}},
      {"nine, out of order", {4, 2, 8, 1, 9, 3, 7, 5, 6}},
      {"fifteen", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    deletedFrames = 0;
    Receiver received;
    auto stage = std::make_unique<CFrameStage>(&received, &Receiver::Callback, &CountingDeleter,
                                               PtsAccessor);
    for (int64_t pts : c.pushed) stage->Push(MakeFrame(pts));
    stage->MarkEndOfInput();
    ASSERT_EQ(received.WaitFor(c.pushed.size()), c.pushed.size());
    std::vector<int64_t> expected = c.pushed;
    std::sort(expected.begin(), expected.end());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(received.frames[i]->pts, expected[i]);

    // Input again after the end: held back below 10 as before, then
    // released by a new mark.
    PushRun(*stage, 3, 100);
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(received.Count(), c.pushed.size());
    stage->MarkEndOfInput();
    EXPECT_EQ(received.WaitFor(c.pushed.size() + 3), c.pushed.size() + 3);
    stage->MarkEndOfInput();  // on an empty stage: nothing to release
    stage.reset();
    EXPECT_EQ(deletedFrames, 0);
  }
}

// The owner's end-of-input gate: while it is closed (the engine paused) the
// marked stage holds its last frames back as after a pause, down to the
// hold-back of 9; a new mark with the gate open releases the rest, in order.
std::atomic<bool> gateOpen{true};
bool TestGate(void*) { return gateOpen; }

TEST_F(FrameStageTest, AClosedEndOfInputGateHoldsTheLastFramesBack) {
  auto stage = MakeStage();
  stage->SetEndOfInputGate(&TestGate);
  gateOpen = true;
  receiver.SetGate(false);  // the consumer waits in its callback with frame 0
  PushRun(*stage, 15);
  stage->MarkEndOfInput();
  ASSERT_EQ(receiver.WaitFor(1), 1u);
  gateOpen = false;  // paused while frame 0 is being presented
  receiver.SetGate(true);
  EXPECT_EQ(receiver.WaitFor(6), 6u);
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(receiver.Count(), 6u) << "frames 6 to 14 are held back";

  gateOpen = true;
  stage->MarkEndOfInput();
  ASSERT_EQ(receiver.WaitFor(15), 15u);
  for (size_t i = 0; i < 15; ++i) EXPECT_EQ(receiver.frames[i]->pts, int64_t(i));
  stage.reset();
  EXPECT_EQ(deletedFrames, 0);
}

TEST_F(FrameStageTest, ProducerBlocksAtTwentyUnreadUntilATake) {
  auto stage = MakeStage();
  receiver.SetGate(false);
  PushRun(*stage, 10);
  ASSERT_EQ(receiver.WaitFor(1), 1u);  // the consumer now waits in the callback
  PushRun(*stage, 11, 10);             // 20 unread

  auto blocked = std::async(std::launch::async, [&] { stage->Push(MakeFrame(21)); });
  EXPECT_EQ(blocked.wait_for(kSettle), std::future_status::timeout);

  receiver.SetGate(true);  // the consumer takes frames until 9 are left
  EXPECT_EQ(blocked.wait_for(kPatience), std::future_status::ready);
  ASSERT_EQ(receiver.WaitFor(13), 13u);
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(receiver.Count(), 13u);
  stage.reset();
  EXPECT_EQ(deletedFrames, 9);
}

// A frame holding a picture buffer of `bytes`.
AVFrame* MakeFrameOfBytes(int64_t pts, size_t bytes) {
  AVFrame* frame = MakeFrame(pts);
  frame->buf[0] = av_buffer_alloc(bytes);
  return frame;
}

// Under a byte budget the stage holds as many frames as the budget takes at
// the pushed pictures' size (at least 160 ms of them and 2, at most 20), held
// back to half of them, and never fewer than a reordering stream needs, and
// the extra frames on top of both; larger pictures make the producer wait
// until fewer are unread.
TEST_F(FrameStageTest, AByteBudgetBoundsTheFramesByThePicturesSize) {
  constexpr size_t kPicture = 1000;
  const struct {
    const char* what;
    size_t budget;
    size_t reorder;
    int64_t frameUs;  // the frame length told (0: none)
    size_t extra;     // SetExtraDepth
    size_t capacity;
    size_t heldBack;  // frames left unread while the consumer may take
  } cases[] = {
      {"no budget", 0, 0, 0, 0, 20, 9},
      {"no budget, extra frames", 0, 0, 0, 3, 20, 9},
      {"eight pictures", 8 * kPicture, 0, 0, 0, 8, 3},
      {"fewer than two", 1 * kPicture, 0, 0, 0, 2, 0},
      {"more than twenty", 40 * kPicture, 0, 0, 0, 20, 9},
      {"a reordering stream", 2 * kPicture, 3, 0, 0, 4, 3},
      {"160 ms of 40 ms frames", 2 * kPicture, 0, 40000, 0, 4, 1},
      {"160 ms of 50 ms frames", 2 * kPicture, 0, 50000, 0, 4, 1},
      {"more than 160 ms in the budget", 8 * kPicture, 0, 40000, 0, 8, 3},
      {"eight pictures and 3 extra frames", 8 * kPicture, 0, 0, 3, 11, 6},
      {"extra frames beyond twenty", 1 * kPicture, 0, 0, 30, 20, 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Receiver received;
    auto stage = MakeStageFor(received);
    stage->SetByteBudget(c.budget);
    stage->SetReorderDepth(c.reorder);
    stage->SetFrameLength(c.frameUs);
    stage->SetExtraDepth(c.extra);
    received.SetGate(false);
    // The consumer takes one frame and holds it in its callback.
    int64_t pts = 0;
    while (received.Count() == 0) {
      ASSERT_LT(pts, 21);
      stage->Push(MakeFrameOfBytes(pts++, kPicture));
      received.WaitFor(1, 50ms);
    }
    EXPECT_EQ(size_t(pts) - 1, c.heldBack) << "frames left unread by the first take";
    while (size_t(pts) - 1 < c.capacity) stage->Push(MakeFrameOfBytes(pts++, kPicture));
    auto blocked =
        std::async(std::launch::async, [&] { stage->Push(MakeFrameOfBytes(99, kPicture)); });
    EXPECT_EQ(blocked.wait_for(kSettle), std::future_status::timeout) << "full at the capacity";
    received.SetGate(true);
    EXPECT_EQ(blocked.wait_for(kPatience), std::future_status::ready);
  }

  // Pictures four times as large: a stage of 8 holds 2, and the producer
  // waits until fewer than 2 are unread, not just for a take.
  struct Permits {
    std::mutex mutex;
    std::condition_variable changed;
    int left = 0;
    std::vector<AVFrame*> frames;

    static void Callback(void* owner, AVFrame* frame) {
      auto* self = static_cast<Permits*>(owner);
      std::unique_lock<std::mutex> lock(self->mutex);
      self->frames.push_back(frame);
      self->changed.notify_all();
      self->changed.wait(lock, [self] { return self->left > 0; });
      --self->left;
    }
    void Give(int count) {
      std::lock_guard<std::mutex> lock(mutex);
      left += count;
      changed.notify_all();
    }
    size_t WaitFor(size_t count) {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait_for(lock, kPatience, [&] { return frames.size() >= count; });
      return frames.size();
    }
  } permits;
  {
    CFrameStage stage(&permits, &Permits::Callback, &CountingDeleter, PtsAccessor);
    stage.SetByteBudget(8 * kPicture);
    for (int64_t pts = 0; pts < 5; ++pts) stage.Push(MakeFrameOfBytes(pts, kPicture));
    ASSERT_EQ(permits.WaitFor(1), 1u);              // 4 unread, one held in the callback
    stage.Push(MakeFrameOfBytes(5, 4 * kPicture));  // 5 unread: over the capacity of 2
    auto blocked =
        std::async(std::launch::async, [&] { stage.Push(MakeFrameOfBytes(6, kPicture)); });
    permits.Give(1);  // one take: 4 unread
    ASSERT_EQ(permits.WaitFor(2), 2u);
    EXPECT_EQ(blocked.wait_for(kSettle), std::future_status::timeout) << "4 unread of 2";
    permits.Give(3);  // three more: 1 unread
    EXPECT_EQ(blocked.wait_for(kPatience), std::future_status::ready);
    permits.Give(100);
  }
  for (AVFrame* frame : permits.frames) av_frame_free(&frame);
}

TEST_F(FrameStageTest, OrdersTimestampsWhileFramesKeepTheirPlaces) {
  struct Case {
    const char* name;
    std::vector<int64_t> pushed;
    std::vector<int64_t> expected;
  };
  const Case cases[] = {
      {"insert smallest last", {2, 3, 1}, {1, 2, 3}},
      {"equal values", {3, 1, 3, 2, 1}, {1, 1, 2, 3, 3}},
      {"descending", {9, 8, 7, 6, 5, 4, 3, 2, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"no timestamp is the smallest", {5, 6, AV_NOPTS_VALUE}, {AV_NOPTS_VALUE, 5, 6}},
      {"signed comparison", {-1, INT64_MAX, -5}, {-5, -1, INT64_MAX}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stage = MakeStage();
    std::vector<AVFrame*> frames;
    for (int64_t pts : c.pushed) {
      frames.push_back(MakeFrame(pts));
      stage->Push(frames.back());
    }
    std::vector<int64_t> seen;
    for (AVFrame* frame : frames) seen.push_back(frame->pts);  // fewer than 10: none taken
    EXPECT_EQ(seen, c.expected);
  }
}

TEST_F(FrameStageTest, OrderingUsesTheAccessorOfTheNewestStage) {
  auto first = MakeStage(PtsAccessor);
  auto second = MakeStage(DtsAccessor);
  EXPECT_EQ(CFrameStage::GetTimestampAccessor(), &DtsAccessor);

  AVFrame* a = MakeFrame(1);
  AVFrame* b = MakeFrame(2);
  a->pkt_dts = 20;
  b->pkt_dts = 10;
  first->Push(a);
  first->Push(b);
  EXPECT_EQ(a->pts, 1);
  EXPECT_EQ(b->pts, 2);
  EXPECT_EQ(a->pkt_dts, 10);
  EXPECT_EQ(b->pkt_dts, 20);
}

TEST_F(FrameStageTest, FlushReleasesUnreadFramesButNotTheOneBeingDelivered) {
  auto stage = MakeStage();
  receiver.SetGate(false);
  const auto pushed = PushRun(*stage, 10, 100);
  ASSERT_EQ(receiver.WaitFor(1), 1u);
  PushRun(*stage, 11, 200);  // 20 unread: the producer would block now

  stage->Flush();
  EXPECT_EQ(deletedFrames, 20);

  // Room again, and the held-back threshold starts from zero.
  auto push = std::async(std::launch::async, [&] { PushRun(*stage, 9, 300); });
  EXPECT_EQ(push.wait_for(kPatience), std::future_status::ready);
  receiver.SetGate(true);
  std::this_thread::sleep_for(kSettle);
  ASSERT_EQ(receiver.Count(), 1u);
  EXPECT_EQ(receiver.frames[0], pushed[0]);
  EXPECT_EQ(receiver.frames[0]->pts, 100);

  stage->Flush();
  stage->Flush();  // nothing left: releases nothing more
  EXPECT_EQ(deletedFrames, 29);
}

// The hold-back ends at 10 unread frames or once they cover half a second
// of media, from the first one's time to the end of the last (its length
// as told), with at least the frames a reordering stream needs unless they
// cover 8 s; frames without a time base count as frames only.
TEST_F(FrameStageTest, HoldBackEndsAtTenFramesOrHalfASecondOfMedia) {
  const struct {
    const char* what;
    int64_t intervalMs;
    int64_t toldLengthMs;  // 0: not told
    bool timed;
    size_t reorderDepth;
    size_t releasing;     // the push that releases the first frame
    int64_t firstMs = 0;  // the first frame's time
  } cases[] = {
      {"25 per second", 40, 40, true, 0, 10},
      {"20 per second", 50, 50, true, 0, 10},
      {"15 per second", 67, 67, true, 0, 8},
      {"5 per second", 200, 200, true, 0, 3},
      {"2 per second", 500, 500, true, 0, 1},
      {"1 per second", 1000, 1000, true, 0, 1},
      {"1 in 10 s", 10000, 10000, true, 0, 1},
      {"1 per second, reordering by 3", 1000, 1000, true, 3, 4},
      {"1 in 2 s, reordering by 3", 2000, 2000, true, 3, 4},
      {"1 in 3 s, reordering by 3", 3000, 3000, true, 3, 3},
      {"1 in 10 s, reordering by 3", 10000, 10000, true, 3, 1},
      {"1 per second, its length not told", 1000, 0, true, 0, 2},
      {"1 per second, without a time base", 1000, 1000, false, 0, 10},
      // Every time beyond the range, the first one too: one frame in range
      // with its length told would cover the half second by itself.
      {"times beyond the range of microseconds", INT64_MAX / 16, 1000, true, 0, 10, INT64_MAX / 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Receiver received;
    auto stage = MakeStageFor(received);
    stage->SetFrameLength(c.toldLengthMs * 1000);
    stage->SetReorderDepth(c.reorderDepth);
    const auto push = [&](size_t i) {
      const int64_t ms = c.firstMs + int64_t(i) * c.intervalMs;
      stage->Push(c.timed ? MakeTimedFrame(ms) : MakeFrame(ms));
    };
    for (size_t i = 0; i + 1 < c.releasing; ++i) push(i);
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(received.Count(), 0u);
    push(c.releasing - 1);
    ASSERT_EQ(received.WaitFor(1), 1u);
    EXPECT_EQ(received.frames[0]->pts, c.firstMs);
    // Held back as before: the next push releases the next frame.
    push(c.releasing);
    ASSERT_EQ(received.WaitFor(2), 2u);
    EXPECT_EQ(received.frames[1]->pts, c.firstMs + c.intervalMs);
  }
}

// The pictures of a stream with B-frames at one per second, in the order a
// decoder gives them, each with its own decoding timestamp: the stage keeps
// as many frames back as the stream reorders (told, or learned from the
// first frames), so that every late, earlier timestamp moves forward and the
// frames leave with ascending times; a jump back of ten frames or more is
// no reordering.
TEST_F(FrameStageTest, AReorderingStreamKeepsFramesBackForItsLateTimestamps) {
  std::vector<int64_t> bFrames = {-2000};
  for (int64_t group = 0; group < 4; ++group) {
    const int64_t base = group * 4000;
    for (int64_t ms : {base + 1000, base, base + 2000, base - 1000}) bFrames.push_back(ms);
  }
  std::vector<int64_t> jump;
  for (int64_t ms = 0; ms < 12000; ms += 1000) jump.push_back(ms);
  jump.push_back(0);
  jump.push_back(1000);
  const struct {
    const char* what;
    std::vector<int64_t> pushed;
    size_t toldDepth;
    size_t heldBack;        // unread before the end-of-input mark
    size_t ascendingFrom;   // frames delivered from here on are 1 s apart
    size_t deliveredFirst;  // pushes taken by the consumer before the rest
  } cases[] = {
      {"reordering told", bFrames, 3, 3, 0, 0},
      {"reordering learned", bFrames, 0, 3, 4, 0},
      // Played on to 11 s, then back to the start.
      {"a jump back", jump, 0, 0, 13, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Receiver received;
    auto stage = MakeStageFor(received);
    stage->SetFrameLength(1000000);
    stage->SetReorderDepth(c.toldDepth);
    for (size_t i = 0; i < c.pushed.size(); ++i) {
      if (i == c.deliveredFirst && i > 0) {
        ASSERT_EQ(received.WaitFor(i), i);
      }
      stage->Push(MakeTimedFrame(c.pushed[i]));
    }
    const size_t before = c.pushed.size() - c.heldBack;
    ASSERT_EQ(received.WaitFor(before), before);
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(received.Count(), before);
    stage->MarkEndOfInput();
    ASSERT_EQ(received.WaitFor(c.pushed.size()), c.pushed.size());
    for (size_t i = c.ascendingFrom + 1; i < c.pushed.size(); ++i) {
      EXPECT_EQ(received.frames[i]->pts, received.frames[i - 1]->pts + 1000) << i;
    }
  }
}

// A push past the capacity waits only once the unread frames cover 10 s of
// media, or number 1024, and then until the consumer takes a frame.
TEST_F(FrameStageTest, APushPastTheCapacityWaitsOnlyAtItsBounds) {
  const struct {
    const char* what;
    int64_t intervalMs;
    size_t pushes;  // pushes that complete while the consumer holds frame 0
  } cases[] = {
      {"10 s of media", 100, 102},
      {"1024 frames", 1, 1025},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Receiver received;
    received.SetGate(false);  // the consumer keeps the first frame it takes
    auto stage = MakeStageFor(received);
    std::atomic<size_t> pushed{0};
    auto pusher = std::async(std::launch::async, [&] {
      for (size_t i = 0; i <= c.pushes; ++i) {
        stage->PushPastCapacity(MakeTimedFrame(int64_t(i) * c.intervalMs));
        ++pushed;
      }
    });
    size_t seen = 0;
    do {  // until the pusher makes no progress
      seen = pushed;
      std::this_thread::sleep_for(kSettle);
    } while (pushed != seen);
    EXPECT_EQ(seen, c.pushes);
    EXPECT_EQ(received.Count(), 1u);
    received.SetGate(true);
    EXPECT_EQ(pusher.wait_for(kPatience), std::future_status::ready);
  }
}

// While the gate is closed (the engine paused) the consumer takes nothing
// from a stage read past its capacity, and drains it once the gate opens.
TEST_F(FrameStageTest, FramesReadPastTheCapacityAreKeptWhileTheGateIsClosed) {
  auto stage = MakeStage();
  stage->SetEndOfInputGate(&TestGate);
  gateOpen = true;
  receiver.SetGate(false);
  PushRun(*stage, 10);
  ASSERT_EQ(receiver.WaitFor(1), 1u);  // the consumer waits in the callback
  for (int64_t pts = 10; pts < 35; ++pts) stage->PushPastCapacity(MakeFrame(pts));
  gateOpen = false;
  receiver.SetGate(true);
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(receiver.Count(), 1u) << "34 unread frames are kept";

  gateOpen = true;
  ASSERT_EQ(receiver.WaitFor(26), 26u);  // down to the 9 held back
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(receiver.Count(), 26u);
  for (size_t i = 0; i < 26; ++i) EXPECT_EQ(receiver.frames[i]->pts, int64_t(i));
}

// A stage starves when it has nothing to deliver while its hold-back waits
// for media time (frames longer than 50 ms); at higher rates the count of
// frames decides, and a stage that does not know its frame length does not
// starve.
TEST_F(FrameStageTest, StarvesWhileItsHoldBackWaitsForMediaTime) {
  const struct {
    const char* what;
    int64_t intervalMs;
    int64_t toldLengthMs;
    size_t pushes;
    size_t delivered;
    bool starving;
  } cases[] = {
      {"1 per second, each frame delivered", 1000, 1000, 3, 3, true},
      {"5 per second, two unread", 200, 200, 2, 0, true},
      {"25 per second, five unread", 40, 40, 5, 0, false},
      {"20 per second, five unread", 50, 50, 5, 0, false},
      {"1 per second, its length not told", 1000, 0, 1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Receiver received;
    auto stage = MakeStageFor(received);
    stage->SetFrameLength(c.toldLengthMs * 1000);
    EXPECT_EQ(stage->Starving(), c.toldLengthMs > 50) << "empty";
    for (size_t i = 0; i < c.pushes; ++i) stage->Push(MakeTimedFrame(int64_t(i) * c.intervalMs));
    ASSERT_EQ(received.WaitFor(c.delivered), c.delivered);
    EXPECT_EQ(stage->Starving(), c.starving);
  }
}

TEST_F(FrameStageTest, DestructorReleasesThroughDeleterAndJoinsTheConsumer) {
  auto stage = MakeStage();
  receiver.SetGate(false);
  PushRun(*stage, 15);
  ASSERT_EQ(receiver.WaitFor(1), 1u);

  // The consumer is inside the callback: destruction waits for it to return.
  auto destroyed = std::async(std::launch::async, [&] { stage.reset(); });
  EXPECT_EQ(destroyed.wait_for(kSettle), std::future_status::timeout);
  EXPECT_EQ(deletedFrames, 14);

  receiver.SetGate(true);
  EXPECT_EQ(destroyed.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(receiver.Count(), 1u);
  EXPECT_EQ(deletedFrames, 14);
}

TEST_F(FrameStageTest, DestroyingAnIdleStageReturnsPromptly) {
  auto stage = MakeStage();
  PushRun(*stage, 3);
  stage->Push(nullptr);  // ignored: nothing to order or deliver
  auto destroyed = std::async(std::launch::async, [&] { stage.reset(); });
  EXPECT_EQ(destroyed.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(deletedFrames, 3);
  EXPECT_EQ(receiver.Count(), 0u);
}

TEST_F(FrameStageTest, WithoutACallbackTakenFramesGoToTheDeleter) {
  CFrameStage stage(nullptr, nullptr, &CountingDeleter, &PtsAccessor);
  PushRun(stage, 12);
  for (int i = 0; i < 100 && deletedFrames < 3; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(deletedFrames, 3);
}

class FrameQueueTest : public ::testing::Test {
 protected:
  ~FrameQueueTest() override {
    for (AVFrame* frame : owned) av_frame_free(&frame);
  }

  void Fill(CFrameQueue& queue, int count) {
    for (int i = 0; i < count; ++i) {
      owned.push_back(MakeFrame(i));
      queue.Append(owned.back());
    }
  }

  std::vector<AVFrame*> owned;
};

TEST_F(FrameQueueTest, CompactsOnceMoreThanHalfIsRead) {
  CFrameQueue queue;
  Fill(queue, 20);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(queue.Front(), owned[i]);
    queue.Pop();
  }
  EXPECT_EQ(queue.head, 10u);
  EXPECT_EQ(queue.items.size(), 20u);

  queue.Pop();  // head 10 -> 11: the 9 unread entries move to the front
  EXPECT_EQ(queue.head, 0u);
  ASSERT_EQ(queue.items.size(), 9u);
  EXPECT_EQ(queue.Front(), owned[11]);
  EXPECT_EQ(queue.items.back(), owned[19]);
}

TEST_F(FrameQueueTest, TwoEntriesEmptyOnTheSecondTake) {
  CFrameQueue queue;
  Fill(queue, 2);
  queue.Pop();
  EXPECT_EQ(queue.head, 1u);
  EXPECT_EQ(queue.items.size(), 2u);
  queue.Pop();
  EXPECT_EQ(queue.head, 0u);
  EXPECT_TRUE(queue.items.empty());
}

TEST_F(FrameQueueTest, ReadingWithoutUnreadFrameThrows) {
  CFrameQueue queue;
  for (int filled : {0, 1}) {
    SCOPED_TRACE(filled);
    Fill(queue, filled);
    for (int i = 0; i < filled; ++i) queue.Pop();
    try {
      queue.Front();
      ADD_FAILURE() << "Front did not throw";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "Queue is empty");
    }
    EXPECT_THROW(queue.Pop(), std::out_of_range);
    EXPECT_EQ(queue.UnreadCount(), 0u);
  }
}

}  // namespace
}  // namespace velmora
