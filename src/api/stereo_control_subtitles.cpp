// The control object's subtitles: laying the shown subtitle into each eye's
// view of every picture the engine hands over (or once over the whole
// picture in 2d, or when it was made for the stereo frame), before the
// renderer takes it; drawing it anew into the picture kept while paused
// when the viewer changes the track, the depth or the layout; and the
// subtitle calls that record why they could not act.
//
// Each eye gets the subtitle laid out for that eye's view as the display
// shows it (the window's shape: a squeezed half view is laid out squeezed),
// the left eye's copy moved right and the right eye's left by half the
// disparity each (stereo/stereo_overlay.h lays them).
#include <cmath>
#include <string>

#include "api/stereo_control.h"
#include "decode/ffmpeg.h"
#include "engine/engine_problems.h"
#include "engine/ff_player.h"
#include "platform/text/text.h"
#include "stereo/stereo_composer.h"
#include "stereo/stereo_overlay.h"
#include "stereo/stereo_renderer.h"
#include "subtitle/subtitles.h"

namespace velmora {

namespace {

// What a picture's subtitle is drawn for and where its copies go.
struct SubtitleLayout {
  SubtitleRequest request;
  OverlayPlaces places;
};

// Where a picture of width x height is laid into, as the renderer shows it
// now: one eye's view each (the window's shape over the view's pixels), or
// the whole picture in 2d; the copies' shift from the depth.
SubtitleLayout LayoutSubtitles(const CStereoRenderer& renderer, const CSubtitles& subtitles,
                               int32_t width, int32_t height, int64_t timeUs) {
  SubtitleLayout layout;
  const CStereoRenderer::OverlayShape shape = renderer.GetOverlayShape();
  const double window = shape.windowWidth > 0 && shape.windowHeight > 0
                            ? double(shape.windowWidth) / shape.windowHeight
                            : 0.0;
  const auto aspectOver = [window](int32_t w, int32_t h) {
    return window > 0.0 && w > 0 && h > 0 ? window / (double(w) / h) : 1.0;
  };
  layout.request.timeUs = timeUs;
  layout.request.vertical = shape.vertical;
  layout.request.wholePicture = shape.mode == OutputMode::kWholePicture;
  layout.request.whole = SubtitleTarget{width, height, aspectOver(width, height)};
  // The left eye's view is the first half unless swapped.
  layout.places.left = ViewRect(width, height, shape.vertical, !shape.swap);
  layout.places.right = ViewRect(width, height, shape.vertical, shape.swap);
  const DisplayRect first = ViewRect(width, height, shape.vertical, true);
  const int32_t viewWidth = first.right - first.left;
  const int32_t viewHeight = first.bottom - first.top;
  layout.request.view = SubtitleTarget{viewWidth, viewHeight, aspectOver(viewWidth, viewHeight)};
  // One eye on a plain screen sees no depth.
  const int32_t permille = shape.mode == OutputMode::kOneEye ? 0 : subtitles.Depth();
  const int32_t disparity = int32_t(std::lround(double(permille) * viewWidth / 1000.0));
  layout.places.leftShift = disparity - disparity / 2;
  layout.places.rightShift = -(disparity / 2);
  return layout;
}

bool Lay(AVFrame* frame, const SubtitleLayout& layout, const SubtitleDrawing& drawing) {
  return drawing.image &&
         LayOverlay(frame, *drawing.image, drawing.overWholePicture, layout.places);
}

}  // namespace

void CStereoControl::LaySubtitles(AVFrame* frame) {
  if (!subtitles || !subtitles->Showing() || !frame || !frame->data[0] || frame->width <= 0 ||
      frame->height <= 0 || frame->linesize[0] < frame->width * 4) {
    return;
  }
  const int64_t timestamp =
      frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
  if (timestamp == AV_NOPTS_VALUE || frame->time_base.num <= 0 || frame->time_base.den <= 0) return;
  const int64_t timeUs = av_rescale_q(timestamp, frame->time_base, AVRational{1, 1000000});
  const SubtitleLayout layout =
      LayoutSubtitles(*renderer, *subtitles, frame->width, frame->height, timeUs);
  Lay(frame, layout, subtitles->Draw(layout.request));
}

void CStereoControl::RedrawSubtitles() {
  CStereoRenderer::KeptPicture kept;
  if (!subtitles || !renderer->GetKeptPicture(&kept)) return;
  if (kept.timestamp == AV_NOPTS_VALUE || kept.timeBaseNum <= 0 || kept.timeBaseDen <= 0) return;
  const int64_t timeUs = av_rescale_q(
      kept.timestamp, AVRational{kept.timeBaseNum, kept.timeBaseDen}, AVRational{1, 1000000});
  // Drawn outside the renderer's lock; laid under it, if the picture is
  // still the one kept.
  const SubtitleLayout layout =
      LayoutSubtitles(*renderer, *subtitles, kept.width, kept.height, timeUs);
  const SubtitleDrawing drawing =
      subtitles->Showing() ? subtitles->Draw(layout.request) : SubtitleDrawing{};
  renderer->ChangeKeptPicture(kept.number, [&](AVFrame* frame) {
    const bool takenOut = TakeOverlayOut(frame);
    return Lay(frame, layout, drawing) || takenOut;
  });
}

// An index out of range changes nothing, as before; it is recorded.
bool CStereoControl::SelectSubtitleTrack(int32_t index) {
  CFFPlayer* player = OpenEngineOrRecord();
  if (!player) return false;
  if (player->subtitles.Select(index)) return true;
  const int32_t tracks = player->subtitles.TrackCount();
  RecordError(
      ErrorKind::kNoSuchTrack,
      "there is no subtitle track " + std::to_string(index) + ": the movie has " +
          (tracks == 0 ? std::string("none") : std::to_string(tracks) + ", counted from 0") +
          " (-1 shows none)");
  return false;
}

// A file that gives no track records why: its name, what opening it met
// (the system's or FFmpeg's words), or that no subtitle could be read from
// it. The movie plays on untouched meanwhile.
int32_t CStereoControl::AddSubtitleFile(const std::u16string& path) {
  CFFPlayer* player = OpenEngineOrRecord();
  if (!player) return -1;
  if (HasUnpairedSurrogate(path)) {
    RecordError(ErrorKind::kInvalidText,
                "the subtitle file's name is not UTF-16 text: it holds an unpaired surrogate");
    return -1;
  }
  const std::string name = NarrowString(path);
  SubtitleFileFailure failure = SubtitleFileFailure::kNone;
  SubtitleFile opening;
  const int32_t index = player->subtitles.AddFile(name, &failure, &opening);
  if (index >= 0) return index;
  const std::string quoted = "'" + name + "'";
  switch (failure) {
    case SubtitleFileFailure::kNone:
    case SubtitleFileFailure::kNoMovie:  // the movie closed meanwhile
      RecordError(ErrorKind::kNoMovie, "no movie is open");
      break;
    case SubtitleFileFailure::kNotOpened: {
      OpenOutcome outcome =
          DescribeOpenFailure(opening.openError, opening.stalled,
                              kSubtitleFileStallTimeoutMs / 1000, path, name, "a subtitle file");
      ErrorKind kind = ErrorKind::kNotASubtitleFile;
      if (outcome.problem == EngineProblem::kNotFound) kind = ErrorKind::kNotFound;
      if (outcome.problem == EngineProblem::kAccess) kind = ErrorKind::kAccess;
      if (outcome.problem == EngineProblem::kNetwork) kind = ErrorKind::kNetwork;
      RecordError(kind, std::move(outcome.message));
      break;
    }
    case SubtitleFileFailure::kNotSubtitles:
      RecordError(ErrorKind::kNotASubtitleFile,
                  quoted + " is not a subtitle file: it holds pictures or sound, or no subtitles");
      break;
    case SubtitleFileFailure::kNoEvents:
      RecordError(ErrorKind::kNotASubtitleFile,
                  "no subtitle can be read from " + quoted + ": it holds no subtitle event");
      break;
  }
  return -1;
}

}  // namespace velmora
