// The SDL waveform output on SDL's own test drivers: "disk" plays at
// real-time pace into a file, "dummy" into nothing. SDL reads the driver
// from the environment when its audio subsystem starts, and the layer stops
// the subsystem again when its last output closes, so each test picks its
// driver first.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/wave_playing.h"
#include "platform/wave_out/wave_out.h"
#include "support/scratch_dir.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr double kPi = 3.14159265358979323846;

void UseDriver(const char* driver) { setenv("SDL_AUDIODRIVER", driver, 1); }

std::string UseDiskDriver(const std::string& name) {
  const std::string path = test::ScratchDir() + "/" + name;
  UseDriver("disk");
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  return path;
}

// Interleaved tone of `frames` frames at `amplitude` (1 = full scale) on
// every channel, in the sample layout of `bits`.
std::vector<char> Tone(double frequency, double amplitude, uint32_t rate, uint16_t channels,
                       uint16_t bits, uint32_t frames) {
  std::vector<char> bytes;
  for (uint32_t i = 0; i < frames; ++i) {
    const double value = amplitude * std::sin(2 * kPi * frequency * i / rate);
    for (uint16_t c = 0; c < channels; ++c) {
      if (bits == 8) {
        bytes.push_back(char(uint8_t(std::lround(128 + value * 127))));
      } else {
        const int16_t sample = int16_t(std::lround(value * 32767));
        bytes.push_back(char(sample & 0xFF));
        bytes.push_back(char((sample >> 8) & 0xFF));
      }
    }
  }
  return bytes;
}

// One channel of a captured file, scaled to [-1, 1].
std::vector<double> Channel(const std::vector<char>& file, uint16_t channels, uint16_t bits,
                            uint16_t channel) {
  std::vector<double> values;
  const size_t sampleBytes = bits / 8;
  const size_t frameBytes = sampleBytes * channels;
  for (size_t at = channel * sampleBytes; at + sampleBytes <= file.size(); at += frameBytes) {
    if (bits == 8) {
      values.push_back((double(uint8_t(file[at])) - 128) / 127);
    } else {
      const int16_t sample = int16_t(uint8_t(file[at]) | (uint8_t(file[at + 1]) << 8));
      values.push_back(sample / 32767.0);
    }
  }
  return values;
}

struct Measured {
  double frequency = 0;
  double amplitude = 0;
};

// Frequency (from the zero crossings) and peak amplitude (from the RMS) of
// the sound between the first and last audible sample.
Measured Measure(const std::vector<double>& values, uint32_t rate) {
  size_t first = 0;
  size_t last = values.size();
  while (first < values.size() && std::fabs(values[first]) < 0.01) ++first;
  while (last > first && std::fabs(values[last - 1]) < 0.01) --last;
  if (last - first < rate / 20) return {};
  std::vector<size_t> crossings;
  double power = 0;
  for (size_t i = first; i < last; ++i) {
    power += values[i] * values[i];
    if (i > first && (values[i - 1] < 0) != (values[i] < 0)) crossings.push_back(i);
  }
  if (crossings.size() < 2) return {};
  const double seconds = double(crossings.back() - crossings.front()) / rate;
  return {(crossings.size() - 1) / 2.0 / seconds, std::sqrt(2 * power / double(last - first))};
}

size_t FreeCount(CWavePlaying& device) {
  std::lock_guard<std::mutex> lock(*device.freeBuffersLock);
  return device.freeBuffers->size();
}

TEST(WaveOutSdlReal, PlaysAToneAtTheVolumeOfEachChannel) {
  struct Case {
    uint16_t bits;
    uint16_t channels;
    uint32_t rate;
    uint32_t volume;
    double leftGain;
    double rightGain;
  };
  const Case cases[] = {
      {16, 2, 44100, 0xFFFFFFFFu, 1.0, 1.0},
      {16, 2, 44100, 0x80008000u, 0.5, 0.5},
      {16, 2, 44100, 0x4000FFFFu, 1.0, 0.25},
      {8, 1, 22050, 0x00008000u, 0.5, 0.5},
  };
  constexpr double kAmplitude = 0.5;
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.bits << " bit " << c.channels << " ch volume " << std::hex << c.volume);
    const std::string path = UseDiskDriver("tone" + std::to_string(index++) + ".raw");
    {
      CWavePlaying device(c.channels, c.rate, c.bits);
      device.Open();
      ASSERT_EQ(device.state, CWavePlaying::kOpen) << device.lastResult.load();
      ASSERT_EQ(device.SetOutputVolume(c.volume), MMSYSERR_NOERROR);
      // 0.3 s of tone in three writes, each continuing the previous one.
      const uint32_t frames = c.rate / 10;
      const auto tone = Tone(440, kAmplitude, c.rate, c.channels, c.bits, 3 * frames);
      const size_t part = tone.size() / 3;
      for (int w = 0; w < 3; ++w) {
        ASSERT_TRUE(device.Write(tone.data() + w * part, uint32_t(part / (c.bits / 8))));
      }
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      while (FreeCount(device) < device.bufferCount && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
      }
      ASSERT_EQ(FreeCount(device), device.bufferCount) << "every buffer comes back";
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
    const double gains[] = {c.leftGain, c.rightGain};
    for (uint16_t channel = 0; channel < c.channels; ++channel) {
      SCOPED_TRACE(channel);
      const Measured measured = Measure(Channel(file, c.channels, c.bits, channel), c.rate);
      EXPECT_NEAR(measured.frequency, 440, 2);
      EXPECT_NEAR(measured.amplitude, kAmplitude * gains[channel], 0.03 * kAmplitude);
    }
  }
}

TEST(WaveOutSdlReal, AnUnknownDriverLeavesTheDeviceClosed) {
  UseDriver("no-such-driver");
  CWavePlaying device(2, 44100, 16);
  device.Open();
  EXPECT_EQ(device.state, CWavePlaying::kClosed);
  EXPECT_EQ(device.waveOut, nullptr);
  const MMRESULT result = device.lastResult.load();
  EXPECT_TRUE(result == MMSYSERR_NODRIVER || result == MMSYSERR_BADDEVICEID) << result;

  const auto tone = Tone(440, 0.5, 44100, 2, 16, 441);
  const auto start = Clock::now();
  EXPECT_FALSE(device.Write(tone.data(), 882));
  EXPECT_LT(Clock::now() - start, milliseconds(300));
}

}  // namespace
}  // namespace velmora
