// Receiver of an engine's converted frames for tests: records what each
// frame looked like and when it arrived, releases video frames as their
// owner must, and copies the samples of the lent audio frames.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct AVFrame;

namespace velmora::test {

// Shares of strongly red and strongly blue pixels in one half of a picture.
struct HalfColors {
  double red = 0;
  double blue = 0;
};

struct RecordedVideo {
  int64_t pts = 0;
  int32_t format = -1;
  int32_t width = 0;
  int32_t height = 0;
  int32_t linesize = 0;
  // The left and the right half of a BGRA picture (sampled); zero otherwise.
  HalfColors left;
  HalfColors right;
  std::chrono::steady_clock::time_point at;
};

struct RecordedAudio {
  int64_t pts = 0;
  int32_t format = -1;
  int32_t sampleRate = 0;
  int32_t channels = 0;
  int32_t samples = 0;
  std::chrono::steady_clock::time_point at;
};

class FrameRecorder {
 public:
  // Callbacks to register with the engine, with the recorder as owner.
  static void OnVideo(void* owner, AVFrame* frame);
  static void OnAudio(void* owner, const AVFrame* frame);

  std::vector<RecordedVideo> Video();
  std::vector<RecordedAudio> Audio();
  size_t VideoCount();
  size_t AudioCount();
  // Left-channel samples of every audio frame so far, in arrival order.
  std::vector<int16_t> LeftSamples();
  // Number of left-channel samples received so far.
  size_t LeftSampleCount();

  // Waits until `done` holds (checked under the recorder's lock after every
  // frame) or the time-out passes; answers whether it holds.
  bool WaitUntil(const std::function<bool(FrameRecorder&)>& done,
                 std::chrono::milliseconds timeout);
  bool WaitForVideo(size_t count, std::chrono::milliseconds timeout);
  bool WaitForAudio(size_t count, std::chrono::milliseconds timeout);
  // Waits until no frame has arrived for `quiet` (at most `timeout`).
  bool WaitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);

  // Unlocked views for use inside WaitUntil's predicate.
  const std::vector<RecordedVideo>& video() const { return videoFrames; }
  const std::vector<RecordedAudio>& audio() const { return audioFrames; }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<RecordedVideo> videoFrames;
  std::vector<RecordedAudio> audioFrames;
  std::vector<int16_t> left;
  std::chrono::steady_clock::time_point lastArrival = std::chrono::steady_clock::now();
};

}  // namespace velmora::test
