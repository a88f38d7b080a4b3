// The handle's last error: the one record of what last failed on this
// control object, under errorLock, written by the calls that cannot act
// and by the notices of the library's own threads, read by the C boundary.
// Also the player calls whose failures it records.
#include "api/stereo_control.h"
#include "audio/wave_playing.h"
#include "engine/ff_player.h"
#include "platform/text/text.h"

namespace velmora {
namespace {

ErrorKind KindOf(EngineProblem problem) {
  switch (problem) {
    case EngineProblem::kNone:
      return ErrorKind::kNone;
    case EngineProblem::kNotFound:
      return ErrorKind::kNotFound;
    case EngineProblem::kAccess:
      return ErrorKind::kAccess;
    case EngineProblem::kNotAMovie:
      return ErrorKind::kNotAMovie;
    case EngineProblem::kNoPlayableStream:
      return ErrorKind::kNoPlayableStream;
    case EngineProblem::kNetwork:
      return ErrorKind::kNetwork;
    case EngineProblem::kDecode:
      return ErrorKind::kDecode;
    case EngineProblem::kInputEndedEarly:
      return ErrorKind::kInputEndedEarly;
  }
  return ErrorKind::kNone;
}

}  // namespace

void CStereoControl::RecordError(ErrorKind kind, std::string message) {
  std::lock_guard<std::mutex> lock(*errorLock);
  lastError.kind = kind;
  lastError.message = std::move(message);
}

void CStereoControl::ClearError() {
  std::lock_guard<std::mutex> lock(*errorLock);
  lastError = ErrorRecord{};
}

ErrorRecord CStereoControl::LastError() {
  std::lock_guard<std::mutex> lock(*errorLock);
  return lastError;
}

void CStereoControl::HandleEngineFault(void* owner, EngineProblem problem,
                                       const std::string& message) {
  auto* self = static_cast<CStereoControl*>(owner);
  if (!self || problem == EngineProblem::kNone) return;
  try {
    self->RecordError(KindOf(problem), message);
  } catch (...) {
    // No memory for the message: the fault goes unrecorded.
  }
}

// The engine's open comes first, as it always has; its answer is recorded
// after it, under engineLock, so that two opens on one handle record in the
// order they ran. A name with an unpaired surrogate records kInvalidText
// last, whatever the open made of it (the narrow conversion refuses it on
// Linux; Windows' gives a name that opens nothing).
void CStereoControl::OpenPlayer(const std::u16string& path) {
  const bool invalid = HasUnpairedSurrogate(path);
  const auto recordInvalid = [this] {
    RecordError(ErrorKind::kInvalidText,
                "the movie's name is not UTF-16 text: it holds an unpaired surrogate");
  };
  std::lock_guard<std::mutex> lock(*engineLock);
  if (!engine) return;
  OpenOutcome outcome;
  try {
    outcome = engine->Open(path);
  } catch (...) {
    if (invalid) recordInvalid();
    throw;
  }
  if (invalid) {
    recordInvalid();
    return;
  }
  if (engine->IsOpened()) ClearError();
  if (outcome.problem != EngineProblem::kNone) {
    RecordError(KindOf(outcome.problem), std::move(outcome.message));
  }
}

CFFPlayer* CStereoControl::OpenEngineOrRecord() {
  if (engine && engine->IsOpened()) return engine.get();
  RecordError(ErrorKind::kNoMovie, "no movie is open");
  return nullptr;
}

// Numbers out of range change nothing, as before; they are recorded.
void CStereoControl::SelectAudioTrack(int32_t track) {
  CFFPlayer* player = OpenEngineOrRecord();
  if (!player) return;
  const int32_t tracks = player->GetNumberOfAudioTracks();
  if (track < 0 || track >= tracks) {
    RecordError(
        ErrorKind::kNoSuchTrack,
        "there is no audio track " + std::to_string(track) + ": the movie has " +
            (tracks == 0 ? std::string("none") : std::to_string(tracks) + ", counted from 0"));
  }
  player->SelectAudioTrack(track);
}

void CStereoControl::RecordSoundProblem(const CWavePlaying& device, bool opening) {
  if (soundProblemRecorded) return;
  soundProblemRecorded = true;
  std::string message = opening ? "the sound device cannot be opened" : "the sound device failed";
  const char* text = device.lastErrorText.load();
  if (device.lastResult.load() != MMSYSERR_NOERROR && text != nullptr) {
    message += std::string(": ") + text;
  } else if (!opening) {
    message += ": no buffer came back within " + std::to_string(device.WriteTimeoutMs()) + " ms";
  }
  RecordError(ErrorKind::kSoundDevice, std::move(message));
}

}  // namespace velmora
