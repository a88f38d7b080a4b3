#include "engine/frame_stage.h"

#include <stdexcept>
#include <utility>

namespace velmora {

std::atomic<TimestampAccessor> CFrameStage::timestampAccessor{nullptr};

AVFrame* CFrameQueue::Front() const {
  if (UnreadCount() == 0) throw std::out_of_range("Queue is empty");
  return items[head];
}

void CFrameQueue::Pop() {
  if (UnreadCount() == 0) throw std::out_of_range("Queue is empty");
  const size_t half = items.size() / 2;
  ++head;
  // Once more than half the entries are read, the unread ones move to the
  // front, so `items` stays at about twice the unread count.
  if (head > half) {
    items.erase(items.begin(), items.begin() + head);
    head = 0;
  }
}

CFrameStage::CFrameStage(void* owner, StageCallback stageCallback, FrameReleaseFn releaseFrame,
                         TimestampAccessor accessor) {
  running = false;
  queueLock = std::make_unique<std::mutex>();
  this->owner = owner;
  this->stageCallback = stageCallback;
  this->releaseFrame = releaseFrame;
  queue = std::make_unique<CFrameQueue>();
  timestampAccessor = accessor;
  running = true;
  consumerThread = std::make_unique<std::thread>(&CFrameStage::ConsumerLoop, this);
}

CFrameStage::~CFrameStage() {
  Flush();
  if (running) {
    // The event is set before `running` is cleared: a consumer that finds the
    // queue empty loops once more without blocking and then sees the flag.
    hasDataEvent.Set();
    running = false;
    consumerThread->join();
    consumerThread.reset();
  }
  queue.reset();
}

TimestampAccessor CFrameStage::GetTimestampAccessor() { return timestampAccessor; }

void CFrameStage::Push(AVFrame* frame) {
  if (frame == nullptr) return;
  hasRoomEvent.Wait(ManualResetEvent::kInfinite);
  std::lock_guard<std::mutex> lock(*queueLock);
  queue->Append(frame);
  if (queue->UnreadCount() >= 2) SortUnreadTimestamps();
  if (queue->UnreadCount() >= kCapacity) hasRoomEvent.Reset();
  if (queue->UnreadCount() >= kDeliverThreshold) {
    hasDataEvent.Set();
  } else if (endOfInput) {
    hasDataEvent.Reset();  // the input goes on: held back again below 10
  }
  endOfInput = false;
}

void CFrameStage::MarkEndOfInput() {
  std::lock_guard<std::mutex> lock(*queueLock);
  endOfInput = true;
  if (queue->UnreadCount() > 0) hasDataEvent.Set();
}

void CFrameStage::SetEndOfInputGate(EndOfInputGate gate) {
  std::lock_guard<std::mutex> lock(*queueLock);
  endOfInputGate = gate;
}

size_t CFrameStage::UnreadCount() {
  std::lock_guard<std::mutex> lock(*queueLock);
  return queue->UnreadCount();
}

void CFrameStage::Flush() {
  std::lock_guard<std::mutex> lock(*queueLock);
  while (queue->UnreadCount() > 0) {
    AVFrame* frame = queue->Front();
    queue->Pop();
    hasRoomEvent.Set();
    if (releaseFrame != nullptr) releaseFrame(&frame);
  }
  endOfInput = false;
  hasDataEvent.Reset();
}

void CFrameStage::ConsumerLoop() {
  if (!running) return;
  do {
    hasDataEvent.Wait(ManualResetEvent::kInfinite);
    AVFrame* frame = nullptr;
    {
      std::lock_guard<std::mutex> lock(*queueLock);
      if (queue->UnreadCount() > 0 && queue->UnreadCount() < kDeliverThreshold && endOfInput &&
          endOfInputGate != nullptr && !endOfInputGate(owner)) {
        // Held back again, as after a pause; the next mark releases them.
        endOfInput = false;
        hasDataEvent.Reset();
      } else if (queue->UnreadCount() > 0) {
        frame = queue->Front();
        queue->Pop();
        const size_t unread = queue->UnreadCount();
        if (unread == 0 || (unread < kDeliverThreshold && !endOfInput)) hasDataEvent.Reset();
        hasRoomEvent.Set();
      }
    }
    if (frame == nullptr) continue;
    if (stageCallback != nullptr) {
      stageCallback(owner, frame);
    } else if (releaseFrame != nullptr) {
      releaseFrame(&frame);
    }
  } while (running);
}

// Exchange sort over the unread entries: n - 1 full passes of all adjacent
// pairs. Only the timestamp values move; the frames keep their places.
void CFrameStage::SortUnreadTimestamps() {
  const TimestampAccessor accessor = timestampAccessor;
  if (accessor == nullptr) return;
  const size_t first = queue->head;
  const size_t end = queue->items.size();
  const size_t passes = end - first - 1;
  for (size_t pass = 0; pass < passes; ++pass) {
    for (size_t i = first; i + 1 < end; ++i) {
      int64_t* earlier = nullptr;
      int64_t* later = nullptr;
      accessor(queue->items[i], &earlier);
      accessor(queue->items[i + 1], &later);
      if (earlier != nullptr && later != nullptr && *earlier > *later) std::swap(*earlier, *later);
    }
  }
}

}  // namespace velmora
