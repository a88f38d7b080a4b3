// What a host learns of a movie before it shows it: how its two views sit in
// the picture and the shape one eye's picture is shown in. The library
// stretches one eye's half of each picture over the whole window it is
// given, so the host gives it a window of that shape, centred on black (Fit).
// The frame's size is asked of FFmpeg's ffprobe tool (the library reports
// none); without it the picture fills the area.
using System;
using System.Diagnostics;
using System.Drawing;
using System.IO;
using System.Text;
using System.Text.RegularExpressions;

namespace Velmora
{
    public sealed class MovieShape
    {
        // A side-by-side frame with a display aspect of at least this holds two
        // full views; a top/bottom one of at most FullTopBottom likewise.
        public const double FullSideBySide = 2.5;
        public const double FullTopBottom = 1.0;

        public int Width, Height;
        public double PixelAspect = 1;   // sample aspect ratio; 1 when unknown
        public string StereoMode = "";   // the Matroska stereo mode, if any
        public string Title = "";

        public double FrameAspect { get { return Height > 0 ? Width * PixelAspect / Height : 0; } }

        // The first video stream's shape; null when ffprobe is missing, the
        // movie has no picture or no answer comes within 10 seconds.
        public static MovieShape Probe(string movie)
        {
            var info = new ProcessStartInfo("ffprobe",
                "-v error -select_streams v:0 -show_entries " +
                "stream=width,height,sample_aspect_ratio:stream_tags=stereo_mode:format_tags=title " +
                "-of default=noprint_wrappers=1 -i " + Quote(movie)) {
                UseShellExecute = false, RedirectStandardOutput = true, RedirectStandardError = true,
                StandardOutputEncoding = Encoding.UTF8, CreateNoWindow = true };
            string output;
            try
            {
                using (Process process = Process.Start(info))
                {
                    process.StandardError.ReadToEndAsync();
                    var reading = process.StandardOutput.ReadToEndAsync();
                    if (!process.WaitForExit(10000)) { process.Kill(); return null; }
                    output = reading.Result;
                }
            }
            catch (Exception) { return null; }  // no ffprobe
            var shape = new MovieShape();
            foreach (string line in output.Split('\n'))
            {
                int equals = line.IndexOf('=');
                if (equals < 0) continue;
                string key = line.Substring(0, equals), value = line.Substring(equals + 1).TrimEnd('\r');
                int number;
                if (key == "width" && int.TryParse(value, out number)) shape.Width = number;
                if (key == "height" && int.TryParse(value, out number)) shape.Height = number;
                if (key == "sample_aspect_ratio") shape.PixelAspect = Ratio(value);
                if (key == "TAG:stereo_mode") shape.StereoMode = value;
                if (key == "TAG:title") shape.Title = value;
            }
            return shape.Width > 0 && shape.Height > 0 ? shape : null;
        }

        // One command-line argument as the C runtime (and Mono) read it back:
        // quoted, with quotes and the backslashes before them escaped.
        private static string Quote(string argument)
        {
            var quoted = new StringBuilder("\"");
            int backslashes = 0;
            foreach (char c in argument)
            {
                if (c == '\\') { ++backslashes; continue; }
                quoted.Append('\\', c == '"' ? backslashes * 2 + 1 : backslashes);
                backslashes = 0;
                quoted.Append(c);
            }
            quoted.Append('\\', backslashes * 2);
            return quoted.Append('"').ToString();
        }

        private static double Ratio(string text)
        {
            string[] parts = text.Split(':');
            int num, den;
            if (parts.Length == 2 && int.TryParse(parts[0], out num) && int.TryParse(parts[1], out den) &&
                num > 0 && den > 0) return (double)num / den;
            return 1;
        }

        // A layout tag in a file name or title (SBS, HSBS, Half-SBS, FSBS, TAB,
        // H-OU, Full-OU, ...): whether it is top/bottom, and "half", "full" or
        // null when it does not say. False when there is none.
        public static bool FindTag(string text, out bool topBottom, out string packing)
        {
            topBottom = false;
            packing = null;
            string[] words = Regex.Split(text.ToLowerInvariant(), "[^0-9a-z]+");
            for (int i = 0; i < words.Length; ++i)
            {
                string w = words[i];
                if ((w == "half" || w == "full" || w == "h" || w == "f") && i + 1 < words.Length &&
                    Tag(w + words[i + 1], out topBottom, out packing)) return true;
                if (Tag(w, out topBottom, out packing)) return true;
            }
            return false;
        }

        private static bool Tag(string word, out bool topBottom, out string packing)
        {
            Match m = Regex.Match(word, "^(h|half|f|full)?(sbs|tab|ou)$");
            topBottom = m.Success && m.Groups[2].Value != "sbs";
            packing = !m.Success || m.Groups[1].Value == "" ? null : m.Groups[1].Value.StartsWith("h") ? "half" : "full";
            return m.Success;
        }

        public static string FileNameStem(string movie)
        {
            string name = movie.Substring(Math.Max(movie.LastIndexOf('/'), movie.LastIndexOf('\\')) + 1);
            int dot = name.LastIndexOf('.');
            return dot > 0 ? name.Substring(0, dot) : name;
        }

        // The movie's own stereo mode, else the file name's tag, else the title's,
        // else side by side.
        public static bool TopBottom(MovieShape shape, string movie)
        {
            if (shape != null && (shape.StereoMode == "top_bottom" || shape.StereoMode == "bottom_top")) return true;
            if (shape != null && (shape.StereoMode == "left_right" || shape.StereoMode == "right_left")) return false;
            bool topBottom;
            string packing;
            if (FindTag(FileNameStem(movie), out topBottom, out packing)) return topBottom;
            if (shape != null && FindTag(shape.Title, out topBottom, out packing)) return topBottom;
            return false;
        }

        // One eye's display aspect (width / height); 0 when unknown. A half view
        // shows at the frame's own aspect, a full one at half of it side by side
        // and twice it top/bottom; half or full from the name's tag, then the
        // title's, when it says so for this layout, else from the frame.
        public static double EyeAspect(MovieShape shape, bool topBottom, string movie)
        {
            if (shape == null || shape.FrameAspect <= 0) return 0;
            double whole = shape.FrameAspect;
            string packing = null;
            foreach (string text in new[] { FileNameStem(movie), shape.Title })
            {
                bool tagTopBottom;
                string tagPacking;
                if (FindTag(text, out tagTopBottom, out tagPacking) && tagTopBottom == topBottom &&
                    tagPacking != null) { packing = tagPacking; break; }
            }
            if (packing == null)
                packing = (topBottom ? whole <= FullTopBottom : whole >= FullSideBySide) ? "full" : "half";
            if (packing == "half") return whole;
            return topBottom ? whole * 2 : whole / 2;
        }

        // The largest rectangle of `aspect` centred in `area` (at least 1x1);
        // all of it for 0.
        public static Rectangle Fit(Size area, double aspect)
        {
            int width = Math.Max(area.Width, 1), height = Math.Max(area.Height, 1);
            if (aspect <= 0) return new Rectangle(0, 0, width, height);
            int w = width, h = height;
            if ((double)width / height > aspect) w = Math.Min(Math.Max((int)Math.Round(height * aspect), 1), width);
            else h = Math.Min(Math.Max((int)Math.Round(width / aspect), 1), height);
            return new Rectangle((width - w) / 2, (height - h) / 2, w, h);
        }
    }
}
