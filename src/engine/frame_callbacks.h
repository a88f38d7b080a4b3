// The two callbacks through which the engine delivers converted frames to
// its owner (the control object).
//
// A video frame is handed over: the receiver releases it with av_frame_free
// exactly once. An audio frame is lent for the call only: the engine releases
// it afterwards, so the receiver copies what it needs.
#pragma once

struct AVFrame;

namespace velmora {

using VideoFrameCallback = void (*)(void* owner, AVFrame* frame);
using AudioFrameCallback = void (*)(void* owner, AVFrame* frame);

}  // namespace velmora
