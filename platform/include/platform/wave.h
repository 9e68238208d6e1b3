#pragma once

// wave: a waveOut-shaped sound output with the Windows names Lumo's sound player uses.
// A device plays PCM buffers (WAVEHDR) in the order written and hands each back
// through the callback once played. Back ends, chosen when a device opens:
//  - the capture sink, when LUMO_WAVE_CAPTURE=path.wav is set: it records every
//    buffer written (readable in-process through the functions at the end, and as a
//    WAV file at that path) and finishes buffers at the pace of real playback, or
//    when a test says so; a path that cannot be written counts as no device;
//  - otherwise SDL2 audio on the default output device. With no usable device,
//    opening fails (MMSYSERR_NODRIVER or MMSYSERR_BADDEVICEID), as on Windows.
//
// Threads: every callback (MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_CLOSE) runs on the
// device's own callback thread, one at a time and in order. A callback must not call
// waveOut functions. waveOutClose waits until the callback thread has delivered
// everything, the close notification included, so no callback comes after it
// returns. The other calls may come from any thread, but one caller at a time per
// device; a header belongs to the device from waveOutWrite until its MM_WOM_DONE.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/export.h"
#include "platform/types.h"

using DWORD_PTR = uintptr_t;
using MMRESULT = UINT;

class WaveOutDevice;
using HWAVEOUT = WaveOutDevice*;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

constexpr UINT WAVE_MAPPER = 0xFFFFFFFF;  // the default device; device 0 is the same one

constexpr DWORD CALLBACK_NULL = 0x00000000;
constexpr DWORD CALLBACK_FUNCTION = 0x00030000;

constexpr UINT MM_WOM_OPEN = 0x3BB;
constexpr UINT MM_WOM_CLOSE = 0x3BC;
constexpr UINT MM_WOM_DONE = 0x3BD;  // param1: the finished WAVEHDR*

constexpr WORD WAVE_FORMAT_PCM = 1;

constexpr DWORD WHDR_DONE = 0x01;
constexpr DWORD WHDR_PREPARED = 0x02;
constexpr DWORD WHDR_BEGINLOOP = 0x04;  // with WHDR_ENDLOOP on one header: played dwLoops times
constexpr DWORD WHDR_ENDLOOP = 0x08;
constexpr DWORD WHDR_INQUEUE = 0x10;

struct WAVEFORMATEX {
  WORD wFormatTag;       // WAVE_FORMAT_PCM
  WORD nChannels;        // 1 or 2
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec; // nSamplesPerSec x nBlockAlign
  WORD nBlockAlign;      // nChannels x wBitsPerSample / 8
  WORD wBitsPerSample;   // 8 (unsigned) or 16 (signed, little-endian)
  WORD cbSize;           // 0
};

struct WAVEHDR {
  char* lpData;           // the samples
  DWORD dwBufferLength;   // bytes to play
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;          // WHDR_*
  DWORD dwLoops;
  WAVEHDR* lpNext;        // reserved for the device
  DWORD_PTR reserved;
};

// The callback: device, message, the instance given to waveOutOpen, two parameters.
using WaveOutCallback = void (*)(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                                 DWORD_PTR param2);

// Opens the default device (WAVE_MAPPER or 0) for PCM in `format`. callback is a
// WaveOutCallback cast to DWORD_PTR, with CALLBACK_FUNCTION (or 0 with CALLBACK_NULL).
LUMO_PLATFORM_API MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format,
                                       DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
// Marks the header prepared; again on a prepared header is harmless.
LUMO_PLATFORM_API MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
LUMO_PLATFORM_API MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
// Queues a prepared header behind those already written.
LUMO_PLATFORM_API MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
// Stops playing and hands every queued header back (MM_WOM_DONE each, in order).
LUMO_PLATFORM_API MMRESULT waveOutReset(HWAVEOUT device);
// Closes the device (WAVERR_STILLPLAYING while headers are queued); the handle is gone.
LUMO_PLATFORM_API MMRESULT waveOutClose(HWAVEOUT device);
// Low word left (or mono), high word right; 0xFFFF is full. With no handle (null):
// the program's volume, which scales every device's, open now or later.
LUMO_PLATFORM_API MMRESULT waveOutSetVolume(HWAVEOUT device, DWORD volume);
// The volume a device plays at (its own times the program's), or with no handle the
// program's.
LUMO_PLATFORM_API MMRESULT waveOutGetVolume(HWAVEOUT device, DWORD* volume);

namespace lumo {

// --- The capture sink, for tests. Its record is process-wide: every capture device
// adds to it in the order buffers were written. Any thread.

// True when LUMO_WAVE_CAPTURE is set, so that devices open as capture sinks.
LUMO_PLATFORM_API bool WaveCaptureEnabled();
// Copies of the buffers written so far (dwBufferLength bytes each, once per loop),
// oldest first.
LUMO_PLATFORM_API std::vector<std::vector<uint8_t>> WaveCaptureWrites();
// Forgets the recorded writes and restores the defaults below (real-time pace,
// close notification sent). The WAV file keeps what it has.
LUMO_PLATFORM_API void WaveCaptureReset();
// When set, closing a capture device sends no MM_WOM_CLOSE, as a device that never
// reports its close.
LUMO_PLATFORM_API void WaveCaptureWithholdClose(bool withhold);
// When set, buffers are finished only by WaveCaptureFinish, not at playback pace.
LUMO_PLATFORM_API void WaveCaptureManualPace(bool manual);
// Finishes up to count of the oldest queued buffers and returns once their
// MM_WOM_DONE callbacks have returned; the result is how many it finished.
LUMO_PLATFORM_API int WaveCaptureFinish(int count);
// Buffers written to capture devices and not yet finished.
LUMO_PLATFORM_API int WaveCaptureQueued();

}  // namespace lumo
