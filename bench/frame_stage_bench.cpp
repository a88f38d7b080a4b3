// Frame stage: the cost of a push and of a take with the stage full, as it is
// while a movie plays (the consumer waits in its stage step, the queue holds
// 19 frames and each push brings it to 20).
//
// The harness holds the consumer inside its callback until the benchmark
// lets it go, so each push meets exactly 19 unread frames and each take
// exactly 20. A push is timed on the producer's side; a take is timed on the
// consumer's side, from its callback's return to the next callback's entry
// (the loop's wait on has-data, the lock, Front, Pop with compaction and the
// two event changes).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "decode/ffmpeg.h"
#include "engine/frame_stage.h"
#include "support/stats.h"

namespace {

using velmora::CFrameStage;
using velmora::bench::NowNs;

void PtsOf(AVFrame* frame, int64_t** timestamp) { *timestamp = &frame->pts; }
void KeepFrame(AVFrame**) {}  // the harness owns the frames

class Harness {
 public:
  static constexpr size_t kPool = 64;

  Harness() {
    for (size_t i = 0; i < kPool; ++i) pool.push_back(av_frame_alloc());
    stage = std::make_unique<CFrameStage>(this, &Harness::Deliver, &KeepFrame, &PtsOf);
    // After 20 pushes the consumer holds frame 1 in its callback and 19 wait.
    for (int i = 0; i < 20; ++i) Push(next);
    WaitForDeliveries(1);
  }

  ~Harness() {
    stopping = true;
    stage.reset();
    for (AVFrame*& frame : pool) av_frame_free(&frame);
  }

  // Pushes the next pool frame with timestamp `pts`; returns the time taken.
  int64_t Push(int64_t pts) {
    AVFrame* frame = pool[pushed++ % kPool];
    frame->pts = pts;
    ++next;
    const int64_t start = NowNs();
    stage->Push(frame);
    return NowNs() - start;
  }

  // Lets the consumer go on to its next frame and waits until it has it;
  // returns how long that take took on the consumer's side.
  int64_t Release() {
    const int64_t before = delivered.load();
    tokens.fetch_add(1);
    WaitForDeliveries(before + 1);
    return lastTakeNs.load();
  }

  int64_t next = 0;

 private:
  static void Deliver(void* owner, AVFrame*) {
    auto* self = static_cast<Harness*>(owner);
    const int64_t entry = NowNs();
    if (self->exitNs != 0) self->lastTakeNs.store(entry - self->exitNs);
    self->delivered.fetch_add(1);
    while (self->tokens.load() <= self->consumed && !self->stopping.load()) {
      // holds the frame until released
    }
    ++self->consumed;
    self->exitNs = NowNs();
  }

  void WaitForDeliveries(int64_t count) {
    while (delivered.load() < count) {
    }
  }

  std::vector<AVFrame*> pool;
  std::unique_ptr<CFrameStage> stage;
  size_t pushed = 0;
  std::atomic<int64_t> tokens{0};
  std::atomic<int64_t> delivered{0};
  std::atomic<int64_t> lastTakeNs{0};
  std::atomic<bool> stopping{false};
  int64_t consumed = 0;  // consumer thread only
  int64_t exitNs = 0;    // consumer thread only
};

// A push onto 19 unread frames whose timestamps it continues.
void BM_PushAt19Unread(benchmark::State& state) {
  Harness harness;
  for (auto _ : state) {
    state.SetIterationTime(double(harness.Push(harness.next)) / 1e9);
    harness.Release();
  }
}
BENCHMARK(BM_PushAt19Unread)->UseManualTime()->Unit(benchmark::kNanosecond);

// A push whose timestamp belongs in the middle of the 19 unread frames, as
// after a reordered (bidirectionally predicted) frame: half the values move.
void BM_PushAt19UnreadReordered(benchmark::State& state) {
  Harness harness;
  for (auto _ : state) {
    state.SetIterationTime(double(harness.Push(harness.next - 10)) / 1e9);
    harness.Release();
  }
}
BENCHMARK(BM_PushAt19UnreadReordered)->UseManualTime()->Unit(benchmark::kNanosecond);

// A take from 20 unread frames by the consumer thread.
void BM_TakeAt20Unread(benchmark::State& state) {
  Harness harness;
  for (auto _ : state) {
    harness.Push(harness.next);
    state.SetIterationTime(double(harness.Release()) / 1e9);
  }
}
BENCHMARK(BM_TakeAt20Unread)->UseManualTime()->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
