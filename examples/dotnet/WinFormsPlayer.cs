// A WinForms host: a Panel's Handle is the library's video window, with a
// play/pause button, a position slider, an eye-mode menu, an output menu (the
// display at hand: shutter glasses, red/cyan, a passive 3D monitor, a 3D TV,
// 2D) and an emitter port box. Keys: space play/pause, Left/Right seek 5 s, 1/2/3 eyes, Q quit.
//
//   mono VelmoraPlayer.exe [MOVIE] [--port NAME] [--self-test SECONDS]
//
// Builds with Mono (mono-mcs, libmono-system-windows-forms4.0-cil):
//   mcs -target:winexe -out:VelmoraPlayer.exe -r:System.Windows.Forms.dll \
//       -r:System.Drawing.dll Velmora.cs WinFormsPlayer.cs
// and, the same sources, with any C# compiler on Windows against velmora.dll.
using System;
using System.Collections.Generic;
using System.Drawing;
using System.IO;
using System.Windows.Forms;

namespace Velmora
{
    public sealed class PlayerForm : Form
    {
        private static readonly string[] EyeNames = { "Both eyes", "Left eye", "Right eye" };
        // The output modes in the order of OutputMode, by the display each is for.
        private static readonly string[] OutputNames = {
            "Shutter glasses", "One eye", "Red/cyan", "Passive 3D (rows)", "Columns",
            "Checkerboard", "3D TV side by side", "3D TV top/bottom", "2D" };

        private readonly Panel video = new Panel();
        private readonly Button playButton = new Button();
        private readonly TrackBar slider = new TrackBar();
        private readonly Label clock = new Label();
        private readonly ComboBox eyeBox = new ComboBox();
        private readonly ComboBox outputBox = new ComboBox();
        private readonly TextBox portBox = new TextBox();
        private readonly Timer ticker = new Timer();
        private readonly string movie;
        private readonly double selfTestSeconds;
        private VelmoraHandle player;
        private readonly List<string> failures = new List<string>();

        public int ExitCode { get; private set; }

        public PlayerForm(string movie, string port, double selfTestSeconds)
        {
            this.movie = movie;
            this.selfTestSeconds = selfTestSeconds;
            Text = "Velmora - WinForms";
            ClientSize = new Size(640, 410);
            KeyPreview = true;

            video.Dock = DockStyle.Fill;
            video.BackColor = Color.Black;
            playButton.Text = "Pause";
            playButton.Width = 70;
            slider.Minimum = 0;
            slider.Maximum = 1;
            slider.TickStyle = TickStyle.None;
            slider.Width = 240;
            clock.AutoSize = true;
            eyeBox.DropDownStyle = ComboBoxStyle.DropDownList;
            eyeBox.Items.AddRange(EyeNames);
            eyeBox.SelectedIndex = 0;
            outputBox.DropDownStyle = ComboBoxStyle.DropDownList;
            outputBox.Items.AddRange(OutputNames);
            outputBox.SelectedIndex = (int)OutputMode.PageFlip;
            outputBox.Width = 140;
            portBox.Text = port;
            portBox.Width = 110;
            foreach (Control c in new Control[] { playButton, slider, eyeBox, outputBox }) c.TabStop = false;

            var bar = new FlowLayoutPanel { Dock = DockStyle.Bottom, Height = 34, WrapContents = false };
            bar.Controls.AddRange(new Control[] {
                playButton, slider, clock, eyeBox, outputBox, new Label { Text = "Port", AutoSize = true },
                portBox });
            Controls.Add(video);
            Controls.Add(bar);

            Shown += delegate { Start(); };
            FormClosing += delegate { Shutdown(); };
        }

        // Once the form is shown the panel's window exists: the library takes it.
        private void Start()
        {
            player = NativeMethods.VelmoraCreateNew(video.Handle);
            Console.WriteLine("video window 0x{0:x}", video.Handle.ToInt64());
            video.Resize += delegate { NativeMethods.VelmoraStereoWindowSizeChanged(player); };
            playButton.Click += delegate { TogglePlay(); };
            slider.Scroll += delegate { NativeMethods.VelmoraPlayerSeek(player, slider.Value * 100L); };
            eyeBox.SelectedIndexChanged += delegate {
                NativeMethods.VelmoraStereoLRBoth(player, eyeBox.SelectedIndex);
            };
            outputBox.SelectedIndexChanged += delegate {
                NativeMethods.VelmoraStereoSetOutputMode(player, outputBox.SelectedIndex);
            };
            portBox.KeyDown += (sender, e) => {
                if (e.KeyCode == Keys.Enter) NativeMethods.VelmoraStereoSetCOMPort(player, portBox.Text);
            };
            KeyDown += (sender, e) => {
                if (!portBox.Focused) e.Handled = HandleKey(e.KeyCode);
            };

            if (portBox.Text.Length > 0) NativeMethods.VelmoraStereoSetCOMPort(player, portBox.Text);
            NativeMethods.VelmoraStereoStart(player);
            NativeMethods.VelmoraPlayerOpen(player, movie);
            if (NativeMethods.VelmoraPlayerIsOpened(player) == 0)
            {
                Console.Error.WriteLine("VelmoraPlayer: cannot play {0}", movie);
                ExitCode = 1;
                Close();
                return;
            }
            slider.Maximum = (int)Math.Max(NativeMethods.VelmoraPlayerGetDuration(player) / 100, 1);
            NativeMethods.VelmoraPlayerPlay(player);
            ticker.Interval = 250;
            ticker.Tick += delegate { Tick(); };
            ticker.Start();
            if (selfTestSeconds > 0) StartSelfTest();
        }

        private bool HandleKey(Keys key)
        {
            switch (key)
            {
                case Keys.Space: TogglePlay(); return true;
                case Keys.Left: Skip(-5000); return true;
                case Keys.Right: Skip(5000); return true;
                case Keys.D1: eyeBox.SelectedIndex = 0; return true;
                case Keys.D2: eyeBox.SelectedIndex = 1; return true;
                case Keys.D3: eyeBox.SelectedIndex = 2; return true;
                case Keys.Q: case Keys.Escape: Close(); return true;
                default: return false;
            }
        }

        private void TogglePlay()
        {
            if (NativeMethods.VelmoraPlayerIsPlaying(player) != 0) NativeMethods.VelmoraPlayerPause(player);
            else NativeMethods.VelmoraPlayerPlay(player);
        }

        private void Skip(long ms)
        {
            NativeMethods.VelmoraPlayerSeek(player,
                Math.Max(NativeMethods.VelmoraPlayerGetCurrentPlayingTime(player) + ms, 0));
        }

        private static string Clock(long ms)
        {
            double s = Math.Max(ms, 0) / 1000.0;
            return string.Format("{0}:{1:00.0}", (int)(s / 60), s % 60);
        }

        private void Tick()
        {
            long position = NativeMethods.VelmoraPlayerGetCurrentPlayingTime(player);
            long duration = NativeMethods.VelmoraPlayerGetDuration(player);
            bool playing = NativeMethods.VelmoraPlayerIsPlaying(player) != 0;
            playButton.Text = playing ? "Pause" : "Play";
            slider.Value = (int)Math.Min(Math.Max(position / 100, 0), slider.Maximum);
            clock.Text = Clock(position) + " / " + Clock(duration);
            Text = string.Format("Velmora - WinForms - {0} Hz", NativeMethods.VelmoraStereoGetFrequency(player));
            if (NativeMethods.VelmoraPlayerIsEOF(player) != 0 && !playing) NativeMethods.VelmoraPlayerStop(player);
        }

        // ---- self-test: every action is posted to the form's message queue ----

        private void Check(string what, bool ok)
        {
            if (ok) return;
            failures.Add(what);
            Console.Error.WriteLine("self-test: FAILED: {0}", what);
        }

        private void Post(Action action) { BeginInvoke(action); }

        private void StartSelfTest()
        {
            long target = 0;
            var steps = new List<KeyValuePair<double, Action>> {
                Step(0.00, () => Check("the movie opened and plays",
                    NativeMethods.VelmoraPlayerIsOpened(player) != 0 && NativeMethods.VelmoraPlayerIsPlaying(player) != 0)),
                Step(0.15, () => Post(() => playButton.PerformClick())),
                Step(0.25, () => Check("paused by the button", NativeMethods.VelmoraPlayerIsPlaying(player) == 0)),
                Step(0.30, () => Post(() => HandleKey(Keys.Space))),
                Step(0.40, () => Check("playing again by the key", NativeMethods.VelmoraPlayerIsPlaying(player) != 0)),
                Step(0.45, () => {
                    target = NativeMethods.VelmoraPlayerGetDuration(player) / 2;
                    Post(() => {  // what dragging the slider does
                        slider.Value = (int)(target / 100);
                        NativeMethods.VelmoraPlayerSeek(player, slider.Value * 100L);
                    });
                }),
                Step(0.50, () => Check("the slider moved playback",
                    Math.Abs(NativeMethods.VelmoraPlayerGetCurrentPlayingTime(player) - target) < 1500)),
                Step(0.55, () => Post(() => eyeBox.SelectedIndex = 1)),
                Step(0.62, () => Post(() => HandleKey(Keys.D3))),
                Step(0.69, () => Post(() => eyeBox.SelectedIndex = 0)),
                Step(0.75, () => Post(() => ClientSize = new Size(ClientSize.Width + 80, ClientSize.Height + 45))),
                Step(0.80, () => Post(() => outputBox.SelectedIndex = (int)OutputMode.Anaglyph)),
                Step(0.88, () => Check("the display presents in red/cyan",
                    NativeMethods.VelmoraStereoGetFrequency(player) > 0)),
                Step(0.92, () => Post(() => outputBox.SelectedIndex = (int)OutputMode.PageFlip)),
                Step(0.99, () => Check("the stereo display flips", NativeMethods.VelmoraStereoGetFrequency(player) > 0)),
                Step(1.00, () => Post(Close)),
            };
            DateTime start = DateTime.UtcNow;
            int next = 0;
            var stepper = new Timer { Interval = 20 };
            stepper.Tick += delegate {
                double elapsed = (DateTime.UtcNow - start).TotalSeconds;
                while (next < steps.Count && steps[next].Key <= elapsed) steps[next++].Value();
                if (next == steps.Count) stepper.Stop();
            };
            stepper.Start();
        }

        private KeyValuePair<double, Action> Step(double fraction, Action action)
        {
            return new KeyValuePair<double, Action>(fraction * selfTestSeconds, action);
        }

        private void Shutdown()
        {
            ticker.Stop();
            if (player != null) player.Dispose();  // before the window goes
            if (selfTestSeconds > 0 && ExitCode == 0)
            {
                Console.WriteLine("self-test: {0}", failures.Count == 0 ? "passed" : failures.Count + " check(s) failed");
                ExitCode = failures.Count == 0 ? 0 : 1;
            }
        }

        // The built-in sample: build/sample/velmora-sample.sbs.mp4 of the tree this
        // program was built in or is run from.
        private static string FindSample()
        {
            foreach (string start in new[] { AppDomain.CurrentDomain.BaseDirectory, Environment.CurrentDirectory })
            {
                for (var dir = new DirectoryInfo(start); dir != null; dir = dir.Parent)
                {
                    foreach (string relative in new[] { "sample", Path.Combine("build", "sample") })
                    {
                        string candidate = Path.Combine(dir.FullName, relative, "velmora-sample.sbs.mp4");
                        if (File.Exists(candidate)) return candidate;
                    }
                }
            }
            return null;
        }

        private const string Usage =
            "usage: VelmoraPlayer.exe [MOVIE] [--port NAME] [--self-test SECONDS]\n" +
            "  MOVIE                 path or URL (default: the built-in sample)\n" +
            "  --port NAME           the emitter's serial port (COM1, ttyUSB0, a path)\n" +
            "  --self-test SECONDS   play that long driving the controls, then quit:\n" +
            "                        0 if every call behaved, 1 if not";

        [STAThread]
        public static int Main(string[] args)
        {
            string movie = null, port = "";
            double selfTest = 0;
            for (int i = 0; i < args.Length; ++i)
            {
                if (args[i] == "-h" || args[i] == "--help") { Console.WriteLine(Usage); return 0; }
                if (args[i] == "--port" && i + 1 < args.Length) { port = args[++i]; continue; }
                if (args[i] == "--self-test" && i + 1 < args.Length &&
                    double.TryParse(args[++i], System.Globalization.NumberStyles.Float,
                                    System.Globalization.CultureInfo.InvariantCulture, out selfTest) &&
                    selfTest > 0) continue;
                if (!args[i].StartsWith("-") && movie == null) { movie = args[i]; continue; }
                Console.Error.WriteLine(Usage);
                return 2;
            }
            movie = movie ?? FindSample();
            if (movie == null)
            {
                Console.Error.WriteLine("VelmoraPlayer: no movie given and no built-in sample found " +
                                        "(build the tree, or run scripts/make-sample build/sample/velmora-sample.sbs.mp4)");
                return 1;
            }
            Application.EnableVisualStyles();
            var form = new PlayerForm(movie, port, selfTest);
            // An exception in an event handler counts as a failure, and the
            // player goes on.
            Application.SetUnhandledExceptionMode(UnhandledExceptionMode.CatchException);
            Application.ThreadException += (sender, e) => {
                Console.Error.WriteLine(e.Exception);
                form.failures.Add(e.Exception.Message);
                if (selfTest <= 0) form.ExitCode = 1;
            };
            Application.Run(form);
            return form.ExitCode;
        }
    }
}
