#pragma once

// The live channels of the video grid, a wall of up to sixteen: each window shows one
// channel of some unit over a live connection of its own (a CLiveLink, which connects,
// notices when the pictures stop and reconnects), feeding an engine channel that draws
// into that window. Several units share the grid; closing or switching one window
// leaves the others playing. Each open channel is a slot; the slot's number is its
// window's value in the grid (-1: a free window). A timer on the GUI thread keeps the
// windows' title strips in step with their state (live_titles.h).
// GUI thread; the links' own threads are described in live_link.h. Close stops the
// link first (after which no frame reaches the engine channel), then closes the engine
// channel; it never waits for a connection in progress: that link is kept among the
// retired ones until its thread has ended, and the destructor waits for them.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/services/settings.h"
#include "device/live_link.h"

class CLumo_Decode;
class CPanel;
class QTimer;

constexpr int kLiveChannels = 8;   // the channels of one unit
constexpr int kLiveWindows = 16;   // the wall's windows, and so its slots

// Results of Open.
enum : int {
  LIVE_OK = 0,
  LIVE_BAD_CHANNEL = -1,
  LIVE_ALREADY_OPEN = -2,
  LIVE_NO_FREE_WINDOW = -3,
  LIVE_REFUSED = -4,       // no connection, or the unit refused the channel
  LIVE_LOGIN_REFUSED = -5, // the unit refused the live login
  LIVE_NO_ENGINE_CHANNEL = -6,
  LIVE_KEY_REFUSED = -7,   // the unit showed another key than the one pinned for it
  LIVE_UNIT_BUSY = -8,     // the unit has no free connection
};

// One channel of one unit.
struct LiveSource {
  std::string unitId;   // as the device search names it; shown in the title
  std::string address;  // where its sessions go (an address, or a dialled-in unit's ID)
  int channel = 0;      // 0..7
  int channelCount = 0; // the unit's, when known (> 0): channels beyond it are refused
};

class CLiveChannels {
 public:
  static constexpr int kTitleTickMs = 250;

  // All three outlive this object.
  CLiveChannels(CLumo_Decode& engine, CPanel& grid, const CSettings& settings);
  // The clock of the links opened from now on (live_link.h): the system's unless a test
  // gives its own, which outlives them.
  void UseClock(lumo::Clock& clock) { m_clock = &clock; }
  ~CLiveChannels();
  CLiveChannels(const CLiveChannels&) = delete;
  CLiveChannels& operator=(const CLiveChannels&) = delete;

  // The source into grid window `window` (what it showed is closed first), or with -1
  // into the first free window; that window becomes the selected one. The connection
  // is made on the link's thread: the window says "connecting" until the pictures
  // come. LIVE_OK with *slot set (when given), or LIVE_BAD_CHANNEL, LIVE_ALREADY_OPEN
  // (that channel of that unit shows in another window), LIVE_NO_FREE_WINDOW,
  // LIVE_NO_ENGINE_CHANNEL with nothing opened.
  int Open(const LiveSource& source, int window = -1, int* slot = nullptr);
  // Closes slot's channel and stops its reconnection; nothing when it is not open. 0.
  int Close(int slot);
  // Closes every channel of the unit.
  void CloseUnit(const std::string& unitId);
  // The slot showing the unit's channel, -1 when it is not open.
  int Find(const std::string& unitId, int channel) const;
  // The slot shown in grid window `window`, -1 for a free window.
  int SlotOfWindow(int window) const;
  // The grid window showing slot, -1 when not shown.
  int WindowOf(int slot) const;
  // Windows of the layout free for another channel.
  int FreeWindows() const;

  // Sound of the selected window's channel on or off: 0, or -1 when that window
  // shows no live channel.
  int SetAudio(bool on);
  // Sound of slot's channel on or off: 0, or -1 when slot is not open.
  int SetAudioOf(int slot, bool on);
  bool IsOpen(int slot) const { return slot >= 0 && slot < kLiveWindows && m_slots[slot].link != nullptr; }
  bool AudioOn(int slot) const { return IsOpen(slot) && m_slots[slot].audio; }
  int EnginePort(int slot) const { return IsOpen(slot) ? m_slots[slot].link->Port() : -1; }
  const LiveSource* Source(int slot) const { return IsOpen(slot) ? &m_slots[slot].source : nullptr; }
  LiveState State(int slot) const { return IsOpen(slot) ? m_slots[slot].link->State() : LiveState::Connecting; }
  bool NoSignal(int slot) const { return IsOpen(slot) && m_slots[slot].link->NoSignal(); }
  // Reconnection attempts of slot since it was opened; 0 when it is not open.
  int Attempts(int slot) const { return IsOpen(slot) ? m_slots[slot].link->Attempts() : 0; }
  // Watch threads still running, those of closed channels included.
  int RunningLinks() const;

  // The unit's own names of its channels (index 0 for channel 1), shown in the titles
  // from now on; empty names leave the channel's number.
  void SetChannelNames(const std::string& unitId, std::vector<std::string> names);
  // The title strip text of slot as it is now.
  std::string TitleOf(int slot) const;
  // Brings every window's title up to date now (the timer does so regularly).
  void UpdateTitles();

  // The device's frame types as the engine's; 0 for a type the engine is not given.
  static int32_t EngineFrameType(int32_t deviceType);

 private:
  struct Slot {
    LiveSource source;
    std::unique_ptr<CLiveLink> link;  // null: a free slot
    bool audio = false;
    std::string shownTitle;  // what its window's title strip shows
  };
  int FreeSlot() const;
  void DropEndedLinks();

  CLumo_Decode& m_engine;
  CPanel& m_grid;
  const CSettings& m_settings;
  lumo::Clock* m_clock;
  Slot m_slots[kLiveWindows];
  std::map<std::string, std::vector<std::string>> m_channelNames;  // by unit ID
  std::vector<std::unique_ptr<CLiveLink>> m_retired;  // closed, their thread maybe still ending
  std::unique_ptr<QTimer> m_titleTimer;  // runs while a channel is open
};
