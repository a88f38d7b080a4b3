// The exported functions: a null-handle test, the guard and lock of each
// export, and forwarding. Nothing thrown inside crosses this boundary: an
// export that meets an exception returns 0 (or nothing), every lock it held
// already released. Here alone the handle's last error becomes a code and
// UTF-16 text.
#include <velmora/velmora.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "api/stereo_control.h"
#include "engine/ff_player.h"
#include "platform/text/text.h"
#include "stereo/stereo_renderer.h"

using velmora::CFFPlayer;
using velmora::CStereoControl;
using velmora::ErrorKind;
using velmora::ErrorRecord;
using velmora::WideString;

namespace {

// The handle is the control object's own address, the reverse of the cast in VelmoraCreateNew.
// Nothing is looked up or checked here, so callers test for null first.
CStereoControl* Control(VelmoraHandle handle) { return reinterpret_cast<CStereoControl*>(handle); }

// Copies a NUL-terminated UTF-16 text into a wide string.
std::u16string CopyText(const VelmoraChar* text) {
  // The result owns its text, so the caller's buffer need only last for the call. The loop has no
  // null test of its own, and since growing the string can throw, this is run inside Guarded.
  std::u16string copy;
  for (; *text; ++text) copy.push_back(char16_t(*text));
  return copy;
}

// Runs `body` and turns any exception into `fallback`.
template <typename Result, typename Body>
Result Guarded(Result fallback, Body&& body) noexcept {
  try {
    // Locks taken inside the body are released while the exception unwinds, before the handler
    // returns. Result is deduced from the fallback, so the fallback's type also sets the width of
    // the answer.
    return body();
  } catch (...) {
    return fallback;
  }
}

// The overload for bodies with no answer, picked by its single argument.
template <typename Body>
void Guarded(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

// Runs `body(engine)` under engineLock when a movie is open.
template <typename Result, typename Body>
Result WithOpenEngine(VelmoraHandle handle, Result fallback, Body&& body) noexcept {
  if (!handle) return fallback;
  return Guarded(fallback, [&]() -> Result {
    CStereoControl* control = Control(handle);
    // The lock is held until the body returns, so ClosePlayer, which closes the engine under the
    // same lock, cannot do so halfway through a call.
    std::lock_guard<std::mutex> lock(*control->engineLock);
    CFFPlayer* engine = control->engine.get();
    // The caller cannot tell this fallback from a real answer of the same value: a duration of 0
    // may also mean a null handle, no open movie or an exception.
    if (!engine || !engine->IsOpened()) return fallback;
    return body(*engine);
  });
}

// Runs `body(engine)` under engineLock when a movie is open; without one the
// call does nothing, as it always has, and records that no movie is open.
template <typename Body>
void WithOpenEngine(VelmoraHandle handle, Body&& body) noexcept {
  if (!handle) return;
  Guarded([&] {
    CStereoControl* control = Control(handle);
    std::lock_guard<std::mutex> lock(*control->engineLock);
    if (CFFPlayer* engine = control->OpenEngineOrRecord()) body(*engine);
  });
}

// The public number of each kind of error; these never change.
int32_t CodeOf(ErrorKind kind) {
  // There is no default case, so a compiler can warn when a new ErrorKind is left out.
  switch (kind) {
    case ErrorKind::kNone:
      return VELMORA_ERROR_NONE;
    case ErrorKind::kNotFound:
      return VELMORA_ERROR_NOT_FOUND;
    case ErrorKind::kAccess:
      return VELMORA_ERROR_ACCESS;
    case ErrorKind::kNotAMovie:
      return VELMORA_ERROR_NOT_A_MOVIE;
    case ErrorKind::kNoPlayableStream:
      return VELMORA_ERROR_NO_PLAYABLE_STREAM;
    case ErrorKind::kNetwork:
      return VELMORA_ERROR_NETWORK;
    case ErrorKind::kInvalidText:
      return VELMORA_ERROR_INVALID_TEXT;
    case ErrorKind::kNoSuchTrack:
      return VELMORA_ERROR_NO_SUCH_TRACK;
    case ErrorKind::kNoMovie:
      return VELMORA_ERROR_NO_MOVIE;
    case ErrorKind::kSoundDevice:
      return VELMORA_ERROR_SOUND_DEVICE;
    case ErrorKind::kEmitterPort:
      return VELMORA_ERROR_EMITTER_PORT;
    case ErrorKind::kDecode:
      return VELMORA_ERROR_DECODE;
    case ErrorKind::kInputEndedEarly:
      return VELMORA_ERROR_INPUT_ENDED_EARLY;
  }
  return VELMORA_ERROR_NONE;
}

// Copies `text` into `out` (`size` units), cut at a character boundary (a
// pair of surrogates is never split) and always terminated.
void WriteText(const std::u16string& text, VelmoraChar* out, int32_t size) {
  // Needs size of at least 1, because 0 would wrap round to a huge count; VelmoraGetLastError
  // ensures it. One unit is kept for the terminator, so size 5 leaves room for 4 units of text.
  size_t count = std::min(text.size(), size_t(size) - 1);
  // Only a shortened text can end in half a pair. With two letters and one surrogate pair (4
  // units) and size 4, count starts at 3, the third unit is a high surrogate, and count drops to
  // 2.
  if (count > 0 && count < text.size() && text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF) {
    --count;
  }
  for (size_t i = 0; i < count; ++i) out[i] = VelmoraChar(text[i]);
  out[count] = 0;
}

}  // namespace

extern "C" {

VelmoraHandle VelmoraCreateNew(VelmoraWindow window) {
  // If construction throws, the caller gets a null handle, which the other exports accept and
  // answer with 0 or nothing.
  return Guarded(VelmoraHandle{nullptr}, [&] {
    return reinterpret_cast<VelmoraHandle>(new CStereoControl(uintptr_t(window)));
  });
}

void VelmoraDispose(VelmoraHandle handle) {
  if (!handle) return;
  // The destructor stops the stereo loop, then takes down the sound device, the engine and the
  // renderer. The handle dangles afterwards and must not be used again.
  Guarded([&] { delete Control(handle); });
}

void VelmoraStereoStart(VelmoraHandle handle) {
  if (!handle) return;
  Guarded([&] { Control(handle)->StartStereo(); });
}

void VelmoraStereoStop(VelmoraHandle handle) {
  if (!handle) return;
  Guarded([&] { Control(handle)->StopStereo(); });
}

int32_t VelmoraStereoIsStarted(VelmoraHandle handle) {
  if (!handle) return 0;
  return Control(handle)->IsStereoStarted() ? 1 : 0;
}

int32_t VelmoraStereoGetFrequency(VelmoraHandle handle) {
  if (!handle) return 0;
  // The constructor creates the renderer, so the renderer calls need no open movie and do not take
  // engineLock.
  return Control(handle)->renderer->GetFrequency();
}

void VelmoraStereoLRBoth(VelmoraHandle handle, int32_t eyeMode) {
  // The number is passed on as it came; no range is applied at this level.
  if (handle) Control(handle)->renderer->SetEyeMode(eyeMode);
}

void VelmoraStereoSwapLR(VelmoraHandle handle, int32_t swap) {
  if (handle) Control(handle)->renderer->SetSwapEyes(swap);
}

void VelmoraStereoVerticalLR(VelmoraHandle handle, int32_t vertical) {
  if (handle) Control(handle)->renderer->SetVerticalLayout(vertical);
}

void VelmoraStereoWindowSizeChanged(VelmoraHandle handle) {
  if (handle) Control(handle)->renderer->NotifyWindowSizeChanged();
}

void VelmoraStereoSetOutputMode(VelmoraHandle handle, int32_t mode) {
  if (handle) Control(handle)->renderer->SetOutputMode(mode);
}

void VelmoraStereoSetCOMPort(VelmoraHandle handle, const VelmoraChar* portName) {
  // A null name leaves the current port setting as it was.
  if (!handle || !portName) return;
  Guarded([&] { Control(handle)->SetCOMPort(CopyText(portName)); });
}

void VelmoraStereoSetGlassesTimeOffset(VelmoraHandle handle, int32_t value) {
  if (!handle) return;
  Guarded([&] { Control(handle)->SetGlassesTimeOffset(value); });
}

void VelmoraStereoSetTransparentTimePercent(VelmoraHandle handle, int32_t value) {
  if (!handle) return;
  Guarded([&] { Control(handle)->SetTransparentTimePercent(value); });
}

void VelmoraPlayerOpen(VelmoraHandle handle, const VelmoraChar* path) {
  if (!handle || !path) return;
  // Success or failure is not returned; a caller asks VelmoraPlayerIsOpened or VelmoraGetLastError
  // afterwards.
  Guarded([&] { Control(handle)->OpenPlayer(CopyText(path)); });
}

void VelmoraPlayerClose(VelmoraHandle handle) {
  if (!handle) return;
  // ClosePlayer takes frameLock and then engineLock itself. Holding engineLock here would lock a
  // non-recursive mutex twice on one thread.
  Guarded([&] { Control(handle)->ClosePlayer(); });
}

int32_t VelmoraPlayerIsOpened(VelmoraHandle handle) {
  if (!handle) return 0;
  return Guarded(0, [&] {
    CStereoControl* control = Control(handle);
    std::lock_guard<std::mutex> lock(*control->engineLock);
    // Tests the engine directly instead of going through OpenEngineOrRecord, so merely asking does
    // not record a missing movie as an error.
    return control->engine && control->engine->IsOpened() ? 1 : 0;
  });
}

void VelmoraPlayerPlay(VelmoraHandle handle) {
  // Without a fallback argument this picks the overload that records an error when no movie is
  // open; the queries below pass one and record nothing.
  WithOpenEngine(handle, [](CFFPlayer& engine) { engine.Play(); });
}

void VelmoraPlayerPause(VelmoraHandle handle) {
  WithOpenEngine(handle, [](CFFPlayer& engine) { engine.Pause(); });
}

void VelmoraPlayerStop(VelmoraHandle handle) {
  WithOpenEngine(handle, [](CFFPlayer& engine) { engine.Stop(); });
}

int32_t VelmoraPlayerIsPlaying(VelmoraHandle handle) {
  return WithOpenEngine(handle, 0, [](CFFPlayer& engine) { return engine.IsPlaying() ? 1 : 0; });
}

int32_t VelmoraPlayerIsEOF(VelmoraHandle handle) {
  return WithOpenEngine(handle, 0, [](CFFPlayer& engine) { return engine.IsEndOfFile() ? 1 : 0; });
}

int64_t VelmoraPlayerGetDuration(VelmoraHandle handle) {
  // The fallback must be 64 bits wide: a plain 0 would make Result an int, which holds only about
  // 24.8 days of milliseconds.
  return WithOpenEngine(handle, int64_t{0},
                        [](CFFPlayer& engine) { return int64_t(engine.GetDuration()); });
}

int64_t VelmoraPlayerGetCurrentPlayingTime(VelmoraHandle handle) {
  return WithOpenEngine(handle, int64_t{0},
                        [](CFFPlayer& engine) { return int64_t(engine.GetCurrentPlayingTime()); });
}

void VelmoraPlayerSeek(VelmoraHandle handle, int64_t positionMs) {
  // Capturing by reference is fine because the body has run before this function returns.
  WithOpenEngine(handle, [&](CFFPlayer& engine) { engine.Seek(positionMs); });
}

int32_t VelmoraPlayerGetNumberOfAudioTracks(VelmoraHandle handle) {
  return WithOpenEngine(handle, 0,
                        [](CFFPlayer& engine) { return int32_t(engine.GetNumberOfAudioTracks()); });
}

void VelmoraPlayerSetAudioTrack(VelmoraHandle handle, int32_t track) {
  if (!handle) return;
  Guarded([&] {
    CStereoControl* control = Control(handle);
    std::lock_guard<std::mutex> lock(*control->engineLock);
    // Called with engineLock already held, and even when no movie is open, unlike the calls made
    // through WithOpenEngine.
    control->SelectAudioTrack(track);
  });
}

void VelmoraPlayerMute(VelmoraHandle handle, int32_t mute) {
  if (!handle) return;
  Guarded([&] { Control(handle)->Mute(mute); });
}

int32_t VelmoraPlayerGetVolume(VelmoraHandle handle) {
  if (!handle) return 0;
  // Goes to the control object and not the engine, so no open movie is required here.
  return Guarded(0, [&] { return Control(handle)->GetVolume(); });
}

void VelmoraPlayerSetVolume(VelmoraHandle handle, int32_t volume) {
  if (!handle) return;
  Guarded([&] { Control(handle)->SetVolume(volume); });
}

int32_t VelmoraGetLastError(VelmoraHandle handle, VelmoraChar* message, int32_t size) {
  if (!handle) return 0;
  // The text is optional: with a null buffer or a size of 0 or less, the code is still returned.
  const bool wantsText = message != nullptr && size > 0;
  // Done before anything can throw, so a failure further on leaves a terminated, empty text beside
  // the returned 0.
  if (wantsText) message[0] = 0;
  return Guarded(0, [&] {
    // One copy supplies both text and code, so the two describe the same error even if another is
    // recorded meanwhile.
    const ErrorRecord record = Control(handle)->LastError();
    if (wantsText) WriteText(WideString(record.message), message, size);
    return CodeOf(record.kind);
  });
}

}  // extern "C"
