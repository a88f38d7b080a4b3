// Formats the SDL waveform output refuses before it touches any device.
#include <gtest/gtest.h>

#include "platform/wave_out/wave_out.h"

namespace velmora {
namespace {

// Builds PCM formats and hands them, or handles that no Open returned, to a layer from
// CreateWaveOut, checking the error code of each call. The block align and byte rate are derived
// from the arguments, so a case that needs them inconsistent overwrites them afterwards.
WAVEFORMATEX Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
  WAVEFORMATEX format;
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = bits;
  format.nBlockAlign = uint16_t(channels * bits / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  return format;
}

TEST(WaveOutSdl, RefusesFormatsItCannotPlay) {
  struct Case {
    const char* what;
    WAVEFORMATEX format;
  };
  WAVEFORMATEX floatTag = Pcm(2, 44100, 16);
  floatTag.wFormatTag = 3;
  WAVEFORMATEX badAlign = Pcm(2, 44100, 16);
  // 16-bit stereo takes 2 * 16 / 8 = 4 bytes a frame, so 2 contradicts the other fields.
  badAlign.nBlockAlign = 2;
  WAVEFORMATEX badRate = Pcm(2, 44100, 16);
  // The consistent value is 44100 * 4 = 176400.
  badRate.nAvgBytesPerSec = 44100;
  const Case cases[] = {
      {"no channels", Pcm(0, 44100, 16)}, {"six channels", Pcm(6, 44100, 16)},
      {"24 bits", Pcm(2, 44100, 24)},     {"32 bits", Pcm(2, 44100, 32)},
      {"0 bits", Pcm(2, 44100, 0)},       {"no rate", Pcm(2, 0, 16)},
      {"non-PCM tag", floatTag},          {"block align", badAlign},
      {"bytes per second", badRate},
  };
  auto layer = CreateWaveOut();
  for (const Case& c : cases) {
    // Starts non-null, so the null check below proves that a refused Open clears it.
    HWAVEOUT handle = reinterpret_cast<HWAVEOUT>(&layer);
    EXPECT_EQ(layer->Open(&handle, c.format, nullptr, 0), WAVERR_BADFORMAT) << c.what;
    EXPECT_EQ(handle, nullptr) << c.what;
  }
  // The format is valid here, which leaves the null handle pointer as the reason for refusal.
  EXPECT_EQ(layer->Open(nullptr, Pcm(2, 44100, 16), nullptr, 0), MMSYSERR_INVALPARAM);
}

TEST(WaveOutSdl, UnknownHandlesAreRefused) {
  auto layer = CreateWaveOut();
  WAVEHDR header;
  uint32_t volume = 0;
  // Non-null, but the address of a local header and not a handle from Open.
  HWAVEOUT stranger = reinterpret_cast<HWAVEOUT>(&header);
  EXPECT_EQ(layer->PrepareHeader(stranger, &header, sizeof header), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(layer->Write(nullptr, &header, sizeof header), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(layer->Reset(stranger), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(layer->Close(stranger), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(layer->GetVolume(stranger, &volume), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(layer->SetVolume(stranger, 0), MMSYSERR_INVALHANDLE);
}

}  // namespace
}  // namespace velmora
