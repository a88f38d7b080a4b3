// Bad input through the exports: damaged copies of small movies in several
// containers (made by a seeded mutator), and inputs that are no movie at all
// or never arrive. Every open and every playback call returns within a bound,
// nothing crashes, and descriptors and threads come back to where they were
// (the AddressSanitizer build adds the leak check).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <velmora/velmora.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/ff_player.h"
#include "media/fixtures.h"
#include "reliability/reliability_support.h"
#include "support/loopback_http_server.h"
#include "support/scratch_dir.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Longest a call on a local input may take before it counts as hung.
constexpr auto kLocalBound = 10s;
// A network input that stops answering is given up after the engine's stall
// time-out; this much more is allowed on top.
constexpr auto kNetworkSlack = 10s;
constexpr uint32_t kMutatorSeed = 0x5EED1E55;
constexpr int kWorkers = 4;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// One damaged copy of `original`, chosen by `rng`: scattered bytes
// overwritten, a burst overwritten, a block zeroed, or the file cut short.
std::string Mutate(std::string bytes, std::mt19937& rng) {
  if (bytes.empty()) return bytes;
  auto position = [&] { return std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(rng); };
  auto byte = [&] { return char(std::uniform_int_distribution<int>(0, 255)(rng)); };
  switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
    case 0: {
      const int count = std::uniform_int_distribution<int>(1, 64)(rng);
      for (int i = 0; i < count; ++i) bytes[position()] = byte();
      break;
    }
    case 1: {
      const size_t at = position();
      const size_t length = std::min(bytes.size() - at, size_t(16) << (rng() % 6));
      for (size_t i = 0; i < length; ++i) bytes[at + i] = byte();
      break;
    }
    case 2: {
      const size_t at = position();
      const size_t length = std::min(bytes.size() - at, size_t(64) << (rng() % 5));
      std::fill_n(bytes.begin() + ptrdiff_t(at), length, '\0');
      break;
    }
    default:
      bytes.resize(position());
      break;
  }
  return bytes;
}

// Times one call; a call over the bound fails the test.
template <typename Call>
void Bounded(const char* what, const std::string& input, Clock::duration bound, Call call) {
  const Clock::time_point start = Clock::now();
  call();
  const Clock::duration took = Clock::now() - start;
  EXPECT_LT(took, bound) << what << " on " << input << " took "
                         << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                         << " ms";
}

// Opens, plays a little, seeks, asks everything and closes; true when the
// input opened.
bool Exercise(VelmoraHandle handle, const std::string& path, std::mt19937& rng) {
  const std::u16string name = Utf16(path);
  Bounded("open", path, kLocalBound, [&] { VelmoraPlayerOpen(handle, name.c_str()); });
  const bool opened = VelmoraPlayerIsOpened(handle) == 1;
  Bounded("playback", path, kLocalBound, [&] {
    VelmoraPlayerPlay(handle);
    for (int i = 0; i < 15 && !VelmoraPlayerIsEOF(handle); ++i) std::this_thread::sleep_for(10ms);
    const int64_t duration = VelmoraPlayerGetDuration(handle);
    VelmoraPlayerSeek(handle, duration > 0 ? int64_t(rng() % uint64_t(duration)) : 0);
    VelmoraPlayerSetAudioTrack(handle, 1);
    std::this_thread::sleep_for(20ms);
    VelmoraPlayerGetCurrentPlayingTime(handle);
    VelmoraPlayerGetNumberOfAudioTracks(handle);
    VelmoraPlayerStop(handle);
  });
  Bounded("close", path, kLocalBound, [&] { VelmoraPlayerClose(handle); });
  EXPECT_EQ(VelmoraPlayerIsOpened(handle), 0) << path;
  return opened;
}

class CorruptInput : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    good = H264AacKeyEverySecondMkv();
    // A first object makes what lives as long as the process (the sanitizer
    // runtime's own thread, the sound system's connection), then the counts
    // are taken.
    VelmoraHandle handle = VelmoraCreateNew(0);
    ExpectGoodMoviePlays(handle);
    VelmoraDispose(handle);
    start = ReadProcessCounts();
  }

  // The library keeps working after bad input: a good movie opens and plays.
  void ExpectGoodMoviePlays(VelmoraHandle handle) {
    const std::u16string name = Utf16(good);
    VelmoraPlayerOpen(handle, name.c_str());
    ASSERT_EQ(VelmoraPlayerIsOpened(handle), 1);
    VelmoraPlayerPlay(handle);
    const Clock::time_point deadline = Clock::now() + 20s;
    while (VelmoraPlayerGetCurrentPlayingTime(handle) == 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_GT(VelmoraPlayerGetCurrentPlayingTime(handle), 0);
    VelmoraPlayerClose(handle);
  }

  // Every descriptor and thread taken on the way has been given back.
  void ExpectResourcesBack() {
    ProcessCounts now;
    EXPECT_TRUE(SettlesTo(
        [&](const ProcessCounts& counts) {
          now = counts;
          return counts.fds <= start.fds && counts.threads <= start.threads;
        },
        5s))
        << "descriptors " << start.fds << " -> " << now.fds << ", threads " << start.threads
        << " -> " << now.threads;
  }

  std::string good;
  ProcessCounts start;
};

TEST_F(CorruptInput, DamagedMoviesNeverHangCrashOrLeak) {
  // The damaged copies, made up front so that every run sees the same ones.
  std::vector<std::string> inputs;
  const int perSeed = Scaled(36);
  std::mt19937 mutator(kMutatorSeed);
  for (const std::string& seed : SmallMovieOfEachContainer()) {
    const std::string original = ReadBytes(seed);
    ASSERT_FALSE(original.empty()) << seed;
    const std::string name = std::filesystem::path(seed).filename().string();
    for (int i = 0; i < perSeed; ++i) {
      const std::string path = ScratchDir() + "/mutant-" + std::to_string(i) + "-" + name;
      WriteBytes(path, Mutate(original, mutator));
      inputs.push_back(path);
    }
  }

  std::atomic<size_t> next{0};
  std::atomic<int> opened{0};
  {
    Watchdog watchdog("the damaged movies", 170s);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&, w] {
        std::mt19937 rng(kMutatorSeed + uint32_t(w));
        VelmoraHandle handle = VelmoraCreateNew(0);
        for (size_t i = next++; i < inputs.size(); i = next++) {
          if (Exercise(handle, inputs[i], rng)) ++opened;
        }
        ExpectGoodMoviePlays(handle);
        VelmoraDispose(handle);
      });
    }
    for (std::thread& worker : workers) worker.join();
  }

  std::printf("damaged movies: %zu files, %d opened\n", inputs.size(), opened.load());
  // The damage leaves many of them playable and makes others unreadable.
  EXPECT_GT(opened, 0);
  EXPECT_LT(size_t(opened), inputs.size());
  ExpectResourcesBack();
}

// Pictures with a sound track that no decoder can open: its channel count
// in the container header is 0. The engine keeps the unopened decoder; a seek
// and a close must leave it alone while the pictures play on.
TEST_F(CorruptInput, ASoundTrackThatCannotBeDecodedLeavesThePicturesPlaying) {
  std::string bytes = ReadBytes(Mpeg4MonoPcmMkv());
  // The track's Channels element (id 0x9F, one byte long, value 1).
  const std::string channels("\x9f\x81\x01", 3);
  const size_t at = bytes.find(channels);
  ASSERT_LT(at, 4096u);
  ASSERT_EQ(bytes.find(channels, at + 1), std::string::npos);
  bytes[at + 2] = '\0';
  const std::string path = ScratchDir() + "/no-channels.mkv";
  WriteBytes(path, bytes);

  VelmoraHandle handle = VelmoraCreateNew(0);
  const std::u16string name = Utf16(path);
  VelmoraPlayerOpen(handle, name.c_str());
  ASSERT_EQ(VelmoraPlayerIsOpened(handle), 1);
  EXPECT_EQ(VelmoraPlayerGetNumberOfAudioTracks(handle), 1);
  VelmoraPlayerPlay(handle);
  const Clock::time_point deadline = Clock::now() + 20s;
  while (VelmoraPlayerGetCurrentPlayingTime(handle) < 200 && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GE(VelmoraPlayerGetCurrentPlayingTime(handle), 200);
  VelmoraPlayerSeek(handle, 2000);
  VelmoraPlayerPlay(handle);
  while (VelmoraPlayerGetCurrentPlayingTime(handle) < 2200 && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GE(VelmoraPlayerGetCurrentPlayingTime(handle), 2200);
  VelmoraPlayerClose(handle);
  EXPECT_EQ(VelmoraPlayerIsOpened(handle), 0);
  ExpectGoodMoviePlays(handle);
  VelmoraDispose(handle);
}

// A port on 127.0.0.1 with nothing listening on it.
int ClosedPort() {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  close(listener);
  return ntohs(address.sin_port);
}

TEST_F(CorruptInput, InputsThatAreNoMovieFailToOpenAndLeaveTheObjectWorking) {
  const std::string dir = ScratchDir();
  WriteBytes(dir + "/empty.mp4", "");
  std::string text;
  for (int i = 0; i < 200; ++i) text += "This is no movie, only a line of text.\n";
  WriteBytes(dir + "/text.mkv", text);
  std::string noise(64 * 1024, '\0');
  std::mt19937 rng(kMutatorSeed);
  for (char& c : noise) c = char(rng());
  WriteBytes(dir + "/noise.avi", noise);
  const std::string port = std::to_string(ClosedPort());

  const std::vector<std::string> inputs = {
      dir + "/empty.mp4",
      dir + "/text.mkv",
      dir + "/noise.avi",
      dir,
      dir + "/missing.mp4",
      "",
      std::string(6000, 'a') + ".mp4",
      "http://127.0.0.1:" + port + "/movie.mp4",
      "tcp://127.0.0.1:" + port,
      "rtsp://127.0.0.1:" + port + "/movie",
      "velmora-no-such-protocol://movie",
  };
  VelmoraHandle handle = VelmoraCreateNew(0);
  ASSERT_NE(handle, nullptr);
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.substr(0, 80));
    EXPECT_FALSE(Exercise(handle, input, rng));
  }
  ExpectGoodMoviePlays(handle);
  VelmoraDispose(handle);
  ExpectResourcesBack();
}

TEST_F(CorruptInput, AStalledServerHoldsUpNeitherOpenNorDispose) {
  const auto openBound = std::chrono::milliseconds(CFFPlayer::kInputStallTimeoutMs) + kNetworkSlack;
  // A server that never answers: the open gives up.
  {
    LoopbackHttpServer server("", LoopbackHttpServer::Mode::kStallAlways);
    VelmoraHandle handle = VelmoraCreateNew(0);
    const std::u16string url = Utf16(server.Url("movie.ts"));
    Bounded("open", server.Url("movie.ts"), openBound,
            [&] { VelmoraPlayerOpen(handle, url.c_str()); });
    EXPECT_EQ(VelmoraPlayerIsOpened(handle), 0);
    Bounded("dispose", server.Url("movie.ts"), kLocalBound, [&] { VelmoraDispose(handle); });
  }
  // A server that stops part-way through the movie: it opens and plays what
  // came, and disposal does not wait for the rest.
  {
    const std::string body = ReadBytes(H264AacKeyEverySecondMkv());
    LoopbackHttpServer server(body, LoopbackHttpServer::Mode::kStallBody, body.size() / 3);
    VelmoraHandle handle = VelmoraCreateNew(0);
    const std::u16string url = Utf16(server.Url("movie.mkv"));
    Bounded("open", server.Url("movie.mkv"), openBound,
            [&] { VelmoraPlayerOpen(handle, url.c_str()); });
    EXPECT_EQ(VelmoraPlayerIsOpened(handle), 1);
    VelmoraPlayerPlay(handle);
    std::this_thread::sleep_for(1500ms);  // reading has reached the stall
    // Repositioning asks the server again; the engine gives that up as well.
    Bounded("seek", server.Url("movie.mkv"), openBound, [&] { VelmoraPlayerSeek(handle, 0); });
    Bounded("dispose", server.Url("movie.mkv"), kLocalBound, [&] { VelmoraDispose(handle); });
  }
  ExpectResourcesBack();
}

}  // namespace
}  // namespace velmora::test
