// The promises of the waveform-output layer (platform/wave_out/wave_out.h),
// checked once over every backend this build has: the platform's real one
// and the test fake. The real backend plays on SDL's dummy driver on Linux
// and on the PulseAudio null sink under Wine (VELMORA_TEST_SOUND=pulse; the
// Windows run without a sound server skips it).
//
// The fake differs from the real backends in two named ways: it hands a
// buffer back only when the test asks (FinishQueued), and it delivers every
// notice on the thread that asks rather than on a thread of its own.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_wave_out.h"
#include "platform/wave_out/wave_out.h"
#include "support/wave_notices.h"
// GoogleTest after the Windows headers.
#include <gtest/gtest.h>

namespace velmora {
namespace {

using std::chrono::milliseconds;
using test::NoticeLog;
using test::StereoFormat;

constexpr uint32_t kRate = test::kWaveRate;
constexpr auto kLongWait = NoticeLog::kLongWait;

// Prepared headers over silent buffers of `ms` milliseconds each.
struct Buffers {
  Buffers(size_t count, uint32_t ms)
      : data(count, std::vector<char>(size_t(kRate) * ms / 1000 * 4)), headers(count) {
    for (size_t i = 0; i < count; ++i) {
      headers[i].lpData = data[i].data();
      headers[i].dwBufferLength = uint32_t(data[i].size());
    }
  }
  std::vector<std::vector<char>> data;
  std::vector<WAVEHDR> headers;
};

// One backend under the contract.
struct Backend {
  std::string name;
  // Why the backend cannot run here, or empty.
  std::function<std::string()> unavailable;
  // Makes CreateWaveOut() produce this backend until the returned object goes.
  std::function<std::shared_ptr<void>()> install;
  // Notices that arrive on the layer's own thread, never the caller's.
  std::vector<uint32_t> noticesOffTheCallersThread;
  // Largest difference per channel between a volume set and the one read.
  uint32_t volumeStep = 0;
};

void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

#if defined(_WIN32)
std::string SoundMode() {
  const char* mode = std::getenv("VELMORA_TEST_SOUND");
  return mode ? mode : "";
}
#endif

Backend RealBackend() {
#if defined(_WIN32)
  // The system passes WOM_OPEN and WOM_CLOSE on as it delivers them, which
  // may be inside Open and Close; the mixer rounds each channel to its steps.
  return {"Winmm",
          [] { return SoundMode() == "pulse" ? "" : "needs the null-sink sound server"; },
          [] { return std::shared_ptr<void>(); },
          {WOM_DONE},
          0x200};
#else
  return {"Sdl",
          [] { return std::string(); },
          [] {
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            return std::shared_ptr<void>();
          },
          {WOM_OPEN, WOM_DONE, WOM_CLOSE},
          0};
#endif
}

Backend FakeBackend() {
  return {"Fake",
          [] { return std::string(); },
          [] { return std::shared_ptr<void>(std::make_shared<test::FakeWaveOut>()); },
          {},
          0};
}

class WaveOutContract : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (const std::string why = GetParam().unavailable(); !why.empty()) GTEST_SKIP() << why;
    installed = GetParam().install();
    fake = std::static_pointer_cast<test::FakeWaveOut>(GetParam().name == "Fake" ? installed
                                                                                 : nullptr);
    layer = CreateWaveOut();
    ASSERT_TRUE(layer);
    ASSERT_EQ(layer->Open(&handle, StereoFormat(), &NoticeLog::Callback, uintptr_t(&log)),
              MMSYSERR_NOERROR);
    ASSERT_NE(handle, nullptr);
  }
  void TearDown() override {
    layer.reset();
    fake.reset();
    installed.reset();
  }

  void PrepareAll(Buffers& buffers) {
    for (WAVEHDR& header : buffers.headers) {
      ASSERT_EQ(layer->PrepareHeader(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
      EXPECT_TRUE(header.dwFlags & kWaveHeaderPrepared);
    }
  }
  void WriteAll(Buffers& buffers) {
    for (WAVEHDR& header : buffers.headers) {
      ASSERT_EQ(layer->Write(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
  }
  // Waits until `count` buffers have come back; the fake returns them now.
  bool FinishQueued(size_t count) {
    if (fake) fake->ReturnAll();
    return log.WaitFor(WOM_DONE, count);
  }

  std::shared_ptr<void> installed;
  std::shared_ptr<test::FakeWaveOut> fake;
  NoticeLog log;
  std::unique_ptr<IWaveOut> layer;
  HWAVEOUT handle = nullptr;
};

TEST_P(WaveOutContract, BuffersComeBackInOrderAndNothingArrivesAfterClose) {
  Buffers buffers(3, 10);
  PrepareAll(buffers);
  WriteAll(buffers);
  ASSERT_TRUE(FinishQueued(3));
  for (WAVEHDR& header : buffers.headers) {
    EXPECT_TRUE(header.dwFlags & kWaveHeaderDone);
    EXPECT_FALSE(header.dwFlags & kWaveHeaderInQueue);
    EXPECT_EQ(layer->UnprepareHeader(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_FALSE(header.dwFlags & kWaveHeaderPrepared);
  }
  ASSERT_EQ(layer->Close(handle), MMSYSERR_NOERROR);
  const size_t afterClose = log.Snapshot().size();

  std::vector<uint32_t> messages;
  std::vector<WAVEHDR*> returned;
  const auto& offThread = GetParam().noticesOffTheCallersThread;
  for (const auto& e : log.Snapshot()) {
    messages.push_back(e.message);
    if (e.message == WOM_DONE) returned.push_back(e.header);
    if (std::find(offThread.begin(), offThread.end(), e.message) != offThread.end()) {
      EXPECT_NE(e.thread, std::this_thread::get_id()) << "notice " << e.message;
    }
  }
  EXPECT_EQ(messages, (std::vector<uint32_t>{WOM_OPEN, WOM_DONE, WOM_DONE, WOM_DONE, WOM_CLOSE}));
  EXPECT_EQ(returned,
            (std::vector<WAVEHDR*>{&buffers.headers[0], &buffers.headers[1], &buffers.headers[2]}));
  EXPECT_EQ(layer->GetVolume(handle, nullptr), MMSYSERR_INVALHANDLE) << "closed handle";
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(log.Snapshot().size(), afterClose) << "nothing arrives after close";
}

TEST_P(WaveOutContract, ResetReturnsEveryQueuedBufferBeforeItReturns) {
  Buffers buffers(3, 5000);  // none finishes during the test
  PrepareAll(buffers);
  WriteAll(buffers);
  // Queued buffers cannot be written again or unprepared, nor the output closed.
  EXPECT_EQ(layer->Write(handle, &buffers.headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(layer->UnprepareHeader(handle, &buffers.headers[1], sizeof(WAVEHDR)),
            WAVERR_STILLPLAYING);
  EXPECT_EQ(layer->Close(handle), WAVERR_STILLPLAYING);

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(layer->Reset(handle), MMSYSERR_NOERROR);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(log.Count(WOM_DONE), 3u);
  for (WAVEHDR& header : buffers.headers) {
    EXPECT_TRUE(header.dwFlags & kWaveHeaderDone);
    EXPECT_FALSE(header.dwFlags & kWaveHeaderInQueue);
    EXPECT_EQ(layer->UnprepareHeader(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  EXPECT_EQ(layer->Write(handle, &buffers.headers[0], sizeof(WAVEHDR)), WAVERR_UNPREPARED);
  EXPECT_EQ(layer->Close(handle), MMSYSERR_NOERROR);
}

// The position counts the frames of the buffers heard: it never goes back,
// never passes what was written, reaches all of it once everything has
// played, and starts again at 0 after a reset.
TEST_P(WaveOutContract, PositionCountsTheFramesHeardAndStartsAgainAtAReset) {
  uint64_t position = 1;
  ASSERT_EQ(layer->GetPosition(handle, &position), MMSYSERR_NOERROR);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(layer->GetPosition(handle, nullptr), MMSYSERR_INVALPARAM);
  int other = 0;
  EXPECT_EQ(layer->GetPosition(reinterpret_cast<HWAVEOUT>(&other), &position),
            MMSYSERR_INVALHANDLE);

  Buffers buffers(3, 20);
  const uint64_t written = 3 * uint64_t(kRate) * 20 / 1000;
  PrepareAll(buffers);
  WriteAll(buffers);
  ASSERT_TRUE(FinishQueued(3));
  const auto deadline = std::chrono::steady_clock::now() + kLongWait;
  uint64_t last = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(layer->GetPosition(handle, &position), MMSYSERR_NOERROR);
    EXPECT_GE(position, last) << "the position went back";
    EXPECT_LE(position, written);
    last = position;
    if (position == written) break;
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_EQ(last, written);

  WriteAll(buffers);
  ASSERT_EQ(layer->Reset(handle), MMSYSERR_NOERROR);
  ASSERT_EQ(layer->GetPosition(handle, &position), MMSYSERR_NOERROR);
  EXPECT_EQ(position, 0u);
  for (WAVEHDR& header : buffers.headers) {
    EXPECT_EQ(layer->UnprepareHeader(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  EXPECT_EQ(layer->Close(handle), MMSYSERR_NOERROR);
}

TEST_P(WaveOutContract, UnpreparedHeadersAndUnknownHandlesAreRefused) {
  Buffers buffers(1, 50);
  WAVEHDR& header = buffers.headers[0];
  EXPECT_EQ(layer->Write(handle, &header, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
  EXPECT_EQ(layer->UnprepareHeader(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(layer->PrepareHeader(handle, &header, sizeof(WAVEHDR) - 1), MMSYSERR_INVALPARAM);
  int other = 0;
  const auto unknown = reinterpret_cast<HWAVEOUT>(&other);
  EXPECT_EQ(layer->PrepareHeader(unknown, &header, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(layer->Reset(unknown), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(layer->Close(unknown), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(layer->Close(handle), MMSYSERR_NOERROR);
  EXPECT_EQ(layer->Close(handle), MMSYSERR_INVALHANDLE);
}

TEST_P(WaveOutContract, VolumeWordKeepsEachChannel) {
  const double step = GetParam().volumeStep;
  for (uint32_t volume : {0x80008000u, 0x4000FFFFu, 0x12345678u, 0xFFFFFFFFu}) {
    ASSERT_EQ(layer->SetVolume(handle, volume), MMSYSERR_NOERROR);
    uint32_t read = 0;
    ASSERT_EQ(layer->GetVolume(handle, &read), MMSYSERR_NOERROR);
    EXPECT_NEAR(double(read & 0xFFFF), double(volume & 0xFFFF), step) << std::hex << volume;
    EXPECT_NEAR(double(read >> 16), double(volume >> 16), step) << std::hex << volume;
  }
  EXPECT_EQ(layer->Close(handle), MMSYSERR_NOERROR);
}

TEST_P(WaveOutContract, DestroyingTheLayerEndsEveryNotice) {
  Buffers buffers(4, 1000);
  buffers.headers[0].dwBufferLength = kRate / 20 * 4;  // the first plays 50 ms
  PrepareAll(buffers);
  WriteAll(buffers);
  if (fake) fake->ReturnNext();
  ASSERT_TRUE(log.WaitFor(WOM_DONE, 1));
  layer.reset();
  const size_t afterDestruction = log.Snapshot().size();
  if (fake) {
    EXPECT_FALSE(fake->ReturnNext()) << "a destroyed layer's output is closed";
  }
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(log.Snapshot().size(), afterDestruction);
  EXPECT_EQ(log.Count(WOM_DONE), 1u);
  EXPECT_EQ(log.Count(WOM_CLOSE), 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, WaveOutContract, testing::Values(RealBackend(), FakeBackend()),
                         [](const testing::TestParamInfo<Backend>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace velmora
