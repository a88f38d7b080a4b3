// velmora-play as a viewer uses it: full screen, each movie in the layout its
// own information or its name gives, several movies in a row, and settings
// kept in a file.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/host_session.h"
// After gtest: Xlib's None macro would clash with gtest's own None.
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// The private X server's screen (see PrivateXServer).
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

enum class Color { kRed, kBlue };

// The shares of each capture, for failure messages.
std::string Describe(const std::vector<ColorShares>& samples) {
  std::ostringstream text;
  text << "captures (red/blue/black/other):";
  for (const ColorShares& s : samples) {
    text << " " << int(s.red * 100) << "/" << int(s.blue * 100) << "/" << int(s.black * 100) << "/"
         << int(s.other * 100);
  }
  return text.str();
}

// Some capture is almost all `color` and none shows the other colour: one
// eye's view alone, cut the right way.
void ExpectOnly(const std::vector<ColorShares>& samples, Color color) {
  ASSERT_FALSE(samples.empty());
  const auto share = [&](const ColorShares& s, bool wanted) {
    return (color == Color::kRed) == wanted ? s.red : s.blue;
  };
  EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [&](const ColorShares& s) {
    return share(s, true) > 0.9;
  })) << Describe(samples);
  EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [&](const ColorShares& s) {
    return share(s, false) < 0.01;
  })) << Describe(samples);
}

// Both colours in a capture: a stacked movie cut side by side (a tall
// picture between black bars).
void ExpectMixed(const std::vector<ColorShares>& samples) {
  EXPECT_TRUE(std::any_of(samples.begin(), samples.end(),
                          [](const ColorShares& s) { return s.red > 0.2 && s.blue > 0.2; }));
}

// The window's size once a change of it has settled: it reaches `width` x
// `height` within five seconds and still has it half a second later.
void ExpectWindowSize(HostSession& session, int width, int height) {
  const auto reached = [&](const std::optional<Picture>& picture) {
    return picture && picture->width == width && picture->height == height;
  };
  const auto deadline = std::chrono::steady_clock::now() + Millis(5000) * kPatience;
  std::optional<Picture> picture;
  do {
    std::this_thread::sleep_for(Millis(100));
    picture = session.probe.Capture(session.window);
  } while (!reached(picture) && std::chrono::steady_clock::now() < deadline);
  if (reached(picture)) {
    std::this_thread::sleep_for(Millis(500));
    picture = session.probe.Capture(session.window);
  }
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, width);
  EXPECT_EQ(picture->height, height);
}

// Two presses of the first button 100 ms apart, as the X server would send
// them to the window.
void DoubleClick(const std::string& displayName, Window window) {
  Display* display = XOpenDisplay(displayName.c_str());
  ASSERT_NE(display, nullptr);
  XButtonEvent event{};
  event.display = display;
  event.window = window;
  event.root = DefaultRootWindow(display);
  event.same_screen = True;
  event.button = Button1;
  event.x = event.y = 10;
  for (const Time time : {Time(5000), Time(5100)}) {
    event.time = time;
    for (const int type : {ButtonPress, ButtonRelease}) {
      event.type = type;
      XSendEvent(display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
                 reinterpret_cast<XEvent*>(&event));
    }
  }
  XFlush(display);
  XCloseDisplay(display);
}

using HostFullScreen = HostProgramTest;

TEST_F(HostFullScreen, KeyAndDoubleClickCoverTheScreenWithEachEyesPicture) {
  HostSession session({"--eye", "left", RedBlueMp4(false)});
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  ASSERT_TRUE(session.WaitForPosition(400));
  ASSERT_TRUE(session.Press(XK_f, "full screen"));
  ExpectWindowSize(session, kScreenWidth, kScreenHeight);
  // The library follows the new size: each eye's view fills the screen.
  ExpectOnly(session.SampleColors(12), Color::kRed);
  ASSERT_TRUE(session.Press(XK_3, "right eye only"));
  std::this_thread::sleep_for(Millis(150));
  ExpectOnly(session.SampleColors(12), Color::kBlue);

  ASSERT_TRUE(session.Press(XK_f, "windowed")) << session.play.Output();
  ExpectWindowSize(session, 320, 240);
  ExpectOnly(session.SampleColors(10), Color::kBlue);

  DoubleClick(session.server.Display(), session.window);
  ASSERT_TRUE(session.play.WaitForLine("full screen", Millis(5000)).has_value());
  ExpectWindowSize(session, kScreenWidth, kScreenHeight);
  EXPECT_EQ(session.Quit(), 0) << session.play.Errors();
}

TEST_F(HostFullScreen, OptionStartsFullScreen) {
  HostSession session({"--fullscreen", "--eye", "right", RedBlueMp4(false)});
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  ASSERT_TRUE(session.WaitForPosition(400));
  ExpectWindowSize(session, kScreenWidth, kScreenHeight);
  ExpectOnly(session.SampleColors(12), Color::kBlue);
  EXPECT_EQ(session.Quit(), 0);
}

// Whether the pointer's current image shows anything: the hidden pointer is
// an empty 1x1 cursor.
bool PointerShown(Display* display) {
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (!image) return false;
  bool shown = false;
  for (int i = 0; i < image->width * image->height; ++i) shown = shown || (image->pixels[i] >> 24);
  XFree(image);
  return shown;
}

void MovePointer(Display* display, int x, int y) {
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
  XFlush(display);
}

TEST_F(HostFullScreen, PointerHidesAfterTwoSecondsStillOnlyWhileFullScreen) {
  HostSession session({RedBlueMp4(false)});
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  Display* display = XOpenDisplay(session.server.Display().c_str());
  ASSERT_NE(display, nullptr);
  int eventBase = 0, errorBase = 0;
  ASSERT_TRUE(XFixesQueryExtension(display, &eventBase, &errorBase));
  ASSERT_TRUE(session.WaitForPosition(200));

  // In a window the pointer stays.
  MovePointer(display, 100, 100);
  std::this_thread::sleep_for(Millis(2600));
  EXPECT_TRUE(PointerShown(display));

  ASSERT_TRUE(session.Press(XK_f, "full screen"));
  std::this_thread::sleep_for(Millis(300));
  MovePointer(display, 300, 300);
  std::this_thread::sleep_for(Millis(1000));
  EXPECT_TRUE(PointerShown(display));
  std::this_thread::sleep_for(Millis(1800));
  EXPECT_FALSE(PointerShown(display));
  // A move brings it back.
  MovePointer(display, 400, 400);
  std::this_thread::sleep_for(Millis(300));
  EXPECT_TRUE(PointerShown(display));
  XCloseDisplay(display);
  EXPECT_EQ(session.Quit(), 0);
}

// Stands in for a window manager that follows the extended hints: names
// itself on the root window, offers the full-screen state, and carries out
// the state requests that clients send to the root window.
class FakeWindowManager {
 public:
  explicit FakeWindowManager(const std::string& name) : display(XOpenDisplay(name.c_str())) {
    if (!display) return;
    root = DefaultRootWindow(display);
    check = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    state = XInternAtom(display, "_NET_WM_STATE", False);
    fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    const Atom supportingCheck = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    for (const Window w : {root, check}) {
      XChangeProperty(display, w, supportingCheck, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&check), 1);
    }
    const Atom supported[] = {state, fullScreen};
    XChangeProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(supported), 2);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
  }
  ~FakeWindowManager() {
    if (display) XCloseDisplay(display);
  }

  // Waits for a full-screen request of `window` and carries it out: the
  // whole screen, or `width` x `height` again. The request's action (1 add,
  // 0 remove); nothing when none came.
  std::optional<long> Serve(Window window, unsigned width, unsigned height) {
    for (int i = 0; i < 250; ++i) {
      XEvent event;
      while (XCheckTypedEvent(display, ClientMessage, &event)) {
        const XClientMessageEvent& m = event.xclient;
        if (m.window != window || m.message_type != state || Atom(m.data.l[1]) != fullScreen) {
          continue;
        }
        if (m.data.l[0] == 1) {
          XMoveResizeWindow(display, window, 0, 0, kScreenWidth, kScreenHeight);
        } else {
          XResizeWindow(display, window, width, height);
        }
        XSync(display, False);
        return m.data.l[0];
      }
      std::this_thread::sleep_for(Millis(20));
    }
    return std::nullopt;
  }

  // Whether `window` asked to go without decorations (what the player does
  // when no window manager is there to ask).
  bool Undecorated(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, XInternAtom(display, "_MOTIF_WM_HINTS", False), 0, 5, False,
                       AnyPropertyType, &type, &format, &count, &after, &data);
    if (data) XFree(data);
    return count > 0;
  }

  Display* display = nullptr;

 private:
  Window root = 0, check = 0;
  Atom state = 0, fullScreen = 0;
};

TEST_F(HostFullScreen, WindowManagerIsAskedWhenThereIsOne) {
  HostSession session({"--eye", "left", RedBlueMp4(false)});
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  FakeWindowManager manager(session.server.Display());
  ASSERT_NE(manager.display, nullptr);
  ASSERT_TRUE(session.WaitForPosition(400));

  ASSERT_TRUE(session.Press(XK_f, "full screen"));
  EXPECT_EQ(manager.Serve(session.window, 320, 240), 1);
  EXPECT_FALSE(manager.Undecorated(session.window));
  ExpectWindowSize(session, kScreenWidth, kScreenHeight);
  ExpectOnly(session.SampleColors(10), Color::kRed);

  ASSERT_TRUE(session.Press(XK_f, "windowed"));
  EXPECT_EQ(manager.Serve(session.window, 320, 240), 0);
  ExpectWindowSize(session, 320, 240);
  ExpectOnly(session.SampleColors(8), Color::kRed);
  EXPECT_EQ(session.Quit(), 0);
}

using HostLayoutSource = HostProgramTest;

// The stacked red-over-blue movie, told apart from side by side by what the
// left eye sees.
TEST_F(HostLayoutSource, MovieInformationThenCommandLine) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* line;
    std::optional<Color> leftEye;  // nothing: the halves are cut the wrong way
  } cases[] = {
      {"FromTheMovie", {}, "layout top-bottom left-first from the movie", Color::kRed},
      {"LayoutOptionWins",
       {"--layout", "side-by-side"},
       "layout side-by-side left-first from the command line",
       std::nullopt},
      {"SwapOptionWins", {"--swap"}, "layout top-bottom left-first from the movie", Color::kBlue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--eye", "left", RedBlueWithStereoModeMkv("top_bottom")});
    HostSession session(args);
    ASSERT_TRUE(session.Ready()) << session.play.Errors();
    EXPECT_TRUE(session.play.WaitForLine(c.line, Millis(10000)).has_value())
        << session.play.Output();
    ASSERT_TRUE(session.WaitForPosition(400));
    const auto samples = session.SampleColors(12);
    if (c.leftEye) {
      ExpectOnly(samples, *c.leftEye);
    } else {
      ExpectMixed(samples);
    }
    EXPECT_EQ(session.Quit(), 0);
  }
}

TEST_F(HostLayoutSource, FileNameTagsAndTheGuess) {
  const std::string tb = RedBlueMp4(true), sbs = RedBlueMp4(false);
  const char* const sideBySide = "layout side-by-side left-first from the file name";
  const char* const topBottom = "layout top-bottom left-first from the file name";
  const struct {
    std::string name;
    const std::string& target;
    const char* line;
    std::optional<Color> leftEye;  // what the left eye sees, where it is looked at
  } cases[] = {
      {"Film.SBS.mp4", sbs, sideBySide, std::nullopt},
      {"Film (2020) HSBS.mp4", sbs, sideBySide, std::nullopt},
      {"film.half-sbs.mp4", sbs, sideBySide, std::nullopt},
      {"Film.FSBS.mp4", sbs, sideBySide, std::nullopt},
      {"Film.3D.SBS.mp4", sbs, sideBySide, std::nullopt},
      {"Film.SBS.RL.mp4", sbs, "layout side-by-side right-first from the file name", Color::kBlue},
      {"Film.TAB.mp4", tb, topBottom, Color::kRed},
      {"Film.HTAB.mp4", tb, topBottom, std::nullopt},
      {"Film.OU.mp4", tb, topBottom, std::nullopt},
      {"Film.H-OU.mp4", tb, topBottom, std::nullopt},
      {"Film_Half-OU.mp4", tb, topBottom, std::nullopt},
      // A movie without information plays as before, and says so.
      {"Film.mp4", sbs, "layout side-by-side left-first from a guess", Color::kRed},
  };
  // One player goes through them all with n.
  std::vector<std::string> args = {"--eye", "left"};
  for (const auto& c : cases) args.push_back(Named(c.target, c.name));
  HostSession session(args);
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto line = session.play.WaitForLine("layout ", Millis(10000));
    ASSERT_TRUE(line.has_value()) << session.play.Output();
    EXPECT_EQ(*line, c.line);
    if (c.leftEye) {
      ASSERT_TRUE(session.WaitForPosition(300));
      ExpectOnly(session.SampleColors(8), *c.leftEye);
      const std::string title = session.probe.Title(session.window);
      const bool guessed = std::string(c.line).find("a guess") != std::string::npos;
      EXPECT_EQ(title.find(" - layout guessed") != std::string::npos, guessed) << title;
    }
    ASSERT_TRUE(session.Press(XK_n, "next movie"));
  }
  EXPECT_EQ(session.play.WaitForExit(Millis(10000)), 0) << session.play.Errors();
}

using HostMovieList = HostProgramTest;

TEST_F(HostMovieList, NextPreviousAndTheEndOfEachMovie) {
  const std::string first = TestPatternMp4();
  const std::string second = OtherTestPatternMp4();
  HostSession session({first, second});
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  const auto expect = [&](const std::string& line) {
    EXPECT_TRUE(session.play.WaitForLine(line, Millis(15000)).has_value())
        << "no '" << line << "' in:\n"
        << session.play.Output();
  };
  expect("movie 1 of 2: " + first);
  expect("end of file");  // the first ends by itself and the second follows
  expect("movie 2 of 2: " + second);
  ASSERT_TRUE(session.WaitForPosition(200));
  ASSERT_TRUE(session.Press(XK_Prior, "previous movie"));
  expect("movie 1 of 2: " + first);
  ASSERT_TRUE(session.WaitForPosition(200));
  ASSERT_TRUE(session.Press(XK_n, "next movie"));
  expect("movie 2 of 2: " + second);
  expect("end of file");
  EXPECT_EQ(session.play.WaitForExit(Millis(15000)), 0) << session.play.Errors();
  EXPECT_EQ(session.play.Output().find("movie 3"), std::string::npos);
}

using HostSettingsFile = HostProgramTest;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(HostSettingsFile, ReadOverriddenAndWrittenBack) {
  const fs::path config = fs::path(ScratchDir()) / "config";
  const fs::path file = config / "velmora" / "velmora-play.conf";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "eye = left\nthis is not a setting\nvolume = 40\nswap = yes\n";
  const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config.string()};
  // A right-eye-first movie: the swap setting turns its order back.
  const std::string rightFirst = Named(RedBlueMp4(false), "Film.SBS.RL.mp4");

  {
    // The file's settings show; the bad line is reported and skipped.
    HostSession session({rightFirst}, env);
    ASSERT_TRUE(session.Ready()) << session.play.Errors();
    ASSERT_TRUE(session.WaitForPosition(400));
    ExpectOnly(session.SampleColors(12), Color::kRed);
    EXPECT_NE(session.play.Errors().find("velmora-play: " + file.string() +
                                         ": line 2: not a 'key = value' line (skipped)\n"),
              std::string::npos)
        << session.play.Errors();
    EXPECT_EQ(session.Quit(), 0);
  }
  {
    // The command line wins for the run, and w keeps what is in effect.
    HostSession session({"--eye", "right", rightFirst}, env);
    ASSERT_TRUE(session.Ready()) << session.play.Errors();
    ASSERT_TRUE(session.WaitForPosition(400));
    ExpectOnly(session.SampleColors(12), Color::kBlue);
    ASSERT_TRUE(session.Press(XK_f, "full screen"));
    ASSERT_TRUE(session.Press(XK_w, "settings written to " + file.string()));
    EXPECT_EQ(session.Quit(), 0);
  }
  // Written in place: the values of the keys, and the line the player does
  // not understand where it was; the keys the file lacked at its end.
  EXPECT_EQ(ReadText(file),
            "eye = right\nthis is not a setting\nvolume = 40\nswap = yes\noutput = pageflip\n"
            "fullscreen = yes\n");
  {
    // The next run starts from what was written: full screen, the right eye,
    // and on a left-first movie the views swapped.
    HostSession session({RedBlueMp4(false)}, env);
    ASSERT_TRUE(session.Ready()) << session.play.Errors();
    ASSERT_TRUE(session.WaitForPosition(400));
    ExpectWindowSize(session, kScreenWidth, kScreenHeight);
    ExpectOnly(session.SampleColors(10), Color::kRed);
    EXPECT_EQ(session.play.Errors(),
              "velmora-play: " + file.string() + ": line 2: not a 'key = value' line (skipped)\n");
    EXPECT_EQ(session.Quit(), 0);
  }
}

// w on a file the user may not write says so in one line and leaves it as
// it is; once it may be written, w writes it and keeps its mode.
TEST_F(HostSettingsFile, WKeepsTheModeAndRefusesAReadOnlyFile) {
  const fs::path config = fs::path(ScratchDir()) / "read-only-config";
  const fs::path file = config / "velmora" / "velmora-play.conf";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "volume = 40\n";
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  HostSession session({TestPatternMp4()}, {"XDG_CONFIG_HOME=" + config.string()});
  ASSERT_TRUE(session.Ready()) << session.play.Errors();

  session.probe.PressKey(session.window, XK_w);
  // The next key's answer comes after w's.
  ASSERT_TRUE(session.Press(XK_s, "eyes swapped"));
  EXPECT_EQ(session.play.Errors(), "velmora-play: the settings were not written: cannot write " +
                                       file.string() + ": it is read-only\n");
  EXPECT_EQ(session.play.Output().find("settings written"), std::string::npos);
  EXPECT_EQ(ReadText(file), "volume = 40\n");

  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  ASSERT_TRUE(session.Press(XK_w, "settings written to " + file.string()));
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_NE(ReadText(file).find("swap = yes\n"), std::string::npos) << ReadText(file);
  EXPECT_EQ(session.Quit(), 0);
}

}  // namespace
}  // namespace velmora::test
