// The movies the tests play, one function each, named by what the movie is.
// Each is made on first use with the ffmpeg command-line tool and cached in
// the build tree (support/media.h); a fixture that cannot be made fails the
// calling test and comes back as an empty path. Safe to call from several
// test processes at once.
#pragma once

#include <string>

namespace velmora::test {

// --- Pictures and sound for the decoders and converters ---

// 4 s, 320x240 H.264 (one key frame, B-frames) with 48 kHz stereo AAC, in MP4.
std::string H264AacMp4();

// 4 s, 320x240 MPEG-4 part 2 with 22050 Hz mono MP3, in AVI.
std::string Mpeg4Mp3Avi();

// 2 s of 6-channel 48 kHz AAC.
std::string SixChannelAacM4a();

// Ten 64x48 uncompressed pictures in NUT: one frame per packet, no codec
// delay.
std::string RawVideoNut();

// --- Movies for the engine ---

// 2 s of 64x48 raw pictures at 25 per second in AVI (stream time base 1/25,
// every frame a key frame, one decoded frame per packet) with 16-bit PCM
// sound.
std::string RawVideoPcmAvi();

// 3 s of 330x240 H.264 with B-frames at 25 per second in MPEG-TS (time base
// 1/90000).
std::string H264BFramesTs();

// 2 s of 64x48 H.264 with B-frames in AVI: its packets carry a decoding time
// and no presentation time.
std::string H264BFramesAvi();

// 6 s of 160x120 H.264 at 15 pictures per second in MPEG-TS.
std::string H264At15FpsTs();

// 4 s in Matroska. Streams: 0 video, 1 audio (300 Hz, 44.1 kHz), 2 video,
// 3 audio (800 Hz), 4 audio (2000 Hz, 22.05 kHz).
std::string ThreeAudioTracksMkv();

// 3 s of 160x120 H.264 with 48 kHz MPEG audio in MPEG-TS.
std::string H264Mp2Ts();

// 1 s of 44.1 kHz 16-bit PCM sound only, in WAV.
std::string PcmOnlyWav();

// 1 s of 64x48 H.264 pictures only, in MP4.
std::string H264OnlyMp4();

// --- Movies for the reliability tests ---

// 4 s of 160x120 H.264 with AAC sound (48 kHz, resampled on the way out) in
// Matroska, a key frame every second so that seeks land quickly.
std::string H264AacKeyEverySecondMkv();

// 3 s of MPEG-4 pictures with two sound tracks of different rates and
// layouts (44.1 kHz stereo MP3, 22.05 kHz mono Vorbis), in Matroska.
std::string Mpeg4TwoSoundTracksMkv();

}  // namespace velmora::test
