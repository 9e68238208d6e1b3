/*
 * Drives the waveOut calls in capture mode: a test opens a device, prepares and queues headers,
 * lets them finish, then compares the notifications and the recorded bytes with what it sent. The
 * capture settings and recorded writes are shared by the whole process, so the fixture resets them
 * around each test. Notifications arrive on another thread, so their lists sit behind a mutex.
 * Under manual pace a buffer stays queued until WaveCaptureFinish or waveOutReset releases it;
 * otherwise it plays out by itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/wave.h"

namespace {

// Records the notifications a device sends, with the thread they came on.
struct Notifications {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<UINT> messages;
  std::vector<WAVEHDR*> done;
  // One entry per message, so threads[i] delivered messages[i]. The done list grows only on
  // MM_WOM_DONE, so its positions do not match these.
  std::vector<std::thread::id> threads;

  // Static because waveOut takes a plain function pointer; the instance value given to waveOutOpen
  // brings the object back. param1 is a header only for MM_WOM_DONE, so it is cast only there.
  static void Callback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    auto* self = reinterpret_cast<Notifications*>(instance);
    std::lock_guard<std::mutex> guard(self->lock);
    self->messages.push_back(message);
    if (message == MM_WOM_DONE) self->done.push_back(reinterpret_cast<WAVEHDR*>(param1));
    self->threads.push_back(std::this_thread::get_id());
    self->changed.notify_all();
  }

  // Returns false after 20 seconds, so a stuck device fails the test instead of hanging it. The
  // predicate is checked before the first wait, so buffers that finished before the call count
  // too.
  bool WaitForDone(size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(20), [&] { return done.size() >= count; });
  }
};

// A mono 16-bit frame is 2 bytes, so the byte rate is twice the sample rate: at 8000 Hz, 16000
// bytes a second.
WAVEFORMATEX Mono16(DWORD rate = 8000) {
  return WAVEFORMATEX{WAVE_FORMAT_PCM, 1, rate, rate * 2, 2, 16, 0};
}

class WaveCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test runs with capture off.
    ASSERT_TRUE(lumo::WaveCaptureEnabled());
    lumo::WaveCaptureReset();
  }
  void TearDown() override { lumo::WaveCaptureReset(); }

  // The device keeps the address of notes as its callback instance, so notes must outlive the
  // device. EXPECT is used because gtest's fatal assertions need a function that returns void.
  HWAVEOUT Open(Notifications& notes, const WAVEFORMATEX& format = Mono16()) {
    HWAVEOUT device = nullptr;
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&Notifications::Callback),
                          reinterpret_cast<DWORD_PTR>(&notes), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    return device;
  }
};

TEST_F(WaveCaptureTest, RefusesWhatWindowsRefuses) {
  // Starts non-null so that the check below proves a failed open clears the handle.
  HWAVEOUT device = reinterpret_cast<HWAVEOUT>(1);
  WAVEFORMATEX format = Mono16();
  // One 16-bit channel needs a block of 2 bytes, so 4 contradicts the other fields.
  format.nBlockAlign = 4;
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
  EXPECT_EQ(device, nullptr);
  format = Mono16();
  format.wFormatTag = 3;
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
  format = Mono16();
  EXPECT_EQ(waveOutOpen(&device, 7, &format, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, 0x00050000), MMSYSERR_INVALFLAG);
  EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);

  Notifications notes;
  device = Open(notes);
  uint8_t samples[320] = {};
  WAVEHDR header{};
  header.lpData = reinterpret_cast<char*>(samples);
  header.dwBufferLength = sizeof samples;
  EXPECT_EQ(waveOutWrite(device, &header, sizeof header), WAVERR_UNPREPARED);
  EXPECT_EQ(waveOutPrepareHeader(device, &header, sizeof header - 1), MMSYSERR_INVALPARAM);
  ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
  // Keeps the buffer queued. At playback pace its 320 bytes would end after 20 ms, and the second
  // write and the close below would race with that.
  lumo::WaveCaptureManualPace(true);
  ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutWrite(device, &header, sizeof header), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutClose(device), WAVERR_STILLPLAYING);
  // Reset hands the queued buffer back, which is what lets the next close succeed.
  EXPECT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_INVALHANDLE) << "a closed handle is gone";
  EXPECT_EQ(waveOutClose(device), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveCaptureTest, NotificationsComeInOrderFromTheDevicesThread) {
  Notifications notes;
  lumo::WaveCaptureManualPace(true);
  HWAVEOUT device = Open(notes);
  // Lengths and fill values differ, so swapped or merged writes would show.
  std::vector<uint8_t> first(400, 1), second(200, 2);
  WAVEHDR headers[2] = {};
  headers[0].lpData = reinterpret_cast<char*>(first.data());
  headers[0].dwBufferLength = 400;
  headers[1].lpData = reinterpret_cast<char*>(second.data());
  headers[1].dwBufferLength = 200;
  for (WAVEHDR& header : headers) {
    ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
  }
  EXPECT_EQ(lumo::WaveCaptureQueued(), 2);
  EXPECT_TRUE(headers[0].dwFlags & WHDR_INQUEUE);
  // The flags are read straight after this call, so they must already be updated when it returns.
  ASSERT_EQ(lumo::WaveCaptureFinish(1), 1);
  EXPECT_TRUE(headers[0].dwFlags & WHDR_DONE);
  EXPECT_FALSE(headers[0].dwFlags & WHDR_INQUEUE);
  ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);

  // Nothing waits here: waveOutClose must not return before MM_WOM_CLOSE has been delivered, or
  // the last message would be missing.
  std::lock_guard<std::mutex> guard(notes.lock);
  EXPECT_EQ(notes.messages, (std::vector<UINT>{MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_DONE, MM_WOM_CLOSE}));
  EXPECT_EQ(notes.done, (std::vector<WAVEHDR*>{&headers[0], &headers[1]}));
  for (std::thread::id thread : notes.threads) {
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(thread, notes.threads.front());
  }
  // The second buffer was ended by the reset, yet its bytes are expected in full.
  const std::vector<std::vector<uint8_t>> writes = lumo::WaveCaptureWrites();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], first);
  EXPECT_EQ(writes[1], second);
}

TEST_F(WaveCaptureTest, BuffersFinishAtPlaybackPaceAndLoopsPlayAgain) {
  Notifications notes;
  HWAVEOUT device = Open(notes);
  std::vector<uint8_t> samples(160, 9);  // 5 ms
  WAVEHDR header{};
  header.lpData = reinterpret_cast<char*>(samples.data());
  header.dwBufferLength = 160;
  // Both flags on one header make it the start and the end of the loop. dwLoops counts all passes,
  // so 3 gives 3 * 160 = 480 bytes, recorded as a single write.
  header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
  header.dwLoops = 3;
  ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
  // The wait must come before the close, which is refused while a buffer is queued.
  EXPECT_TRUE(notes.WaitForDone(1)) << "played out without anyone finishing it";
  ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  ASSERT_EQ(lumo::WaveCaptureWrites().size(), 1u);
  EXPECT_EQ(lumo::WaveCaptureWrites()[0], std::vector<uint8_t>(480, 9));
}

TEST_F(WaveCaptureTest, WithheldCloseSendsNoNotification) {
  Notifications notes;
  // The close still succeeds; only its MM_WOM_CLOSE is held back, so the list ends with the open.
  lumo::WaveCaptureWithholdClose(true);
  HWAVEOUT device = Open(notes);
  ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  std::lock_guard<std::mutex> guard(notes.lock);
  EXPECT_EQ(notes.messages, (std::vector<UINT>{MM_WOM_OPEN}));
}

TEST_F(WaveCaptureTest, TheWavFileHoldsWhatWasPlayed) {
  Notifications notes;
  lumo::WaveCaptureManualPace(true);
  HWAVEOUT device = Open(notes);
  std::vector<uint8_t> samples(64);
  // The values run from 0 to 63 * 3 = 189 without wrapping, so a shifted or repeated byte would
  // show.
  for (size_t n = 0; n < samples.size(); ++n) samples[n] = static_cast<uint8_t>(n * 3);
  WAVEHDR header{};
  header.lpData = reinterpret_cast<char*>(samples.data());
  header.dwBufferLength = 64;
  ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(lumo::WaveCaptureFinish(1), 1);
  ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);

  std::ifstream file(std::getenv("LUMO_WAVE_CAPTURE"), std::ios::binary);
  const std::vector<uint8_t> wav((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Only a lower bound, and only the last 64 bytes are compared below, so sound already in the
  // file does not matter.
  ASSERT_GE(wav.size(), 44u + 64u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 12), "WAVE");
  // Little-endian size of the data chunk. The top byte is widened to unsigned first, because
  // shifting a value of 128 or more by 24 would reach the sign bit of an int.
  const uint32_t dataBytes = wav[40] | (wav[41] << 8) | (wav[42] << 16) | (static_cast<uint32_t>(wav[43]) << 24);
  EXPECT_EQ(dataBytes, wav.size() - 44) << "the header's size is kept current";
  EXPECT_EQ(std::vector<uint8_t>(wav.end() - 64, wav.end()), samples);
  EXPECT_EQ(wav[24] | (wav[25] << 8), 8000);
}

}  // namespace

// The program's volume (no handle) scales every device's own, as waveOutGetVolume reads it.
TEST_F(WaveCaptureTest, TheProgramsVolumeScalesEveryDevice) {
  Notifications notes;
  HWAVEOUT device = Open(notes);
  DWORD volume = 0;
  const struct {
    DWORD own, program, heard;
  } cases[] = {
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
      {0x80008000, 0xFFFFFFFF, 0x80008000},
      {0xFFFFFFFF, 0x00000000, 0x00000000},
      {0x80008000, 0x80008000, 0x40004000},
      {0x0000FFFF, 0xFFFF0000, 0x00000000},  // left only, right only: nothing heard
  };
  // Each 16-bit half is one channel, left in the low word, and is scaled by itself: 0x8000 *
  // 0x8000 / 0xFFFF gives 0x4000, while a factor of 0xFFFF changes nothing.
  for (const auto& c : cases) {
    ASSERT_EQ(waveOutSetVolume(device, c.own), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutSetVolume(nullptr, c.program), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutGetVolume(nullptr, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, c.program);
    ASSERT_EQ(waveOutGetVolume(device, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, c.heard) << std::hex << c.own << " x " << c.program;
  }
  EXPECT_EQ(waveOutGetVolume(device, nullptr), MMSYSERR_INVALPARAM);
  // This volume outlives the device, and the last case left it at 0xFFFF0000, so it is put back to
  // full for whatever opens next.
  waveOutSetVolume(nullptr, 0xFFFFFFFF);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutGetVolume(device, &volume), MMSYSERR_INVALHANDLE);
}
