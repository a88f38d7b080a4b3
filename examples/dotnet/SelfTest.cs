// WinFormsPlayer.cs's --self-test driver: plays for a given time, driving the
// form's controls the way a user would, and checks what the player does.
// Keys reach the control that has the keyboard focus the way typed keys do:
// on Windows through SendKeys; with Mono on X11, where SendKeys needs a
// window manager to have made the form active, as key events of the X
// server sent to the form's window, which WinForms hands to its focused
// control. Clicks and menu choices are posted to the form's message queue.
using System;
using System.Collections.Generic;
using System.Drawing;
using System.Runtime.InteropServices;
using System.Windows.Forms;

namespace Velmora
{
    public sealed class SelfTest
    {
        // A seek lands on the picture at its target: within this of it.
        private const long SeekLandingMs = 100;

        private readonly PlayerForm form;
        private readonly double seconds;
        private readonly List<string> failures = new List<string>();
        private bool started;

        public SelfTest(PlayerForm form, double seconds)
        {
            this.form = form;
            this.seconds = seconds;
            form.Playing += delegate { Start(); };
        }

        // The form's own exit code, or 1 when a check failed or the run never began.
        public int ExitCode(int formCode)
        {
            if (!started) failures.Add("the movie never played");
            Console.WriteLine("self-test: {0}", failures.Count == 0 ? "passed" : failures.Count + " check(s) failed");
            return formCode != 0 || failures.Count > 0 ? 1 : 0;
        }

        private void Check(string what, bool ok)
        {
            if (ok) return;
            failures.Add(what);
            Console.Error.WriteLine("self-test: FAILED: {0}", what);
        }

        private long Position { get { return NativeMethods.VelmoraPlayerGetCurrentPlayingTime(form.Player); } }
        private bool IsPlaying { get { return NativeMethods.VelmoraPlayerIsPlaying(form.Player) != 0; } }

        private void Post(Action action) { form.BeginInvoke(action); }

        private void Key(string keys)
        {
            if (Environment.OSVersion.Platform == PlatformID.Unix) X11Keys.Press(form.Handle, keys);
            else SendKeys.Send(keys);
        }

        // The video panel has the eye's shape (or the whole picture's in the
        // output 2d), as large as the area allows, centred in it.
        private void CheckFitted(string when, double aspect)
        {
            Size area = form.Area.ClientSize;
            Rectangle video = form.Video.Bounds;
            double shape = video.Height > 0 ? (double)video.Width / video.Height : 0;
            bool ok = Math.Abs(shape - aspect) <= aspect * 0.01 &&
                      (video.Width == area.Width || video.Height == area.Height) &&
                      Math.Abs(video.Left - (area.Width - video.Right)) <= 1 &&
                      Math.Abs(video.Top - (area.Height - video.Bottom)) <= 1;
            Check(string.Format("{0}: the video panel {1} in {2} has the aspect {3:0.000}, centred",
                                when, video, area, aspect), ok);
        }

        private void Start()
        {
            started = true;
            // Under a bare X server no window manager activates the form.
            form.Activate();
            long target = 0, sliderTarget = 0;
            Action<string, long> seekKey = (keys, step) => {
                // Past the end a seek lands on the last picture, at the end.
                target = Math.Min(Math.Max(Position + step, 0),
                                  NativeMethods.VelmoraPlayerGetDuration(form.Player));
                Key(keys);
            };
            Action<string> checkLanded = what => {
                long landed = Position;
                Check(string.Format("{0} landed at {1} ms, within {2} ms of {3} ms, and paused",
                                    what, landed, SeekLandingMs, target),
                      Math.Abs(landed - target) <= SeekLandingMs && !IsPlaying);
            };
            int width = form.ClientSize.Width, height = form.ClientSize.Height;
            // A movie that is not there: the status line names it, the library's code
            // is the one for it.
            string missing = System.IO.Path.Combine(AppDomain.CurrentDomain.BaseDirectory, "no-such-movie.mkv");
            var steps = new List<KeyValuePair<double, Action>> {
                Step(0.00, () => Check("the movie opened and plays",
                    NativeMethods.VelmoraPlayerIsOpened(form.Player) != 0 && IsPlaying)),
                Step(0.005, () => Check(string.Format("the status line is clear while the movie plays: '{0}'",
                                                      form.Status.Text), form.Status.Text == "")),
                Step(0.01, () => Check("the video has the keyboard focus", form.Video.Focused)),
                Step(0.02, () => CheckFitted("at start", form.EyeAspect)),
                Step(0.03, () => {
                    Rectangle port = form.RectangleToClient(form.PortBox.RectangleToScreen(form.PortBox.ClientRectangle));
                    Check(string.Format("the port box {0} fits the window's {1}", port, form.ClientSize),
                          port.Right <= form.ClientSize.Width && port.Bottom <= form.ClientSize.Height);
                }),
                Step(0.04, () => {
                    int slider = form.Slider.Width, window = form.ClientSize.Width;
                    Check(string.Format("the position slider is {0} of the window's {1} pixels wide, a third at least",
                                        slider, window), slider * 3 >= window);
                }),
                Step(0.06, () => Post(() => form.PlayButton.PerformClick())),
                Step(0.12, () => Check("paused by the button", !IsPlaying)),
                Step(0.14, () => seekKey("{RIGHT}", 5000)),
                Step(0.26, () => checkLanded("Right (+5 s)")),
                Step(0.28, () => seekKey("{LEFT}", -5000)),
                Step(0.40, () => checkLanded("Left (-5 s)")),
                Step(0.42, () => Key(" ")),
                Step(0.48, () => Check("playing again by the space key", IsPlaying)),
                Step(0.50, () => {
                    sliderTarget = NativeMethods.VelmoraPlayerGetDuration(form.Player) / 2;
                    Post(() => {  // what dragging the slider does
                        form.Slider.Value = (int)(sliderTarget / 100);
                        NativeMethods.VelmoraPlayerSeek(form.Player, form.Slider.Value * 100L);
                    });
                }),
                Step(0.58, () => Check("the slider moved playback", Math.Abs(Position - sliderTarget) < 1500)),
                Step(0.60, () => Key("2")),
                Step(0.64, () => Check("key 2 chose the left eye", form.EyeBox.SelectedIndex == 1)),
                Step(0.66, () => Post(() => form.EyeBox.SelectedIndex = 2)),
                Step(0.70, () => Check("the menu chose the right eye", form.EyeBox.SelectedIndex == 2)),
                Step(0.72, () => Key("1")),
                Step(0.76, () => Check("key 1 chose both eyes", form.EyeBox.SelectedIndex == 0)),
                Step(0.78, () => Post(() => form.ClientSize = new Size(width + 160, height + 45))),
                Step(0.80, () => Post(() => form.OutputBox.SelectedIndex = (int)OutputMode.Anaglyph)),
                Step(0.82, () => Check("the output menu chose red/cyan, and the display presents",
                    form.OutputBox.SelectedIndex == (int)OutputMode.Anaglyph &&
                    NativeMethods.VelmoraStereoGetFrequency(form.Player) > 0)),
                Step(0.84, () => Post(() => form.OutputBox.SelectedIndex = (int)OutputMode.TwoD)),
                Step(0.87, () => CheckFitted("in the output 2d", form.WholeAspect)),
                Step(0.89, () => Post(() => form.OutputBox.SelectedIndex = (int)OutputMode.PageFlip)),
                Step(0.92, () => CheckFitted("after a resize, back in page flip", form.EyeAspect)),
                Step(0.94, () => Check("the stereo display flips", NativeMethods.VelmoraStereoGetFrequency(form.Player) > 0)),
                Step(0.95, () => Post(() => form.OpenMovie(missing))),
                Step(0.97, () => {
                    VelmoraException error = VelmoraException.LastError(form.Player);
                    Check(string.Format("the status line says why '{0}' did not open: '{1}'", missing, form.Status.Text),
                          form.Status.Text.Contains(missing) && error != null && error.Code == ErrorCode.NotFound &&
                          error.Message == form.Status.Text);
                }),
                Step(1.00, () => Key("q")),
                // q ends the run; should it not, the run ends anyway, failed.
                Step(1.00 + 3 / seconds, () => { Check("q quit", false); form.Close(); }),
            };
            DateTime start = DateTime.UtcNow;
            int next = 0;
            var stepper = new Timer { Interval = 20 };
            // One step a tick: what a step posted or sent is handled before the
            // next one runs, even when the loop runs late.
            stepper.Tick += delegate {
                double elapsed = (DateTime.UtcNow - start).TotalSeconds;
                if (next < steps.Count && steps[next].Key <= elapsed) steps[next++].Value();
                if (next == steps.Count) stepper.Stop();
            };
            stepper.Start();
        }

        private KeyValuePair<double, Action> Step(double fraction, Action action)
        {
            return new KeyValuePair<double, Action>(fraction * seconds, action);
        }
    }

    // A key press and release sent by the X server to a window (Mono on X11,
    // where a control's Handle is its X window).
    internal static class X11Keys
    {
        [StructLayout(LayoutKind.Sequential)]
        private struct XKeyEvent
        {
            public int type;
            public UIntPtr serial;
            public int sendEvent;
            public IntPtr display;
            public UIntPtr window, root, subwindow, time;
            public int x, y, xRoot, yRoot;
            public uint state, keycode;
            public int sameScreen;
            // XEvent is a union of 24 longs; the rest of it.
            [MarshalAs(UnmanagedType.ByValArray, SizeConst = 24)] public long[] pad;
        }

        private const int KeyPress = 2, KeyRelease = 3;
        private const long KeyPressMask = 1, KeyReleaseMask = 2;

        [DllImport("libX11.so.6")] private static extern IntPtr XOpenDisplay(IntPtr name);
        [DllImport("libX11.so.6")] private static extern int XCloseDisplay(IntPtr display);
        [DllImport("libX11.so.6")] private static extern UIntPtr XStringToKeysym(string name);
        [DllImport("libX11.so.6")] private static extern byte XKeysymToKeycode(IntPtr display, UIntPtr keysym);
        [DllImport("libX11.so.6")] private static extern UIntPtr XDefaultRootWindow(IntPtr display);
        [DllImport("libX11.so.6")]
        private static extern int XSendEvent(IntPtr display, UIntPtr window, bool propagate, IntPtr mask, ref XKeyEvent e);
        [DllImport("libX11.so.6")] private static extern int XFlush(IntPtr display);

        // The X key names of SendKeys' texts that the self-test sends.
        private static readonly Dictionary<string, string> Names = new Dictionary<string, string> {
            { " ", "space" }, { "{RIGHT}", "Right" }, { "{LEFT}", "Left" }, { "1", "1" }, { "2", "2" },
            { "3", "3" }, { "q", "q" } };

        public static void Press(IntPtr window, string keys)
        {
            IntPtr display = XOpenDisplay(IntPtr.Zero);
            if (display == IntPtr.Zero) return;
            var e = new XKeyEvent {
                display = display, window = (UIntPtr)(ulong)window.ToInt64(), root = XDefaultRootWindow(display),
                sameScreen = 1, keycode = XKeysymToKeycode(display, XStringToKeysym(Names[keys])),
                pad = new long[24] };
            foreach (int type in new[] { KeyPress, KeyRelease })
            {
                e.type = type;
                XSendEvent(display, e.window, true, (IntPtr)(type == KeyPress ? KeyPressMask : KeyReleaseMask), ref e);
            }
            XFlush(display);
            XCloseDisplay(display);
        }
    }
}
