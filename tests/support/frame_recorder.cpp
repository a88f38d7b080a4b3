/*
 * Turns frames delivered through static callbacks into records that a test thread can wait for and
 * inspect. Each callback builds its record, then stores it under the mutex, updates lastArrival
 * and wakes the waiters. The waiting methods sleep on the same condition variable, and the getters
 * return copies, so a test can examine them while frames keep arriving.
 */
#include "support/frame_recorder.h"

#include "decode/ffmpeg.h"

namespace velmora::test {
namespace {

// Every fourth pixel of every fourth row of columns [x0, x1).
HalfColors LookAt(const AVFrame* frame, int x0, int x1) {
  HalfColors colors;
  int red = 0, blue = 0, samples = 0;
  // The left half of a 320x240 picture gives 40 columns by 60 rows, 2400 samples. Thresholds
  // rather than exact values tolerate the colour shifts of lossy coding and conversion.
  for (int y = 0; y < frame->height; y += 4) {
    const uint8_t* row = frame->data[0] + y * frame->linesize[0];
    for (int x = x0; x < x1; x += 4) {
      const uint8_t* p = row + 4 * x;  // blue, green, red, alpha
      ++samples;
      red += p[2] > 160 && p[1] < 80 && p[0] < 80;
      blue += p[0] > 160 && p[1] < 80 && p[2] < 80;
    }
  }
  // A half without columns, as on the left of a picture one pixel wide, has no samples and keeps
  // zero shares.
  if (samples > 0) {
    colors.red = double(red) / samples;
    colors.blue = double(blue) / samples;
  }
  return colors;
}

}  // namespace

void FrameRecorder::OnVideo(void* owner, AVFrame* frame) {
  auto* self = static_cast<FrameRecorder*>(owner);
  RecordedVideo record;
  record.pts = frame->pts;
  record.format = frame->format;
  record.width = frame->width;
  record.height = frame->height;
  record.linesize = frame->linesize[0];
  // Pixels are examined before the frame is freed and before the lock is taken, so waiting tests
  // are not held up by the sampling.
  if (frame->format == AV_PIX_FMT_BGRA && frame->data[0] != nullptr) {
    record.left = LookAt(frame, 0, frame->width / 2);
    record.right = LookAt(frame, frame->width / 2, frame->width);
  }
  record.at = std::chrono::steady_clock::now();
  av_frame_free(&frame);  // handed over: the receiver releases it
  std::lock_guard<std::mutex> lock(self->mutex);
  self->videoFrames.push_back(record);
  self->lastArrival = record.at;
  self->changed.notify_all();
}

void FrameRecorder::OnAudio(void* owner, const AVFrame* frame) {
  auto* self = static_cast<FrameRecorder*>(owner);
  RecordedAudio record;
  record.pts = frame->pts;
  record.format = frame->format;
  record.sampleRate = frame->sample_rate;
  record.channels = frame->ch_layout.nb_channels;
  record.samples = frame->nb_samples;
  record.at = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(self->mutex);
  // Lent for the call only: the samples are copied now.
  if (frame->format == AV_SAMPLE_FMT_S16 && record.channels > 0 && frame->data[0]) {
    const auto* samples = reinterpret_cast<const int16_t*>(frame->data[0]);
    // S16 samples are interleaved, so stepping by the channel count picks the first channel:
    // indices 0, 2, 4 for stereo.
    for (int i = 0; i < frame->nb_samples; ++i) self->left.push_back(samples[i * record.channels]);
  }
  self->audioFrames.push_back(record);
  self->lastArrival = record.at;
  self->changed.notify_all();
}

std::vector<RecordedVideo> FrameRecorder::Video() {
  std::lock_guard<std::mutex> lock(mutex);
  return videoFrames;
}

std::vector<RecordedAudio> FrameRecorder::Audio() {
  std::lock_guard<std::mutex> lock(mutex);
  return audioFrames;
}

size_t FrameRecorder::VideoCount() {
  std::lock_guard<std::mutex> lock(mutex);
  return videoFrames.size();
}

size_t FrameRecorder::AudioCount() {
  std::lock_guard<std::mutex> lock(mutex);
  return audioFrames.size();
}

std::vector<int16_t> FrameRecorder::LeftSamples() {
  std::lock_guard<std::mutex> lock(mutex);
  return left;
}

size_t FrameRecorder::LeftSampleCount() {
  std::lock_guard<std::mutex> lock(mutex);
  return left.size();
}

// `done` runs with the mutex held, and the mutex is not recursive: it must use video() and
// audio(), since Video() or VideoCount() would lock again and deadlock.
bool FrameRecorder::WaitUntil(const std::function<bool(FrameRecorder&)>& done,
                              std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex);
  return changed.wait_for(lock, timeout, [&] { return done(*this); });
}

bool FrameRecorder::WaitForVideo(size_t count, std::chrono::milliseconds timeout) {
  return WaitUntil([count](FrameRecorder& r) { return r.videoFrames.size() >= count; }, timeout);
}

bool FrameRecorder::WaitForAudio(size_t count, std::chrono::milliseconds timeout) {
  return WaitUntil([count](FrameRecorder& r) { return r.audioFrames.size() >= count; }, timeout);
}

// lastArrival starts at construction, so a recorder that has received nothing counts its silence
// from there.
bool FrameRecorder::WaitForQuiet(std::chrono::milliseconds quiet,
                                 std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastArrival >= quiet) return true;
    if (now >= deadline) return false;
    // Each arrival moves the target, hence the loop. With quiet = 200 ms and a last frame at 1000
    // ms it sleeps until 1200; a frame at 1100 wakes it and makes that 1300, but never beyond the
    // deadline.
    changed.wait_until(lock, std::min(deadline, lastArrival + quiet));
  }
}

}  // namespace velmora::test
