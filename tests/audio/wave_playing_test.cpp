// The waveform device on the fake output: format, buffer discipline, result
// records, closing and destruction.
#include "audio/wave_playing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "fakes/fake_wave_out.h"

namespace velmora {
namespace {

using test::FakeWaveOut;
using test::WaveCall;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// 16-bit samples whose values tell the writes apart.
std::vector<int16_t> Samples(uint32_t count, int16_t first) {
  // The sum is cut to its low 16 bits, so long runs wrap: 250000 samples from -20000 repeat every
  // 65536 values.
  std::vector<int16_t> samples(count);
  for (uint32_t i = 0; i < count; ++i) samples[i] = int16_t(first + i);
  return samples;
}

// Gives the samples in the machine's own byte order, two bytes each, so that they compare directly
// with the bytes the fake recorded.
std::vector<uint8_t> Bytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// Takes the device's own lock, because buffers come back to the list on whichever thread delivers
// the notice, which in several tests is not the test's.
size_t FreeCount(CWavePlaying& device) {
  std::lock_guard<std::mutex> lock(*device.freeBuffersLock);
  return device.freeBuffers->size();
}

// The header at the front is the one the next write takes; null when all buffers are queued or
// kept. Use the pointer for comparing only: the lock is released on return.
WAVEHDR* FrontHeader(CWavePlaying& device) {
  std::lock_guard<std::mutex> lock(*device.freeBuffersLock);
  return device.freeBuffers->empty() ? nullptr : device.freeBuffers->front().param1;
}

// Queues one small write in each of the 10 buffers of an open device.
void FillAllBuffers(CWavePlaying& device) {
  // A failing ASSERT leaves only this helper, not the test that called it. No buffer is returned
  // in between, so success means that the free list is empty afterwards.
  const auto samples = Samples(64, 0);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(device.Write(samples.data(), 64));
}

// A format and what must follow from it. bufferBytes is 100000 samples of the given width, so it
// depends on the bits and not on the channels or the rate.
struct FormatCase {
  uint16_t channels;
  uint32_t rate;
  uint16_t bits;
  uint16_t blockAlign;
  uint32_t bytesPerSecond;
  uint32_t bufferBytes;
  uint32_t timeoutMs;
};

TEST(WavePlayingFormat, FieldsBufferSizeAndTimeoutFollowTheFormat) {
  // The time-out is 100000 * 1000 / bytes per second, cut to whole milliseconds: 100000000 /
  // 176400 gives 566, and 100000000 / 8000 gives 12500. The 8-bit case tells the sample count from
  // the byte count: its buffer holds 100000 bytes, the others' 200000.
  const FormatCase cases[] = {
      {2, 44100, 16, 4, 176400, 200000, 566},
      {1, 8000, 8, 1, 8000, 100000, 12500},
      {2, 48000, 16, 4, 192000, 200000, 520},
      {1, 44100, 16, 2, 88200, 200000, 1133},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.channels << " ch " << c.rate << " Hz " << c.bits << " bit");
    FakeWaveOut fake;
    CWavePlaying device(c.channels, c.rate, c.bits);
    EXPECT_EQ(device.format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(device.format.nChannels, c.channels);
    EXPECT_EQ(device.format.nSamplesPerSec, c.rate);
    EXPECT_EQ(device.format.wBitsPerSample, c.bits);
    EXPECT_EQ(device.format.nBlockAlign, c.blockAlign);
    EXPECT_EQ(device.format.nAvgBytesPerSec, c.bytesPerSecond);
    EXPECT_EQ(device.format.cbSize, 0);
    EXPECT_EQ(device.bufferCount, 10u);
    EXPECT_EQ(device.samplesPerBuffer, 100000u);
    EXPECT_EQ(device.WriteTimeoutMs(), c.timeoutMs);
    EXPECT_EQ(device.state, CWavePlaying::kClosed);
    EXPECT_EQ(device.lastErrorText.load(), nullptr);
    EXPECT_TRUE(device.bufferFreeEvent->IsSet());
    EXPECT_EQ(fake.LiveLayers(), 0) << "construction must not touch the output";

    device.Open();
    ASSERT_EQ(device.state, CWavePlaying::kOpen);
    // A flag for the whole set, not a count: ten Prepare calls leave it at 1.
    EXPECT_EQ(device.prepared, 1);
    EXPECT_EQ(fake.OpenedFormat().nAvgBytesPerSec, c.bytesPerSecond);
    EXPECT_EQ(fake.OpenedFormat().nBlockAlign, c.blockAlign);
    EXPECT_EQ(fake.CallCount(WaveCall::Prepare), 10u);
    EXPECT_EQ(FreeCount(device), 10u);
    // Until the first write each header carries its full capacity. A write then replaces
    // dwBufferLength with the bytes it really filled.
    for (uint32_t i = 0; i < device.bufferCount; ++i) {
      EXPECT_EQ(device.headers[i].dwBufferLength, c.bufferBytes);
      EXPECT_EQ(device.headers[i].lpData, device.buffers[i].get());
      EXPECT_TRUE(device.headers[i].dwFlags & kWaveHeaderPrepared);
    }
  }
}

// Ten writes use up the ten buffers in index order, each queued with its own length. The event
// stays signalled as long as a buffer is free and is cleared by the write that takes the last.
TEST(WavePlayingWrite, FirstTenWritesTakeHeadersInOrderWithoutWaiting) {
  FakeWaveOut fake;
  CWavePlaying device(2, 44100, 16);
  device.Open();
  ASSERT_EQ(device.state, CWavePlaying::kOpen);

  std::vector<std::vector<int16_t>> sent;
  for (int i = 0; i < 10; ++i) {
    // The event is signalled before each of these writes, so none can wait.
    EXPECT_TRUE(device.bufferFreeEvent->IsSet()) << "write " << i;
    // Lengths 100, 102 up to 118 and starts 0, 1000 up to 9000: both a stale length and another
    // write's contents would show.
    sent.push_back(Samples(100 + i * 2, int16_t(1000 * i)));
    ASSERT_TRUE(device.Write(sent.back().data(), uint32_t(sent.back().size())));
    EXPECT_EQ(device.state, CWavePlaying::kPlaying);
  }
  EXPECT_FALSE(device.bufferFreeEvent->IsSet());
  EXPECT_EQ(FreeCount(device), 0u);

  const auto written = fake.Written();
  ASSERT_EQ(written.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(written[i].header, &device.headers[i]) << "write " << i;
    EXPECT_EQ(written[i].bytes, Bytes(sent[i])) << "write " << i;
    EXPECT_EQ(device.headers[i].dwBufferLength, sent[i].size() * 2);
  }

  // Only WOM_DONE frees a buffer; other notices are ignored.
  ASSERT_TRUE(fake.Deliver(WOM_OPEN, &device.headers[0]));
  ASSERT_TRUE(fake.Deliver(WOM_CLOSE, &device.headers[0]));
  EXPECT_EQ(FreeCount(device), 0u);
  ASSERT_TRUE(fake.ReturnNext());
  EXPECT_EQ(FreeCount(device), 1u);
  EXPECT_TRUE(device.bufferFreeEvent->IsSet());
  // The list was empty, so the buffer just returned is at its front and serves the next write.
  EXPECT_EQ(FrontHeader(device), &device.headers[0]);
}

// With all ten buffers queued, the eleventh write blocks until a notice from another thread frees
// one, then fills and queues that one.
TEST(WavePlayingWrite, EleventhWriteReusesTheFirstReturnedBuffer) {
  FakeWaveOut fake;
  CWavePlaying device(2, 44100, 16);
  device.Open();
  FillAllBuffers(device);

  // 150 ms is well inside the 566 ms time-out of this format, so the write has to succeed. The
  // check below asks for only 100 ms, because this thread may start its sleep before the clock is
  // read.
  std::thread system([&] {
    std::this_thread::sleep_for(milliseconds(150));
    fake.ReturnNext();
  });
  const auto samples = Samples(80, 7);
  const auto start = Clock::now();
  const bool queued = device.Write(samples.data(), 80);
  const auto waited = Clock::now() - start;
  system.join();

  EXPECT_TRUE(queued);
  EXPECT_GE(waited, milliseconds(100)) << "the write must wait for the returned buffer";
  const auto written = fake.Written();
  ASSERT_EQ(written.size(), 11u);
  EXPECT_EQ(written[10].header, &device.headers[0]);
  EXPECT_EQ(written[10].bytes, Bytes(samples));
  EXPECT_EQ(FreeCount(device), 0u);
}

// Nobody returns a buffer here, so the write has to end by itself and queue nothing.
TEST(WavePlayingWrite, EleventhWriteGivesUpAfterTheTimeout) {
  FakeWaveOut fake;
  CWavePlaying device(2, 44100, 16);
  device.Open();
  FillAllBuffers(device);

  const auto samples = Samples(80, 7);
  const auto start = Clock::now();
  EXPECT_FALSE(device.Write(samples.data(), 80));
  const auto waited = Clock::now() - start;
  // The time-out is 566 ms; the lower bound leaves a little for timer rounding, the upper one a
  // lot for a busy machine.
  EXPECT_GE(waited, milliseconds(560));
  EXPECT_LT(waited, milliseconds(5000));
  EXPECT_EQ(fake.Written().size(), 10u);
  EXPECT_EQ(device.lastResult.load(), MMSYSERR_NOERROR) << "a time-out is not a failing call";
}

// The buffer leaves the free list only when the output has accepted it. A refused write loses its
// sound but not its buffer, and the device goes on playing.
TEST(WavePlayingWrite, FailedQueueCallKeepsTheBufferAtTheFront) {
  FakeWaveOut fake;
  CWavePlaying device(2, 44100, 16);
  device.Open();
  const auto first = Samples(40, 1);
  ASSERT_TRUE(device.Write(first.data(), 40));
  ASSERT_TRUE(device.Write(first.data(), 40));

  // Arms a single failure: the write after the refused one goes through.
  fake.Fail(WaveCall::Write, MMSYSERR_NOMEM);
  const auto dropped = Samples(40, 500);
  EXPECT_FALSE(device.Write(dropped.data(), 40));
  EXPECT_EQ(device.lastResult.load(), MMSYSERR_NOMEM);
  EXPECT_STREQ(device.lastErrorText.load(), "Unable to allocate or lock memory.");
  // Two of ten buffers are queued and the refused third is still free, hence eight, with header 2
  // in front.
  EXPECT_EQ(FrontHeader(device), &device.headers[2]);
  EXPECT_EQ(FreeCount(device), 8u);
  EXPECT_EQ(device.state, CWavePlaying::kPlaying);

  const auto next = Samples(30, 900);
  ASSERT_TRUE(device.Write(next.data(), 30));
  const auto written = fake.Written();
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[2].header, &device.headers[2]);
  // The same buffer is filled anew, so nothing of the refused samples may be left in it, nor their
  // length: 60 bytes now instead of 80.
  EXPECT_EQ(written[2].bytes, Bytes(next));
  EXPECT_EQ(FrontHeader(device), &device.headers[3]);
}

// A write larger than a buffer is cut into pieces of 100000 samples, each waiting for a buffer as
// a write of its own would.
TEST(WavePlayingWrite, OversizeWriteSpreadsOverFurtherBuffers) {
  FakeWaveOut fake;
  CWavePlaying device(2, 44100, 16);
  device.Open();

  // 2.5 buffers' worth: 100000 + 100000 + 50000 samples, nothing lost.
  const auto samples = Samples(250000, -20000);
  ASSERT_TRUE(device.Write(samples.data(), uint32_t(samples.size())));
  auto written = fake.Written();
  ASSERT_EQ(written.size(), 3u);
  std::vector<uint8_t> joined;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(written[i].header, &device.headers[i]);
    joined.insert(joined.end(), written[i].bytes.begin(), written[i].bytes.end());
  }
  EXPECT_EQ(written[0].bytes.size(), 200000u);
  // The remaining 50000 samples at two bytes each.
  EXPECT_EQ(written[2].bytes.size(), 100000u);
  EXPECT_EQ(joined, Bytes(samples));

  // With one buffer left, the part that finds no buffer waits and is dropped.
  const auto small = Samples(10, 0);
  // Three buffers hold the large write and six more these small ones, which leaves one of the ten.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(device.Write(small.data(), 10));
  ASSERT_EQ(FreeCount(device), 1u);
  const auto start = Clock::now();
  // 150000 samples need two buffers. The first 100000 are queued in the last free one, the other
  // 50000 time out. So false does not mean that nothing was queued: the tenth record below is that
  // first part.
  EXPECT_FALSE(device.Write(samples.data(), 150000));
  EXPECT_GE(Clock::now() - start, milliseconds(560));
  written = fake.Written();
  ASSERT_EQ(written.size(), 10u);
  EXPECT_EQ(written[9].bytes.size(), 200000u);
}

TEST(WavePlayingWrite, FormatWithoutBytesPerSecondFailsAtOnce) {
  struct Case {
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
  };
  // No channels, no rate, no bits, and 7 bits, which make no whole byte per sample. Each gives
  // zero bytes per second, by which the time-out could not be divided; it is 0 instead and the
  // write is refused before it reaches the output.
  const Case cases[] = {{0, 44100, 16}, {2, 0, 16}, {2, 44100, 0}, {2, 44100, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.channels << " ch " << c.rate << " Hz " << c.bits << " bit");
    FakeWaveOut fake;  // accepts any format
    CWavePlaying device(c.channels, c.rate, c.bits);
    device.Open();
    EXPECT_EQ(device.WriteTimeoutMs(), 0u);
    const auto samples = Samples(16, 0);
    EXPECT_FALSE(device.Write(samples.data(), 16));
    EXPECT_EQ(fake.CallCount(WaveCall::Write), 0u);
  }
}

// Mono at 1000 Hz: one sample is one millisecond of sound.
constexpr uint16_t kMsChannels = 1;
// With 16 bits a sample this makes 2 bytes a millisecond, so 400 bytes are 200 ms. The stamps
// passed to Write are in microseconds: one sample spans 1000 of them.
constexpr uint32_t kMsRate = 1000;

// Each stamped write is remembered with the stretch of output it fills, and the output's position
// is looked up in these stretches. The media time therefore follows jumps in the stamps, though
// the output plays the writes back to back.
TEST(WavePlayingHeard, ThePositionTellsTheMediaTimeOfTheStampedSoundHeard) {
  FakeWaveOut fake;
  CWavePlaying device(kMsChannels, kMsRate, 16);
  device.Open();
  int64_t heard = 0;
  EXPECT_FALSE(device.HeardMedia(&heard)) << "nothing written";
  const auto samples = Samples(40, 0);
  ASSERT_TRUE(device.Write(samples.data(), 40, 5000000));  // 5.000 s to 5.040 s
  ASSERT_TRUE(device.Write(samples.data(), 40, 9000000));  // a jump: 9.000 s on
  ASSERT_TRUE(device.Write(samples.data(), 40));           // no stamp
  ASSERT_TRUE(device.HeardMedia(&heard));
  EXPECT_EQ(heard, 5000000) << "the first sample is being heard";
  ASSERT_TRUE(fake.ReturnNext());  // the manual fake's position: returned buffers
  ASSERT_TRUE(device.HeardMedia(&heard));
  // The position is now 40 samples, exactly the end of the first write. That boundary belongs to
  // the second, so the answer is its stamp and not 5040000.
  EXPECT_EQ(heard, 9000000);
  ASSERT_TRUE(fake.ReturnNext());
  EXPECT_FALSE(device.HeardMedia(&heard)) << "unstamped sound";
  ASSERT_TRUE(fake.ReturnNext());
  EXPECT_FALSE(device.HeardMedia(&heard)) << "run dry";
}

// A hold drops what is queued and keeps what is written; the release drops
// the kept sound older than its time, the part of a buffer too, and queues
// the rest in order.
TEST(WavePlayingHold, KeptSoundPlaysFromTheReleaseTimeOn) {
  FakeWaveOut fake;
  CWavePlaying device(kMsChannels, kMsRate, 16);
  device.Open();
  const auto old = Samples(40, 1);
  ASSERT_TRUE(device.Write(old.data(), 40, 0));
  ASSERT_TRUE(device.Hold());
  EXPECT_EQ(fake.CallCount(WaveCall::Reset), 1u);
  EXPECT_EQ(fake.QueuedCount(), 0u);
  // The reset hands the queued buffer back, so the whole set is free for the sound written during
  // the hold.
  EXPECT_EQ(FreeCount(device), 10u);
  int64_t heard = 0;
  EXPECT_FALSE(device.HeardMedia(&heard)) << "held";

  // 40 ms each, 5 ms apart, so that each takes a buffer of its own.
  std::vector<std::vector<int16_t>> kept;
  for (int i = 0; i < 3; ++i) {
    kept.push_back(Samples(40, int16_t(100 * (i + 1))));
    ASSERT_TRUE(device.Write(kept.back().data(), 40, 1000000 + 45000 * i));  // 1.00, 1.045, 1.09 s
  }
  // The one call is the write made before the hold.
  EXPECT_EQ(fake.CallCount(WaveCall::Write), 1u) << "nothing is played while held";
  EXPECT_EQ(FreeCount(device), 7u);

  // The first kept write covers 1.000 to 1.040 s and goes whole. The second begins at 1.045 s and
  // loses 10 samples. The third, from 1.090 s, stays as it is.
  device.Release(1055000);  // from 1.055 s: the first goes, 10 ms of the second too
  EXPECT_FALSE(device.Holding());
  EXPECT_EQ(fake.Written().size(), 3u) << "what is kept plays at once, with no write after it";
  const auto next = Samples(40, 900);
  ASSERT_TRUE(device.Write(next.data(), 40, 1140000));
  const auto written = fake.Written();
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(written[1].bytes, Bytes(std::vector<int16_t>(kept[1].begin() + 10, kept[1].end())));
  EXPECT_EQ(written[2].bytes, Bytes(kept[2]));
  EXPECT_EQ(written[3].bytes, Bytes(next));
  // Two kept buffers and the new write are queued; the buffer of the dropped first write is free
  // again.
  EXPECT_EQ(FreeCount(device), 7u);
  ASSERT_TRUE(device.HeardMedia(&heard));
  EXPECT_EQ(heard, 1055000);
}

// Sound that follows on shares a kept buffer, up to 200 ms a buffer, so a
// hold keeps far more than ten writes (a seek's landing may come a second of
// sound later); a gap in the stamps starts a buffer of its own, and the
// release trims inside one.
TEST(WavePlayingHold, SoundThatFollowsOnSharesAKeptBuffer) {
  FakeWaveOut fake;
  CWavePlaying device(kMsChannels, kMsRate, 16);
  device.Open();
  ASSERT_TRUE(device.Hold());
  std::vector<int16_t> run;
  for (int i = 0; i < 50; ++i) {  // 50 writes of 20 ms: one second
    const auto samples = Samples(20, int16_t(20 * i));
    ASSERT_TRUE(device.Write(samples.data(), 20, 2000000 + 20000 * i));
    run.insert(run.end(), samples.begin(), samples.end());
  }
  const auto later = Samples(20, 5000);
  // The run ends at 3.0 s and this starts at 3.5 s, so it cannot join the last buffer.
  ASSERT_TRUE(device.Write(later.data(), 20, 3500000));  // half a second further on
  // 1000 samples at 200 a buffer fill five, the later write takes a sixth, and four of the ten
  // remain.
  EXPECT_EQ(FreeCount(device), 4u) << "five buffers of 200 ms and the later one";
  EXPECT_EQ(fake.CallCount(WaveCall::Write), 0u);

  // The cut at 2.1 s falls in the middle of the first buffer, which is played with its remaining
  // 100 samples. All five of the run are still queued, followed by the later one.
  device.Release(2100000);  // the first 100 ms go
  const auto next = Samples(20, 7000);
  // It follows on from the later sound at 3.52 s, but the hold is over, so it is queued as a write
  // of its own and makes the seventh record.
  ASSERT_TRUE(device.Write(next.data(), 20, 3520000));
  const auto written = fake.Written();
  ASSERT_EQ(written.size(), 7u);
  std::vector<uint8_t> played;
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_LE(written[i].bytes.size(), 400u) << "at most 200 ms in buffer " << i;
    played.insert(played.end(), written[i].bytes.begin(), written[i].bytes.end());
  }
  EXPECT_EQ(played, Bytes(std::vector<int16_t>(run.begin() + 100, run.end())));
  EXPECT_EQ(written[5].bytes, Bytes(later));
  EXPECT_EQ(written[6].bytes, Bytes(next));
  int64_t heard = 0;
  ASSERT_TRUE(device.HeardMedia(&heard));
  EXPECT_EQ(heard, 2100000);
  // The five buffers hold 900 samples after the trim. Past them the position lies at the start of
  // the later sound, so the time told jumps from the run's end at 3.0 s to 3.5 s.
  for (int i = 0; i < 5; ++i) fake.ReturnNext();
  ASSERT_TRUE(device.HeardMedia(&heard));
  EXPECT_EQ(heard, 3500000);
}

// Held with every buffer kept, a write waits a little for the release and
// then the oldest kept sound makes room: the newest sound is kept.
TEST(WavePlayingHold, AFullHoldKeepsTheNewestSound) {
  FakeWaveOut fake;
  CWavePlaying device(kMsChannels, kMsRate, 16);
  device.Open();
  ASSERT_TRUE(device.Hold());
  const auto samples = Samples(10, 0);
  // 10 ms each, 15 ms apart: one buffer each.
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(device.Write(samples.data(), 10, 15000 * i));
  EXPECT_EQ(FreeCount(device), 0u);
  // A release without a time trims nothing, so all ten kept buffers are to be played. Twelve
  // writes went into ten buffers, so those stamped 0 and 15000 are gone and 30000 comes first.
  device.Release(CWavePlaying::kNoStamp);
  // The next write queues the ten kept buffers, then waits for one of them.
  std::thread writer([&] { EXPECT_TRUE(device.Write(samples.data(), 10, 180000)); });
  // The deadline lets a missing buffer fail the check below instead of hanging the test. The
  // writer outlasts it: at 2000 bytes per second its time-out is 50 s.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (fake.QueuedCount() < 10 && Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(1));
  EXPECT_EQ(fake.Written().size(), 10u) << "the ten newest kept buffers";
  int64_t heard = 0;
  ASSERT_TRUE(device.HeardMedia(&heard));
  EXPECT_EQ(heard, 30000) << "the two oldest went";
  // Frees the buffer the writer waits for; without it the join would last until that time-out.
  fake.ReturnNext();
  writer.join();
}

// A pause's hold keeps what the output has not played yet, from the sample
// being heard on, joined into as few buffers as it fits: the buffers heard
// go back to the free ones, and the release plays the rest from its time.
TEST(WavePlayingHold, APauseKeepsTheSoundNotYetHeard) {
  FakeWaveOut fake;
  CWavePlaying device(kMsChannels, kMsRate, 16);
  device.Open();
  std::vector<std::vector<int16_t>> writes;
  for (int i = 0; i < 4; ++i) {  // 40 ms each, one after the other from 1 s
    writes.push_back(Samples(40, int16_t(100 * i)));
    ASSERT_TRUE(device.Write(writes.back().data(), 40, 1000000 + 40000 * i));
  }
  ASSERT_TRUE(fake.ReturnNext());  // the first one heard
  // With true the hold keeps the unheard sound, where a plain Hold drops everything queued.
  ASSERT_TRUE(device.Hold(true));
  EXPECT_EQ(fake.QueuedCount(), 0u);
  // Three writes of 40 ms make 120 ms, which fits in one buffer of at most 200 ms.
  EXPECT_EQ(FreeCount(device), 9u) << "the three unheard writes kept in one buffer";
  ASSERT_TRUE(device.Hold(true)) << "held already: it keeps what it has";
  EXPECT_EQ(FreeCount(device), 9u);

  // The kept buffer starts at 1.040 s, so 40 samples are cut from its front and the third and
  // fourth writes remain, joined.
  device.Release(1080000);  // the held picture's time: the second write goes
  std::vector<int16_t> rest(writes[2]);
  rest.insert(rest.end(), writes[3].begin(), writes[3].end());
  const auto written = fake.Written();
  // Four records from before the pause and one for the joined rest.
  ASSERT_EQ(written.size(), 5u);
  EXPECT_EQ(written[4].bytes, Bytes(rest));
  int64_t heard = 0;
  ASSERT_TRUE(device.HeardMedia(&heard));
  EXPECT_EQ(heard, 1080000);
}

// Kept sound that starts after the release time (the sound ran ahead of the
// pictures) is preceded by silence, so that it is heard at its own time.
TEST(WavePlayingHold, SoundKeptFromAfterTheReleaseTimeWaitsInSilence) {
  FakeWaveOut fake;
  CWavePlaying device(kMsChannels, kMsRate, 16);
  device.Open();
  ASSERT_TRUE(device.Hold());
  const auto samples = Samples(40, 7);
  ASSERT_TRUE(device.Write(samples.data(), 40, 2030000));
  device.Release(2000000);
  const auto written = fake.Written();
  // The silence from 2.000 to 2.030 s is a record of its own: 30 samples, 60 bytes, queued ahead
  // of the kept sound.
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].bytes, std::vector<uint8_t>(60, 0)) << "30 ms of silence";
  EXPECT_EQ(written[1].bytes, Bytes(samples));
  int64_t heard = 0;
  ASSERT_TRUE(device.HeardMedia(&heard));
  // The silence carries media time too, so the clock runs from the release time on and not only
  // from the first real sound.
  EXPECT_EQ(heard, 2000000);
}

// Sound that plays for hours with nobody asking what is heard (a movie
// without pictures) keeps a bounded record of what was queued.
TEST(WavePlayingWrite, TheRecordOfQueuedSoundStaysBounded) {
  FakeWaveOut fake;
  CWavePlaying device(kMsChannels, kMsRate, 16);
  device.Open();
  const auto samples = Samples(10, 0);
  // Returning each buffer at once keeps the writes from waiting. HeardMedia is not called in the
  // loop, so the record has to be cut down by the writes themselves.
  for (int i = 0; i < 5000; ++i) {
    ASSERT_TRUE(device.Write(samples.data(), 10, 10000 * i));
    ASSERT_TRUE(fake.ReturnNext());
  }
  // 5000 writes would otherwise leave as many spans.
  EXPECT_LE(device.QueuedSpanCount(), 256u);
  ASSERT_TRUE(device.Write(samples.data(), 10, 50000000));
  int64_t heard = 0;
  ASSERT_TRUE(device.HeardMedia(&heard));
  EXPECT_EQ(heard, 50000000) << "what plays is still told";
}

// A movie that closes takes its sound along: what is queued and what a hold
// kept go, and the next sound plays at once.
TEST(WavePlayingHold, DiscardDropsTheQueuedAndTheKeptSoundAndEndsTheHold) {
  FakeWaveOut fake;
  CWavePlaying device(kMsChannels, kMsRate, 16);
  device.Open();
  const auto samples = Samples(40, 3);
  ASSERT_TRUE(device.Write(samples.data(), 40, 0));
  ASSERT_TRUE(device.Hold(true));
  // Written during the hold, so at the discard there is sound kept from the output as well as
  // sound that never reached it.
  ASSERT_TRUE(device.Write(samples.data(), 40, 40000));
  device.Discard();
  EXPECT_FALSE(device.Holding());
  EXPECT_EQ(fake.QueuedCount(), 0u);
  EXPECT_EQ(FreeCount(device), 10u);
  ASSERT_TRUE(device.Write(samples.data(), 40, 0));
  // Queued straight away, which shows that the hold is really over and the write was not merely
  // kept.
  EXPECT_EQ(fake.QueuedCount(), 1u);
}

// After a failed open every call must return quickly with a failure and leave the output alone.
// The inner block ends the device before the last check, so that its destructor is covered too.
TEST(WavePlayingOpen, FailedOpenLeavesTheDeviceClosedAndInert) {
  FakeWaveOut fake;
  fake.Fail(WaveCall::Open, MMSYSERR_NODRIVER);
  {
    CWavePlaying device(2, 44100, 16);
    device.Open();
    EXPECT_EQ(device.state, CWavePlaying::kClosed);
    EXPECT_EQ(device.waveOut, nullptr);
    EXPECT_EQ(device.buffers, nullptr);
    EXPECT_EQ(device.lastResult.load(), MMSYSERR_NODRIVER);
    EXPECT_STREQ(device.lastErrorText.load(), "No device driver is present.");

    const auto samples = Samples(64, 0);
    const auto start = Clock::now();
    EXPECT_FALSE(device.Write(samples.data(), 64));
    // Far below the 566 ms a write would wait for a buffer: the state is checked before any
    // waiting.
    EXPECT_LT(Clock::now() - start, milliseconds(300)) << "must not wait for a buffer";
    EXPECT_EQ(fake.CallCount(WaveCall::Write), 0u);

    // A value that is neither 0 nor a likely volume, so that the 0 below is known to have been
    // written by the failing call.
    uint32_t volume = 12345;
    EXPECT_NE(device.GetOutputVolume(&volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0u);
    EXPECT_NE(device.SetOutputVolume(0x80008000u), MMSYSERR_NOERROR);
    EXPECT_EQ(fake.CallCount(WaveCall::GetVolume) + fake.CallCount(WaveCall::SetVolume), 0u);
    EXPECT_EQ(device.lastResult.load(), MMSYSERR_NODRIVER) << "nothing was called";

    // One attempt is all a device gets, even when it failed; a new try needs a new object.
    device.Open();  // never opened a second time
    EXPECT_EQ(fake.CallCount(WaveCall::Open), 1u);
    EXPECT_FALSE(device.Close());
  }
  EXPECT_EQ(fake.LiveLayers(), 0);
}

// The text is chosen by the numeric code. The codes next to the known ones and the largest value
// check that everything else falls back to the general text.
TEST(WavePlayingOpen, ResultCodesRecordTheirText) {
  struct Case {
    MMRESULT code;
    const char* text;
  };
  const Case cases[] = {
      {2, "Specified device identifier is out of range."},
      {4, "Specified resource is already allocated."},
      {6, "No device driver is present."},
      {7, "Unable to allocate or lock memory."},
      {8, "Specified device is synchronous and does not support pausing."},
      {32, "Attempted to open with an unsupported waveform-audio format."},
      {33, "The buffer pointed to by the pwh parameter is still in the queue."},
      {34, "The buffer pointed to by the pwh parameter hasn't been prepared."},
      {35,
       "The device is synchronous but waveOutOpen was called without using the WAVE_ALLOWSYNC "
       "flag."},
      {1, "Unspecified error"},
      {3, "Unspecified error"},
      {5, "Unspecified error"},
      {9, "Unspecified error"},
      {31, "Unspecified error"},
      {36, "Unspecified error"},
      {0xFFFFFFFFu, "Unspecified error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    FakeWaveOut fake;
    fake.Fail(WaveCall::Open, c.code);
    CWavePlaying device(2, 44100, 16);
    device.Open();
    EXPECT_EQ(device.state, CWavePlaying::kClosed);
    EXPECT_EQ(device.lastResult.load(), c.code);
    EXPECT_STREQ(device.lastErrorText.load(), c.text);
  }
}

// A success resets lastResult but leaves lastErrorText, so the text means the latest failure and
// not the latest call. Read it together with the result.
TEST(WavePlayingOpen, SuccessKeepsTheLastText) {
  FakeWaveOut fake;
  CWavePlaying device(2, 44100, 16);
  device.Open();
  EXPECT_EQ(device.lastErrorText.load(), nullptr);

  fake.Fail(WaveCall::SetVolume, WAVERR_BADFORMAT);
  EXPECT_EQ(device.SetOutputVolume(0), WAVERR_BADFORMAT);
  EXPECT_EQ(device.SetOutputVolume(0x10001u), MMSYSERR_NOERROR);
  EXPECT_EQ(device.lastResult.load(), MMSYSERR_NOERROR);
  EXPECT_STREQ(device.lastErrorText.load(),
               "Attempted to open with an unsupported waveform-audio format.");
}

TEST(WavePlayingOpen, PreparationFailurePartWayKeepsTheOutputUntilDestruction) {
  FakeWaveOut fake;
  // Lets three Prepare calls pass and fails the fourth, which is why three buffers are in the free
  // list below.
  fake.Fail(WaveCall::Prepare, MMSYSERR_NOMEM, 1, 3);
  {
    CWavePlaying device(2, 44100, 16);
    device.Open();
    EXPECT_EQ(device.state, CWavePlaying::kClosed);
    EXPECT_EQ(device.prepared, 0);
    EXPECT_EQ(device.lastResult.load(), MMSYSERR_NOMEM);
    EXPECT_EQ(FreeCount(device), 3u);
    EXPECT_TRUE(fake.IsOpen());
    const auto samples = Samples(64, 0);
    // Three buffers are free, yet the write is refused because the device did not reach the open
    // state.
    EXPECT_FALSE(device.Write(samples.data(), 64));
    EXPECT_EQ(fake.CallCount(WaveCall::Write), 0u);
  }
  EXPECT_FALSE(fake.IsOpen());
  // The output had been opened before the preparation failed. The destructor has to close it,
  // once, although the state says closed.
  EXPECT_EQ(fake.CallCount(WaveCall::Close), 1u);
  EXPECT_EQ(fake.LiveLayers(), 0);
}

// The output refuses to unprepare a header that is still queued, so a device that has played is
// reset first, which returns its buffers. One that was opened but not written to has nothing
// queued and skips the reset.
TEST(WavePlayingClose, ClosingResetsAPlayingDeviceBeforeUnpreparing) {
  for (int writes : {0, 3}) {
    SCOPED_TRACE(writes);
    FakeWaveOut fake;
    CWavePlaying device(2, 44100, 16);
    device.Open();
    const auto samples = Samples(64, 0);
    for (int i = 0; i < writes; ++i) ASSERT_TRUE(device.Write(samples.data(), 64));

    // Marks where the calls of opening and writing end, so that only those made by Close are
    // compared.
    const size_t before = fake.Calls().size();
    ASSERT_TRUE(device.Close());
    const auto calls = fake.Calls();
    std::vector<WaveCall> expected;
    if (writes > 0) expected.push_back(WaveCall::Reset);
    expected.insert(expected.end(), 10, WaveCall::Unprepare);
    expected.push_back(WaveCall::Close);
    EXPECT_EQ(std::vector<WaveCall>(calls.begin() + long(before), calls.end()), expected);
    EXPECT_EQ(fake.QueuedCount(), 0u);
    EXPECT_EQ(device.state, CWavePlaying::kClosed);
    EXPECT_EQ(device.prepared, 0);
    EXPECT_EQ(device.waveOut, nullptr);
    EXPECT_EQ(device.buffers, nullptr);
    EXPECT_EQ(device.headers, nullptr);
    EXPECT_EQ(device.freeBuffers, nullptr);
    // The buffers and the free list are gone by now; the write has to notice the closed state
    // before it touches them.
    EXPECT_FALSE(device.Write(samples.data(), 64));
  }
}

// Each step of closing is made to fail in turn. Close reports the failure, and the destructor must
// still cut the connection to the output, or a late notice would reach a destroyed object.
TEST(WavePlayingClose, DestructionAfterAFailedCloseLetsNoNoticeThrough) {
  struct Case {
    WaveCall step;
    MMRESULT code;
  };
  const Case cases[] = {{WaveCall::Reset, MMSYSERR_NOMEM},
                        {WaveCall::Unprepare, WAVERR_STILLPLAYING},
                        {WaveCall::Close, MMSYSERR_ERROR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.step));
    FakeWaveOut fake;
    // On the heap, so that the device can be destroyed before the fake and the fake then asked
    // what is left.
    auto device = std::make_unique<CWavePlaying>(2, 44100, 16);
    device->Open();
    const auto samples = Samples(64, 0);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(device->Write(samples.data(), 64));

    // The step goes on failing during destruction as well, so the destructor cannot rely on a
    // second try succeeding.
    fake.Fail(c.step, c.code, FakeWaveOut::kAlways);
    EXPECT_FALSE(device->Close());
    EXPECT_EQ(device->lastResult.load(), c.code);
    device.reset();

    EXPECT_EQ(fake.LiveLayers(), 0);
    EXPECT_FALSE(fake.IsOpen());
    // No buffer is left to return, and the notice below finds no receiver.
    EXPECT_EQ(fake.ReturnAll(), 0);
    EXPECT_FALSE(fake.Deliver(WOM_DONE, nullptr));
  }
}

// The volume word holds one 16-bit level per channel. Unequal halves would show a swap or a level
// copied to both.
TEST(WavePlayingVolume, PassesTheWordThroughAndRecordsFailures) {
  FakeWaveOut fake;
  CWavePlaying device(2, 44100, 16);
  device.Open();

  uint32_t volume = 0;
  EXPECT_EQ(device.GetOutputVolume(&volume), MMSYSERR_NOERROR);
  EXPECT_EQ(volume, kWaveFullVolume);
  EXPECT_EQ(device.SetOutputVolume(0x4000C000u), MMSYSERR_NOERROR);
  EXPECT_EQ(fake.Volume(), 0x4000C000u);
  EXPECT_EQ(device.GetOutputVolume(&volume), MMSYSERR_NOERROR);
  EXPECT_EQ(volume, 0x4000C000u);

  fake.Fail(WaveCall::GetVolume, MMSYSERR_NOTSUPPORTED);
  // Set to a value of its own, so that the 0 proves that a failed query clears the result instead
  // of leaving the old volume in it.
  volume = 77;
  EXPECT_EQ(device.GetOutputVolume(&volume), MMSYSERR_NOTSUPPORTED);
  EXPECT_EQ(volume, 0u);
  EXPECT_EQ(device.lastResult.load(), MMSYSERR_NOTSUPPORTED);
}

// What says the output is lost, and what does not; a lost output is not
// written to again, reports nothing heard, holds nothing and still closes.
TEST(WavePlayingLoss, ALostOutputTakesNoMoreWrites) {
  // A fault and whether it must count as a loss. The same call appears on both sides: a write
  // without a driver is a loss, a write without memory is not.
  const struct {
    const char* what;
    void (*fault)(FakeWaveOut&);
    bool lost;
  } cases[] = {
      {"write: no driver", [](FakeWaveOut& f) { f.Fail(WaveCall::Write, MMSYSERR_NODRIVER); },
       true},
      {"write: unspecified error", [](FakeWaveOut& f) { f.Fail(WaveCall::Write, MMSYSERR_ERROR); },
       true},
      {"position: no driver", [](FakeWaveOut& f) { f.Fail(WaveCall::Position, MMSYSERR_NODRIVER); },
       true},
      {"the device goes", [](FakeWaveOut& f) { f.Lose(); }, true},
      {"write: out of memory", [](FakeWaveOut& f) { f.Fail(WaveCall::Write, MMSYSERR_NOMEM); },
       false},
      {"position: unsupported",
       [](FakeWaveOut& f) { f.Fail(WaveCall::Position, MMSYSERR_NOTSUPPORTED); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWaveOut fake;
    CWavePlaying device(kMsChannels, kMsRate, 16);
    device.Open();
    const auto samples = Samples(40, 0);
    // Gives HeardMedia a stamped stretch to look up, so that it has reason to ask the output for
    // its position.
    ASSERT_TRUE(device.Write(samples.data(), 40, 0));
    c.fault(fake);
    int64_t heard = 0;
    // The fault sits in either the position or the write call, so both are made and their results
    // ignored; what matters is what Lost says after them.
    device.HeardMedia(&heard);
    device.Write(samples.data(), 40, 40000);
    EXPECT_EQ(device.Lost(), c.lost);

    const size_t writes = fake.CallCount(WaveCall::Write);
    // Where the output is not lost, the single failure has been used up and this write succeeds,
    // adding one call. Where it is lost, the count must stand still.
    EXPECT_EQ(device.Write(samples.data(), 40, 80000), !c.lost);
    EXPECT_EQ(fake.CallCount(WaveCall::Write), writes + (c.lost ? 0 : 1));
    EXPECT_EQ(device.HeardMedia(&heard), !c.lost);
    EXPECT_EQ(device.Hold(), !c.lost);
    EXPECT_TRUE(device.Close());
    EXPECT_FALSE(fake.IsOpen());
  }
}

// A write waiting for a buffer when the loss shows (here through the
// position the pictures ask for) ends at once instead of at its time-out.
TEST(WavePlayingLoss, AWriteWaitingForABufferEndsWhenTheLossShows) {
  FakeWaveOut fake;
  CWavePlaying device(2, 44100, 16);
  device.Open();
  FillAllBuffers(device);
  fake.Lose();
  // Write alone would sleep on until its time-out of 566 ms. The position query after 50 ms is
  // what discovers the loss, and it has to wake the waiting write.
  std::thread pictures([&] {
    std::this_thread::sleep_for(milliseconds(50));
    int64_t heard = 0;
    device.HeardMedia(&heard);
  });
  const auto samples = Samples(64, 0);
  const auto start = Clock::now();
  EXPECT_FALSE(device.Write(samples.data(), 64));
  const auto waited = Clock::now() - start;
  pictures.join();
  EXPECT_TRUE(device.Lost());
  // 566 less 150 is 416 ms, which leaves ample room after the 50 ms but cannot be met by a write
  // that times out.
  EXPECT_LT(waited, milliseconds(device.WriteTimeoutMs() - 150));
}

// An output that keeps every buffer, its position standing still, is lost
// once it has done so for kStillOutputMs after playing; one that has not
// played yet (a sound server starting the stream) is waited for as before.
// At 384 kHz a write waits 65 ms for a buffer.
TEST(WavePlayingLoss, AnOutputThatStopsReturningBuffersAfterPlayingIsLost) {
  for (const bool played : {true, false}) {
    SCOPED_TRACE(played ? "after playing" : "before the first sound");
    FakeWaveOut fake;
    CWavePlaying device(2, 384000, 16);
    device.Open();
    FillAllBuffers(device);
    const auto samples = Samples(64, 0);
    // One buffer is returned and filled again. All ten are queued as in the other case, but now
    // the position has moved, which is what makes a later standstill count.
    if (played) {
      ASSERT_TRUE(fake.ReturnNext());
      ASSERT_TRUE(device.Write(samples.data(), 64));
    }
    const auto start = Clock::now();
    // Two waits of 65 ms on top, since the loss can show only while a write is waiting or giving
    // up, somewhat after the limit is reached.
    const auto enough = milliseconds(CWavePlaying::kStillOutputMs + 2 * device.WriteTimeoutMs());
    while (!device.Lost() && Clock::now() - start < enough) {
      // Every buffer stays queued, so each of these writes times out; together they pass the time
      // until the limit.
      EXPECT_FALSE(device.Write(samples.data(), 64));
    }
    EXPECT_EQ(device.Lost(), played);
    if (played) {
      EXPECT_GE(Clock::now() - start, milliseconds(CWavePlaying::kStillOutputMs));
    }
  }
}

// Writes, returned buffers and volume calls run on three threads at once. Nothing may be lost,
// reordered or overwritten while it is still queued.
TEST(WavePlayingConcurrency, WritesKeepPaceWithNoticesFromAnotherThread) {
  FakeWaveOut fake;
  CWavePlaying device(2, 44100, 16);
  device.Open();

  std::atomic<bool> done{false};
  std::thread system([&] {
    while (!done) {
      if (!fake.ReturnNext()) std::this_thread::yield();
    }
  });
  // The volume calls go to the same output and record their results in the same lastResult as the
  // writes do.
  std::thread host([&] {
    uint32_t volume = 0;
    while (!done) {
      device.SetOutputVolume(0x80008000u);
      device.GetOutputVolume(&volume);
    }
  });
  constexpr int kWrites = 400;
  int queued = 0;
  for (int i = 0; i < kWrites; ++i) {
    const auto samples = Samples(32, int16_t(i));
    queued += device.Write(samples.data(), 32);
  }
  // Set only after the last write, because the writes depend on the system thread to give buffers
  // back: 400 of them share ten.
  done = true;
  system.join();
  host.join();

  EXPECT_EQ(queued, kWrites);
  const auto written = fake.Written();
  ASSERT_EQ(written.size(), size_t(kWrites));
  for (int i = 0; i < kWrites; ++i) {
    // The first sample is the number of the write, so a buffer reused too early or queued out of
    // turn shows as a mismatch.
    ASSERT_EQ(written[i].bytes, Bytes(Samples(32, int16_t(i)))) << "write " << i;
  }
  // Both threads have ended, so no buffer is on its way between the two: each is either free or
  // queued, and the counts must add up to ten.
  EXPECT_EQ(FreeCount(device) + fake.QueuedCount(), 10u);
  EXPECT_EQ(device.lastResult.load(), MMSYSERR_NOERROR);
}

}  // namespace
}  // namespace velmora
