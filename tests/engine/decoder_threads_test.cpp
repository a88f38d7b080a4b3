// The video decoder's thread rule on stream parameters, and how the engine
// applies it to the movie it opens and the audio track it selects.
#include "engine/decoder_threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/engine_harness.h"
#include "media/fixtures.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// Checks how many threads the video decoder gets, first as a calculation on stream parameters and
// then in an engine that applies it. Small builders take a movie description by value, change a
// few fields and return it, so they nest, and tables feed the results to the rule. The engine
// tests open fixture movies and read the player's own fields. There the wanted count and the count
// of the open codec context are separate: selecting an audio track changes the first, and a later
// seek brings the second into line.
DecoderThreadInput Movie(AVRational average, AVRational real, AVRational timeBase) {
  DecoderThreadInput input;
  input.averageFrameRate = average;
  input.realFrameRate = real;
  input.videoTimeBase = timeBase;
  return input;
}

// Only this builder sets hasAudio, so a movie that does not pass through it counts as silent. The
// input is a copy, which lets one base such as fps25 serve many rows. A frameSize of 0 means the
// stream tells none, and the codec's usual size is used if it has one.
DecoderThreadInput WithAudio(DecoderThreadInput input, AVCodecID codec, int32_t frameSize,
                             int32_t sampleRate) {
  input.hasAudio = true;
  input.audioCodec = codec;
  input.audioFrameSize = frameSize;
  input.audioSampleRate = sampleRate;
  return input;
}

// Each picture held back takes the place of one thread: 25 fps with AAC at 48 kHz gets 6 threads,
// and with 2 pictures reordered 4. The result stops at 1, even for 1000 pictures, because 0 would
// mean the library's choice.
DecoderThreadInput Reordering(DecoderThreadInput movie, int32_t frames) {
  movie.reorderFrames = frames;
  return movie;
}

// The rule weighs the length of a picture against that of an audio frame. At 25 fps a picture
// lasts 40 ms and an AAC frame 1024 / 48000 s = 21.3 ms, which gives 6 threads. Longer audio
// frames raise the count (AC-3, 1536 / 48000 s = 32 ms, gives 15), and so do shorter pictures
// (29.97 fps with the same AAC gives 9).
TEST(DecoderThreadsTest, ChoosesTheCountFromFrameRateAndAudioFrameDuration) {
  // A rate of 0/0 is how FFmpeg marks one it does not know.
  const AVRational none{0, 0};
  // A picture must last at least one tick for its rate to be believed. At 25 fps it lasts 512
  // ticks of 1/12800 s and exactly one of 1/25 s, but less than one of 1/10 s, and that last row
  // expects 0.
  const AVRational mp4{1, 12800};
  const AVRational ts{1, 90000};
  const DecoderThreadInput fps25 = Movie({25, 1}, {25, 1}, mp4);
  const DecoderThreadInput fps23 = Movie({24000, 1001}, {24000, 1001}, {1, 24000});
  const DecoderThreadInput fps29 = Movie({30000, 1001}, {30000, 1001}, {1, 30000});
  const DecoderThreadInput fps50 = Movie({50, 1}, {50, 1}, ts);
  const DecoderThreadInput fps59 = Movie({60000, 1001}, {60000, 1001}, ts);
  const struct {
    const char* what;
    DecoderThreadInput input;
    // 0 asks for the default cap, which is not the 16 most rows pass: 50 fps with AAC gets 21
    // under it and 16 under an explicit 16.
    int32_t maxThreads;
    // 0 leaves the count to the library; it is no count of its own and differs from 1, the least
    // the rule itself gives.
    int32_t threads;
  } cases[] = {
      {"25 fps, AAC 48 kHz", WithAudio(fps25, AV_CODEC_ID_AAC, 1024, 48000), 16, 6},
      {"23.976 fps, AAC 48 kHz", WithAudio(fps23, AV_CODEC_ID_AAC, 1024, 48000), 16, 6},
      {"29.97 fps, AAC 48 kHz", WithAudio(fps29, AV_CODEC_ID_AAC, 1024, 48000), 16, 9},
      {"25 fps, AAC 44.1 kHz", WithAudio(fps25, AV_CODEC_ID_AAC, 1024, 44100), 16, 8},
      {"25 fps, HE-AAC (2048 samples)", WithAudio(fps25, AV_CODEC_ID_AAC, 2048, 48000), 16, 16},
      // Without frame_size the codec's usual frame size stands in.
      {"25 fps, AC-3 without frame size", WithAudio(fps25, AV_CODEC_ID_AC3, 0, 48000), 16, 15},
      {"25 fps, MP3 44.1 kHz without frame size", WithAudio(fps25, AV_CODEC_ID_MP3, 0, 44100), 16,
       10},
      {"25 fps, MP3 22.05 kHz (576 samples)", WithAudio(fps25, AV_CODEC_ID_MP3, 0, 22050), 16, 10},
      {"25 fps, Opus (20 ms)", WithAudio(fps25, AV_CODEC_ID_OPUS, 0, 48000), 16, 5},
      // The cap, and a raised one.
      {"50 fps, AAC 48 kHz", WithAudio(fps50, AV_CODEC_ID_AAC, 1024, 48000), 16, 16},
      {"59.94 fps, AAC 48 kHz", WithAudio(fps59, AV_CODEC_ID_AAC, 1024, 48000), 16, 16},
      {"59.94 fps, AAC 48 kHz, cap 32", WithAudio(fps59, AV_CODEC_ID_AAC, 1024, 48000), 32, 27},
      {"25 fps, AC-3, cap 8", WithAudio(fps25, AV_CODEC_ID_AC3, 1536, 48000), 8, 8},
      {"29.97 fps, AC-3, default cap", WithAudio(fps29, AV_CODEC_ID_AC3, 1536, 48000), 0, 16},
      {"50 fps, AAC 48 kHz, default cap", WithAudio(fps50, AV_CODEC_ID_AAC, 1024, 48000), 0, 21},
      {"59.94 fps, AAC 48 kHz, default cap", WithAudio(fps59, AV_CODEC_ID_AAC, 1024, 48000), 0, 27},
      // Pictures held to reorder them count like decoder threads.
      {"25 fps, AAC 48 kHz, 2 pictures reordered",
       WithAudio(Reordering(fps25, 2), AV_CODEC_ID_AAC, 1024, 48000), 16, 4},
      {"29.97 fps, AC-3, 2 pictures reordered",
       WithAudio(Reordering(fps29, 2), AV_CODEC_ID_AC3, 1536, 48000), 16, 16},
      {"59.94 fps, AAC 48 kHz, 2 pictures reordered, default cap",
       WithAudio(Reordering(fps59, 2), AV_CODEC_ID_AAC, 1024, 48000), 0, 25},
      {"25 fps, AAC 48 kHz, a reordering beyond belief",
       WithAudio(Reordering(fps25, 1000), AV_CODEC_ID_AAC, 1024, 48000), 16, 1},
      // Slow pictures need less than one frame of decoder delay.
      {"15 fps, AAC 48 kHz", WithAudio(Movie({15, 1}, {15, 1}, ts), AV_CODEC_ID_AAC, 1024, 48000),
       16, 1},
      {"5 fps, AAC 48 kHz", WithAudio(Movie({5, 1}, {5, 1}, ts), AV_CODEC_ID_AAC, 1024, 48000), 16,
       1},
      {"1 picture in 10 s, AAC 48 kHz",
       WithAudio(Movie({1, 10}, {1, 10}, {1, 16384}), AV_CODEC_ID_AAC, 1024, 48000), 16, 1},
      // Where the rates come from.
      {"r_frame_rate when avg_frame_rate is unknown",
       WithAudio(Movie(none, {25, 1}, ts), AV_CODEC_ID_AAC, 1024, 48000), 16, 6},
      {"field rate beside the frame rate",
       WithAudio(Movie({25, 1}, {50, 1}, ts), AV_CODEC_ID_AAC, 1024, 48000), 16, 6},
      {"frame rate in a 1/25 time base",
       WithAudio(Movie({25, 1}, {25, 1}, {1, 25}), AV_CODEC_ID_AAC, 1024, 48000), 16, 6},
      // Unknown or variable: the library's choice.
      {"no frame rate", WithAudio(Movie(none, none, ts), AV_CODEC_ID_AAC, 1024, 48000), 16, 0},
      {"the container's tick rate as frame rate",
       WithAudio(Movie(none, {1000, 1}, {1, 1000}), AV_CODEC_ID_AAC, 1024, 48000), 16, 0},
      {"variable frame rate", WithAudio(Movie({25, 1}, {30, 1}, ts), AV_CODEC_ID_AAC, 1024, 48000),
       16, 0},
      {"time base coarser than a frame",
       WithAudio(Movie({25, 1}, {25, 1}, {1, 10}), AV_CODEC_ID_AAC, 1024, 48000), 16, 0},
      {"PCM sound (frames of any length)", WithAudio(fps25, AV_CODEC_ID_PCM_S16LE, 0, 44100), 16,
       0},
      {"Vorbis without frame size", WithAudio(fps25, AV_CODEC_ID_VORBIS, 0, 44100), 16, 0},
      {"sound without sample rate", WithAudio(fps25, AV_CODEC_ID_AAC, 1024, 0), 16, 0},
      // No sound to keep in step with: a small count.
      {"no sound", fps25, 0, kSilentMovieThreads},
      {"no sound, cap 2", fps25, 2, 2},
      {"no sound, no frame rate", Movie(none, none, ts), 16, 0},
  };
  for (const auto& c : cases) {
    // EXPECT lets the remaining rows run after a failure, and the row's text tells which one
    // failed.
    EXPECT_EQ(ChooseVideoDecoderThreads(c.input, c.maxThreads), c.threads) << c.what;
  }
}

// Large pictures get fewer frame threads than the rule asks, never fewer
// than two; small ones, and the library's own choice, keep theirs.
TEST(DecoderThreadsTest, LargePicturesCapTheCount) {
  // The cap only lowers a count. At 1280x720 a 16 becomes 6 while a 6 stays, and at 1920x1080 a 4
  // becomes 2 while a 1 stays 1 and is not raised to the minimum. A size of 0x0 caps nothing, and
  // the library's choice passes through at any size in the table.
  const struct {
    int32_t threads, width, height, capped;
  } cases[] = {
      {6, 0, 0, 6},
      {6, 640, 360, 6},
      {6, 1280, 720, 6},
      {16, 1280, 720, 6},
      {4, 1920, 1080, 2},
      {16, 1920, 1080, 2},
      {1, 1920, 1080, 1},
      {9, 2200, 2200, 2},
      {27, 7680, 4320, kMinSizedThreads},
      {kLibraryThreadChoice, 1920, 1080, kLibraryThreadChoice},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CapThreadsForPicture(c.threads, c.width, c.height), c.capped)
        << c.threads << " threads, " << c.width << "x" << c.height;
  }
}

// The order passed in may also be progressive or unknown, which the table needs for its
// counterexamples. The codec time base is given as the codec counts it: for H.264 and MPEG-2 two
// ticks make a frame, so 1/50 describes 25 frames per second.
DecoderThreadInput Interlaced(DecoderThreadInput input, AVFieldOrder order, AVCodecID codec,
                              AVRational codecTimeBase) {
  input.fieldOrder = order;
  input.videoCodec = codec;
  input.codecTimeBase = codecTimeBase;
  return input;
}

// With only r_frame_rate known, the field order and the codec's own frame
// duration tell a field rate from a frame rate: 25i whose fields come as
// packets of their own has an r_frame_rate of 50.
TEST(DecoderThreadsTest, FieldRatesOfInterlacedVideoAreNotTakenForFrameRates) {
  const AVRational none{0, 0};
  const AVRational ts{1, 90000};
  // Fixes the sound at 21.3 ms per frame, so that rows differ in their video alone.
  const auto aac = [](DecoderThreadInput input) {
    return WithAudio(input, AV_CODEC_ID_AAC, 1024, 48000);
  };
  const struct {
    const char* what;
    DecoderThreadInput input;
    // The frame duration the rule should arrive at: 40 ms where a rate of 50 is found to count
    // fields, 20 ms where it is taken as a frame rate. Halving needs both an interlaced field
    // order and a codec rate of half the stream's; with either missing the rate stands.
    double frameMs;
    int32_t threads;
  } cases[] = {
      {"25i H.264, fields as packets",
       aac(Interlaced(Movie(none, {50, 1}, ts), AV_FIELD_TT, AV_CODEC_ID_H264, {1, 50})), 40.0, 6},
      {"25i MPEG-2, fields as packets, bottom first",
       aac(Interlaced(Movie(none, {50, 1}, ts), AV_FIELD_BB, AV_CODEC_ID_MPEG2VIDEO, {1, 50})),
       40.0, 6},
      {"29.97i H.264, fields as packets",
       aac(Interlaced(Movie(none, {60000, 1001}, ts), AV_FIELD_TT, AV_CODEC_ID_H264,
                      {1001, 60000})),
       33.367, 9},
      {"25i H.264, frames as packets",
       aac(Interlaced(Movie(none, {25, 1}, ts), AV_FIELD_TT, AV_CODEC_ID_H264, {1, 50})), 40.0, 6},
      {"50p H.264",
       aac(Interlaced(Movie(none, {50, 1}, ts), AV_FIELD_PROGRESSIVE, AV_CODEC_ID_H264, {1, 100})),
       20.0, 21},
      {"interlaced 50 fps H.264",
       aac(Interlaced(Movie(none, {50, 1}, ts), AV_FIELD_TT, AV_CODEC_ID_H264, {1, 100})), 20.0,
       21},
      {"interlaced, codec time base unknown",
       aac(Interlaced(Movie(none, {50, 1}, ts), AV_FIELD_TT, AV_CODEC_ID_H264, {0, 1})), 20.0, 21},
      {"field order unknown",
       aac(Interlaced(Movie(none, {50, 1}, ts), AV_FIELD_UNKNOWN, AV_CODEC_ID_H264, {1, 50})), 20.0,
       21},
      {"avg_frame_rate known",
       aac(Interlaced(Movie({25, 1}, {50, 1}, ts), AV_FIELD_TT, AV_CODEC_ID_H264, {1, 50})), 40.0,
       6},
  };
  for (const auto& c : cases) {
    // The duration is checked before the count, so a failure shows whether the rate was misread or
    // the rule went wrong. The tolerance covers the rounding of 1001 / 30000 s = 33.3667 ms to
    // 33.367.
    EXPECT_NEAR(VideoFrameMs(c.input), c.frameMs, 0.001) << c.what;
    // Without a second argument the default cap applies, hence 21 threads for 20 ms pictures.
    EXPECT_EQ(ChooseVideoDecoderThreads(c.input), c.threads) << c.what;
  }
  // H.264 has two ticks to a frame, so 1/50 gives 25; MPEG-4 has one, so 1/25 gives 25 as well. A
  // zero denominator gives 0, an unknown rate.
  EXPECT_DOUBLE_EQ(CodecFrameRate(Interlaced({}, AV_FIELD_TT, AV_CODEC_ID_H264, {1, 50})), 25.0);
  EXPECT_DOUBLE_EQ(CodecFrameRate(Interlaced({}, AV_FIELD_TT, AV_CODEC_ID_MPEG4, {1, 25})), 25.0);
  EXPECT_EQ(CodecFrameRate(Interlaced({}, AV_FIELD_TT, AV_CODEC_ID_H264, {1, 0})), 0.0);
}

// The engine reads what the rule needs of the stream: its field order and
// the codec's time base.
TEST(DecoderThreadsTest, TheEngineReadsTheFieldOrderAndTheCodecTimeBase) {
  EngineHarness engine;
  engine.Open(InterlacedH264Ts());
  ASSERT_TRUE(engine.player.IsOpened());
  // Guards knownStreams while the reference below points into it. Being declared after the engine,
  // the lock is released before the engine and its mutex are destroyed.
  std::lock_guard<std::mutex> lock(*engine.player.streamInfoLock);
  const StreamSummary& video = engine.player.knownStreams[size_t(engine.player.videoStreamIndex)];
  EXPECT_EQ(video.fieldOrder, AV_FIELD_TT);
  EXPECT_EQ(video.codecId, AV_CODEC_ID_H264);
  // av_cmp_q compares values, so an unreduced 2/100 would match too.
  EXPECT_EQ(av_cmp_q(video.codecTimeBase, AVRational{1, 50}), 0);
}

TEST(DecoderThreadsTest, DurationsOfVideoAndAudioFrames) {
  // The real rate of 0/1 is unknown here, so the average alone gives the duration.
  EXPECT_NEAR(VideoFrameMs(Movie({30000, 1001}, {0, 1}, {1, 90000})), 33.367, 0.001);
  // AC-3 usually has 1536 samples to a frame, and 1536 / 48000 s is 32 ms.
  EXPECT_NEAR(AudioFrameMs(WithAudio({}, AV_CODEC_ID_AC3, 0, 48000)), 32.0, 1e-9);
  // frame_size wins over the codec's usual size.
  EXPECT_NEAR(AudioFrameMs(WithAudio({}, AV_CODEC_ID_AC3, 256, 48000)), 5.333, 0.001);
  EXPECT_EQ(UsualAudioFrameSize(AV_CODEC_ID_MP2, 48000), 1152);
  // FLAC has no usual frame size, and 0 says so.
  EXPECT_EQ(UsualAudioFrameSize(AV_CODEC_ID_FLAC, 48000), 0);
}

// Takes the expected count from the rule itself, so the engine test checks that the right
// parameters reach it, not its numbers. Reordering and picture size are left out, so it suits
// movies whose count they do not change.
int32_t ExpectedThreads(AVRational rate, AVCodecID codec, int32_t frameSize) {
  return ChooseVideoDecoderThreads(
      WithAudio(Movie(rate, rate, {1, 1000}), codec, frameSize, 48000));
}

TEST(DecoderThreadsTest, TheEngineOpensTheVideoDecoderWithTheSelectedTracksCount) {
  EngineHarness engine;
  engine.Open(AacAndAc3TracksMkv());
  ASSERT_TRUE(engine.player.IsOpened());
  const int32_t aac = ExpectedThreads({25, 1}, AV_CODEC_ID_AAC, 1024);
  const int32_t ac3 = ExpectedThreads({25, 1}, AV_CODEC_ID_AC3, 1536);
  // With equal counts the checks after the track switch would pass even if the switch did nothing.
  ASSERT_NE(aac, ac3);
  EXPECT_EQ(engine.player.videoDecoder->threadCount, aac);

  engine.player.Play();
  // A picture that has arrived shows that the decoder has been at work, so its context can be
  // examined.
  ASSERT_TRUE(engine.recorder.WaitForVideo(1, 5s));
  {
    // The inner scope releases the lock before the next call into the player.
    std::lock_guard<std::mutex> lock(*engine.player.videoDecoderLock);
    ASSERT_NE(engine.player.videoDecoder->codecContext, nullptr);
    EXPECT_EQ(engine.player.videoDecoder->codecContext->thread_count, aac);
  }

  // The switch sets the count for the next reopen; the open context keeps its
  // own until then, and a seek reopens it.
  engine.player.SelectAudioTrack(1);
  {
    std::lock_guard<std::mutex> lock(*engine.player.videoDecoderLock);
    // threadCount is the wanted count, and codecContext->thread_count the one the open context was
    // given.
    EXPECT_EQ(engine.player.videoDecoder->threadCount, ac3);
    EXPECT_EQ(engine.player.videoDecoder->codecContext->thread_count, aac);
  }
  // Taken before the seek, so pictures already recorded cannot satisfy the wait for two more.
  const size_t shown = engine.recorder.VideoCount();
  engine.player.Seek(1000);
  ASSERT_TRUE(engine.recorder.WaitForVideo(shown + 2, 5s));
  {
    std::lock_guard<std::mutex> lock(*engine.player.videoDecoderLock);
    ASSERT_NE(engine.player.videoDecoder->codecContext, nullptr);
    EXPECT_EQ(engine.player.videoDecoder->codecContext->thread_count, ac3);
  }
  // A seek with the count unchanged keeps the context.
  const AVCodecContext* context = nullptr;
  {
    // The pointer is kept only to compare identity later and is not followed once the lock is
    // gone.
    std::lock_guard<std::mutex> lock(*engine.player.videoDecoderLock);
    context = engine.player.videoDecoder->codecContext;
  }
  engine.player.Seek(2000);
  ASSERT_TRUE(engine.recorder.WaitForVideo(engine.recorder.VideoCount() + 2, 5s));
  {
    std::lock_guard<std::mutex> lock(*engine.player.videoDecoderLock);
    EXPECT_EQ(engine.player.videoDecoder->codecContext, context);
    // The count used at the last opening still equals the wanted one, so this seek has nothing to
    // reopen for.
    EXPECT_EQ(engine.player.videoDecoder->openedThreadCount, ac3);
  }
  engine.player.SelectAudioTrack(0);
  std::lock_guard<std::mutex> lock(*engine.player.videoDecoderLock);
  EXPECT_EQ(engine.player.videoDecoder->threadCount, aac);
}

TEST(DecoderThreadsTest, MoviesWithoutSoundOrWithPcmSoundGetTheirCounts) {
  const struct {
    const char* what;
    std::string path;
    int32_t threads;
  } cases[] = {
      {"pictures only", H264OnlyMp4(), kSilentMovieThreads},
      {"PCM sound", ThreeAudioTracksMkv(), kLibraryThreadChoice},
  };
  for (const auto& c : cases) {
    // A new engine for each movie keeps the count of one row from reaching the next.
    EngineHarness engine;
    engine.Open(c.path);
    // Unlike EXPECT, a failure here leaves the whole test, because a player that is not open has
    // no count worth checking.
    ASSERT_TRUE(engine.player.IsOpened()) << c.what;
    EXPECT_EQ(engine.player.videoDecoder->threadCount, c.threads) << c.what;
  }
}

}  // namespace
}  // namespace velmora::test
