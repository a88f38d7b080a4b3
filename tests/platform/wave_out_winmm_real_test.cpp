// The waveform-audio backend under Wine. The test run starts these tests
// twice: with no sound server (VELMORA_TEST_SOUND=none), where waveOutOpen
// finds no device, and with a PulseAudio server on a null sink
// (VELMORA_TEST_SOUND=pulse), which plays at real-time pace.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/wave_playing.h"
#include "platform/wave_out/wave_out.h"
#include "support/wave_notices.h"
// GoogleTest after the Windows headers.
#include <gtest/gtest.h>

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test::NoticeLog;
using test::StereoFormat;

// Drives the waveform layer directly and through CWavePlaying, with VELMORA_TEST_SOUND choosing
// which tests run and the others skipping themselves. In the sound tests a buffer is prepared,
// written, reported back by WOM_DONE and unprepared, and then the output is closed. NoticeLog
// collects the notices, which come from another thread, so the tests wait on it before they look
// at the headers.
constexpr uint32_t kRate = test::kWaveRate;
constexpr uint32_t kFrameBytes = 4;  // 16-bit stereo
constexpr auto kLongWait = NoticeLog::kLongWait;

std::string SoundMode() {
  const char* mode = std::getenv("VELMORA_TEST_SOUND");
  // An unset variable becomes an empty string, which matches neither mode, so every test here
  // skips.
  return mode ? mode : "";
}

// `ms` milliseconds of a quiet 440 Hz tone.
std::vector<char> Tone(uint32_t ms) {
  const uint32_t frames = kRate * ms / 1000;
  std::vector<char> bytes(frames * kFrameBytes);
  for (uint32_t i = 0; i < frames; ++i) {
    const auto sample = int16_t(std::lround(3000 * std::sin(2 * 3.14159265 * 440 * i / kRate)));
    for (int c = 0; c < 2; ++c) {
      // Low byte first, as 16-bit PCM is laid out; both channels get the same sample.
      bytes[i * 4 + c * 2] = char(sample & 0xFF);
      bytes[i * 4 + c * 2 + 1] = char((sample >> 8) & 0xFF);
    }
  }
  return bytes;
}

// Opens one output per test with its notices going to log. There is no TearDown, so each test body
// closes handle itself.
class WaveOutWinmmSound : public ::testing::Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running, so the bodies can use
  // handle without checking it.
  void SetUp() override {
    if (SoundMode() != "pulse") GTEST_SKIP() << "run with the null sink only";
    layer = CreateWaveOut();
    ASSERT_TRUE(layer);
    ASSERT_EQ(layer->Open(&handle, StereoFormat(), &NoticeLog::Callback,
                          reinterpret_cast<uintptr_t>(&log)),
              MMSYSERR_NOERROR);
    ASSERT_NE(handle, nullptr);
  }

  // The header points into the vector's own storage, so data must not be resized or destroyed
  // while the header is prepared or queued.
  void Prepare(WAVEHDR& header, std::vector<char>& data) {
    header = WAVEHDR{};
    header.lpData = data.data();
    header.dwBufferLength = uint32_t(data.size());
    ASSERT_EQ(layer->PrepareHeader(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_TRUE(header.dwFlags & kWaveHeaderPrepared);
  }

  std::unique_ptr<IWaveOut> layer;
  HWAVEOUT handle = nullptr;
  NoticeLog log;
};

TEST(WaveOutWinmmNoDevice, OpenFindsNoDeviceAndTheDeviceStaysClosed) {
  if (SoundMode() != "none") GTEST_SKIP() << "run without a sound server only";
  auto layer = CreateWaveOut();
  // A non-null start value shows that the failed Open resets the handle.
  HWAVEOUT handle = reinterpret_cast<HWAVEOUT>(uintptr_t(1));
  NoticeLog log;
  EXPECT_EQ(
      layer->Open(&handle, StereoFormat(), &NoticeLog::Callback, reinterpret_cast<uintptr_t>(&log)),
      MMSYSERR_BADDEVICEID);
  EXPECT_EQ(handle, nullptr);
  // A failed open sends no notice, not even WOM_OPEN.
  EXPECT_TRUE(log.Snapshot().empty());

  // The same failure through the device class: Open returns nothing to check here, so the outcome
  // is read from state, lastResult and lastErrorText.
  CWavePlaying device(2, kRate, 16);
  device.Open();
  EXPECT_EQ(device.state, CWavePlaying::kClosed);
  EXPECT_EQ(device.waveOut, nullptr);
  EXPECT_EQ(device.lastResult.load(), MMSYSERR_BADDEVICEID);
  EXPECT_STREQ(device.lastErrorText.load(), WaveErrorText(MMSYSERR_BADDEVICEID));
  // Starts at 1 so that the 0 below must have been written by the failing call.
  uint32_t volume = 1;
  EXPECT_NE(device.GetOutputVolume(&volume), MMSYSERR_NOERROR);
  EXPECT_EQ(volume, 0u);
  EXPECT_FALSE(device.Close());
}

TEST_F(WaveOutWinmmSound, BuffersPlayInOrderAtRealTimePace) {
  std::vector<char> data[3] = {Tone(200), Tone(200), Tone(200)};
  WAVEHDR headers[3];
  for (int i = 0; i < 3; ++i) Prepare(headers[i], data[i]);

  const auto start = Clock::now();
  for (WAVEHDR& header : headers) {
    ASSERT_EQ(layer->Write(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  // Queued buffers cannot be unprepared, and the output cannot close.
  EXPECT_EQ(layer->UnprepareHeader(handle, &headers[2], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  // With 600 ms just queued, the third buffer is still waiting, so these refusals do not depend on
  // exact timing.
  EXPECT_EQ(layer->Write(handle, &headers[2], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(layer->Close(handle), WAVERR_STILLPLAYING);

  ASSERT_TRUE(log.WaitFor(WOM_DONE, 3));
  const auto entries = log.Snapshot();
  std::vector<WAVEHDR*> done;
  for (const auto& e : entries) {
    if (e.message != WOM_DONE) continue;
    done.push_back(e.header);
    // WOM_OPEN may come inside Open; buffers come back on the system's thread.
    EXPECT_NE(e.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(done, (std::vector<WAVEHDR*>{&headers[0], &headers[1], &headers[2]}));
  // 600 ms of sound are not handed back long before they have played.
  const auto lastDone = std::find_if(entries.rbegin(), entries.rend(),
                                     [](const auto& e) { return e.message == WOM_DONE; });
  // The bound is 200 ms under the 600 ms queued, to allow for buffers handed back somewhat before
  // their sound ends.
  EXPECT_GE(lastDone->at - start, milliseconds(400));
  for (WAVEHDR& header : headers) {
    EXPECT_TRUE(header.dwFlags & kWaveHeaderDone);
    EXPECT_FALSE(header.dwFlags & kWaveHeaderInQueue);
    // Every header is unprepared before the close, while the handle is still valid.
    EXPECT_EQ(layer->UnprepareHeader(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_FALSE(header.dwFlags & kWaveHeaderPrepared);
  }
  EXPECT_EQ(layer->Close(handle), MMSYSERR_NOERROR);
  EXPECT_EQ(log.Count(WOM_CLOSE), 1u);
  EXPECT_EQ(log.Snapshot().front().message, WOM_OPEN);
}

// What the block observer was shown; it is a plain function, so this is global.
std::mutex observedLock;
// Guarded by observedLock, as is observedRate.
std::vector<char> observedBytes;
uint32_t observedRate = 0;

// Appends a copy of the samples, so a second observed buffer would lengthen observedBytes and fail
// the comparison with data[0].
void Observe(const uint8_t* samples, uint32_t bytes, const WAVEFORMATEX& format) {
  std::lock_guard<std::mutex> lock(observedLock);
  observedBytes.insert(observedBytes.end(), samples, samples + bytes);
  observedRate = format.nSamplesPerSec;
}

TEST_F(WaveOutWinmmSound, BlockObserverSeesEachWrittenBufferUntilCleared) {
  std::vector<char> data[2] = {Tone(100), Tone(50)};
  WAVEHDR headers[2];
  for (int i = 0; i < 2; ++i) Prepare(headers[i], data[i]);
  // The observer is set around the first write only. Nothing waits for playback before the check,
  // so the observer must be called during Write and not when the buffer finishes.
  SetWaveOutBlockObserver(&Observe);
  ASSERT_EQ(layer->Write(handle, &headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  SetWaveOutBlockObserver(nullptr);
  ASSERT_EQ(layer->Write(handle, &headers[1], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  {
    std::lock_guard<std::mutex> lock(observedLock);
    EXPECT_EQ(observedBytes, data[0]);
    EXPECT_EQ(observedRate, kRate);
  }
  // Reset hands back buffers that are still queued; without it, unpreparing and closing could be
  // refused with WAVERR_STILLPLAYING.
  ASSERT_EQ(layer->Reset(handle), MMSYSERR_NOERROR);
  for (WAVEHDR& header : headers) layer->UnprepareHeader(handle, &header, sizeof(WAVEHDR));
  EXPECT_EQ(layer->Close(handle), MMSYSERR_NOERROR);
}

TEST_F(WaveOutWinmmSound, WavePlayingDeviceGetsItsBuffersBack) {
  // The fixture's output is not used here; the device opens its own.
  layer->Close(handle);
  CWavePlaying device(2, kRate, 16);
  device.Open();
  ASSERT_EQ(device.state, CWavePlaying::kOpen);
  const std::vector<char> tone = Tone(300);
  for (int i = 0; i < 3; ++i) {
    // The length is in 16-bit samples over both channels, not bytes or frames, hence the division
    // by 2.
    ASSERT_TRUE(device.Write(tone.data(), uint32_t(tone.size() / 2)));
  }
  EXPECT_EQ(device.state, CWavePlaying::kPlaying);
  const auto deadline = Clock::now() + kLongWait;
  size_t free = 0;
  while (Clock::now() < deadline) {
    {
      // Buffers return on another thread, so the list is read under its lock, which is released
      // before the sleep so that returns are not held up.
      std::lock_guard<std::mutex> lock(*device.freeBuffersLock);
      free = device.freeBuffers->size();
    }
    // All buffers free means that everything written has come back, so the Close below finds
    // nothing queued.
    if (free == device.bufferCount) break;
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_EQ(free, device.bufferCount);
  EXPECT_TRUE(device.Close());
  EXPECT_EQ(device.lastResult.load(), MMSYSERR_NOERROR);
}

}  // namespace
}  // namespace velmora
