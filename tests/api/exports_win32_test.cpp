// velmora.dll itself: its export table names exactly the functions of the
// public header, undecorated, and they can be called through GetProcAddress
// with the C calling convention.
#include <windows.h>

#include <set>
#include <string>

#include "decode/ffmpeg.h"
#include "engine/ff_player.h"
#include "support/host_text.h"
#include "support/public_functions.h"
// GoogleTest after <windows.h>.
#include <gtest/gtest.h>

namespace {

class Dll : public ::testing::Test {
 protected:
  void SetUp() override {
    module = LoadLibraryA(("Z:" + std::string(VELMORA_SHARED_LIBRARY)).c_str());
    ASSERT_NE(module, nullptr) << "velmora.dll does not load: " << GetLastError();
  }
  void TearDown() override {
    // The DLL's engine pointed FFmpeg's log callback at its own copy of
    // SilentLogCallback. FFmpeg's DLLs stay loaded for this program's own
    // copy of the library, so the callback goes back to that copy's before
    // the DLL's code is unloaded.
    av_log_set_callback(&velmora::SilentLogCallback);
    if (module) FreeLibrary(module);
  }

  template <typename F>
  F Function(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }

  HMODULE module = nullptr;
};

TEST_F(Dll, ExportsExactlyThePublicFunctions) {
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  ASSERT_NE(directory.VirtualAddress, 0u);
  const auto* exports =
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);

  std::set<std::string> exported;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    exported.insert(reinterpret_cast<const char*>(base + names[i]));
  }
  EXPECT_EQ(exports->NumberOfFunctions, velmora::test::PublicFunctionNames().size());
  EXPECT_EQ(exported, velmora::test::PublicFunctionNames());
}

TEST_F(Dll, FunctionsWorkThroughTheExportTable) {
  using CreateNew = VelmoraHandle(__cdecl*)(VelmoraWindow);
  using Action = void(__cdecl*)(VelmoraHandle);
  using Query = int32_t(__cdecl*)(VelmoraHandle);
  using TimeQuery = int64_t(__cdecl*)(VelmoraHandle);
  using TextAction = void(__cdecl*)(VelmoraHandle, const VelmoraChar*);
  auto createNew = Function<CreateNew>("VelmoraCreateNew");
  auto dispose = Function<Action>("VelmoraDispose");
  auto start = Function<Action>("VelmoraStereoStart");
  auto stop = Function<Action>("VelmoraStereoStop");
  auto isStarted = Function<Query>("VelmoraStereoIsStarted");
  auto getDuration = Function<TimeQuery>("VelmoraPlayerGetDuration");
  auto open = Function<TextAction>("VelmoraPlayerOpen");
  auto isOpened = Function<Query>("VelmoraPlayerIsOpened");
  ASSERT_TRUE(createNew && dispose && start && stop && isStarted && getDuration && open &&
              isOpened);

  // A null handle: nothing happens, the answers are 0.
  start(nullptr);
  EXPECT_EQ(isStarted(nullptr), 0);
  EXPECT_EQ(getDuration(nullptr), 0);
  open(nullptr, velmora::test::HostText(u"C:\\nothing.mkv"));

  // A control object on no window, with its display started and stopped.
  VelmoraHandle handle = createNew(0);
  ASSERT_NE(handle, nullptr);
  start(handle);
  EXPECT_EQ(isStarted(handle), 1);
  open(handle, velmora::test::HostText(u"C:\\no\\such\\movie.mkv"));
  EXPECT_EQ(isOpened(handle), 0);
  stop(handle);
  EXPECT_EQ(isStarted(handle), 0);
  dispose(handle);
}

}  // namespace
