// Thread count of the video decoder, chosen per movie so that the picture of
// a moment is decoded and through its stage a little before its sound is
// heard. The video step then holds each picture until its sound is heard
// (presentation.cpp), which sets the offset; what the count still decides is
// that the picture can be early at all (a picture path deeper than the sound
// path leaves only the sound's bounded waits to correct it), and, with the
// fewest threads that do, the first picture's delay and the memory.
//
// The demux thread feeds both stages, so how early the pictures are is fixed
// by how much each path holds once playback has settled:
//   sound    the audio stage is full (kCapacity frames), its consumer holds
//            one more while it waits for the sink, and the sink's 10 buffers
//            are queued, the front one half played on average;
//   picture  the video stage's consumer waits for frames (it paces at 95 %
//            and the demux thread feeds it at the sound's pace), so the stage
//            holds kDeliverThreshold - 1 frames; a frame-threaded decoder
//            gives a frame out threads - 1 packets after it took it.
// With F the video frame duration, A the audio frame duration and R the
// pictures the decoder holds to reorder them:
//   offset = (threads - 1 + 9 + R) F + kVideoOutputMs - (30.5 + kAudioExtraFrames) A
// (+: sound early). kVideoOutputMs is what the picture takes after the stage
// (conversion, the next flip's upload and present) beyond what the sound
// takes after the sink; kAudioExtraFrames is what the sound path holds beyond
// the depths counted above (likely the encoders' priming, which stores sound
// about a frame after its picture, and the output device's block). Both are
// measured: a fit over 13 flash-and-beep clips (23.976 to 50 fps; AAC at 48
// and 44.1 kHz, AC-3, MP3) left 8.8 ms rms. Those clips hold 2 pictures to
// reorder them, and the offsets were then measured with every picture timed
// by its decoding timestamp, R frames before its presentation time: the fit's
// (threads + 8) F is the (threads + 8 + R) F above once the pictures are timed
// at their presentation time. The count that brings the offset nearest
// to kTargetOffsetMs is the rule: pictures about 45 ms ahead of their sound
// before the video step's wait.
//
// Pure functions; no threads, no locks.
#pragma once

#include <cstdint>

#include "decode/ffmpeg.h"

namespace velmora {

// The parameters the rule reads: the video stream's frame rates, time base,
// field order, codec and the codec's own time base, and the selected audio
// track's codec, frame size and sample rate.
struct DecoderThreadInput {
  AVRational averageFrameRate{0, 1};           // AVStream::avg_frame_rate
  AVRational realFrameRate{0, 1};              // AVStream::r_frame_rate
  AVRational videoTimeBase{0, 1};              // AVStream::time_base
  AVFieldOrder fieldOrder = AV_FIELD_UNKNOWN;  // AVCodecParameters::field_order
  AVCodecID videoCodec = AV_CODEC_ID_NONE;
  AVRational codecTimeBase{0, 1};  // CodecTimeBaseOf (decode/ff_codec_time_base.h)
  // Pictures the decoder holds to reorder them (AVCodecParameters::
  // video_delay; 2 with B-frames as x264 makes them).
  int32_t reorderFrames = 0;
  bool hasAudio = false;
  AVCodecID audioCodec = AV_CODEC_ID_NONE;
  int32_t audioFrameSize = 0;  // AVCodecParameters::frame_size, 0 when unknown
  int32_t audioSampleRate = 0;
};

// Thread count meaning "as many as the library sees fit".
inline constexpr int32_t kLibraryThreadChoice = 0;
// Default upper bounds of the chosen count: below 50 frames per second, and
// from 50 on, where a frame is short and more of them fit in the same delay.
inline constexpr int32_t kMaxVideoDecoderThreads = 16;
inline constexpr int32_t kMaxHighRateVideoDecoderThreads = 32;
inline constexpr double kHighRateFrameMs = 20.0;
// Count used when the movie has no sound to keep in step with: few frames in
// flight give the first picture early and keep memory low.
inline constexpr int32_t kSilentMovieThreads = 4;
// Offset the rule aims at, ms: inside the window where neither early nor late
// sound is noticed (+45 ms early to -125 ms late), on its late side, so that
// fewer threads (an earlier first picture, less memory) win a tie.
inline constexpr double kTargetOffsetMs = -45.0;
// Measured: output latency of the picture beyond the sound's, ms, and audio
// frames held beyond the counted depths.
inline constexpr double kVideoOutputMs = 81.3;
inline constexpr double kAudioExtraFrames = 2.57;

// Frame duration of the video in ms from avg_frame_rate, else r_frame_rate
// (halved when it counts the fields of interlaced pictures: twice the
// codec's own frame rate); 0 when neither gives a plausible constant rate
// (unknown, or the two disagree beyond a field-rate double: variable rate).
double VideoFrameMs(const DecoderThreadInput& input);

// Frame rate the codec itself states, from its time base and the ticks one
// frame lasts in it (two for the codecs that count fields); 0 when unknown.
double CodecFrameRate(const DecoderThreadInput& input);

// Duration of one decoded audio frame in ms from frame_size and the sample
// rate, with the codec's usual frame size when frame_size is missing; 0 when
// neither is known (the codec's frames vary).
double AudioFrameMs(const DecoderThreadInput& input);

// Frame size the codec usually has, 0 when it has none.
int32_t UsualAudioFrameSize(AVCodecID codec, int32_t sampleRate);

// Frame threads hold a picture each besides the references: for a picture of
// width x height (8-bit 4:2:0; for MV-HEVC one view, each thread decoding
// two) at most as many as kDecoderPictureBytes of pictures hold, at least
// kMinSizedThreads; `threads` itself when smaller, or kLibraryThreadChoice.
// The engine keeps the frames of the threads this takes away in the video
// stage instead (CFrameStage::SetExtraDepth), so that the pictures are as
// early as the rule makes them.
inline constexpr double kDecoderPictureBytes = 8.0 * 1024 * 1024;
inline constexpr int32_t kMinSizedThreads = 2;
int32_t CapThreadsForPicture(int32_t threads, int32_t width, int32_t height);

// The video decoder's thread count for the movie, in [1, maxThreads] (0: the
// default bound for the frame rate); kSilentMovieThreads (at most the bound)
// without sound; kLibraryThreadChoice when the video's frame rate or the
// audio's frame duration is unknown.
int32_t ChooseVideoDecoderThreads(const DecoderThreadInput& input, int32_t maxThreads = 0);

}  // namespace velmora
