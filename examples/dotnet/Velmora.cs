// P/Invoke binding of the velmora library: the functions of velmora.h (the 29
// of the first release, VelmoraStereoSetOutputMode from 0.2.0 and
// VelmoraGetLastError from 0.3.0) with their exact types, a SafeHandle for the
// control object, and the last error as a VelmoraException with its code.
//
// Which library file a process loads: DllImport("velmora") finds velmora.dll
// on Windows and libvelmora.so on Linux (Mono maps the name through
// VelmoraPlayer.exe.config). On Windows the DLL's bitness must match the
// process: a 32-bit (x86) process loads the velmora.dll of the 32-bit build,
// a 64-bit (x64) process the velmora.dll of the 64-bit build. An "Any CPU"
// program runs as 64-bit on 64-bit Windows, so ship the DLL that matches the
// platform target, or set the target explicitly (-platform:x86 or x64).
//
// Text is UTF-16 (CharSet.Unicode), which is what .NET strings are; every
// export uses the C calling convention (Cdecl), which matters on 32-bit
// Windows. Read velmora.h for what each call does and how long it blocks.
using System;
using System.Runtime.InteropServices;

namespace Velmora
{
    /// <summary>The control object; disposing it calls VelmoraDispose once.</summary>
    public sealed class VelmoraHandle : SafeHandle
    {
        private VelmoraHandle() : base(IntPtr.Zero, true) { }

        public override bool IsInvalid { get { return handle == IntPtr.Zero; } }

        protected override bool ReleaseHandle()
        {
            NativeMethods.VelmoraDispose(handle);
            return true;
        }
    }

    /// <summary>How the stereo display shows the two views (VelmoraStereoSetOutputMode;
    /// velmora.h documents each mode).</summary>
    public enum OutputMode
    {
        PageFlip = 0,      // active shutter glasses, the emitter in step
        Eye = 1,           // a plain screen: one view, steady
        Anaglyph = 2,      // red/cyan glasses
        Rows = 3,          // passive (polarised) monitors
        Columns = 4,       // column-interleaved displays
        Checkerboard = 5,  // checkerboard displays (DLP 3D)
        SideBySide = 6,    // 3D TVs, side-by-side input
        TopBottom = 7,     // 3D TVs, top/bottom input
        TwoD = 8           // 2D movies: the whole picture
    }

    /// <summary>What last failed on a handle: velmora.h's VELMORA_ERROR_ codes, whose
    /// numbers never change (the header says what each covers).</summary>
    public enum ErrorCode
    {
        None = 0,
        NotFound = 1,           // no such file, or nothing at the URL
        Access = 2,             // not permitted to read it
        NotAMovie = 3,          // nothing FFmpeg recognises, a folder, an empty file
        NoPlayableStream = 4,   // opened, but no stream has a decoder (the codecs named)
        Network = 5,            // refused, unreachable, no answer within the bound
        InvalidText = 6,        // a text with an unpaired surrogate
        NoSuchTrack = 7,        // VelmoraPlayerSetAudioTrack out of range
        NoMovie = 8,            // a player call with no movie open
        SoundDevice = 9,        // the sound device failed to open, or while playing
        EmitterPort = 10,       // the port does not open, or was lost
        Decode = 11,            // a run of pictures or sound that fail to decode
        InputEndedEarly = 12    // the input ended before the movie's end, or failed
    }

    /// <summary>A failure of the library: its code and its one-line message, which names
    /// the movie or the port and gives the system's or FFmpeg's reason.</summary>
    public sealed class VelmoraException : Exception
    {
        // Longer than any message but one naming a path of thousands of characters.
        private const int MessageUnits = 4096;

        public VelmoraException(ErrorCode code, string message) : base(message) { Code = code; }

        public ErrorCode Code { get; private set; }

        /// <summary>The handle's last error (VelmoraGetLastError), or null when there is
        /// none. Any thread, at any time.</summary>
        public static VelmoraException LastError(VelmoraHandle handle)
        {
            var text = new char[MessageUnits];
            int code = NativeMethods.VelmoraGetLastError(handle, text, MessageUnits);
            if (code == (int)ErrorCode.None) return null;
            int length = Array.IndexOf(text, '\0');
            return new VelmoraException((ErrorCode)code, new string(text, 0, length < 0 ? 0 : length));
        }

        /// <summary>Opens the movie, or throws the library's reason when it did not open,
        /// or opened with nothing it can decode (then it is closed again).</summary>
        public static void Open(VelmoraHandle handle, string path)
        {
            NativeMethods.VelmoraPlayerOpen(handle, path);
            VelmoraException error = LastError(handle);
            bool opened = NativeMethods.VelmoraPlayerIsOpened(handle) != 0;
            if (opened && (error == null || error.Code != ErrorCode.NoPlayableStream)) return;
            if (opened) NativeMethods.VelmoraPlayerClose(handle);
            throw error ?? new VelmoraException(ErrorCode.None, "the movie did not open");
        }
    }

    /// <summary>The exports, one to one. Eye modes: 0 both, 1 left, 2 right.</summary>
    public static class NativeMethods
    {
        private const string Library = "velmora";
        private const CallingConvention Call = CallingConvention.Cdecl;

        // Control object. The window is an HWND on Windows, an X11 window id on
        // Linux (uintptr_t). One control object per window.
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern VelmoraHandle VelmoraCreateNew(IntPtr window);
        // Called by VelmoraHandle.ReleaseHandle; hosts call Dispose() on the handle.
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        internal static extern void VelmoraDispose(IntPtr handle);

        // Stereo display.
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern void VelmoraStereoStart(VelmoraHandle handle);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern void VelmoraStereoStop(VelmoraHandle handle);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int VelmoraStereoIsStarted(VelmoraHandle handle);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int VelmoraStereoGetFrequency(VelmoraHandle handle);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern void VelmoraStereoLRBoth(VelmoraHandle handle, int eyeMode);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern void VelmoraStereoSwapLR(VelmoraHandle handle, int swap);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern void VelmoraStereoVerticalLR(VelmoraHandle handle, int vertical);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern void VelmoraStereoWindowSizeChanged(VelmoraHandle handle);
        // An OutputMode, 0 to 8; other values are ignored (library 0.2.0 and later).
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern void VelmoraStereoSetOutputMode(VelmoraHandle handle, int mode);

        // Glasses emitter.
        [DllImport(Library, CallingConvention = Call, CharSet = CharSet.Unicode, ExactSpelling = true)]
        public static extern void VelmoraStereoSetCOMPort(VelmoraHandle handle, string portName);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern void VelmoraStereoSetGlassesTimeOffset(VelmoraHandle handle, int value);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern void VelmoraStereoSetTransparentTimePercent(VelmoraHandle handle, int value);

        // Player.
        [DllImport(Library, CallingConvention = Call, CharSet = CharSet.Unicode, ExactSpelling = true)]
        public static extern void VelmoraPlayerOpen(VelmoraHandle handle, string path);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern void VelmoraPlayerClose(VelmoraHandle handle);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int VelmoraPlayerIsOpened(VelmoraHandle handle);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern void VelmoraPlayerPlay(VelmoraHandle handle);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern void VelmoraPlayerPause(VelmoraHandle handle);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern void VelmoraPlayerStop(VelmoraHandle handle);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int VelmoraPlayerIsPlaying(VelmoraHandle handle);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int VelmoraPlayerIsEOF(VelmoraHandle handle);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern long VelmoraPlayerGetDuration(VelmoraHandle handle);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern long VelmoraPlayerGetCurrentPlayingTime(VelmoraHandle handle);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern void VelmoraPlayerSeek(VelmoraHandle handle, long positionMs);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int VelmoraPlayerGetNumberOfAudioTracks(VelmoraHandle handle);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern void VelmoraPlayerSetAudioTrack(VelmoraHandle handle, int track);

        // Sound (answers 0 / does nothing until the first sound has played).
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern void VelmoraPlayerMute(VelmoraHandle handle, int mute);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern int VelmoraPlayerGetVolume(VelmoraHandle handle);
        [DllImport(Library, CallingConvention = Call, ExactSpelling = true)]
        public static extern void VelmoraPlayerSetVolume(VelmoraHandle handle, int volume);

        // Errors (library 0.3.0 and later): the last error's code, its message into
        // `message` (at most `size` UTF-16 units, terminated); null asks for the code alone.
        [DllImport(Library, CallingConvention = Call, CharSet = CharSet.Unicode, ExactSpelling = true)]
        public static extern int VelmoraGetLastError(VelmoraHandle handle, [Out] char[] message, int size);
    }
}
