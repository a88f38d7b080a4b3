// The glasses emitter on a pseudo-terminal while velmora-play plays: one
// synchronisation packet per two flips, and the time-offset and
// transparent-time packets only when they are set; an emitter unplugged
// while it plays is said once on standard error and shown in the title, in
// the library's words, as is a port that does not open.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>

#include "host/host_session.h"
#include "support/pty.h"

namespace velmora::test {
namespace {

using Clock = std::chrono::steady_clock;

// A pseudo-terminal whose slave the player opens as its emitter port; a
// reader thread keeps every byte that arrives with its arrival time.
class EmitterLine {
 public:
  EmitterLine() {
    if (pty.IsOpen()) reader = std::thread([this] { Read(); });
  }
  ~EmitterLine() {
    stop = true;
    if (reader.joinable()) reader.join();
  }

  const std::string& SlavePath() const { return pty.SlavePath(); }

  struct Byte {
    uint8_t value;
    Clock::time_point time;
  };
  std::vector<Byte> Received() {
    std::lock_guard<std::mutex> lock(mutex);
    return bytes;
  }

 private:
  void Read() {
    while (!stop) {
      const std::vector<uint8_t> chunk = pty.Read(4096, 20);
      const Clock::time_point now = Clock::now();
      std::lock_guard<std::mutex> lock(mutex);
      for (const uint8_t value : chunk) bytes.push_back({value, now});
    }
  }

  Pty pty;
  std::thread reader;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<Byte> bytes;
};

// The middle of the flip rates the player reported while it played.
int MedianFrequency(const std::string& output) {
  std::vector<int> rates;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const auto status = ParseStatus(line);
    if (status && status->frequencyHz > 0) rates.push_back(status->frequencyHz);
  }
  if (rates.empty()) return 0;
  std::nth_element(rates.begin(), rates.begin() + long(rates.size() / 2), rates.end());
  return rates[rates.size() / 2];
}

struct EmitterCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::vector<uint8_t>> commands;  // command packets expected before the sync packets
};

// Test listings and failures show the case by its name.
void PrintTo(const EmitterCase& c, std::ostream* os) { *os << c.name; }

class HostEmitter : public HostProgramTest, public testing::WithParamInterface<EmitterCase> {};

TEST_P(HostEmitter, SendsOneSyncPacketPerTwoFlips) {
  const EmitterCase& c = GetParam();
  EmitterLine line;
  ASSERT_FALSE(line.SlavePath().empty());
  std::vector<std::string> args = {"--port", line.SlavePath(), "--duration", "3"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.push_back(RedBlueMp4(false));
  HostSession session(args);
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  ASSERT_EQ(session.play.WaitForExit(Millis(15000)), 0) << session.play.Errors();
  const int frequency = MedianFrequency(session.play.Output());
  std::this_thread::sleep_for(Millis(100));
  const std::vector<EmitterLine::Byte> bytes = line.Received();

  // The command packets come first, then nothing but synchronisation packets.
  size_t at = 0;
  for (const std::vector<uint8_t>& command : c.commands) {
    ASSERT_GE(bytes.size(), at + command.size());
    for (size_t i = 0; i < command.size(); ++i) {
      EXPECT_EQ(bytes[at + i].value, command[i]) << "command byte " << i;
    }
    at += command.size();
  }
  const uint8_t sync[4] = {0x54, 0xED, 0x00, 0x41};
  const size_t syncBytes = bytes.size() - at;
  ASSERT_EQ(syncBytes % 4, 0u) << "a packet was cut short";
  for (size_t i = at; i < bytes.size(); ++i) {
    ASSERT_EQ(bytes[i].value, sync[(i - at) % 4]) << "byte " << i;
  }

  // One packet per two flips: frequency / 2 per second between the first
  // and the last packet, give or take a quarter (the flip rate wavers).
  const size_t packets = syncBytes / 4;
  ASSERT_GE(packets, 10u);
  ASSERT_GT(frequency, 0) << session.play.Output();
  const double seconds = std::chrono::duration<double>(bytes.back().time - bytes[at].time).count();
  const double expected = seconds * frequency / 2.0 + 1;
  EXPECT_NEAR(double(packets), expected, expected * 0.25)
      << packets << " packets in " << seconds << " s at " << frequency << " Hz";
}

const EmitterCase kEmitterCases[] = {
    {"NoGlassesSettings", {}, {}},
    {"TimeOffsetAndTransparentTime",
     {"--time-offset", "20", "--transparent", "50"},
     {{0x54, 0xED, 0x01, 0x14, 0x56}, {0x54, 0xED, 0x02, 0x32, 0x75}}},
    {"ByteThatATerminalWouldTranslate", {"--time-offset", "10"}, {{0x54, 0xED, 0x01, 0x0A, 0x4C}}},
};

// How many times `text` stands in `in`.
size_t Count(const std::string& in, const std::string& text) {
  size_t count = 0;
  for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++count;
  return count;
}

// The title once it ends with a fault naming `name`, or the last one seen.
std::string WaitForFaultInTitle(HostSession& session, const std::string& name) {
  std::string title;
  const auto deadline = Clock::now() + Millis(10000) * kPatience;
  while (Clock::now() < deadline) {
    title = session.probe.Title(session.window);
    if (title.find(name) != std::string::npos) break;
    std::this_thread::sleep_for(Millis(50));
  }
  return title;
}

using HostEmitterFault = HostProgramTest;

TEST_F(HostEmitterFault, AnUnpluggedEmitterIsSaidOnceAndShownInTheTitle) {
  Pty pty;
  ASSERT_TRUE(pty.IsOpen());
  HostSession session({"--port", pty.SlavePath(), RedBlueMp4(false)});
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  ASSERT_TRUE(session.WaitForPosition(300)) << session.play.Errors();
  ASSERT_EQ(pty.Read(4, 2000).size(), 4u) << "the sync packets go out";
  pty.CloseMaster();
  const std::string eio = std::generic_category().message(EIO);
  const std::string title = WaitForFaultInTitle(session, pty.SlavePath());
  EXPECT_NE(title.find(pty.SlavePath()), std::string::npos) << title;
  EXPECT_NE(title.find(eio), std::string::npos) << title;
  ASSERT_TRUE(session.WaitForPosition(1500)) << "it plays on";
  EXPECT_EQ(session.Quit(), 0);
  // One line of the player's own, naming the port with the system's words.
  const std::string errors = session.play.Errors();
  size_t lines = 0;
  std::istringstream all(errors);
  for (std::string line; std::getline(all, line);) {
    if (line.rfind("velmora-play: ", 0) != 0 || line.find(pty.SlavePath()) == line.npos) continue;
    ++lines;
    EXPECT_NE(line.find(eio), std::string::npos) << line;
  }
  EXPECT_EQ(lines, 1u) << errors;
  EXPECT_EQ(Count(errors, "velmora-play: "), 1u) << errors;
}

TEST_F(HostEmitterFault, APortThatDoesNotOpenIsSaidAndShownInTheTitle) {
  const std::string port = "/nonexistent/ttyVELMORA";
  HostSession session({"--port", port, RedBlueMp4(false)});
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  ASSERT_TRUE(session.WaitForPosition(300)) << session.play.Errors();
  const std::string title = WaitForFaultInTitle(session, port);
  EXPECT_NE(title.find(std::generic_category().message(ENOENT)), std::string::npos) << title;
  EXPECT_EQ(session.Quit(), 0);
  EXPECT_EQ(Count(session.play.Errors(), "velmora-play: "), 1u) << session.play.Errors();
  EXPECT_NE(session.play.Errors().find(port), std::string::npos) << session.play.Errors();
}

INSTANTIATE_TEST_SUITE_P(Settings, HostEmitter, testing::ValuesIn(kEmitterCases),
                         [](const testing::TestParamInfo<EmitterCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velmora::test
