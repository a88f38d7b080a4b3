/*
 * Velmora: stereoscopic movie playback for a host window.
 *
 * The host creates one control object on its video window and drives it with
 * the functions below. Every function accepts a null handle: it then does
 * nothing and returns 0. No function reports an error; a call that cannot act
 * (no movie open, no audio device yet, no emitter port) does nothing and
 * returns 0.
 *
 * Text arguments are NUL-terminated UTF-16 strings. Times are signed 64-bit
 * milliseconds. The window is the host's native window: an HWND on Windows,
 * an X11 window id on Linux.
 *
 * Threading: calls on one handle may come from several host threads, except
 * that VelmoraStereoStart, VelmoraStereoStop and VelmoraDispose must not
 * overlap each other, and VelmoraDispose must not overlap any other call on
 * the same handle.
 */
#ifndef VELMORA_VELMORA_H
#define VELMORA_VELMORA_H

#include <stdint.h>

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

/* Control object */
VELMORA_API VelmoraHandle VELMORA_CALL VelmoraCreateNew(VelmoraWindow window);
VELMORA_API void VELMORA_CALL VelmoraDispose(VelmoraHandle handle);

/* Stereo display */
VELMORA_API void VELMORA_CALL VelmoraStereoStart(VelmoraHandle handle);
VELMORA_API void VELMORA_CALL VelmoraStereoStop(VelmoraHandle handle);
VELMORA_API int32_t VELMORA_CALL VelmoraStereoIsStarted(VelmoraHandle handle);
VELMORA_API int32_t VELMORA_CALL VelmoraStereoGetFrequency(VelmoraHandle handle);
VELMORA_API void VELMORA_CALL VelmoraStereoLRBoth(VelmoraHandle handle, int32_t eyeMode);
VELMORA_API void VELMORA_CALL VelmoraStereoSwapLR(VelmoraHandle handle, int32_t swap);
VELMORA_API void VELMORA_CALL VelmoraStereoVerticalLR(VelmoraHandle handle, int32_t vertical);
VELMORA_API void VELMORA_CALL VelmoraStereoWindowSizeChanged(VelmoraHandle handle);

/* Glasses emitter */
VELMORA_API void VELMORA_CALL VelmoraStereoSetCOMPort(VelmoraHandle handle,
                                                      const VelmoraChar* portName);
VELMORA_API void VELMORA_CALL VelmoraStereoSetGlassesTimeOffset(VelmoraHandle handle,
                                                                int32_t value);
VELMORA_API void VELMORA_CALL VelmoraStereoSetTransparentTimePercent(VelmoraHandle handle,
                                                                     int32_t value);

/* Player */
VELMORA_API void VELMORA_CALL VelmoraPlayerOpen(VelmoraHandle handle, const VelmoraChar* path);
VELMORA_API void VELMORA_CALL VelmoraPlayerClose(VelmoraHandle handle);
VELMORA_API int32_t VELMORA_CALL VelmoraPlayerIsOpened(VelmoraHandle handle);
VELMORA_API void VELMORA_CALL VelmoraPlayerPlay(VelmoraHandle handle);
VELMORA_API void VELMORA_CALL VelmoraPlayerPause(VelmoraHandle handle);
VELMORA_API void VELMORA_CALL VelmoraPlayerStop(VelmoraHandle handle);
VELMORA_API int32_t VELMORA_CALL VelmoraPlayerIsPlaying(VelmoraHandle handle);
VELMORA_API int32_t VELMORA_CALL VelmoraPlayerIsEOF(VelmoraHandle handle);
VELMORA_API int64_t VELMORA_CALL VelmoraPlayerGetDuration(VelmoraHandle handle);
VELMORA_API int64_t VELMORA_CALL VelmoraPlayerGetCurrentPlayingTime(VelmoraHandle handle);
VELMORA_API void VELMORA_CALL VelmoraPlayerSeek(VelmoraHandle handle, int64_t positionMs);
VELMORA_API int32_t VELMORA_CALL VelmoraPlayerGetNumberOfAudioTracks(VelmoraHandle handle);
VELMORA_API void VELMORA_CALL VelmoraPlayerSetAudioTrack(VelmoraHandle handle, int32_t track);

/* Sound */
VELMORA_API void VELMORA_CALL VelmoraPlayerMute(VelmoraHandle handle, int32_t mute);
VELMORA_API int32_t VELMORA_CALL VelmoraPlayerGetVolume(VelmoraHandle handle);
VELMORA_API void VELMORA_CALL VelmoraPlayerSetVolume(VelmoraHandle handle, int32_t volume);

#ifdef __cplusplus
}
#endif

#endif /* VELMORA_VELMORA_H */
