#include "decode/ff_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "media/fixtures.h"
#include "support/media_reader.h"

namespace velmora {
namespace {

using test::MediaReader;
using test::OwnedFrames;
using test::ReallocatedMarker;

// A decoder as the engine creates it: idle, with the first open forced.
template <class Decoder>
std::unique_ptr<Decoder> NewDecoder() {
  auto decoder = std::make_unique<Decoder>();
  decoder->forceOpen = 1;
  return decoder;
}

// The markers of the frames that each Decode call produced, one string per
// call ("T" for "True", "F" for "False", "?" otherwise).
struct DecodeRun {
  int packets = 0;
  std::vector<std::string> markersPerCall;
};

DecodeRun DecodePackets(CFFDecodeBase& decoder, MediaReader& reader, int streamIndex,
                        OwnedFrames& frames, int maxPackets = 1 << 30) {
  DecodeRun run;
  PacketPtr packet(av_packet_alloc());
  while (run.packets < maxPackets && reader.Next(streamIndex, packet.get())) {
    ++run.packets;
    const size_t before = frames.items.size();
    EXPECT_EQ(decoder.Decode(reader.formatContext, packet.get(), frames.items), 0);
    std::string markers;
    for (size_t i = before; i < frames.items.size(); ++i) {
      const std::string marker = ReallocatedMarker(frames.items[i]);
      markers += marker == kReallocatedTrue ? 'T' : marker == kReallocatedFalse ? 'F' : '?';
    }
    run.markersPerCall.push_back(markers);
  }
  return run;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string all;
  for (const std::string& part : parts) all += part;
  return all;
}

struct MovieCase {
  const char* name;
  std::string (*fixture)();
  AVMediaType type;
  int lostAtMost;  // frames the codec itself keeps (audio priming)
  int width, height, sampleRate, channels;
};

void PrintTo(const MovieCase& c, std::ostream* os) { *os << c.name; }

class DecodeMovieTest : public ::testing::TestWithParam<MovieCase> {};

// Every packet of the movie yields its frame: no spurious reopen after the
// first open throws away the pictures the codec has buffered.
TEST_P(DecodeMovieTest, DecodesEveryPacketAfterOneOpen) {
  const MovieCase& c = GetParam();
  MediaReader reader(c.fixture());
  const int stream = reader.StreamIndex(c.type);
  ASSERT_GE(stream, 0);

  OwnedFrames frames;
  std::unique_ptr<CFFDecodeVideo> video;
  std::unique_ptr<CFFDecodeAudio> audio;
  CFFDecodeBase* decoder = nullptr;
  if (c.type == AVMEDIA_TYPE_VIDEO) {
    video = NewDecoder<CFFDecodeVideo>();
    decoder = video.get();
  } else {
    audio = NewDecoder<CFFDecodeAudio>();
    decoder = audio.get();
  }
  const DecodeRun run = DecodePackets(*decoder, reader, stream, frames);
  ASSERT_GT(run.packets, 40);
  const size_t beforeDrain = frames.items.size();
  test::Drain(decoder->codecContext, frames.items);

  EXPECT_GE(static_cast<int>(frames.items.size()), run.packets - c.lostAtMost);
  EXPECT_LE(static_cast<int>(frames.items.size()), run.packets);
  EXPECT_EQ(Joined(run.markersPerCall).size(), beforeDrain);
  // Only the call that opened the context marks its frames "True".
  for (size_t call = 0; call < run.markersPerCall.size(); ++call) {
    const std::string& markers = run.markersPerCall[call];
    EXPECT_EQ(markers, std::string(markers.size(), call == 0 ? 'T' : 'F')) << "call " << call;
  }

  ASSERT_FALSE(frames.items.empty());
  const AVFrame* last = frames.items.back();
  if (c.type == AVMEDIA_TYPE_VIDEO) {
    EXPECT_EQ(last->width, c.width);
    EXPECT_EQ(last->height, c.height);
    EXPECT_EQ(video->reopenKey.width, c.width);
    EXPECT_EQ(video->reopenKey.height, c.height);
  } else {
    EXPECT_EQ(last->sample_rate, c.sampleRate);
    EXPECT_EQ(last->ch_layout.nb_channels, c.channels);
    EXPECT_EQ(audio->reopenKey.sampleRate, c.sampleRate);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Movies, DecodeMovieTest,
    ::testing::Values(
        MovieCase{"H264", test::H264AacMp4, AVMEDIA_TYPE_VIDEO, 0, 320, 240, 0, 0},
        MovieCase{"Mpeg4", test::Mpeg4Mp3Avi, AVMEDIA_TYPE_VIDEO, 0, 320, 240, 0, 0},
        MovieCase{"AacStereo48k", test::H264AacMp4, AVMEDIA_TYPE_AUDIO, 1, 0, 0, 48000, 2},
        MovieCase{"Mp3Mono22k", test::Mpeg4Mp3Avi, AVMEDIA_TYPE_AUDIO, 1, 0, 0, 22050, 1},
        MovieCase{"Aac6Channels48k", test::SixChannelAacM4a, AVMEDIA_TYPE_AUDIO, 1, 0, 0, 48000,
                  6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeVideoTest, OpensWithBitRateOptionAndFrameThreading) {
  MediaReader reader(test::H264AacMp4());
  auto decoder = NewDecoder<CFFDecodeVideo>();
  OwnedFrames frames;
  DecodePackets(*decoder, reader, reader.StreamIndex(AVMEDIA_TYPE_VIDEO), frames, 1);
  ASSERT_NE(decoder->codecContext, nullptr);
  EXPECT_EQ(decoder->codecContext->bit_rate, 2500000);
  EXPECT_EQ(decoder->codecContext->thread_type, FF_THREAD_FRAME);
  EXPECT_EQ(decoder->codec->id, AV_CODEC_ID_H264);
  EXPECT_EQ(decoder->forceOpen, 0);
}

// Uncompressed pictures come out of the call that decodes them, so the marker
// of every call is visible.
TEST(DecodeVideoTest, ReopensOncePerChangedParameterAndMarksThoseFrames) {
  MediaReader reader(test::RawVideoNut());
  const int stream = reader.StreamIndex(AVMEDIA_TYPE_VIDEO);
  ASSERT_GE(stream, 0);
  auto decoder = NewDecoder<CFFDecodeVideo>();
  OwnedFrames frames;
  EXPECT_EQ(DecodePackets(*decoder, reader, stream, frames, 3).markersPerCall,
            (std::vector<std::string>{"T", "F", "F"}));

  // Same picture size in bytes, both sides changed: width first, then height.
  AVCodecParameters* parameters = reader.formatContext->streams[stream]->codecpar;
  parameters->width = 48;
  parameters->height = 64;
  EXPECT_EQ(DecodePackets(*decoder, reader, stream, frames, 4).markersPerCall,
            (std::vector<std::string>{"T", "T", "F", "F"}));
  EXPECT_EQ(decoder->reopenKey.width, 48);
  EXPECT_EQ(decoder->reopenKey.height, 64);
  EXPECT_EQ(frames.items.back()->width, 48);
  EXPECT_EQ(frames.items.back()->height, 64);
}

TEST(DecodeAudioTest, ReopensWhenTheSampleRateChanges) {
  MediaReader reader(test::Mpeg4Mp3Avi());
  const int stream = reader.StreamIndex(AVMEDIA_TYPE_AUDIO);
  auto decoder = NewDecoder<CFFDecodeAudio>();
  OwnedFrames frames;
  EXPECT_EQ(DecodePackets(*decoder, reader, stream, frames, 3).markersPerCall,
            (std::vector<std::string>{"T", "F", "F"}));
  EXPECT_EQ(decoder->reopenKey.codecId, AV_CODEC_ID_MP3);

  // The demuxer rewrites the rate from the bitstream while it reads, so the
  // change is made between reading the packet and decoding it.
  PacketPtr packet(av_packet_alloc());
  ASSERT_TRUE(reader.Next(stream, packet.get()));
  reader.formatContext->streams[stream]->codecpar->sample_rate = 32000;
  const size_t before = frames.items.size();
  EXPECT_EQ(decoder->Decode(reader.formatContext, packet.get(), frames.items), 0);
  ASSERT_EQ(frames.items.size(), before + 1);
  EXPECT_EQ(ReallocatedMarker(frames.items.back()), kReallocatedTrue);
  EXPECT_EQ(decoder->reopenKey.sampleRate, 32000);
}

// Sound decodes on one thread: a codec with frame threads (FLAC) would hold
// a frame back per thread, over a second of sound at the start.
TEST(DecodeAudioTest, EachPacketGivesItsFrameAtOnce) {
  for (const char* name : {"MatroskaH264Flac", "MatroskaH264Eac3"}) {
    SCOPED_TRACE(name);
    const auto& cases = test::FormatCases();
    const auto format = std::find_if(cases.begin(), cases.end(), [&](const test::FormatCase& c) {
      return std::string(c.name) == name;
    });
    ASSERT_NE(format, cases.end());
    MediaReader reader(test::FormatMovie(*format));
    auto decoder = NewDecoder<CFFDecodeAudio>();
    OwnedFrames frames;
    DecodePackets(*decoder, reader, reader.StreamIndex(AVMEDIA_TYPE_AUDIO), frames, 3);
    ASSERT_NE(decoder->codecContext, nullptr);
    EXPECT_EQ(decoder->codecContext->thread_count, 1);
    EXPECT_EQ(frames.items.size(), 3u);
  }
}

// A seek back to the start flushes the codec; the same context decodes on.
TEST(DecodeVideoTest, FlushKeepsTheContext) {
  MediaReader reader(test::H264AacMp4());
  const int stream = reader.StreamIndex(AVMEDIA_TYPE_VIDEO);
  auto decoder = NewDecoder<CFFDecodeVideo>();
  OwnedFrames frames;
  DecodePackets(*decoder, reader, stream, frames, 30);
  AVCodecContext* const context = decoder->codecContext;

  ASSERT_GE(av_seek_frame(reader.formatContext, stream, 0, AVSEEK_FLAG_BACKWARD), 0);
  avcodec_flush_buffers(decoder->codecContext);
  OwnedFrames after;
  const DecodeRun run = DecodePackets(*decoder, reader, stream, after);
  test::Drain(decoder->codecContext, after.items);

  EXPECT_EQ(decoder->codecContext, context);
  EXPECT_EQ(static_cast<int>(after.items.size()), run.packets);
  const std::string markers = Joined(run.markersPerCall);
  EXPECT_EQ(markers, std::string(markers.size(), 'F'));
}

// At the end of the input the codec gives up every picture it holds back:
// the reorder delay of B-frames and, with frame threading, one picture per
// further thread. Afterwards it takes packets again.
TEST(DecodeVideoTest, DrainReleasesEveryHeldBackPictureAndTakesInputAgain) {
  for (const int threads : {1, 16}) {
    SCOPED_TRACE(threads);
    MediaReader reader(test::H264AacMp4());
    const int stream = reader.StreamIndex(AVMEDIA_TYPE_VIDEO);
    auto decoder = NewDecoder<CFFDecodeVideo>();
    decoder->threadCount = threads;
    OwnedFrames frames;
    const DecodeRun run = DecodePackets(*decoder, reader, stream, frames);
    ASSERT_NE(decoder->codecContext, nullptr);
    EXPECT_EQ(decoder->codecContext->thread_count, threads);
    const size_t decoded = frames.items.size();
    EXPECT_LT(decoded, size_t(run.packets)) << "the codec holds pictures back";

    EXPECT_EQ(decoder->Drain(frames.items), 0);
    EXPECT_EQ(frames.items.size(), size_t(run.packets));
    for (size_t i = decoded; i < frames.items.size(); ++i) {
      EXPECT_EQ(ReallocatedMarker(frames.items[i]), kReallocatedFalse) << i;
    }
    EXPECT_EQ(decoder->Drain(frames.items), 0) << "nothing more, and no error";
    EXPECT_EQ(frames.items.size(), size_t(run.packets));

    // Decoding from the start again: the same context takes every packet.
    ASSERT_GE(av_seek_frame(reader.formatContext, stream, 0, AVSEEK_FLAG_BACKWARD), 0);
    AVCodecContext* const context = decoder->codecContext;
    OwnedFrames again;
    const DecodeRun second = DecodePackets(*decoder, reader, stream, again);
    EXPECT_EQ(decoder->Drain(again.items), 0);
    EXPECT_EQ(decoder->codecContext, context);
    EXPECT_EQ(again.items.size(), size_t(second.packets));
  }
}

// A picture that fails to decode while the codec is drained is passed over,
// as while decoding: the pictures held back behind it still come.
TEST(DecodeVideoTest, DrainGoesOnPastAPictureThatFailsToDecode) {
  MediaReader reader(test::IntraMpeg4Mkv());
  const int stream = reader.StreamIndex(AVMEDIA_TYPE_VIDEO);
  std::vector<PacketPtr> packets;
  for (PacketPtr packet(av_packet_alloc()); reader.Next(stream, packet.get());
       packet.reset(av_packet_alloc())) {
    packets.push_back(std::move(packet));
  }
  ASSERT_EQ(packets.size(), 12u);
  // The last but two and the last but one are spoilt: with four threads
  // both are still held back when the input ends, and their errors come one
  // after the other.
  for (const size_t back : {3u, 2u}) {
    AVPacket* spoilt = packets[packets.size() - back].get();
    ASSERT_EQ(av_packet_make_writable(spoilt), 0);
    std::memset(spoilt->data, 0, size_t(spoilt->size));
  }

  auto decoder = NewDecoder<CFFDecodeVideo>();
  decoder->threadCount = 4;
  OwnedFrames frames;
  for (const PacketPtr& packet : packets) {
    decoder->Decode(reader.formatContext, packet.get(), frames.items);
  }
  ASSERT_LE(frames.items.size(), packets.size() - 3) << "the codec holds pictures back";
  EXPECT_EQ(decoder->Drain(frames.items), 0);
  ASSERT_EQ(frames.items.size(), packets.size() - 2) << "every picture but the spoilt ones";
  EXPECT_EQ(frames.items.back()->pts, packets.back()->pts);
}

// Failures in a row are told as a run once there are kFailureRun of them,
// again each time the run has grown by as many, and a picture that decodes
// ends the run: fewer failures after it are no run.
TEST(DecodeVideoTest, FailuresInARowAreToldAsARunUntilAPictureComes) {
  MediaReader reader(test::IntraMpeg4Mov());
  const int stream = reader.StreamIndex(AVMEDIA_TYPE_VIDEO);
  std::vector<PacketPtr> packets;
  for (PacketPtr packet(av_packet_alloc()); reader.Next(stream, packet.get());
       packet.reset(av_packet_alloc())) {
    packets.push_back(std::move(packet));
  }
  ASSERT_EQ(packets.size(), 50u);
  constexpr int32_t kRun = CFFDecodeBase::kFailureRun;
  const struct {
    const char* what;
    size_t goodFrom, goodTo;  // the pictures left whole, [from, to)
    std::vector<int32_t> told;
  } cases[] = {
      {"all spoilt", 0, 0, {kRun, 2 * kRun}},
      {"a run, then whole pictures, then fewer than a run", 30, 35, {kRun}},
      {"fewer than a run, whole pictures, then a run", 20, 25, {kRun}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto decoder = NewDecoder<CFFDecodeVideo>();
    decoder->threadCount = 1;  // each failure comes back from its own packet
    OwnedFrames frames;
    std::vector<int32_t> told;
    for (size_t i = 0; i < packets.size(); ++i) {
      PacketPtr packet(av_packet_clone(packets[i].get()));
      ASSERT_EQ(av_packet_make_writable(packet.get()), 0);
      if (i < c.goodFrom || i >= c.goodTo) std::memset(packet->data, 0, size_t(packet->size));
      decoder->Decode(reader.formatContext, packet.get(), frames.items);
      CFFDecodeBase::FailureRun run;
      if (decoder->TakeFailureRun(&run)) {
        told.push_back(run.count);
        EXPECT_LT(run.error, 0);
        EXPECT_NE(run.error, AVERROR(EAGAIN));
      }
    }
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(frames.items.size(), c.goodTo - c.goodFrom);
  }
}

TEST(DecodeVideoTest, DrainWithoutAnOpenContextGivesMinusOne) {
  auto decoder = NewDecoder<CFFDecodeVideo>();
  FrameList frames;
  EXPECT_EQ(decoder->Drain(frames), -1);
  EXPECT_TRUE(frames.empty());
}

TEST(DecodeVideoTest, FailsWithoutAUsableContext) {
  MediaReader reader(test::RawVideoNut());
  const int stream = reader.StreamIndex(AVMEDIA_TYPE_VIDEO);
  PacketPtr packet(av_packet_alloc());
  ASSERT_TRUE(reader.Next(stream, packet.get()));

  struct Case {
    const char* name;
    bool withContainer;
    int streamIndex;
    AVCodecID codecId;
  };
  const Case cases[] = {
      {"no container", false, stream, AV_CODEC_ID_RAWVIDEO},
      {"stream index past the streams", true, 7, AV_CODEC_ID_RAWVIDEO},
      {"negative stream index", true, -1, AV_CODEC_ID_RAWVIDEO},
      {"no decoder for the codec", true, stream, AV_CODEC_ID_NONE},
  };
  AVCodecParameters* parameters = reader.formatContext->streams[stream]->codecpar;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    parameters->codec_id = c.codecId;
    packet->stream_index = c.streamIndex;
    auto decoder = NewDecoder<CFFDecodeVideo>();
    FrameList frames;
    for (int call = 0; call < 2; ++call) {  // and again: creation is retried, no crash
      EXPECT_EQ(
          decoder->Decode(c.withContainer ? reader.formatContext : nullptr, packet.get(), frames),
          -1);
    }
    EXPECT_EQ(decoder->codecContext, nullptr);
    EXPECT_TRUE(frames.empty());
  }
}

TEST(DecodeVideoTest, RefusedPacketGivesMinusOne) {
  MediaReader reader(test::Mpeg4Mp3Avi());
  const int stream = reader.StreamIndex(AVMEDIA_TYPE_VIDEO);
  auto decoder = NewDecoder<CFFDecodeVideo>();
  OwnedFrames frames;
  DecodePackets(*decoder, reader, stream, frames, 5);
  test::Drain(decoder->codecContext, frames.items);  // the codec now takes no input

  PacketPtr packet(av_packet_alloc());
  ASSERT_TRUE(reader.Next(stream, packet.get()));
  const size_t before = frames.items.size();
  EXPECT_EQ(decoder->Decode(reader.formatContext, packet.get(), frames.items), -1);
  EXPECT_EQ(frames.items.size(), before);
}

}  // namespace
}  // namespace velmora
