#pragma once

// The live view panel, in the main window's live panel place: a wall of live channels
// of several units in one grid. Choosing a unit (device search, confirmed by a query)
// adds it to the panel's unit list and makes it the current one: its ID and address,
// its channels 1 to 8 on and off, "Show all channels". Any channel of the list can be
// dragged onto a window (replacing what it shows) or double-clicked into a free one;
// each window keeps its own connection, reconnects and sound, and its title strip says
// which unit and channel it shows and in what state. A wall can be kept by name and
// chosen again (live_walls.h); the one in use at the last close comes back at start.
// The main window tells the panel when live view is left (SuspendLive: the channels
// closed and remembered) and entered again (ResumeLive: reopened). GUI thread; the
// unit list (live_unit_list.h) reads the units' channel names on threads of its own,
// and the query that confirms a unit runs on a thread of the pool, which posts its
// answer back (dropped once the panel has gone).

#include <QWidget>
#include <array>
#include <memory>
#include <vector>

#include "device/live_channels.h"
#include "device/live_unit_list.h"
#include "device/live_walls.h"

class ImageButton;
class ReportList;
class LiveWallGroup;
class MainWindow;
class QComboBox;
class QGroupBox;

class LiveViewPanel : public QWidget {
  Q_OBJECT

 public:
  // main (with its engine and grid made) and settings outlive the panel, which is a
  // child of parent.
  LiveViewPanel(MainWindow& main, CSettings& settings, QWidget* parent);
  ~LiveViewPanel() override;

  // Captions and pictures, the stored walls, and the last wall remembered to be
  // shown when live view is entered.
  void OnInitDialog();
  // The device search; the chosen unit, once it answers the query, becomes the panel's.
  // Returns once the unit answered or the query gave up, the window served meanwhile
  // (its callers go on with the unit chosen).
  void ChooseUnit();
  // Takes a unit chosen in the search: query it on a thread of the pool (message 5087
  // when it does not answer), then add it to the unit list and make it the current
  // unit, show its ID and address; with no channel open, fit the grid to its channel
  // count. The channels of other units stay open. Returns at once; unitAsked says
  // when the answer was acted on. A later call supersedes an answer still awaited.
  void TakeUnit(const QString& id, const QString& address, const QString& url, int channels);
  // A unit's answer to TakeUnit is awaited.
  bool Taking() const { return m_takingAsk != 0; }
  // Channel k (1..8) of the current unit on or off; only in live view with a unit chosen.
  void ToggleChannel(int k);
  // Every channel of the current unit not yet shown into the free windows, the grid
  // grown up to 16 windows; a message names the channels that found no window.
  void ShowAllChannels();
  // Row `row` of the unit list (a unit's channel) into grid window `window`, -1: the
  // first free one.
  void OpenListRow(int row, int window);
  // Sound of the selected window's channel on or off (another window's goes off).
  void OnSound();
  // Saves what the grid shows as a wall named name (replacing one of that name);
  // false (said in a message) when it could not be written.
  bool SaveWall(const std::string& name);
  // Shows the stored wall of that name instead of what the grid shows now.
  bool ShowWall(const std::string& name);
  void SuspendLive();
  void ResumeLive();
  // Every channel closed for good: the main window shuts its engine down next.
  void CloseAll();
  // The engine channel showing the grid value (a live slot), -1 when it is not open.
  int EnginePortOf(int slot) const;

  const QString& DeviceId() const { return m_deviceId; }
  const QString& DeviceAddress() const { return m_deviceAddress; }
  const QString& WebUrl() const { return m_webUrl; }
  int ChannelCount() const { return m_channelCount; }
  // Channel k of the current unit shows in a window.
  bool ChannelOpen(int k) const;
  // Some live window plays its sound.
  bool AudioOn() const;
  CLiveChannels& Channels() { return *m_channels; }
  ReportList* UnitList() const { return m_unitList; }
  QComboBox* WallList() const;
  // "Config": the unit configuration opens from it (config_entry.h).
  ImageButton* ConfigButton() const { return m_config; }

 signals:
  // The answer to TakeUnit came and was acted on: VANLINK_OK when the unit was taken,
  // else why not.
  void unitAsked(int32_t result);

 private:
  // Asks the unit on a thread of the pool; askedAgain after a changed key was dealt with.
  void AskToTake(const TakenUnit& unit, bool askedAgain);
  void OnTakeAnswer(uint64_t ask, const TakenUnit& unit, int32_t result, bool askedAgain);
  void InitControls();
  // Makes the unit the one whose ID, address and channel buttons the panel shows.
  void MakeCurrent(const TakenUnit& unit);
  // Every image button of the panel, in the order they were made.
  std::vector<ImageButton*> Buttons() const;
  void SetLit(ImageButton* button, bool lit);
  // Lights the channel and sound buttons as the current unit's channels are.
  void UpdateButtons();
  // The message for a channel that did not open.
  void ShowOpenFailure(int result);
  LiveSource SourceOf(const TakenUnit& unit, int channel) const;
  // What the grid shows now, as a wall.
  LiveWall CurrentWall() const;
  // Closes every live window and opens the wall's windows (in live view).
  void Show(const LiveWall& wall);

  MainWindow& m_main;
  CSettings& m_settings;
  std::unique_ptr<CLiveChannels> m_channels;
  ImageButton* m_choose = nullptr;
  ImageButton* m_deviceIdLabel = nullptr;  // buttons drawn as labels: the current unit
  ImageButton* m_addressLabel = nullptr;
  std::array<ImageButton*, kLiveChannels> m_channelButtons{};  // channel k at k - 1
  ImageButton* m_config = nullptr;
  ImageButton* m_snapshot = nullptr;
  ImageButton* m_sound = nullptr;
  ImageButton* m_showAll = nullptr;
  QGroupBox* m_frame = nullptr;
  QGroupBox* m_infoGroup = nullptr;
  QGroupBox* m_channelGroup = nullptr;
  LiveWallGroup* m_wallGroup = nullptr;
  LiveUnitList* m_unitList = nullptr;  // a row per channel of every unit taken
  QString m_deviceId, m_deviceAddress, m_webUrl;  // the current unit
  int32_t m_channelCount = 0;
  uint64_t m_takeAsks = 0;   // asks TakeUnit started
  uint64_t m_takingAsk = 0;  // the ask whose answer counts, 0: none awaited
  LiveWall m_remembered;  // reopened when live view is entered
  bool m_rememberedPending = false;
  QString m_bitmapFolder;
};

// The panel made for main (after its OnInitDialog) in its live panel place, and
// wired to its mode changes and its shut-down.
LiveViewPanel* InstallLivePanel(MainWindow& main, CSettings& settings);
