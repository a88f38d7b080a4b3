/*
 * Velmora: stereoscopic movie playback for a host window.
 *
 * The host creates one control object on its video window with
 * VelmoraCreateNew and drives it with the functions below until
 * VelmoraDispose. The library plays the movie (FFmpeg decodes it), shows it
 * by page-flipping (one eye's half of the picture per display refresh,
 * stretched over the whole window), keeps shutter glasses in step through an
 * infrared emitter on a serial port, and plays the sound as 16-bit stereo at
 * 44100 Hz. For displays without shutter glasses it shows the views in other
 * ways instead (anaglyph, interleaved rows, side by side, ...: see
 * VelmoraStereoSetOutputMode).
 *
 * Conventions
 *
 *   Null handle   Every function accepts a null handle: it then does nothing
 *                 and returns 0 at once.
 *   Errors        No function has an error result: a call that cannot act
 *                 does nothing and returns 0. Why it could not act, and the
 *                 faults the library's own threads meet while a movie plays,
 *                 are kept per handle as the last error, a code and a
 *                 message: VelmoraGetLastError (from version 0.3.0, at the
 *                 end of this file). "Needs a movie" below means: unless a
 *                 movie is open. "Needs sound" means: until the library has
 *                 made its sound device, which happens at the first sound of
 *                 the first movie played (closing a movie keeps the device).
 *   Text          A NUL-terminated UTF-16 string (VelmoraChar): wchar_t on
 *                 Windows, char16_t (uint_least16_t in C) elsewhere. Pairs of
 *                 surrogates give characters outside the Basic Multilingual
 *                 Plane; a text holding an unpaired surrogate is refused (it
 *                 opens no movie and no port). Languages whose wide
 *                 characters are 32-bit (wchar_t on Linux, Python's
 *                 c_wchar_p there) must convert to UTF-16 themselves. The
 *                 library copies the text during the call.
 *   Times         Signed 64-bit milliseconds.
 *   Window        The host's native window: an HWND on Windows, an X11
 *                 Window id on Linux. The library draws into it and never
 *                 destroys it; destroy it only after VelmoraDispose.
 *   One control object per window
 *                 A window takes one control object at a time. A second
 *                 control object made on a window that already has one draws
 *                 nothing there until the first is disposed.
 *   Handle life   A handle is valid from the return of VelmoraCreateNew
 *                 until VelmoraDispose is called on it; from then on it is
 *                 invalid and must not be passed to any function, not even
 *                 to VelmoraDispose again.
 *
 * Threading
 *
 *   Any host thread may call any function, also several at the same time on
 *   one handle, except:
 *   - VelmoraStereoStart, VelmoraStereoStop and VelmoraDispose must not
 *     overlap one another: call them from one thread at a time;
 *   - VelmoraDispose must not overlap any other call on the same handle.
 *   The library calls back into nothing: it never calls the host, and draws,
 *   decodes, plays sound and writes to the emitter on threads of its own.
 *
 *   The player functions (VelmoraPlayer*, except the three sound ones) share
 *   one lock per handle. Most return at once; VelmoraPlayerOpen can block up
 *   to the network bound below, and while it runs every other player call on
 *   that handle waits for it. A host that opens network streams therefore
 *   calls VelmoraPlayerOpen from a thread other than its user interface
 *   thread, or accepts the wait.
 *
 *   Network bound: an input operation made on the calling thread (opening
 *   the container and probing its streams in VelmoraPlayerOpen, repositioning
 *   in VelmoraPlayerSeek and VelmoraPlayerStop) gives up after 10 seconds in
 *   which the input delivers no data; each piece of data that arrives starts
 *   the 10 seconds again. A local file never comes near it. Looking up a
 *   host name is left to the system's resolver, which this bound does not
 *   cut short.
 *
 * Version: <velmora/velmora_version.h>, included here, defines
 * VELMORA_VERSION_MAJOR, VELMORA_VERSION_MINOR, VELMORA_VERSION_PATCH,
 * VELMORA_VERSION_STRING and the combined VELMORA_VERSION.
 */
#ifndef VELMORA_VELMORA_H
#define VELMORA_VELMORA_H

#include <stddef.h> /* wchar_t in C, which <stdint.h> need not define (MSVC's does not) */
#include <stdint.h>
#include <velmora/velmora_version.h>

#if defined(_WIN32)
#define VELMORA_CALL __cdecl
#if defined(VELMORA_BUILDING_LIBRARY)
#define VELMORA_API __declspec(dllexport)
#else
#define VELMORA_API __declspec(dllimport)
#endif
#else
#define VELMORA_CALL
#define VELMORA_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
typedef wchar_t VelmoraChar;
#elif defined(__cplusplus)
typedef char16_t VelmoraChar;
#else
typedef uint_least16_t VelmoraChar; /* the C11 char16_t */
#endif

/* Opaque control object. */
typedef struct VelmoraControl* VelmoraHandle;

/* The host's native window: HWND on Windows, X11 Window id on Linux. */
typedef uintptr_t VelmoraWindow;

/* ---- Control object ---------------------------------------------------- */

/*
 * Makes a control object that draws into `window` and returns its handle.
 * Nothing runs yet: no stereo display, no movie, no sound device, no port.
 * The window is not checked; on Linux create and map it first, and call
 * XInitThreads() before any other Xlib call of the process, since the library
 * draws from its own threads over an X connection of its own. One control
 * object per window (see the top of this file).
 * Result: the handle; null only if the object could not be made (no memory).
 * Blocks: for the display set-up, well under a second.
 */
VELMORA_API VelmoraHandle VELMORA_CALL VelmoraCreateNew(VelmoraWindow window);

/*
 * Stops the stereo display, closes the movie, the sound device and the
 * emitter port, and frees the object. The handle is invalid from the moment
 * this is called. The window is left to the host.
 * Blocks: until the library's threads of this handle have ended (one display
 * refresh, a decode step; tens of milliseconds).
 * Thread: must not overlap any other call on the handle, nor
 * VelmoraStereoStart or VelmoraStereoStop.
 */
VELMORA_API void VELMORA_CALL VelmoraDispose(VelmoraHandle handle);

/* ---- Stereo display ---------------------------------------------------- */

/*
 * Starts the page-flip thread, which presents once per display refresh one
 * eye's half of the newest picture over the whole window, alternating left
 * and right, and after every left-eye present sends the sync packet
 * 54 ED 00 41 to the emitter port (if one is open). In the other output
 * modes it presents the mode's picture once per refresh and sends no sync
 * packet (VelmoraStereoSetOutputMode). Nothing if it runs already.
 * Blocks: no. Thread: must not overlap VelmoraStereoStop or VelmoraDispose.
 */
VELMORA_API void VELMORA_CALL VelmoraStereoStart(VelmoraHandle handle);

/*
 * Stops the page-flip thread and waits for it; nothing if it is not running.
 * Blocks: until the current flip ends (at most a display refresh and one
 * sync packet write, which gives up after 10 ms).
 * Thread: must not overlap VelmoraStereoStart or VelmoraDispose.
 */
VELMORA_API void VELMORA_CALL VelmoraStereoStop(VelmoraHandle handle);

/* Result: 1 while the stereo display runs, else 0. Blocks: no. */
VELMORA_API int32_t VELMORA_CALL VelmoraStereoIsStarted(VelmoraHandle handle);

/*
 * Result: the measured flip rate in Hz (each eye sees half of it); 0 before
 * the first measurement. Blocks: no.
 */
VELMORA_API int32_t VELMORA_CALL VelmoraStereoGetFrequency(VelmoraHandle handle);

/*
 * Which eyes see the picture: 0 both, 1 only the left, 2 only the right (the
 * other eye sees black); any other value shows neither (both see black).
 * In output mode 1 (one eye, steady) it picks the eye instead: 2 the right,
 * anything else the left; the other modes ignore it.
 * Takes effect at the next flip. Blocks: no.
 */
VELMORA_API void VELMORA_CALL VelmoraStereoLRBoth(VelmoraHandle handle, int32_t eyeMode);

/*
 * Non-zero shows the left eye the right (or bottom) half of the picture and
 * the right eye the left (or top) half; 0 restores the normal assignment.
 * Takes effect at the next flip. Blocks: no.
 */
VELMORA_API void VELMORA_CALL VelmoraStereoSwapLR(VelmoraHandle handle, int32_t swap);

/*
 * How the pictures hold the two views: non-zero one above the other (left
 * eye on top), 0 side by side (left eye on the left, the default).
 * Takes effect at the next flip. Blocks: no.
 */
VELMORA_API void VELMORA_CALL VelmoraStereoVerticalLR(VelmoraHandle handle, int32_t vertical);

/*
 * Call after the window was resized: the display is rebuilt for the new size
 * at the next flip and shows the last picture again at once (also while
 * paused), in every output mode.
 * Blocks: no; the rebuild happens on the page-flip thread.
 */
VELMORA_API void VELMORA_CALL VelmoraStereoWindowSizeChanged(VelmoraHandle handle);

/*
 * Output modes: how the stereo display shows the two views, for the display
 * the viewer has. "The left view" is the half of the picture that page flip
 * shows the left eye: VelmoraStereoVerticalLR says where the views sit and
 * VelmoraStereoSwapLR exchanges them, in every mode but 8.
 *
 *   0 VELMORA_OUTPUT_PAGE_FLIP     Page flip for active shutter glasses (the
 *       default): one eye's view per refresh, alternating, with the emitter's
 *       sync packet after every left-eye image; VelmoraStereoLRBoth applies.
 *   1 VELMORA_OUTPUT_EYE           One eye, steady, for a plain screen: the
 *       same view on every refresh, never black. The right view when
 *       VelmoraStereoLRBoth was given 2, the left view otherwise.
 *   2 VELMORA_OUTPUT_ANAGLYPH      Red/cyan glasses: Dubois' least-squares
 *       red-cyan anaglyph, which keeps more of the colours than putting each
 *       view into its own channels. With the left view (Lr, Lg, Lb) and the
 *       right view (Rr, Rg, Rb), pixel by pixel, values 0 to 255 as stored
 *       (gamma-encoded), the results rounded and clamped to 0..255:
 *         red   =  0.456 Lr + 0.500 Lg + 0.176 Lb - 0.043 Rr - 0.088 Rg - 0.002 Rb
 *         green = -0.040 Lr - 0.038 Lg - 0.016 Lb + 0.378 Rr + 0.734 Rg - 0.018 Rb
 *         blue  = -0.015 Lr - 0.021 Lg - 0.005 Lb - 0.072 Rr - 0.113 Rg + 1.226 Rb
 *       (a red left view and a blue right view give 116, 0, 255). Composed at
 *       the views' size, then stretched over the window.
 *   3 VELMORA_OUTPUT_ROWS          Passive (polarised) monitors that show the
 *       eyes alternate rows: the left view on the even rows of the screen,
 *       counted from the top of the screen (row 0) and not of the window, the
 *       right view on the odd rows. Each view is scaled to the rows its eye
 *       sees (a view of half the window's height is shown row for row), and
 *       a window moved by one row keeps each eye on its rows.
 *   4 VELMORA_OUTPUT_COLUMNS       Column-interleaved displays: the left view on
 *       the even columns of the screen (counted from its left edge), the right
 *       view on the odd ones, each scaled to the columns its eye sees.
 *   5 VELMORA_OUTPUT_CHECKERBOARD  Checkerboard displays (DLP 3D): the left view
 *       on the screen pixels whose column plus row is even, the right view on
 *       the others; each view is scaled to the pixels its eye sees in a row
 *       (half the window's width) and to the window's height.
 *   6 VELMORA_OUTPUT_SIDE_BY_SIDE  3D TVs in side-by-side input: the left view
 *       squeezed into the left half of the window, the right view into the
 *       right half (a window of odd width gives the right half one column
 *       more), whatever the movie's own layout.
 *   7 VELMORA_OUTPUT_TOP_BOTTOM    3D TVs in top/bottom input: the left view in
 *       the top half, the right view in the bottom half.
 *   8 VELMORA_OUTPUT_2D            2D movies and plain screens: the whole
 *       picture, unsplit, stretched over the window.
 *
 * Outside page flip the page-flip thread still presents once per refresh
 * (the same picture every time, so nothing flickers) and
 * VelmoraStereoGetFrequency reports that rate, but no sync packet is sent;
 * the glasses command packets still go out when the host sets them. Modes 2
 * to 7 are composed once per movie picture (and again when the window is
 * moved or resized or a setting changes), not once per refresh. Every mode
 * keeps the last picture, so a change of mode shows it at once in the new
 * mode, also while paused (a switch from page flip to modes 2 to 7 composes
 * it at once), and after VelmoraStereoWindowSizeChanged it is drawn again.
 */
#define VELMORA_OUTPUT_PAGE_FLIP 0
#define VELMORA_OUTPUT_EYE 1
#define VELMORA_OUTPUT_ANAGLYPH 2
#define VELMORA_OUTPUT_ROWS 3
#define VELMORA_OUTPUT_COLUMNS 4
#define VELMORA_OUTPUT_CHECKERBOARD 5
#define VELMORA_OUTPUT_SIDE_BY_SIDE 6
#define VELMORA_OUTPUT_TOP_BOTTOM 7
#define VELMORA_OUTPUT_2D 8

/* Defined where VelmoraStereoSetOutputMode exists (from version 0.2.0 on). */
#define VELMORA_HAS_OUTPUT_MODE 1

/*
 * Chooses the output mode (0 to 8, above); any other value is ignored and
 * the mode stays as it was. Takes effect at the next refresh.
 * Blocks: no. Thread: any.
 */
VELMORA_API void VELMORA_CALL VelmoraStereoSetOutputMode(VelmoraHandle handle, int32_t mode);

/* ---- Glasses emitter --------------------------------------------------- */

/*
 * Opens the emitter's serial port (115200 baud, 8 data bits, no parity, one
 * stop bit, opened exclusively), closing the previous one, when `portName`
 * differs from the name given last; the same name again does nothing, so to
 * retry a port that failed to open, give another name first. `portName` is text (see the top of
 * this file): on Windows "COM1"; on Linux a name without '/' is a device in /dev ("ttyUSB0"), one
 * with '/' a path (a pseudo-terminal, /dev/serial/by-id/...). A port that
 * fails to open leaves no port; the failure is written as one line to
 * standard error and recorded with the port's name and the system's reason
 * (VELMORA_ERROR_EMITTER_PORT), as is the port's loss later, when a packet
 * cannot be written to it. A null `portName` does nothing.
 * Blocks: while the old port is closed and the new one opened (milliseconds;
 * unsent bytes are dropped, never waited for), and while the page-flip
 * thread sends a sync packet (at most 10 ms).
 */
VELMORA_API void VELMORA_CALL VelmoraStereoSetCOMPort(VelmoraHandle handle,
                                                      const VelmoraChar* portName);

/*
 * Sends the glasses time-offset command packet 54 ED 01 value checksum with
 * the low byte of `value` (0 to 255); nothing without an open port.
 * Blocks: for the write, at most 10 ms.
 */
VELMORA_API void VELMORA_CALL VelmoraStereoSetGlassesTimeOffset(VelmoraHandle handle,
                                                                int32_t value);

/*
 * Sends the glasses transparent-time command packet 54 ED 02 value checksum
 * with the low byte of `value` (a percentage, 0 to 100); nothing without an
 * open port. Blocks: for the write, at most 10 ms.
 */
VELMORA_API void VELMORA_CALL VelmoraStereoSetTransparentTimePercent(VelmoraHandle handle,
                                                                     int32_t value);

/* ---- Player ------------------------------------------------------------ */

/*
 * Opens the movie at `path` (a file path or any URL FFmpeg opens; text),
 * paused: the first video stream and audio track 0 are chosen, and nothing
 * is shown until playback or a seek brings a picture. A movie already open is
 * closed first, so a failed open leaves no movie open: the one that was open
 * is closed whether or not the new one opens. Check VelmoraPlayerIsOpened
 * for the outcome, and VelmoraGetLastError for why a movie did not open: a
 * successful open clears the last error; one that opens a container with
 * nothing this build can decode records VELMORA_ERROR_NO_PLAYABLE_STREAM and
 * leaves it open (nothing shows or sounds). A null `path` does nothing and
 * keeps the open movie; a path holding an unpaired surrogate opens nothing.
 * Blocks: while the container is opened and its streams probed. A local file
 * takes milliseconds; a network input can block up to the network bound (10
 * seconds without data, see the top of this file), longer only while data
 * keeps trickling in. Every other player call on the handle waits meanwhile.
 */
VELMORA_API void VELMORA_CALL VelmoraPlayerOpen(VelmoraHandle handle, const VelmoraChar* path);

/*
 * Closes the movie (nothing if none is open); the last picture shown stays in
 * the window. The sound device stays for the next movie.
 * Blocks: until the library's decode threads for the movie have ended (a read
 * blocked on a network input is cut off at once); milliseconds.
 */
VELMORA_API void VELMORA_CALL VelmoraPlayerClose(VelmoraHandle handle);

/* Result: 1 while a movie is open, else 0. Blocks: no. */
VELMORA_API int32_t VELMORA_CALL VelmoraPlayerIsOpened(VelmoraHandle handle);

/*
 * Plays (needs a movie). Out of a pause it goes on from the picture on the
 * window, its sound with it. Blocks: no.
 */
VELMORA_API void VELMORA_CALL VelmoraPlayerPlay(VelmoraHandle handle);

/*
 * Pauses (needs a movie): the picture on the window stays, and the sound
 * stops with it (within a picture's time) and keeps what was not heard yet
 * for VelmoraPlayerPlay. Right after a seek the movie pauses on the seek's
 * picture once it is out. Blocks: no.
 */
VELMORA_API void VELMORA_CALL VelmoraPlayerPause(VelmoraHandle handle);

/*
 * Pauses and seeks to the start; the first picture is shown and stays (in a
 * movie without pictures the first sound waits for VelmoraPlayerPlay) (needs
 * a movie). Blocks: as VelmoraPlayerSeek.
 */
VELMORA_API void VELMORA_CALL VelmoraPlayerStop(VelmoraHandle handle);

/*
 * Result: 1 while playing, 0 while paused (needs a movie). A seek (also the
 * one of VelmoraPlayerStop) plays the movie until the picture (without
 * pictures, the sound) at its target is out, a fraction of a second, so
 * right after a seek of a paused movie this answers 1 until it is paused
 * again. Blocks: no.
 */
VELMORA_API int32_t VELMORA_CALL VelmoraPlayerIsPlaying(VelmoraHandle handle);

/*
 * Result: 1 once the whole file has been read (needs a movie); the last
 * pictures still play on for a moment. A seek clears it. Blocks: no.
 */
VELMORA_API int32_t VELMORA_CALL VelmoraPlayerIsEOF(VelmoraHandle handle);

/*
 * Result: the movie's duration in milliseconds, counted from its start (its
 * first timestamp) as positions are; 0 when the container does not tell (a
 * live stream) or no movie is open. Blocks: no.
 */
VELMORA_API int64_t VELMORA_CALL VelmoraPlayerGetDuration(VelmoraHandle handle);

/*
 * Result: the time in milliseconds of the picture being shown, counted from
 * the movie's start (its first timestamp: a recording whose timestamps begin
 * at an hour reads 0 at its first picture), never negative; in a movie
 * without pictures, the time of the sound being played (as it is handed to
 * the sound output, which plays it a moment later). Right after a seek, the
 * seek's target (needs a movie). Blocks: no.
 */
VELMORA_API int64_t VELMORA_CALL VelmoraPlayerGetCurrentPlayingTime(VelmoraHandle handle);

/*
 * Moves playback to `positionMs`, counted from the movie's start as the
 * position is, and goes on playing, or stays paused, as before (needs a
 * movie): the pictures from the key frame before it are decoded at full
 * speed and not shown, and the first picture at or after `positionMs` (the
 * last one for a time past the end, the first one for a time before the
 * start) is shown and becomes the position, with the sound of its time. The
 * picture there is shown even while paused (the movie plays until it is out,
 * then pauses again on it; VelmoraPlayerPlay then goes on from it with its
 * sound); a Pause or Play before that is the state the seek ends in, also
 * through further seeks made before it. A movie without pictures seeks on
 * its sound: the first sound at or after `positionMs` becomes the position
 * and is heard first; after a seek made while paused it waits, unheard, for
 * VelmoraPlayerPlay. An MPEG-TS input is repositioned at any packet, not at
 * a key frame, so its pictures may resume only from the next key frame after
 * `positionMs`. A seek clears the end of file.
 * Blocks: until the input is repositioned: milliseconds for a file; a read
 * of the library's own that is blocked on a network input is cut off after
 * 100 ms, and the repositioning itself keeps to the network bound.
 */
VELMORA_API void VELMORA_CALL VelmoraPlayerSeek(VelmoraHandle handle, int64_t positionMs);

/* Result: the number of audio streams in the movie (needs a movie). Blocks: no. */
VELMORA_API int32_t VELMORA_CALL VelmoraPlayerGetNumberOfAudioTracks(VelmoraHandle handle);

/*
 * Plays audio stream `track` (counted from 0 among the audio streams) from
 * the next packet on; numbers out of range change nothing and are recorded
 * (VELMORA_ERROR_NO_SUCH_TRACK) (needs a movie). Blocks: briefly.
 */
VELMORA_API void VELMORA_CALL VelmoraPlayerSetAudioTrack(VelmoraHandle handle, int32_t track);

/* ---- Sound ------------------------------------------------------------- */

/*
 * When the sound device goes away while a movie plays (its sound server ends,
 * the headset is unplugged), the pictures play on: the library closes the
 * device and opens the default output anew at once and then once a second
 * while the movie plays, and once one opens the sound comes back in step with
 * the pictures, at the volume and mute last set (which act meanwhile as they
 * do on the device).
 */

/*
 * Non-zero mutes, remembering the volume; 0 restores it. Asked before the
 * first sound, it is kept and applied when the sound starts.
 * Blocks: no.
 */
VELMORA_API void VELMORA_CALL VelmoraPlayerMute(VelmoraHandle handle, int32_t mute);

/*
 * Result: the left channel's output volume, 0 to 65535; 0 while muted. Until
 * the sound device exists, the volume last set (0 when none was, or while
 * muted). Blocks: no.
 */
VELMORA_API int32_t VELMORA_CALL VelmoraPlayerGetVolume(VelmoraHandle handle);

/*
 * Sets both channels' output volume to `volume`, 0 (silent) to 65535 (full);
 * the bits above the low 16 are ignored. While muted it is the volume that
 * unmuting restores; before the first sound it is kept and applied when the
 * sound starts. Blocks: no.
 */
VELMORA_API void VELMORA_CALL VelmoraPlayerSetVolume(VelmoraHandle handle, int32_t volume);

/* ---- Errors ------------------------------------------------------------ */

/*
 * Each handle keeps its last error: the code and message of the latest
 * failure recorded on it. A failure is recorded by a call that could not
 * act and by the library's own threads when they meet a fault while a movie
 * plays. A successful VelmoraPlayerOpen clears the record; reading it does
 * not, nor does any other call. The codes, whose numbers never change:
 *
 *    0 VELMORA_ERROR_NONE                Nothing has failed since the handle was
 *        made or a movie last opened.
 *    1 VELMORA_ERROR_NOT_FOUND           VelmoraPlayerOpen: no such file; the
 *        server has nothing at the URL (HTTP 404); no protocol for its scheme.
 *    2 VELMORA_ERROR_ACCESS              VelmoraPlayerOpen: the file may not be
 *        read (permission); the server refuses it (HTTP 401, 403).
 *    3 VELMORA_ERROR_NOT_A_MOVIE         VelmoraPlayerOpen: nothing FFmpeg
 *        recognises (a text file, an empty file, a file cut before its
 *        index), a folder, or another failure to open a local file.
 *    4 VELMORA_ERROR_NO_PLAYABLE_STREAM  VelmoraPlayerOpen: the container opened
 *        but no video or audio stream in it has a decoder in this build (the
 *        message names their codecs), or it holds neither. The movie stays
 *        open (VelmoraPlayerIsOpened answers 1); nothing of it shows or sounds.
 *    5 VELMORA_ERROR_NETWORK             VelmoraPlayerOpen of a URL: the server
 *        refused the connection, could not be reached, or gave no answer
 *        within the network bound (the message says which; the system's or
 *        FFmpeg's text). While playing: a read of the input got no data for
 *        the network bound (playback goes on waiting for it).
 *    6 VELMORA_ERROR_INVALID_TEXT        VelmoraPlayerOpen, VelmoraStereoSetCOMPort:
 *        the text holds an unpaired surrogate.
 *    7 VELMORA_ERROR_NO_SUCH_TRACK       VelmoraPlayerSetAudioTrack: no audio track
 *        of that number (the message says how many there are).
 *    8 VELMORA_ERROR_NO_MOVIE            VelmoraPlayerPlay, VelmoraPlayerPause,
 *        VelmoraPlayerStop, VelmoraPlayerSeek, VelmoraPlayerSetAudioTrack with
 *        no movie open (they do nothing). The queries, which answer 0, and
 *        VelmoraPlayerClose record nothing.
 *    9 VELMORA_ERROR_SOUND_DEVICE        The sound device could not be opened, or
 *        it failed or stopped taking sound while playing (with the sound
 *        output's own text for its result).
 *   10 VELMORA_ERROR_EMITTER_PORT        VelmoraStereoSetCOMPort: the port cannot
 *        be opened or set to 115200 baud 8N1. While the stereo display runs,
 *        or a glasses packet is sent: the port was lost (a write to it failed;
 *        a full line is no failure), recorded once per port. The message
 *        names the port as given and the system's reason.
 *   11 VELMORA_ERROR_DECODE              While playing: 25 pictures, or 25 pieces
 *        of sound, in a row failed to decode, with no good one between (a
 *        second of pictures at 25 per second). The message gives the count
 *        and FFmpeg's text for the last failure; it is recorded again each
 *        time the run has grown by 25.
 *   12 VELMORA_ERROR_INPUT_ENDED_EARLY   While playing: the input ended more than
 *        a second before the end the movie's duration gives (a file cut
 *        short, a connection closed), or a read of it failed (the system's or
 *        FFmpeg's text). Playback goes on with what was read.
 *
 * A host of an older library (before 0.3.0) has none of this: test
 * VELMORA_HAS_ERRORS, or the version.
 */
#define VELMORA_ERROR_NONE 0
#define VELMORA_ERROR_NOT_FOUND 1
#define VELMORA_ERROR_ACCESS 2
#define VELMORA_ERROR_NOT_A_MOVIE 3
#define VELMORA_ERROR_NO_PLAYABLE_STREAM 4
#define VELMORA_ERROR_NETWORK 5
#define VELMORA_ERROR_INVALID_TEXT 6
#define VELMORA_ERROR_NO_SUCH_TRACK 7
#define VELMORA_ERROR_NO_MOVIE 8
#define VELMORA_ERROR_SOUND_DEVICE 9
#define VELMORA_ERROR_EMITTER_PORT 10
#define VELMORA_ERROR_DECODE 11
#define VELMORA_ERROR_INPUT_ENDED_EARLY 12

/* Defined where VelmoraGetLastError exists (from version 0.3.0 on). */
#define VELMORA_HAS_ERRORS 1

/*
 * Result: the code of the handle's last error (above), 0 when there is none.
 * Its message is written to `message` as text (see the top of this file):
 * one line, the library's own short sentence naming the movie or the port
 * as it was given, with FFmpeg's or the system's text where the reason is
 * theirs ("cannot open 'film.mkv': No such file or directory"). At most
 * `size` units are written, the terminator included, which is always there:
 * a longer message is cut before the first character that does not fit, so
 * that a surrogate pair is never split. Without an error the message is the
 * empty text. A null `message` or a `size` of 0 or less asks for the code
 * alone. The wording is for people and may change; the codes do not. A null
 * handle returns 0 and writes nothing.
 * Blocks: no; it never waits for another call, not even for a
 * VelmoraPlayerOpen held up by a network input.
 * Thread: any, at any time, also while other calls on the handle run.
 */
VELMORA_API int32_t VELMORA_CALL VelmoraGetLastError(VelmoraHandle handle, VelmoraChar* message,
                                                     int32_t size);

#ifdef __cplusplus
}
#endif

#endif /* VELMORA_VELMORA_H */
