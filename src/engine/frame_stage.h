// Frame stage: a bounded queue of decoded frames with a consumer thread of
// its own. The consumer is held back until 10 frames are unread, or until
// the unread frames cover half a second of media (from the first one's time
// to the end of the last), and stops again below both; it also keeps as
// many frames back as the stream has been seen (or is said) to reorder, so
// that the ordering below can still hand a late frame's timestamp forward,
// unless they cover 8 s of media.
// The producer blocks at 20 unread frames (a stage with a byte budget, the
// video stage, at fewer for large pictures, and holds back fewer: see
// SetByteBudget); a push past that capacity (for a
// producer that reads on for another stage that starves) blocks only at
// 1024 frames or 10 s of media. Every push sorts the timestamps of the
// unread frames into ascending order while the frames keep their places.
// At the end of the input the producer marks the stage, and the consumer
// then delivers every frame, down to the last, for as long as the owner's
// gate lets it (the engine's: while it plays); a flush, the next push or a
// closed gate clears the mark. While the gate is closed the consumer also
// keeps the frames read past the capacity, asking the gate again every
// kGatePollMs.
//
// Media time: each frame carries its timestamps' time base (time_base, set
// by the producer); frames without one count as frames only. The producer
// tells the stage how long one frame lasts (SetFrameLength), which the
// hold-back counts for the last unread frame.
//
// Threading: one producer thread calls Push, PushPastCapacity,
// MarkEndOfInput, SetFrameLength, SetReorderDepth and Starving (the engine's
// demux thread, under the engine's lock for this stage); the consumer thread
// runs ConsumerLoop, asks the gate with `queueLock` held and calls
// stageCallback without it; a host thread calls Flush (under the engine's
// stage lock) and the destructor (after the producer has been joined);
// SetEndOfInputGate comes from the stage's owner before the first push;
// SetByteBudget and SetExtraDepth from the owner at any time, taking
// `queueLock` (the engine: the budget at open, the depth from the demux
// thread, as a host thread must not wait behind a push waiting for room).
// `queueLock` guards `queue`, the mark, the gate and the media-time fields;
// events change with it held, apart from the destructor's wake-up of the
// consumer. It is taken inside the engine's lock for this stage and holds
// nothing else but the gate, which must take no lock but leaf ones.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/event/event.h"

struct AVFrame;

namespace velmora {

using StageCallback = void (*)(void* owner, AVFrame* frame);
// Releases a frame the stage drops itself (flush, destructor, no callback).
using FrameReleaseFn = void (*)(AVFrame** frame);
// Stores into *timestamp the address of the frame's signed 64-bit timestamp.
using TimestampAccessor = void (*)(AVFrame* frame, int64_t** timestamp);
// Asked before each take that only the end-of-input mark allows (the frames
// are held back otherwise), and before each take while more than kCapacity
// frames are unread; false holds those frames back, as after a pause: the
// first until the producer marks the stage again, the others until the gate
// opens.
using EndOfInputGate = bool (*)(void* owner);

// Pushed frames, read and unread; `head` is the first unread one.
class CFrameQueue {
 public:
  std::vector<AVFrame*> items;
  uint32_t head = 0;

  size_t UnreadCount() const { return items.size() - head; }
  void Append(AVFrame* frame) { items.push_back(frame); }
  // Throws std::out_of_range("Queue is empty") without an unread frame.
  AVFrame* Front() const;
  // Advances `head`, then compacts when more than half the entries are read.
  void Pop();
};

class CFrameStage {
 public:
  static constexpr size_t kDeliverThreshold = 10;
  static constexpr int64_t kDeliverSpanUs = 500000;
  static constexpr size_t kCapacity = 20;
  static constexpr size_t kMinCapacity = 2;
  static constexpr int64_t kMinBudgetSpanUs = 160000;
  static constexpr size_t kMaxUnread = 1024;
  static constexpr int64_t kMaxUnreadSpanUs = 10000000;
  // The frames kept back for reordering go once they cover this much media
  // (the media a producer reads on past the capacity for another stage,
  // less what a container may store a picture after its sound).
  static constexpr int64_t kReorderSpanUs = 8000000;
  static constexpr uint32_t kGatePollMs = 10;

  CFrameStage(void* owner, StageCallback stageCallback, FrameReleaseFn releaseFrame,
              TimestampAccessor accessor);
  ~CFrameStage();
  CFrameStage(const CFrameStage&) = delete;
  CFrameStage& operator=(const CFrameStage&) = delete;

  void Push(AVFrame* frame);
  // Waits for room only at kMaxUnread frames or kMaxUnreadSpanUs of media.
  void PushPastCapacity(AVFrame* frame);
  // No more frames follow for now: the frames held back are released too,
  // while the gate (if any) is open.
  void MarkEndOfInput();
  void Flush();
  // Null: the mark always releases the frames held back, and nothing read
  // past the capacity is kept.
  void SetEndOfInputGate(EndOfInputGate gate);
  // How long one frame lasts, us (0: unknown).
  void SetFrameLength(int64_t us);
  // The stream may give a frame this many frames after one with a later
  // timestamp; the stage keeps at least as many behind the first unread one
  // (fewer than kDeliverThreshold), and learns a larger depth by itself.
  void SetReorderDepth(size_t frames);
  // Bounds the frames by the bytes of their pictures too (0: no bound): the
  // capacity becomes as many frames as `bytes` holds at the size of the
  // frame pushed last, but at least those of kMinBudgetSpanUs of media (by
  // the frame length told), kMinCapacity and one more than the reorder
  // depth, and at most kCapacity; the hold-back half of that (at most
  // kDeliverThreshold, at least one more than the reorder depth). For large
  // pictures, where 20 frames would be hundreds of MB; the owner's stage
  // step is then fed a few frames ahead only.
  void SetByteBudget(size_t bytes);
  // Under a byte budget, this many frames more in the capacity and the
  // hold-back (at most kCapacity in all): the depth of the frame threads the
  // owner took from its decoder to save their memory, kept here at one
  // picture a frame.
  void SetExtraDepth(size_t frames);
  // Nothing to deliver while the hold-back waits for media time rather than
  // for frames (frames longer than kDeliverSpanUs / kDeliverThreshold): the
  // producer had better read on.
  bool Starving();

  // Class-wide accessor, overwritten by every constructor.
  static TimestampAccessor GetTimestampAccessor();

 private:
  void PushFrame(AVFrame* frame, bool pastCapacity);
  void ConsumerLoop();
  // Under queueLock.
  void InsertLastTimestamp();
  void LearnReorderDepth(AVFrame* pushed);
  bool DeliverReady() const;
  size_t Capacity() const;
  size_t HoldBack() const;
  size_t BudgetCapacity() const;
  bool GateOpen() const;
  int64_t UnreadSpanUs() const;
  bool RoomPastCapacity() const;
  void NoteTaken(AVFrame* frame);

  std::unique_ptr<std::mutex> queueLock;
  std::unique_ptr<std::thread> consumerThread;
  std::atomic<bool> running{false};
  ManualResetEvent hasDataEvent{false};
  ManualResetEvent hasRoomEvent{true};
  void* owner = nullptr;
  StageCallback stageCallback = nullptr;
  FrameReleaseFn releaseFrame = nullptr;
  std::unique_ptr<CFrameQueue> queue;
  // Set by MarkEndOfInput, cleared by Push, Flush and a closed gate; both
  // guarded by `queueLock`.
  bool endOfInput = false;
  EndOfInputGate endOfInputGate = nullptr;
  // Under `queueLock`: the frame length told, the reorder depth told and
  // learned, and the media times (us) of the frames taken last, newest last
  // (cleared by a flush), which the learning looks back on.
  int64_t frameLengthUs = 0;
  size_t reorderDepth = 0;
  std::array<int64_t, kDeliverThreshold> takenUs{};
  // Under `queueLock`: the byte budget (0: none) and the bytes of the
  // pictures of the frame pushed last.
  size_t byteBudget = 0;
  size_t frameBytes = 0;
  size_t extraDepth = 0;
  size_t takenCount = 0;

  static std::atomic<TimestampAccessor> timestampAccessor;
};

}  // namespace velmora
