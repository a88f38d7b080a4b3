/*
 * Lets a test see what went out on COM1 by polling files in a shared folder rather than reading
 * the port. The constructor compares the registry's device for COM1 with the expected pty, and
 * only when they agree lifts a leftover pause, skips old bytes and reports ready. Read and Drain
 * share one offset into the received file, so bytes already handed out are not returned again. A
 * separate function tries to open a device and returns the system's error text.
 */
#include "support/com_port_win32.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

// GoogleTest after <windows.h>.
#include <gtest/gtest.h>

namespace velmora::test {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The device Wine's registry maps COM1 to; empty when there is none.
std::string RegisteredCom1() {
  char value[MAX_PATH] = {};
  DWORD size = sizeof value;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, "Software\\Wine\\Ports", "COM1", RRF_RT_REG_SZ, nullptr,
                   value, &size) != ERROR_SUCCESS) {
    return {};
  }
  return value;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

MappedComPort::MappedComPort() {
  const std::string pty = Environment("VELMORA_COM1_PTY");
  const std::string dir = Environment("VELMORA_COM1_DIR");
  if (pty.empty() || dir.empty()) {
    ADD_FAILURE() << "COM1 is not mapped for this run (VELMORA_COM1_PTY, VELMORA_COM1_DIR unset)";
    return;
  }
  const std::string registered = RegisteredCom1();
  if (registered != pty) {
    ADD_FAILURE() << "COM1 maps to '" << registered << "', not to the test's pty " << pty;
    return;
  }
  folder = "Z:" + dir;
  // Resume before draining: while a leftover pause file exists, the helper appends nothing for
  // Drain to skip.
  SetPaused(false);
  Drain();
  ready = true;
}

std::vector<uint8_t> MappedComPort::Read(size_t count, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<uint8_t> all;
  for (;;) {
    all = ReadFileBytes(folder + "/received");
    // The file is read before the clock is checked, so even a zero timeout looks once. With seen =
    // 10 and count = 4 the wait ends at 14 bytes; the result can hold more than count, or fewer
    // after a timeout.
    if (all.size() >= seen + count || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (all.size() < seen) return {};
  std::vector<uint8_t> fresh(all.begin() + long(seen), all.end());
  seen = all.size();
  return fresh;
}

size_t MappedComPort::Drain() {
  size_t skipped = 0;
  for (;;) {
    const size_t got = Read(1, 50).size();
    if (got == 0) return skipped;
    skipped += got;
  }
}

ComLineSettings MappedComPort::Settings() const {
  ComLineSettings settings;
  // If the file cannot be opened, the extractions change nothing and the defaults stay, parity '?'
  // among them.
  std::ifstream in(folder + "/settings");
  in >> settings.baudRate >> settings.byteSize >> settings.parity >> settings.stopBits;
  return settings;
}

void MappedComPort::SetPaused(bool paused) {
  const std::string path = folder + "/paused";
  if (paused) {
    std::ofstream(path) << "paused\n";
  } else {
    DeleteFileA(path.c_str());
  }
}

std::string SystemTextOfOpening(const std::string& path) {
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return "";
  }
  // Taken straight after the failed open, before another call can overwrite the thread's last
  // error.
  const DWORD error = GetLastError();
  char* text = nullptr;
  FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = text ? text : "";
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  return message;
}

}  // namespace velmora::test
