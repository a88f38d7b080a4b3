// Frame stage: a bounded queue of decoded frames with a consumer thread of
// its own. The consumer is held back until 10 frames are unread and stops
// again below 10; the producer blocks at 20 unread frames; every push sorts
// the timestamps of the unread frames into ascending order while the frames
// keep their places. At the end of the input the producer marks the stage,
// and the consumer then delivers every frame, down to the last, for as long
// as the owner's end-of-input gate lets it (the engine's: while it plays); a
// flush, the next push or a closed gate clears the mark.
//
// Threading: one producer thread calls Push and MarkEndOfInput (the engine's
// demux thread, under the engine's lock for this stage); the consumer thread
// runs ConsumerLoop, asks the gate with `queueLock` held and calls
// stageCallback without it; a host thread calls Flush (under the engine's
// stage lock) and the destructor (after the producer has been joined);
// SetEndOfInputGate comes from the stage's owner before the first push.
// `queueLock` guards `queue`, the mark and the gate; events change with it
// held, apart from the destructor's wake-up of the consumer. It is taken
// inside the engine's lock for this stage and holds nothing else but the
// gate, which must take no lock but leaf ones.
#pragma once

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
// Asked before each take that only the end-of-input mark allows (fewer than
// kDeliverThreshold frames unread); false holds those frames back, as after
// a pause, until the producer marks the stage again.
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
  static constexpr size_t kCapacity = 20;

  CFrameStage(void* owner, StageCallback stageCallback, FrameReleaseFn releaseFrame,
              TimestampAccessor accessor);
  ~CFrameStage();
  CFrameStage(const CFrameStage&) = delete;
  CFrameStage& operator=(const CFrameStage&) = delete;

  void Push(AVFrame* frame);
  // No more frames follow for now: the frames held back are released too,
  // while the gate (if any) is open.
  void MarkEndOfInput();
  void Flush();
  // Null: the mark always releases the frames held back.
  void SetEndOfInputGate(EndOfInputGate gate);
  // Frames pushed and not yet taken by the consumer (any thread).
  size_t UnreadCount();

  // Class-wide accessor, overwritten by every constructor.
  static TimestampAccessor GetTimestampAccessor();

 private:
  void ConsumerLoop();
  void SortUnreadTimestamps();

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

  static std::atomic<TimestampAccessor> timestampAccessor;
};

}  // namespace velmora
