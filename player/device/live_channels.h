#pragma once

// The live channels of the video grid: up to eight device channels of one unit, each
// a live connection of the device library feeding an engine channel that draws into a
// free grid window. GUI thread, but OnLiveData, which runs on the library's receiver
// thread of each connection and hands the frames to the engine (which takes input
// from any thread). Close removes the data callback (the library waits for a running
// one) before it closes the engine channel, so no frame reaches a closed channel.

#include <cstdint>
#include <string>

#include "app/services/settings.h"
#include "vanlink/vanlink.h"

class CLumo_Decode;
class CPanel;

constexpr int kLiveChannels = 8;

// Results of Open.
enum : int {
  LIVE_OK = 0,
  LIVE_BAD_CHANNEL = -1,
  LIVE_ALREADY_OPEN = -2,
  LIVE_NO_FREE_WINDOW = -3,
  LIVE_REFUSED = -4,       // no connection, or the unit refused the channel
  LIVE_LOGIN_REFUSED = -5, // the unit refused the live login
  LIVE_NO_ENGINE_CHANNEL = -6,
};

class CLiveChannels {
 public:
  // All three outlive this object.
  CLiveChannels(CLumo_Decode& engine, CPanel& grid, const CSettings& settings);
  ~CLiveChannels();
  CLiveChannels(const CLiveChannels&) = delete;
  CLiveChannels& operator=(const CLiveChannels&) = delete;

  // Device channel ch (0..7) of the unit at address into the first free grid window,
  // which becomes the selected one; LIVE_* result. On failure nothing stays open.
  int Open(const std::string& address, int ch);
  // Closes device channel ch; nothing when it is not open. 0.
  int Close(int ch);
  // Sound of the selected window's channel on or off: 0, or -1 when that window
  // shows no live channel.
  int SetAudio(bool on);
  bool IsOpen(int ch) const { return ch >= 0 && ch < kLiveChannels && m_handle[ch] != 0; }
  bool AudioOn(int ch) const { return ch >= 0 && ch < kLiveChannels && m_audio[ch]; }
  int EnginePort(int ch) const { return ch >= 0 && ch < kLiveChannels ? m_port[ch] : -1; }

  // The device's frame types as the engine's; 0 for a type the engine is not given.
  static int32_t EngineFrameType(int32_t deviceType);

 private:
  // The library's data callback; user is the engine channel's entry of m_feeds.
  static void OnLiveData(const void* data, int32_t length, int32_t type, uint32_t ptsLow, uint32_t ptsHigh,
                         void* user);

  // What a connection's callback needs: the engine and its channel. Written on the GUI
  // thread only while no callback is set for that connection.
  struct Feed {
    CLumo_Decode* engine = nullptr;
    int port = -1;
  };

  CLumo_Decode& m_engine;
  CPanel& m_grid;
  const CSettings& m_settings;
  VANLINK_HANDLE m_handle[kLiveChannels] = {};  // 0 = not open
  int m_port[kLiveChannels] = {-1, -1, -1, -1, -1, -1, -1, -1};  // engine channel
  bool m_audio[kLiveChannels] = {};
  Feed m_feeds[kLiveChannels];
};
