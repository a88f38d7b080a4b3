// VelmoraGetLastError through the exports: one table of inputs, each against
// the code it records and the words its message must hold (the movie's or
// port's name and the system's or FFmpeg's own text, worked out here from
// the system and FFmpeg themselves); after each, a good open clears it.
// Then what the call itself promises: the message cut at a character
// boundary and always terminated, the code alone on request, the record
// kept by reading and by the calls that only answer.
#ifdef _WIN32
#include <windows.h>
#else
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <gtest/gtest.h>
#include <velmora/velmora.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/wave_playing.h"
#include "decode/ffmpeg.h"
#include "fakes/fake_display.h"
#include "fakes/fake_wave_out.h"
#include "media/fixtures.h"
#include "support/host_text.h"
#include "support/scratch_dir.h"
#ifdef _WIN32
#include "support/com_port_win32.h"
#else
#include "support/loopback_http_server.h"
#include "support/pty.h"
#endif

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uintptr_t kFakeWindow = 42;
// Hang bound for a fault found while playing.
constexpr auto kFaultBound = 20s;
// The network bound (10 s without data) and room above it.
constexpr auto kNetworkBound = 10s;
constexpr auto kNetworkSlack = 10s;

// The tests' texts (paths, words) are ASCII: each byte a UTF-16 unit.
std::u16string Utf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

struct LastError {
  int32_t code = -1;
  std::u16string message;
};

LastError Read(VelmoraHandle handle) {
  VelmoraChar text[1024];
  LastError error;
  error.code = VelmoraGetLastError(handle, text, 1024);
  error.message.assign(reinterpret_cast<const char16_t*>(text));
  return error;
}

// The last error once it carries `code`, or the last one read when the hang
// bound passes first.
LastError WaitForCode(VelmoraHandle handle, int32_t code, Clock::duration bound) {
  const Clock::time_point deadline = Clock::now() + bound;
  LastError error = Read(handle);
  while (error.code != code && Clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    error = Read(handle);
  }
  return error;
}

std::string Narrow(const std::u16string& text) {
  std::string narrow;
  for (char16_t c : text) narrow += c < 0x80 ? char(c) : '?';
  return narrow;
}

std::string FFmpegText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

std::string WriteFile(const std::string& name, const std::string& bytes) {
  const std::string path = ScratchDir() + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A copy of `path` cut to half its bytes: the header (and so the duration)
// stays, the second half of the movie is gone.
std::string CutInHalf(const std::string& path, const std::string& name) {
  const std::string bytes = ReadFile(path);
  return WriteFile(name, bytes.substr(0, bytes.size() / 2));
}

// The largest whole number in `text` that is not part of `name`.
int64_t LargestNumber(std::string text, const std::string& name) {
  const size_t at = text.find(name);
  if (at != std::string::npos) text.erase(at, name.size());
  int64_t largest = -1;
  int64_t value = -1;
  for (const char c : text + " ") {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
    } else {
      largest = std::max(largest, value);
      value = -1;
    }
  }
  return largest;
}

#ifndef _WIN32
std::string SystemText(int error) { return std::generic_category().message(error); }

// While it lives, this thread reads files as their mode says even as root:
// the capabilities that override it leave the thread's effective set (the
// movie is opened on the calling thread).
class ModeBindsThisThread {
 public:
  ModeBindsThisThread() {
    if (geteuid() != 0) return;
    header.version = _LINUX_CAPABILITY_VERSION_3;
    if (syscall(SYS_capget, &header, saved) != 0) return;
    __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    changed = syscall(SYS_capset, &header, reduced) == 0;
  }
  ~ModeBindsThisThread() {
    if (changed) syscall(SYS_capset, &header, saved);
  }
  bool Binds() const { return geteuid() != 0 || changed; }

 private:
  __user_cap_header_struct header{};
  __user_cap_data_struct saved[2]{};
  bool changed = false;
};
#endif

// One control object on the fake display, its sound going to a fake output
// that plays in real time (or fails as the case scripts it).
struct Scene {
  FakeDisplay display;
  FakeWaveOut output;
  VelmoraHandle handle = nullptr;

  Scene() { output.PlayInRealTime(0); }
  void Make() { handle = VelmoraCreateNew(kFakeWindow); }
  ~Scene() {
    if (handle) VelmoraDispose(handle);
  }
  void Open(const std::string& path) {
    const std::u16string text = Utf16(path);
    VelmoraPlayerOpen(handle, HostText(text.c_str()));
  }
  void OpenAndPlay(const std::string& path) {
    Open(path);
    VelmoraPlayerPlay(handle);
  }
};

struct Case {
  std::string what;
  // Scripts the fake output before the object is made (may be empty).
  std::function<void(FakeWaveOut&)> script;
  // Makes the failure on the scene's object; it may go on playing.
  std::function<void(Scene&)> act;
  int32_t code;
  // The names and the system's words the message holds.
  std::vector<std::string> words;
  // The failure is found while playing: waited for, within kFaultBound.
  bool whilePlaying = false;
  // The movie stays open (a container with nothing to play).
  bool staysOpen = false;
  // The message counts the failures: a number of at least this.
  int64_t countAtLeast = -1;
};

std::vector<Case> Cases() {
  const std::string missing = ScratchDir() + "/missing.mkv";
  const std::string folder = ScratchDir() + "/a-folder.mkv";
  std::filesystem::create_directories(folder);
  const std::string text = WriteFile("notes.mkv", "not a movie\n");
  const std::string empty = WriteFile("empty.mkv", "");
  const std::string unknown = UnknownCodecNut();
  const std::string cut = CutInHalf(H264AacKeyEverySecondMkv(), "cut-in-half.mkv");
  const std::string broken = NoisyMpeg4Mov();
  const std::string movie = H264AacKeyEverySecondMkv();
  const auto open = [](const std::string& path) { return [path](Scene& s) { s.Open(path); }; };
  const auto play = [](const std::string& path) {
    return [path](Scene& s) { s.OpenAndPlay(path); };
  };
  const std::u16string badName{u'm', u'o', char16_t(0xD800), u'v', u'.', u'm', u'k', u'v'};
  const std::u16string badPort{u'C', u'O', u'M', char16_t(0xDC00)};
#ifdef _WIN32
  // Wine maps COM names to the machine's serial lines: a name of no port.
  const std::string noPort = "VelmoraNoSuchPort";
  const std::string noPortReason = SystemTextOfOpening("\\\\.\\VelmoraNoSuchPort");
#else
  const std::string noPort = "/nonexistent/ttyVELMORA";
  const std::string noPortReason = SystemText(ENOENT);
#endif
  std::vector<Case> cases = {
      {"a missing file",
       {},
       open(missing),
       VELMORA_ERROR_NOT_FOUND,
       {missing, FFmpegText(AVERROR(ENOENT))}},
      {"a folder", {}, open(folder), VELMORA_ERROR_NOT_A_MOVIE, {folder}},
      {"a text file",
       {},
       open(text),
       VELMORA_ERROR_NOT_A_MOVIE,
       {text, FFmpegText(AVERROR_INVALIDDATA)}},
      {"an empty file", {}, open(empty), VELMORA_ERROR_NOT_A_MOVIE, {empty}},
      {"a stream whose codec no decoder knows",
       {},
       open(unknown),
       VELMORA_ERROR_NO_PLAYABLE_STREAM,
       {unknown, "VLMR"},
       false,
       true},
      {"a movie name that is not UTF-16",
       {},
       [badName](Scene& s) { VelmoraPlayerOpen(s.handle, HostText(badName.c_str())); },
       VELMORA_ERROR_INVALID_TEXT,
       {}},
      {"a port name that is not UTF-16",
       {},
       [badPort](Scene& s) { VelmoraStereoSetCOMPort(s.handle, HostText(badPort.c_str())); },
       VELMORA_ERROR_INVALID_TEXT,
       {}},
      {"an audio track out of range",
       {},
       [movie](Scene& s) {
         s.Open(movie);
         VelmoraPlayerSetAudioTrack(s.handle, 5);
       },
       VELMORA_ERROR_NO_SUCH_TRACK,
       {"5"},
       false,
       true},
      {"a play with no movie open",
       {},
       [](Scene& s) { VelmoraPlayerPlay(s.handle); },
       VELMORA_ERROR_NO_MOVIE,
       {}},
      {"a port that does not exist",
       {},
       [noPort](Scene& s) {
         const std::u16string name = Utf16(noPort);
         VelmoraStereoSetCOMPort(s.handle, HostText(name.c_str()));
       },
       VELMORA_ERROR_EMITTER_PORT,
       {noPort, noPortReason}},
      {"a sound output that cannot be opened",
       [](FakeWaveOut& output) {
         output.Fail(WaveCall::Open, MMSYSERR_NODRIVER, FakeWaveOut::kAlways);
       },
       play(movie),
       VELMORA_ERROR_SOUND_DEVICE,
       {WaveErrorText(MMSYSERR_NODRIVER)},
       true,
       true},
      {"a sound output whose writes fail",
       [](FakeWaveOut& output) {
         output.Fail(WaveCall::Write, MMSYSERR_NOMEM, FakeWaveOut::kAlways, 3);
       },
       play(movie),
       VELMORA_ERROR_SOUND_DEVICE,
       {WaveErrorText(MMSYSERR_NOMEM)},
       true,
       true},
      {"a movie that stops half-way",
       {},
       play(cut),
       VELMORA_ERROR_INPUT_ENDED_EARLY,
       {cut},
       true,
       true},
      {"pictures that all fail to decode",
       {},
       play(broken),
       VELMORA_ERROR_DECODE,
       {broken, FFmpegText(AVERROR_INVALIDDATA)},
       true,
       true,
       25},
  };
#ifndef _WIN32
  static RefusingPort refusing;
  static LoopbackHttpServer silent("", LoopbackHttpServer::Mode::kStallAlways);
  const std::string locked = WriteFile("locked.mkv", ReadFile(movie));
  chmod(locked.c_str(), 0);
  cases.push_back({"a refused local port",
                   {},
                   open(refusing.Url("film.mkv")),
                   VELMORA_ERROR_NETWORK,
                   {refusing.Url("film.mkv"), FFmpegText(AVERROR(ECONNREFUSED))}});
  cases.push_back({"a local server that never answers",
                   {},
                   [url = silent.Url("film.mkv")](Scene& s) {
                     const Clock::time_point start = Clock::now();
                     s.Open(url);
                     EXPECT_LT(Clock::now() - start, kNetworkBound + kNetworkSlack);
                   },
                   VELMORA_ERROR_NETWORK,
                   {silent.Url("film.mkv")}});
  cases.push_back({"a file without read permission",
                   {},
                   [locked](Scene& s) {
                     const ModeBindsThisThread mode;
                     ASSERT_TRUE(mode.Binds());
                     s.Open(locked);
                   },
                   VELMORA_ERROR_ACCESS,
                   {locked, FFmpegText(AVERROR(EACCES))}});
#endif
  return cases;
}

TEST(LastError, EachFailureHasItsCodeAndWordsAndAGoodOpenClearsIt) {
  const std::string good = TinyGrayMp4();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    Scene scene;
    if (c.script) c.script(scene.output);
    scene.Make();
    ASSERT_NE(scene.handle, nullptr);
    EXPECT_EQ(Read(scene.handle).code, VELMORA_ERROR_NONE) << "a new object has none";
    c.act(scene);
    const LastError error =
        c.whilePlaying ? WaitForCode(scene.handle, c.code, kFaultBound) : Read(scene.handle);
    EXPECT_EQ(error.code, c.code) << Narrow(error.message);
    EXPECT_FALSE(error.message.empty());
    for (const std::string& word : c.words) {
      EXPECT_NE(error.message.find(Utf16(word)), std::u16string::npos)
          << "'" << word << "' in: " << Narrow(error.message);
    }
    if (c.countAtLeast >= 0) {
      EXPECT_GE(LargestNumber(Narrow(error.message), c.words.front()), c.countAtLeast)
          << Narrow(error.message);
    }
    EXPECT_EQ(VelmoraPlayerIsOpened(scene.handle), c.staysOpen ? 1 : 0);
    // Reading it again finds it still there.
    EXPECT_EQ(Read(scene.handle).code, error.code);

    scene.Open(good);
    ASSERT_EQ(VelmoraPlayerIsOpened(scene.handle), 1);
    const LastError cleared = Read(scene.handle);
    EXPECT_EQ(cleared.code, VELMORA_ERROR_NONE) << Narrow(cleared.message);
    EXPECT_TRUE(cleared.message.empty());
  }
}

#ifndef _WIN32
// The emitter unplugged while the stereo display flips: the first failed
// sync packet records the port's loss, with the system's reason.
TEST(LastError, APseudoTerminalClosedWhilePlayingIsTheEmitterPortsLoss) {
  Scene scene;
  scene.Make();
  Pty pty;
  ASSERT_TRUE(pty.IsOpen());
  const std::u16string port = pty.SlaveName();
  VelmoraStereoSetCOMPort(scene.handle, HostText(port.c_str()));
  ASSERT_EQ(Read(scene.handle).code, VELMORA_ERROR_NONE);
  scene.OpenAndPlay(H264AacKeyEverySecondMkv());
  VelmoraStereoStart(scene.handle);
  ASSERT_EQ(pty.Read(4, 5000).size(), 4u) << "the sync packets go out";
  testing::internal::CaptureStderr();
  pty.CloseMaster();
  const LastError error = WaitForCode(scene.handle, VELMORA_ERROR_EMITTER_PORT, kFaultBound);
  VelmoraStereoStop(scene.handle);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(error.code, VELMORA_ERROR_EMITTER_PORT) << Narrow(error.message);
  for (const std::string& word : {pty.SlavePath(), SystemText(EIO)}) {
    EXPECT_NE(error.message.find(Utf16(word)), std::u16string::npos)
        << "'" << word << "' in: " << Narrow(error.message);
  }
}

// The call never waits for the other calls, not even for an open held up by
// a server that does not answer.
TEST(LastError, ReadingDoesNotWaitForAnOpenHeldUpByTheNetwork) {
  LoopbackHttpServer silent("", LoopbackHttpServer::Mode::kStallAlways);
  Scene scene;
  scene.Make();
  VelmoraPlayerSetAudioTrack(scene.handle, 0);  // no movie: recorded
  std::thread opening([&] { scene.Open(silent.Url("film.mkv")); });
  while (silent.Requests() == 0) std::this_thread::sleep_for(10ms);
  const Clock::time_point start = Clock::now();
  const LastError during = Read(scene.handle);
  const Clock::duration took = Clock::now() - start;
  opening.join();
  EXPECT_LT(took, 1s);
  EXPECT_EQ(during.code, VELMORA_ERROR_NO_MOVIE);
  EXPECT_EQ(Read(scene.handle).code, VELMORA_ERROR_NETWORK);
}
#endif

// A message holding a character outside the Basic Multilingual Plane (the
// movie's name: one surrogate pair), asked for with every size: what comes
// is the message's start, terminated, never half a pair. (On Windows the
// name reaches FFmpeg in the ANSI code page, which has no such character:
// the message names it as FFmpeg was given it, and holds no pair.)
TEST(LastError, TheMessageIsCutAtACharacterAndAlwaysTerminated) {
  Scene scene;
  scene.Make();
  const std::u16string name = Utf16(ScratchDir()) + u"/\U0001F3A5 missing.mkv";
  VelmoraPlayerOpen(scene.handle, HostText(name.c_str()));
  const LastError whole = Read(scene.handle);
  ASSERT_EQ(whole.code, VELMORA_ERROR_NOT_FOUND);
  const size_t pairAt = whole.message.find(char16_t(0xD83C));
#ifndef _WIN32
  ASSERT_NE(whole.message.find(name), std::u16string::npos) << "the name as it was given";
  ASSERT_NE(pairAt, std::u16string::npos);
#endif
  const int32_t length = int32_t(whole.message.size());
  for (int32_t size = 1; size <= length + 2; ++size) {
    SCOPED_TRACE(size);
    std::vector<VelmoraChar> buffer(size_t(size) + 1, VelmoraChar(0x7777));
    EXPECT_EQ(VelmoraGetLastError(scene.handle, buffer.data(), size), VELMORA_ERROR_NOT_FOUND);
    EXPECT_EQ(buffer[size_t(size)], VelmoraChar(0x7777)) << "nothing past `size` units";
    const std::u16string got(reinterpret_cast<const char16_t*>(buffer.data()));
    ASSERT_LT(got.size(), size_t(size)) << "terminated within `size`";
    EXPECT_EQ(got, whole.message.substr(0, got.size()));
    const size_t expected = size_t(std::min(size - 1, length));
    // The pair is left out whole when only its first half would fit.
    const bool halfAPair = pairAt != std::u16string::npos && expected == pairAt + 1;
    EXPECT_EQ(got.size(), halfAPair ? pairAt : expected);
  }
  // The code alone: nothing is written.
  VelmoraChar untouched[2] = {VelmoraChar(0x7777), VelmoraChar(0x7777)};
  EXPECT_EQ(VelmoraGetLastError(scene.handle, untouched, 0), VELMORA_ERROR_NOT_FOUND);
  EXPECT_EQ(VelmoraGetLastError(scene.handle, untouched, -5), VELMORA_ERROR_NOT_FOUND);
  EXPECT_EQ(VelmoraGetLastError(scene.handle, nullptr, 100), VELMORA_ERROR_NOT_FOUND);
  EXPECT_EQ(untouched[0], VelmoraChar(0x7777));
  EXPECT_EQ(VelmoraGetLastError(nullptr, untouched, 2), 0);
  EXPECT_EQ(untouched[0], VelmoraChar(0x7777)) << "a null handle writes nothing";
  // Without an error the message is empty.
  scene.Open(TinyGrayMp4());
  EXPECT_EQ(VelmoraGetLastError(scene.handle, untouched, 2), VELMORA_ERROR_NONE);
  EXPECT_EQ(untouched[0], VelmoraChar(0));
}

// The calls that only answer (and Close, which has nothing to do) leave the
// record as it is: a host polling its clock after a failed open still reads
// why it failed. An action with no movie does record.
TEST(LastError, QueriesAndCloseKeepTheRecord) {
  Scene scene;
  scene.Make();
  scene.Open(ScratchDir() + "/missing.mkv");
  ASSERT_EQ(Read(scene.handle).code, VELMORA_ERROR_NOT_FOUND);
  VelmoraPlayerIsOpened(scene.handle);
  VelmoraPlayerIsPlaying(scene.handle);
  VelmoraPlayerIsEOF(scene.handle);
  VelmoraPlayerGetDuration(scene.handle);
  VelmoraPlayerGetCurrentPlayingTime(scene.handle);
  VelmoraPlayerGetNumberOfAudioTracks(scene.handle);
  VelmoraPlayerGetVolume(scene.handle);
  VelmoraPlayerSetVolume(scene.handle, 1000);
  VelmoraPlayerMute(scene.handle, 0);
  VelmoraStereoGetFrequency(scene.handle);
  VelmoraPlayerClose(scene.handle);
  EXPECT_EQ(Read(scene.handle).code, VELMORA_ERROR_NOT_FOUND);
  for (const auto& action : std::vector<std::function<void()>>{
           [&] { VelmoraPlayerPause(scene.handle); }, [&] { VelmoraPlayerStop(scene.handle); },
           [&] { VelmoraPlayerSeek(scene.handle, 500); }}) {
    scene.Open(ScratchDir() + "/missing.mkv");
    action();
    EXPECT_EQ(Read(scene.handle).code, VELMORA_ERROR_NO_MOVIE);
  }
}

}  // namespace
}  // namespace velmora::test
