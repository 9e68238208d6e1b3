/*
 * Plays through SDL with capture off and accepts two outcomes: a device that opens must finish
 * both buffers and report its close, and one that cannot open must return an error and a null
 * handle. Played collects the notifications under a mutex while the test waits on its condition
 * variable. The driver is chosen by SDL_AUDIODRIVER, which the last test changes and then sets to
 * dummy.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "audio/audio_play.h"
#include "platform/wave.h"

namespace {

struct Played {
  std::mutex lock;
  std::condition_variable changed;
  int done = 0;
  bool closed = false;

  static void Callback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
    auto* self = reinterpret_cast<Played*>(instance);
    std::lock_guard<std::mutex> guard(self->lock);
    if (message == MM_WOM_DONE) ++self->done;
    if (message == MM_WOM_CLOSE) self->closed = true;
    self->changed.notify_all();
  }
};

// SDL's dummy driver (set by the test's environment) either opens and plays in real
// time or refuses cleanly; it never hangs.
TEST(WaveSdl, TheDefaultDevicePlaysOrRefusesCleanly) {
  ASSERT_FALSE(lumo::WaveCaptureEnabled());
  const WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
  Played played;
  HWAVEOUT device = nullptr;
  const MMRESULT opened = waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&Played::Callback),
                                      reinterpret_cast<DWORD_PTR>(&played), CALLBACK_FUNCTION);
  if (opened != MMSYSERR_NOERROR) {
    EXPECT_TRUE(opened == MMSYSERR_NODRIVER || opened == MMSYSERR_BADDEVICEID) << opened;
    EXPECT_EQ(device, nullptr);
    GTEST_SKIP() << "no SDL audio driver here";
  }
  std::vector<int16_t> tone(800);
  // Eight samples high and eight low make a 500 Hz square wave; 800 samples last 100 ms in each
  // header.
  for (size_t n = 0; n < tone.size(); ++n) tone[n] = static_cast<int16_t>((n % 16 < 8) ? 3000 : -3000);
  WAVEHDR headers[2] = {};
  for (WAVEHDR& header : headers) {
    header.lpData = reinterpret_cast<char*>(tone.data());
    header.dwBufferLength = 1600;
    ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
  }
  EXPECT_EQ(waveOutSetVolume(device, 0x80008000), MMSYSERR_NOERROR);
  {
    // The block releases the lock before waveOutClose, because the callback needs it to record
    // MM_WOM_CLOSE.
    std::unique_lock<std::mutex> guard(played.lock);
    EXPECT_TRUE(played.changed.wait_for(guard, std::chrono::seconds(20), [&] { return played.done == 2; }));
  }
  ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  std::lock_guard<std::mutex> guard(played.lock);
  EXPECT_TRUE(played.closed);
}

TEST(WaveSdl, WithoutADriverOpeningFailsAndThePlayerStaysClosed) {
  setenv("SDL_AUDIODRIVER", "lumo_no_such_driver", 1);
  const WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
  HWAVEOUT device = nullptr;
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
  EXPECT_EQ(device, nullptr);
  CAudioPlay play;
  EXPECT_EQ(play.Open(), -1);
  EXPECT_FALSE(play.IsOpen());
  // Close is called on a player whose Open failed, so it must cope with having no device.
  play.Close();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace
