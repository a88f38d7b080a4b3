// A WinForms host: a black panel holds the library's video panel (its Handle
// is the library's window), centred at the shape of one eye's picture, with a
// play/pause button, a position slider, an eye-mode menu, an output menu (the
// display at hand: shutter glasses, red/cyan, a passive 3D monitor, a 3D TV,
// 2D), an emitter port box and a status line, which says why a movie did not
// open and what went wrong while it played (the library's last error, a
// VelmoraException). Keys (while the video has the keyboard focus, as it has at start;
// click it to give it back, Escape in the port box does too): space
// play/pause, Left/Right seek 5 s, 1/2/3 eyes, Q or Escape quit.
//
//   mono VelmoraPlayer.exe [MOVIE] [--port NAME] [--self-test SECONDS]
//
// Builds with Mono (mono-mcs, libmono-system-windows-forms4.0-cil), in this folder:
//   mcs -target:winexe -out:VelmoraPlayer.exe -r:System.Windows.Forms.dll \
//       -r:System.Drawing.dll Velmora.cs MovieShape.cs WinFormsPlayer.cs SelfTest.cs
// and, the same sources, with any C# compiler on Windows against velmora.dll.
// SelfTest.cs is the --self-test driver; a host of its own leaves it out
// (with the two lines of Main that use it).
using System;
using System.Drawing;
using System.IO;
using System.Windows.Forms;

namespace Velmora
{
    // The library's window: a panel that takes the keyboard focus and keeps
    // the arrow keys for itself.
    public sealed class VideoPanel : Panel
    {
        public VideoPanel()
        {
            SetStyle(ControlStyles.Selectable, true);
            TabStop = true;
            BackColor = Color.Black;
        }

        protected override bool IsInputKey(Keys keyData)
        {
            Keys key = keyData & Keys.KeyCode;
            return key == Keys.Left || key == Keys.Right || key == Keys.Up || key == Keys.Down ||
                   base.IsInputKey(keyData);
        }

        protected override void OnMouseDown(MouseEventArgs e)
        {
            Focus();
            base.OnMouseDown(e);
        }
    }

    public sealed class PlayerForm : Form
    {
        private static readonly string[] EyeNames = { "Both eyes", "Left eye", "Right eye" };
        // The output modes in the order of OutputMode, by the display each is for.
        private static readonly string[] OutputNames = {
            "Shutter glasses", "One eye", "Red/cyan", "Passive 3D (rows)", "Columns",
            "Checkerboard", "3D TV side by side", "3D TV top/bottom", "2D" };

        internal readonly Panel Area = new Panel();
        internal readonly VideoPanel Video = new VideoPanel();
        internal readonly Button PlayButton = new Button();
        internal readonly TrackBar Slider = new TrackBar();
        internal readonly Label Clock = new Label();
        internal readonly ComboBox EyeBox = new ComboBox();
        internal readonly ComboBox OutputBox = new ComboBox();
        internal readonly TextBox PortBox = new TextBox();
        internal readonly Label Status = new Label();
        private readonly Timer ticker = new Timer();
        private long endPosition = -1;  // the position at the end of file while playing, -1 before
        private DateTime endSince;
        private readonly string movie;
        internal VelmoraHandle Player { get; private set; }
        // One eye's display aspect, or the whole picture's in the output 2d;
        // the video panel has this shape.
        internal double Aspect { get; private set; }
        internal double EyeAspect { get; private set; }
        internal double WholeAspect { get; private set; }
        private bool topBottom;

        public int ExitCode { get; set; }
        // The movie given at start that does not open ends the run (the self-test's
        // runs); otherwise the status line says why and the window stays.
        public bool QuitIfTheMovieDoesNotOpen { get; set; }
        // Called once the movie plays (the self-test hooks in here).
        public event EventHandler Playing;

        public PlayerForm(string movie, string port)
        {
            this.movie = movie;
            MovieShape shape = MovieShape.Probe(movie);
            topBottom = MovieShape.TopBottom(shape, movie);
            EyeAspect = MovieShape.EyeAspect(shape, topBottom, movie);
            WholeAspect = shape != null ? shape.FrameAspect : 0;
            Aspect = EyeAspect;

            Text = "Velmora - WinForms";
            ClientSize = new Size(640, 410);

            Area.Dock = DockStyle.Fill;
            Area.BackColor = Color.Black;
            Area.Controls.Add(Video);
            Area.Resize += delegate { PlaceVideo(); };
            PlayButton.Text = "Pause";
            PlayButton.AutoSize = true;
            Slider.Minimum = 0;
            Slider.Maximum = 1;
            Slider.TickStyle = TickStyle.None;
            Slider.Dock = DockStyle.Fill;
            Clock.AutoSize = true;
            Clock.Anchor = AnchorStyles.Left;
            EyeBox.DropDownStyle = ComboBoxStyle.DropDownList;
            EyeBox.Items.AddRange(EyeNames);
            EyeBox.SelectedIndex = 0;
            EyeBox.Width = 90;
            OutputBox.DropDownStyle = ComboBoxStyle.DropDownList;
            OutputBox.Items.AddRange(OutputNames);
            OutputBox.SelectedIndex = (int)OutputMode.PageFlip;
            OutputBox.Width = 130;
            PortBox.Text = port;
            PortBox.Width = 90;
            foreach (Control c in new Control[] { PlayButton, Slider, EyeBox, OutputBox }) c.TabStop = false;

            // The position slider has a row of its own, with the play button
            // and the clock: it takes what they leave of the width.
            var seekBar = new TableLayoutPanel { Dock = DockStyle.Bottom, Height = 34, ColumnCount = 3, RowCount = 1 };
            seekBar.ColumnStyles.Add(new ColumnStyle(SizeType.AutoSize));
            seekBar.ColumnStyles.Add(new ColumnStyle(SizeType.Percent, 100));
            seekBar.ColumnStyles.Add(new ColumnStyle(SizeType.AutoSize));
            seekBar.Controls.AddRange(new Control[] { PlayButton, Slider, Clock });
            var bar = new TableLayoutPanel { Dock = DockStyle.Bottom, Height = 34, ColumnCount = 4, RowCount = 1 };
            for (int i = 0; i < 4; ++i) bar.ColumnStyles.Add(new ColumnStyle(SizeType.AutoSize));
            bar.Controls.AddRange(new Control[] {
                EyeBox, OutputBox, new Label { Text = "Port", AutoSize = true, Anchor = AnchorStyles.Left }, PortBox });
            // The status line asks for no width of its own: a long message is cut.
            Status.Dock = DockStyle.Bottom;
            Status.Height = 20;
            Status.AutoEllipsis = true;
            // Docked from the last added on: the status line at the bottom, the
            // menus' row above it, the slider's above that, the area in what is left.
            Controls.Add(Area);
            Controls.Add(seekBar);
            Controls.Add(bar);
            Controls.Add(Status);
            ActiveControl = Video;

            Shown += delegate { Start(); };
            FormClosing += delegate { Shutdown(); };
        }

        // Once the form is shown the panel's window exists: the library takes it.
        private void Start()
        {
            Player = NativeMethods.VelmoraCreateNew(Video.Handle);
            Console.WriteLine("video area 0x{0:x}", Area.Handle.ToInt64());
            Console.WriteLine("video window 0x{0:x}", Video.Handle.ToInt64());
            Video.Resize += delegate { NativeMethods.VelmoraStereoWindowSizeChanged(Player); };
            Video.KeyDown += (sender, e) => { e.Handled = HandleKey(e.KeyCode); };
            PlayButton.Click += delegate { TogglePlay(); };
            Slider.Scroll += delegate { NativeMethods.VelmoraPlayerSeek(Player, Slider.Value * 100L); };
            EyeBox.SelectedIndexChanged += delegate {
                NativeMethods.VelmoraStereoLRBoth(Player, EyeBox.SelectedIndex);
            };
            OutputBox.SelectedIndexChanged += delegate { UseOutput((OutputMode)OutputBox.SelectedIndex); };
            PortBox.KeyDown += (sender, e) => {
                if (e.KeyCode == Keys.Enter) NativeMethods.VelmoraStereoSetCOMPort(Player, PortBox.Text);
                if (e.KeyCode == Keys.Escape) Video.Focus();
            };

            if (PortBox.Text.Length > 0) NativeMethods.VelmoraStereoSetCOMPort(Player, PortBox.Text);
            NativeMethods.VelmoraStereoVerticalLR(Player, topBottom ? 1 : 0);
            NativeMethods.VelmoraStereoStart(Player);
            ticker.Interval = 250;
            ticker.Tick += delegate { Tick(); };
            ticker.Start();
            Video.Focus();
            if (!OpenMovie(movie))
            {
                if (!QuitIfTheMovieDoesNotOpen) return;
                Console.Error.WriteLine("VelmoraPlayer: {0}", Status.Text);
                ExitCode = 1;
                Close();
                return;
            }
            if (Playing != null) Playing(this, EventArgs.Empty);
        }

        // Opens and plays `path` (what a file dialog would call); when it does not
        // open, the status line says why in the library's words.
        internal bool OpenMovie(string path)
        {
            try
            {
                VelmoraException.Open(Player, path);
            }
            catch (VelmoraException error)
            {
                Status.Text = error.Message;
                return false;
            }
            Status.Text = "";
            Slider.Maximum = (int)Math.Max(NativeMethods.VelmoraPlayerGetDuration(Player) / 100, 1);
            NativeMethods.VelmoraPlayerPlay(Player);
            return true;
        }

        private void PlaceVideo() { Video.Bounds = MovieShape.Fit(Area.ClientSize, Aspect); }

        // The output 2d shows the whole picture: the video panel takes its shape.
        private void UseOutput(OutputMode mode)
        {
            NativeMethods.VelmoraStereoSetOutputMode(Player, (int)mode);
            Aspect = mode == OutputMode.TwoD ? WholeAspect : EyeAspect;
            PlaceVideo();
        }

        private bool HandleKey(Keys key)
        {
            switch (key)
            {
                case Keys.Space: TogglePlay(); return true;
                case Keys.Left: Skip(-5000); return true;
                case Keys.Right: Skip(5000); return true;
                case Keys.D1: EyeBox.SelectedIndex = 0; return true;
                case Keys.D2: EyeBox.SelectedIndex = 1; return true;
                case Keys.D3: EyeBox.SelectedIndex = 2; return true;
                case Keys.Q: case Keys.Escape: Close(); return true;
                default: return false;
            }
        }

        private void TogglePlay()
        {
            if (NativeMethods.VelmoraPlayerIsPlaying(Player) != 0) NativeMethods.VelmoraPlayerPause(Player);
            else NativeMethods.VelmoraPlayerPlay(Player);
        }

        // Not before the start nor past the end (where the library shows the
        // last picture).
        private void Skip(long ms)
        {
            long target = Math.Max(NativeMethods.VelmoraPlayerGetCurrentPlayingTime(Player) + ms, 0);
            long duration = NativeMethods.VelmoraPlayerGetDuration(Player);
            NativeMethods.VelmoraPlayerSeek(Player, duration > 0 ? Math.Min(target, duration) : target);
        }

        private static string FormatClock(long ms)
        {
            double s = Math.Max(ms, 0) / 1000.0;
            return string.Format("{0}:{1:00.0}", (int)(s / 60), s % 60);
        }

        private void Tick()
        {
            long position = NativeMethods.VelmoraPlayerGetCurrentPlayingTime(Player);
            long duration = NativeMethods.VelmoraPlayerGetDuration(Player);
            bool playing = NativeMethods.VelmoraPlayerIsPlaying(Player) != 0;
            PlayButton.Text = playing ? "Pause" : "Play";
            Slider.Value = (int)Math.Min(Math.Max(position / 100, 0), Slider.Maximum);
            Clock.Text = FormatClock(position) + " / " + FormatClock(duration);
            Text = string.Format("Velmora - WinForms - {0} Hz", NativeMethods.VelmoraStereoGetFrequency(Player));
            if (NativeMethods.VelmoraPlayerIsOpened(Player) != 0)
            {
                VelmoraException fault = VelmoraException.LastError(Player);  // found while playing
                if (fault != null) Status.Text = fault.Message;
            }
            if (PlayedToTheEnd(position, playing)) NativeMethods.VelmoraPlayerStop(Player);  // back to the start, paused
        }

        // The movie has played to its end: the whole file read while playing,
        // and the last picture shown for a second (the library goes on playing
        // it). A movie paused at its end, by a pause or a seek there, has not.
        private bool PlayedToTheEnd(long position, bool playing)
        {
            if (NativeMethods.VelmoraPlayerIsEOF(Player) == 0 || !playing)
            {
                endPosition = -1;
                return false;
            }
            if (position != endPosition)
            {
                endPosition = position;
                endSince = DateTime.UtcNow;
                return false;
            }
            return (DateTime.UtcNow - endSince).TotalSeconds >= 1.0;
        }

        private void Shutdown()
        {
            ticker.Stop();
            if (Player != null) Player.Dispose();  // before the window goes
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
            var form = new PlayerForm(movie, port) { QuitIfTheMovieDoesNotOpen = selfTest > 0 };
            // An exception in an event handler makes the exit code 1, and the
            // player goes on.
            Application.SetUnhandledExceptionMode(UnhandledExceptionMode.CatchException);
            Application.ThreadException += (sender, e) => {
                Console.Error.WriteLine(e.Exception);
                form.ExitCode = 1;
            };
            SelfTest test = selfTest > 0 ? new SelfTest(form, selfTest) : null;
            Application.Run(form);
            return test != null ? test.ExitCode(form.ExitCode) : form.ExitCode;
        }
    }
}
