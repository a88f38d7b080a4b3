// The waveform-output layer's promise for a device that goes away
// (platform/wave_out/wave_out.h), over the backends whose device a test can
// take away: the fake (Lose, Restore) and, on Linux, SDL on a PulseAudio
// server of the test's own, killed and started again. The Windows backend's
// devices cannot be taken away here.
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_wave_out.h"
#include "platform/wave_out/wave_out.h"
#include "support/wave_notices.h"
#if !defined(_WIN32)
#include <cstdlib>

#include "support/sound_server.h"
#endif
// GoogleTest after the Windows headers.
#include <gtest/gtest.h>

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test::NoticeLog;
using test::StereoFormat;

// A backend with its device: made ready, taken away, brought back.
class Device {
 public:
  virtual ~Device() = default;
  // Why it cannot run here, or empty.
  virtual std::string Start() = 0;
  virtual void Lose() = 0;
  virtual bool Restore() = 0;
  // Buffers written come back by themselves, or when this is called.
  virtual void Play() {}
};

class FakeDevice : public Device {
 public:
  std::string Start() override { return ""; }
  void Lose() override { fake.Lose(); }
  bool Restore() override {
    fake.Restore();
    return true;
  }
  void Play() override { fake.ReturnAll(); }
  test::FakeWaveOut fake;
};

#if !defined(_WIN32)
class PulseDevice : public Device {
 public:
  ~PulseDevice() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("PULSE_SERVER");
  }
  std::string Start() override {
    if (!server.Start()) return "no PulseAudio server here: " + server.Why();
    server.UseInThisProcess();
    return "";
  }
  void Lose() override { server.Kill(); }
  bool Restore() override { return server.Start(); }
  test::SoundServer server{"contract"};
};
#endif

struct Backend {
  std::string name;
  std::function<std::unique_ptr<Device>()> make;
};

void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

std::vector<Backend> Backends() {
  std::vector<Backend> backends = {{"Fake", [] { return std::make_unique<FakeDevice>(); }}};
#if !defined(_WIN32)
  backends.push_back({"SdlOnPulseAudio", [] { return std::make_unique<PulseDevice>(); }});
#endif
  return backends;
}

// Prepared headers over silent buffers of 100 ms each.
struct Buffers {
  explicit Buffers(size_t count)
      : data(count, std::vector<char>(test::kWaveRate / 10 * 4)), headers(count) {
    for (size_t i = 0; i < count; ++i) {
      headers[i].lpData = data[i].data();
      headers[i].dwBufferLength = uint32_t(data[i].size());
    }
  }
  std::vector<std::vector<char>> data;
  std::vector<WAVEHDR> headers;
};

class WaveOutLossContract : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    device = GetParam().make();
    if (const std::string why = device->Start(); !why.empty()) GTEST_SKIP() << why;
    layer = CreateWaveOut();
    ASSERT_TRUE(layer);
  }
  void TearDown() override {
    layer.reset();
    device.reset();
  }

  std::unique_ptr<Device> device;
  std::unique_ptr<IWaveOut> layer;
};

// Lost, the output says so at its writes and its position; its reset gives
// every buffer back and it closes, without its device; a new output opens
// and plays once the device is back.
TEST_P(WaveOutLossContract, ALostOutputClosesAndTheDeviceBackOpensANewOne) {
  NoticeLog log;
  HWAVEOUT handle = nullptr;
  ASSERT_EQ(layer->Open(&handle, StereoFormat(), &NoticeLog::Callback, uintptr_t(&log)),
            MMSYSERR_NOERROR);
  Buffers buffers(4);
  for (WAVEHDR& header : buffers.headers) {
    ASSERT_EQ(layer->PrepareHeader(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(layer->Write(handle, &buffers.headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }

  device->Lose();
  // The backend learns of the loss from its device, a moment later.
  MMRESULT position = MMSYSERR_NOERROR;
  const auto deadline = Clock::now() + NoticeLog::kLongWait;
  while (!IsOutputLost(position) && Clock::now() < deadline) {
    uint64_t frames = 0;
    position = layer->GetPosition(handle, &frames);
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_TRUE(IsOutputLost(position)) << position;
  EXPECT_TRUE(IsOutputLost(layer->Write(handle, &buffers.headers[3], sizeof(WAVEHDR))));

  const auto start = Clock::now();
  ASSERT_EQ(layer->Reset(handle), MMSYSERR_NOERROR);
  EXPECT_TRUE(log.WaitFor(WOM_DONE, 3));
  for (WAVEHDR& header : buffers.headers) {
    EXPECT_EQ(layer->UnprepareHeader(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  EXPECT_EQ(layer->Close(handle), MMSYSERR_NOERROR);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "closing waited for the device";

  HWAVEOUT away = nullptr;
  NoticeLog awayLog;
  const MMRESULT opened =
      layer->Open(&away, StereoFormat(), &NoticeLog::Callback, uintptr_t(&awayLog));
  EXPECT_TRUE(opened == MMSYSERR_NODRIVER || opened == MMSYSERR_BADDEVICEID) << opened;
  if (opened == MMSYSERR_NOERROR) layer->Close(away);

  ASSERT_TRUE(device->Restore());
  NoticeLog next;
  ASSERT_EQ(layer->Open(&handle, StereoFormat(), &NoticeLog::Callback, uintptr_t(&next)),
            MMSYSERR_NOERROR);
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(layer->PrepareHeader(handle, &buffers.headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(layer->Write(handle, &buffers.headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  device->Play();
  EXPECT_TRUE(next.WaitFor(WOM_DONE, 2)) << "the new output does not play";
  uint64_t frames = 0;
  EXPECT_EQ(layer->GetPosition(handle, &frames), MMSYSERR_NOERROR);
  EXPECT_GT(frames, 0u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(layer->UnprepareHeader(handle, &buffers.headers[i], sizeof(WAVEHDR)),
              MMSYSERR_NOERROR);
  }
  EXPECT_EQ(layer->Close(handle), MMSYSERR_NOERROR);
}

INSTANTIATE_TEST_SUITE_P(Backends, WaveOutLossContract, testing::ValuesIn(Backends()),
                         [](const testing::TestParamInfo<Backend>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace velmora
