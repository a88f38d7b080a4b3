#include "engine/frame_stage.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "decode/ffmpeg.h"

namespace velmora {

namespace {

// Media times are kept within this range, so that differences of two never
// overflow; a frame length beyond it is no length.
constexpr int64_t kMediaUsLimit = INT64_MAX / 4;

// The bytes of a frame's pictures (or samples): its buffers' sizes.
size_t FrameBytes(const AVFrame* frame) {
  size_t bytes = 0;
  for (const AVBufferRef* buffer : frame->buf) {
    if (buffer != nullptr) bytes += buffer->size;
  }
  return bytes;
}

// The frame's timestamp (read through the accessor) in us; AV_NOPTS_VALUE
// without a timestamp or a time base, or beyond kMediaUsLimit.
int64_t MediaUs(AVFrame* frame, TimestampAccessor accessor) {
  int64_t* timestamp = nullptr;
  accessor(frame, &timestamp);
  const AVRational base = frame->time_base;
  if (timestamp == nullptr || *timestamp == AV_NOPTS_VALUE || base.num <= 0 || base.den <= 0) {
    return AV_NOPTS_VALUE;
  }
  const int64_t us = av_rescale_q(*timestamp, base, AVRational{1, 1000000});
  return us >= -kMediaUsLimit && us <= kMediaUsLimit ? us : AV_NOPTS_VALUE;
}

}  // namespace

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

void CFrameStage::Push(AVFrame* frame) { PushFrame(frame, false); }

void CFrameStage::PushPastCapacity(AVFrame* frame) { PushFrame(frame, true); }

void CFrameStage::PushFrame(AVFrame* frame, bool pastCapacity) {
  if (frame == nullptr) return;
  bool room = false;
  if (pastCapacity) {
    std::lock_guard<std::mutex> lock(*queueLock);
    room = RoomPastCapacity();
  }
  if (!room) hasRoomEvent.Wait(ManualResetEvent::kInfinite);
  std::lock_guard<std::mutex> lock(*queueLock);
  LearnReorderDepth(frame);
  if (byteBudget > 0) frameBytes = FrameBytes(frame);
  queue->Append(frame);
  if (queue->UnreadCount() >= 2) InsertLastTimestamp();
  if (queue->UnreadCount() >= Capacity()) hasRoomEvent.Reset();
  if (DeliverReady()) {
    hasDataEvent.Set();
  } else if (endOfInput) {
    hasDataEvent.Reset();  // the input goes on: held back again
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

void CFrameStage::SetFrameLength(int64_t us) {
  std::lock_guard<std::mutex> lock(*queueLock);
  frameLengthUs = us > 0 && us <= kMediaUsLimit ? us : 0;
  if (DeliverReady()) hasDataEvent.Set();
}

void CFrameStage::SetReorderDepth(size_t frames) {
  std::lock_guard<std::mutex> lock(*queueLock);
  reorderDepth = std::max(reorderDepth, std::min(frames, kDeliverThreshold - 1));
}

void CFrameStage::SetByteBudget(size_t bytes) {
  std::lock_guard<std::mutex> lock(*queueLock);
  byteBudget = bytes;
}

void CFrameStage::SetExtraDepth(size_t frames) {
  std::lock_guard<std::mutex> lock(*queueLock);
  extraDepth = std::min(frames, kCapacity);
}

bool CFrameStage::Starving() {
  std::lock_guard<std::mutex> lock(*queueLock);
  return frameLengthUs > kDeliverSpanUs / int64_t(kDeliverThreshold) && !DeliverReady();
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
  takenCount = 0;
  hasDataEvent.Reset();
}

void CFrameStage::ConsumerLoop() {
  if (!running) return;
  bool kept = false;  // frames past the capacity kept by the closed gate
  do {
    hasDataEvent.Wait(kept ? kGatePollMs : ManualResetEvent::kInfinite);
    const bool polled = kept;  // the event was reset for the poll
    kept = false;
    AVFrame* frame = nullptr;
    {
      std::lock_guard<std::mutex> lock(*queueLock);
      const size_t unread = queue->UnreadCount();
      const bool ready = DeliverReady();
      if (unread > kCapacity && !GateOpen()) {
        // Read past the capacity for another stage: kept while paused, so
        // that a pause stops this stage no later than at the usual depth.
        hasDataEvent.Reset();
        kept = true;
      } else if (unread > 0 && !ready && endOfInput && !GateOpen()) {
        // Held back again, as after a pause; the next mark releases them.
        endOfInput = false;
        hasDataEvent.Reset();
      } else if (unread > 0 && (ready || endOfInput)) {
        frame = queue->Front();
        queue->Pop();
        NoteTaken(frame);
        if (queue->UnreadCount() == 0 || (!DeliverReady() && !endOfInput)) {
          hasDataEvent.Reset();
        } else if (polled) {
          hasDataEvent.Set();
        }
        // Under a byte budget the capacity may have shrunk below the frames
        // unread (larger pictures): the producer waits until they are fewer.
        if (byteBudget == 0 || queue->UnreadCount() < Capacity()) hasRoomEvent.Set();
      } else if (unread > 0) {
        hasDataEvent.Reset();  // held back since the frame length or depth changed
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

bool CFrameStage::GateOpen() const { return endOfInputGate == nullptr || endOfInputGate(owner); }

bool CFrameStage::DeliverReady() const {
  const size_t unread = queue->UnreadCount();
  if (unread >= HoldBack()) return true;
  const int64_t span = UnreadSpanUs();
  return span >= kReorderSpanUs || (unread > reorderDepth && span >= kDeliverSpanUs);
}

size_t CFrameStage::Capacity() const {
  if (byteBudget == 0 || frameBytes == 0) return kCapacity;
  return std::min(BudgetCapacity() + extraDepth, kCapacity);
}

size_t CFrameStage::BudgetCapacity() const {
  size_t fit = byteBudget / frameBytes;
  // The frames of kMinBudgetSpanUs at least: a stage step fed from fewer
  // runs ahead of the sound, whose path cannot be that short.
  if (frameLengthUs > 0) {
    fit = std::max(fit, size_t((kMinBudgetSpanUs + frameLengthUs - 1) / frameLengthUs));
  }
  return std::max(std::clamp(fit, kMinCapacity, kCapacity), reorderDepth + 1);
}

size_t CFrameStage::HoldBack() const {
  if (byteBudget == 0 || frameBytes == 0) return kDeliverThreshold;
  const size_t base = std::clamp(BudgetCapacity() / 2, reorderDepth + 1, kDeliverThreshold);
  return std::min(base + extraDepth, Capacity());
}

// From the first unread frame's time to the end of the last one (0 when
// either has no media time).
int64_t CFrameStage::UnreadSpanUs() const {
  const TimestampAccessor accessor = timestampAccessor;
  if (accessor == nullptr || queue->UnreadCount() == 0) return 0;
  const int64_t first = MediaUs(queue->items[queue->head], accessor);
  const int64_t last = MediaUs(queue->items.back(), accessor);
  if (first == AV_NOPTS_VALUE || last == AV_NOPTS_VALUE) return 0;
  return last - first + frameLengthUs;
}

bool CFrameStage::RoomPastCapacity() const {
  return queue->UnreadCount() < kMaxUnread && UnreadSpanUs() < kMaxUnreadSpanUs;
}

void CFrameStage::NoteTaken(AVFrame* frame) {
  const TimestampAccessor accessor = timestampAccessor;
  const int64_t us = accessor != nullptr ? MediaUs(frame, accessor) : AV_NOPTS_VALUE;
  if (takenCount == takenUs.size()) {
    std::move(takenUs.begin() + 1, takenUs.end(), takenUs.begin());
    --takenCount;
  }
  takenUs[takenCount++] = us;
}

// A pushed frame whose time lies before that of frames pushed earlier: the
// stream reorders by as many frames (the unread ones and those taken last,
// each ascending). As many as kDeliverThreshold are a jump back, not
// reordering.
void CFrameStage::LearnReorderDepth(AVFrame* pushed) {
  const TimestampAccessor accessor = timestampAccessor;
  if (accessor == nullptr) return;
  const int64_t us = MediaUs(pushed, accessor);
  if (us == AV_NOPTS_VALUE) return;
  size_t later = 0;
  for (size_t i = queue->items.size(); i > queue->head && later < kDeliverThreshold; --i) {
    const int64_t unread = MediaUs(queue->items[i - 1], accessor);
    if (unread == AV_NOPTS_VALUE || unread <= us) break;
    ++later;
  }
  if (later == queue->UnreadCount()) {
    for (size_t i = takenCount; i > 0 && later < kDeliverThreshold; --i) {
      if (takenUs[i - 1] == AV_NOPTS_VALUE || takenUs[i - 1] <= us) break;
      ++later;
    }
  }
  if (later < kDeliverThreshold) reorderDepth = std::max(reorderDepth, later);
}

// The unread timestamps ascend before a push (each push leaves them so, and
// takes and flushes only remove the first ones): the new frame's timestamp
// moves toward the first unread frame past every greater one, by exchanges
// of the values; the frames keep their places.
void CFrameStage::InsertLastTimestamp() {
  const TimestampAccessor accessor = timestampAccessor;
  if (accessor == nullptr) return;
  for (size_t i = queue->items.size() - 1; i > queue->head; --i) {
    int64_t* earlier = nullptr;
    int64_t* later = nullptr;
    accessor(queue->items[i - 1], &earlier);
    accessor(queue->items[i], &later);
    if (earlier == nullptr || later == nullptr || *earlier <= *later) return;
    std::swap(*earlier, *later);
  }
}

}  // namespace velmora
