// The promises of the serial layer (platform/serial/serial.h) that
// every backend keeps, checked once over the platform's real backend and the
// test fake. The real backend writes to a line the test reads from its far
// end: a pseudo-terminal of its own on Linux, COM1 under Wine (which the
// Windows test run maps to a pseudo-terminal, support/com_port_win32.h).
//
// The fake has no line: it holds a write pending only when told to
// (FakeWrite::kCompletesLater), and what went out is what it recorded.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_serial.h"
#include "platform/serial/serial.h"
#if defined(_WIN32)
#include "platform/text/text.h"
#include "support/com_port_win32.h"
#else
#include "support/pty.h"
#endif
// GoogleTest after the Windows headers.
#include <gtest/gtest.h>

namespace velmora {
namespace {

// Generous bound for a wait that must not run to its full time-out.
constexpr uint32_t kLongWaitMs = 5000;

// The line a device is opened on, seen from its far end.
class Line {
 public:
  virtual ~Line() = default;

  // False when the line could not be set up (the current test has failed).
  virtual bool IsReady() const = 0;
  // What CreateSerialDevice opens.
  virtual std::string Path() const = 0;
  // Bytes that, written while the line is blocked, stay pending and go out
  // whole once it is unblocked.
  virtual std::vector<uint8_t> PendingData() const = 0;
  // The line takes no more bytes until Unblock.
  virtual void Block() = 0;
  // Called on a thread of its own while the device waits for its write.
  virtual void Unblock() = 0;
  // The next `count` bytes that went out (fewer once `timeoutMs` have passed).
  virtual std::vector<uint8_t> Read(size_t count, int timeoutMs) = 0;
};

const std::vector<uint8_t> kPacket{0x54, 0xED, 0x02, 0x0A, 0x4D};

#if defined(_WIN32)
// Large enough to fill the pty while the helper reads nothing.
std::vector<uint8_t> Flood() {
  std::vector<uint8_t> data(size_t(1) << 20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  return data;
}

class ComLine : public Line {
 public:
  bool IsReady() const override { return port.IsReady(); }
  std::string Path() const override {
    return NarrowString(SerialDevicePath(test::MappedComPort::kName));
  }
  std::vector<uint8_t> PendingData() const override { return Flood(); }
  void Block() override { port.SetPaused(true); }
  void Unblock() override { port.SetPaused(false); }
  std::vector<uint8_t> Read(size_t count, int timeoutMs) override {
    return port.Read(count, timeoutMs);
  }

 private:
  test::MappedComPort port;
};
#else
class PtyLine : public Line {
 public:
  bool IsReady() const override { return pty.IsOpen(); }
  std::string Path() const override { return pty.SlavePath(); }
  std::vector<uint8_t> PendingData() const override { return kPacket; }
  void Block() override {
    filled = pty.Fill();
    EXPECT_GT(filled, 0u);
  }
  // Takes the filler off the line; what the device sends follows it.
  void Unblock() override { EXPECT_EQ(pty.Read(filled, int(kLongWaitMs)).size(), filled); }
  std::vector<uint8_t> Read(size_t count, int timeoutMs) override {
    return pty.Read(count, timeoutMs);
  }

 private:
  test::Pty pty;
  size_t filled = 0;
};
#endif

class FakeLine : public Line {
 public:
  bool IsReady() const override { return true; }
  std::string Path() const override { return "fake"; }
  std::vector<uint8_t> PendingData() const override { return kPacket; }
  void Block() override { fake.QueueWrites({test::FakeWrite::kCompletesLater}); }
  void Unblock() override {}
  // The fake's writes are over when they return, so there is nothing to wait for.
  std::vector<uint8_t> Read(size_t count, int) override {
    std::vector<uint8_t> sent;
    for (const std::vector<uint8_t>& write : fake.Writes()) {
      sent.insert(sent.end(), write.begin(), write.end());
    }
    const size_t from = std::min(seen, sent.size());
    const size_t to = std::min(from + count, sent.size());
    seen = to;
    return {sent.begin() + std::ptrdiff_t(from), sent.begin() + std::ptrdiff_t(to)};
  }

 private:
  test::FakeSerial fake;
  size_t seen = 0;
};

struct Backend {
  std::string name;
  std::function<std::unique_ptr<Line>()> makeLine;
};

void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

Backend RealBackend() {
#if defined(_WIN32)
  return {"Win32", [] { return std::unique_ptr<Line>(std::make_unique<ComLine>()); }};
#else
  return {"Posix", [] { return std::unique_ptr<Line>(std::make_unique<PtyLine>()); }};
#endif
}

Backend FakeBackend() {
  return {"Fake", [] { return std::unique_ptr<Line>(std::make_unique<FakeLine>()); }};
}

class SerialContract : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    line = GetParam().makeLine();
    ASSERT_TRUE(line->IsReady());
    device = CreateSerialDevice(line->Path());
    ASSERT_TRUE(device);
  }

  std::unique_ptr<Line> line;
  std::unique_ptr<ISerialDevice> device;
};

TEST_P(SerialContract, PendingWriteCompletesWhenTheLineDrains) {
  ASSERT_TRUE(device->SetLineSettings({115200, 8, kNoParity, kOneStopBit}));
  const std::vector<uint8_t> data = line->PendingData();
  line->Block();
  ASSERT_EQ(device->Write(data.data(), uint32_t(data.size())), SerialWriteStart::kPending);

  std::thread drainer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    line->Unblock();
  });
  const SerialWriteEnd end = device->WaitPendingWrite(kLongWaitMs);
  drainer.join();

  EXPECT_EQ(end, SerialWriteEnd::kCompleted);
  EXPECT_EQ(line->Read(data.size(), int(kLongWaitMs) * 2), data);
}

TEST_P(SerialContract, ClosedDeviceRefusesEverything) {
  device->Close();

  const uint8_t byte = 0x54;
  SerialLineSettings settings;
  EXPECT_FALSE(device->GetLineSettings(settings));
  EXPECT_FALSE(device->SetLineSettings({115200, 8, kNoParity, kOneStopBit}));
  EXPECT_EQ(device->Write(&byte, 1), SerialWriteStart::kFailed);
  EXPECT_EQ(device->WaitPendingWrite(10), SerialWriteEnd::kCompleted);
  EXPECT_TRUE(line->Read(1, 100).empty());
  device->Close();
}

INSTANTIATE_TEST_SUITE_P(Backends, SerialContract, testing::Values(RealBackend(), FakeBackend()),
                         [](const testing::TestParamInfo<Backend>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace velmora
