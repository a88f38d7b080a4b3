// CInputWatch: progress of the input's I/O contexts during host-side input
// operations.
#include "engine/input_watch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace velmora {

namespace {

using OpenCallback = int (*)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);
using CloseCallback = int (*)(AVFormatContext*, AVIOContext*);

// FFmpeg's own opening and closing, the same for every container; kept for
// contexts that reach the wrappers without a watch in their opaque field.
std::atomic<OpenCallback> ffmpegOpen{nullptr};
std::atomic<CloseCallback> ffmpegClose{nullptr};

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CInputWatch::CInputWatch() : watchLock(std::make_unique<std::mutex>()) {}

void CInputWatch::Attach(AVFormatContext* context) {
  if (context->io_open == nullptr || context->io_close2 == nullptr) return;
  if (context->io_open != &CInputWatch::OpenInput) ffmpegOpen = context->io_open;
  if (context->io_close2 != &CInputWatch::CloseInput) ffmpegClose = context->io_close2;
  {
    std::lock_guard<std::mutex> lock(*watchLock);
    container = context;
    nested.clear();
  }
  context->opaque = this;
  context->io_open = &CInputWatch::OpenInput;
  context->io_close2 = &CInputWatch::CloseInput;
}

void CInputWatch::Arm(AVFormatContext* context, int64_t timeoutMs) {
  std::lock_guard<std::mutex> lock(*watchLock);
  container = context;
  operationThread = std::this_thread::get_id();
  Moved();  // what moved before the operation does not count
  timeoutNs = timeoutMs * 1000000;
  deadline = NowNs() + timeoutNs;
  armed = true;
}

void CInputWatch::Disarm() { armed = false; }

bool CInputWatch::Stalled() {
  if (!armed) return false;
  std::lock_guard<std::mutex> lock(*watchLock);
  const int64_t now = NowNs();
  if (Moved()) {
    deadline = now + timeoutNs;
    return false;
  }
  return now > deadline;
}

void CInputWatch::Forget() {
  armed = false;
  std::lock_guard<std::mutex> lock(*watchLock);
  container = nullptr;
  containerPosition = -1;
  nested.clear();
}

// An I/O context's position advances by each block of bytes it receives (a
// seek moves it too, and counts as well); a stream's new-packets event is set
// by each packet read for it.
bool CInputWatch::Moved() {
  bool moved = openedSinceLook;
  openedSinceLook = false;
  if (container && std::this_thread::get_id() == operationThread) {
    for (unsigned i = 0; i < container->nb_streams; ++i) {
      AVStream* stream = container->streams[i];
      if (stream->event_flags & AVSTREAM_EVENT_FLAG_NEW_PACKETS) {
        stream->event_flags &= ~AVSTREAM_EVENT_FLAG_NEW_PACKETS;
        moved = true;
      }
    }
  }
  const int64_t position = container && container->pb ? container->pb->pos : -1;
  if (position != containerPosition) {
    containerPosition = position;
    moved = true;
  }
  for (Input& input : nested) {
    if (input.context->pos != input.position) {
      input.position = input.context->pos;
      moved = true;
    }
  }
  return moved;
}

int CInputWatch::OpenInput(AVFormatContext* context, AVIOContext** input, const char* url,
                           int flags, AVDictionary** options) {
  const OpenCallback open = ffmpegOpen;
  if (open == nullptr) return AVERROR(ENOSYS);
  const int result = open(context, input, url, flags, options);
  auto* watch = static_cast<CInputWatch*>(context->opaque);
  if (result < 0 || watch == nullptr || *input == nullptr) return result;
  std::lock_guard<std::mutex> lock(*watch->watchLock);
  // The container's own context is read through its pb field; FFmpeg closes
  // it without io_close2.
  if (watch->container != nullptr && input == &watch->container->pb) return result;
  watch->nested.push_back(Input{*input, (*input)->pos});
  watch->openedSinceLook = true;  // the input answered
  return result;
}

int CInputWatch::CloseInput(AVFormatContext* context, AVIOContext* input) {
  if (auto* watch = static_cast<CInputWatch*>(context->opaque)) {
    std::lock_guard<std::mutex> lock(*watch->watchLock);
    auto found = std::find_if(watch->nested.begin(), watch->nested.end(),
                              [&](const Input& known) { return known.context == input; });
    if (found != watch->nested.end()) watch->nested.erase(found);
  }
  const CloseCallback close = ffmpegClose;
  return close ? close(context, input) : 0;
}

}  // namespace velmora
