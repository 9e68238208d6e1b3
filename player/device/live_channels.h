#pragma once

// The live channels of the video grid: up to eight device channels of one unit, each
// a live connection of the device library (a CLiveLink) feeding an engine channel that
// draws into a free grid window. A channel whose pictures stop is marked "no signal" in
// its window's title and its connection is reopened until the unit answers again
// (CLiveLink, CReconnectSchedule); a timer on the GUI thread keeps the titles in step.
// GUI thread; the links' own threads are described in live_link.h. Close stops the
// link first (after which no frame reaches the engine channel), then closes the engine
// channel; it never waits for a reconnection in progress: that link is kept among the
// retired ones until its thread has ended, and the destructor waits for them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/services/settings.h"
#include "device/live_link.h"

class CLumo_Decode;
class CPanel;
class QTimer;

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
  static constexpr int kTitleTickMs = 250;

  // All three outlive this object.
  CLiveChannels(CLumo_Decode& engine, CPanel& grid, const CSettings& settings);
  ~CLiveChannels();
  CLiveChannels(const CLiveChannels&) = delete;
  CLiveChannels& operator=(const CLiveChannels&) = delete;

  // Device channel ch (0..7) of the unit at address into the first free grid window,
  // which becomes the selected one; LIVE_* result. On failure nothing stays open.
  int Open(const std::string& address, int ch);
  // Closes device channel ch and stops its reconnection; nothing when it is not open. 0.
  int Close(int ch);
  // Sound of the selected window's channel on or off: 0, or -1 when that window
  // shows no live channel.
  int SetAudio(bool on);
  bool IsOpen(int ch) const { return ch >= 0 && ch < kLiveChannels && m_links[ch] != nullptr; }
  bool AudioOn(int ch) const { return ch >= 0 && ch < kLiveChannels && m_audio[ch]; }
  int EnginePort(int ch) const { return IsOpen(ch) ? m_links[ch]->Port() : -1; }
  // Channel ch is open and its pictures have stopped.
  bool NoSignal(int ch) const { return IsOpen(ch) && m_links[ch]->NoSignal(); }
  // Reconnection attempts of channel ch since it was opened; 0 when it is not open.
  int Attempts(int ch) const { return IsOpen(ch) ? m_links[ch]->Attempts() : 0; }
  // Watch threads still running, those of closed channels included.
  int RunningLinks() const;

  // The device's frame types as the engine's; 0 for a type the engine is not given.
  static int32_t EngineFrameType(int32_t deviceType);

 private:
  // The titles of the open channels' windows: the "no signal" text or nothing.
  void UpdateTitles();
  int WindowOf(int ch) const;
  void DropEndedLinks();

  CLumo_Decode& m_engine;
  CPanel& m_grid;
  const CSettings& m_settings;
  std::unique_ptr<CLiveLink> m_links[kLiveChannels];  // null = not open
  bool m_audio[kLiveChannels] = {};
  bool m_marked[kLiveChannels] = {};  // the window's title shows "no signal"
  std::vector<std::unique_ptr<CLiveLink>> m_retired;  // closed, their thread maybe still ending
  std::unique_ptr<QTimer> m_titleTimer;  // runs while a channel is open
};
