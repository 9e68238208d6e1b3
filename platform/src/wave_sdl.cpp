// The SDL2 back end: the default output device, fed from SDL's audio thread. SDL
// converts the format to whatever the hardware takes.

#include <SDL.h>


#include "wave_device.h"

namespace {

// SDL's audio subsystem is shared by every device of the process.
std::mutex sdlLock;  // guards sdlUsers and the subsystem's start and stop
int sdlUsers = 0;

bool AcquireSdlAudio() {
  std::lock_guard<std::mutex> guard(sdlLock);
  if (sdlUsers == 0) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the program handles its own signals
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  }
  ++sdlUsers;
  return true;
}

void ReleaseSdlAudio() {
  std::lock_guard<std::mutex> guard(sdlLock);
  if (--sdlUsers == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

class SdlBackend : public WaveBackend {
 public:
  MMRESULT Start(WaveOutDevice& device) override {
    m_device = &device;
    if (!AcquireSdlAudio()) return MMSYSERR_NODRIVER;
    const WAVEFORMATEX& format = device.Format();
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(format.nSamplesPerSec);
    wanted.format = format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    wanted.channels = static_cast<Uint8>(format.nChannels);
    wanted.samples = 256;
    wanted.callback = &SdlBackend::Fill;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    m_id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (m_id == 0) {
      ReleaseSdlAudio();
      return MMSYSERR_BADDEVICEID;
    }
    SDL_PauseAudioDevice(m_id, 0);
    return MMSYSERR_NOERROR;
  }

  void Written(const WAVEHDR&) override {}
  void Reset() override {}

  void Stop() override {
    SDL_CloseAudioDevice(m_id);  // waits for the audio thread
    ReleaseSdlAudio();
  }

 private:
  // SDL's audio thread asks for the next bytes.
  static void Fill(void* self, Uint8* stream, int length) {
    auto* backend = static_cast<SdlBackend*>(self);
    WaveOutDevice& device = *backend->m_device;
    device.Pull(stream, static_cast<size_t>(length));
    const DWORD volume = device.Volume();
    const int left = static_cast<int>(volume & 0xFFFF);
    const int right = static_cast<int>(volume >> 16);
    if (left == 0xFFFF && right == 0xFFFF) return;
    const bool stereo = device.Format().nChannels == 2;
    if (device.Format().wBitsPerSample == 16) {
      auto* samples = reinterpret_cast<int16_t*>(stream);
      for (int n = 0; n < length / 2; ++n) {
        const int gain = stereo && (n & 1) ? right : left;
        samples[n] = static_cast<int16_t>(samples[n] * gain / 0xFFFF);
      }
    } else {
      for (int n = 0; n < length; ++n) {
        const int gain = stereo && (n & 1) ? right : left;
        stream[n] = static_cast<Uint8>(128 + (stream[n] - 128) * gain / 0xFFFF);
      }
    }
  }

  WaveOutDevice* m_device = nullptr;
  SDL_AudioDeviceID m_id = 0;
};

}  // namespace

std::unique_ptr<WaveBackend> MakeSdlBackend() { return std::make_unique<SdlBackend>(); }
