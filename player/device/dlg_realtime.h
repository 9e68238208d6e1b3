#pragma once

// The live view panel, in the main window's live panel place: choosing a unit
// (device search, confirmed by a query), its ID and address, its channels 1 to 8 on
// and off in the grid, sound of the selected window's channel, and the snapshot. The
// main window tells it when live view is left (SuspendLive: the channels closed and
// remembered) and entered again (ResumeLive: reopened). GUI thread.

#include <QWidget>
#include <memory>

#include "device/live_channels.h"

class CButtonST;
class CLumo_PlayerDlg;
class QGroupBox;

class CDlgRealtime : public QWidget {
  Q_OBJECT

 public:
  enum : int {
    IDC_FRAME = 1059,
    IDC_CHOOSE = 1042,
    IDC_INFO_GROUP = 1058,
    IDC_DEVICE_ID = 1043,
    IDC_ADDRESS = 1044,
    IDC_CHANNEL_GROUP = 1057,
    IDC_CHANNEL_1 = 1033,  // to 1040 for channel 8
    IDC_CONFIG = 1047,
    IDC_SNAPSHOT = 1048,
    IDC_SOUND = 1046,
  };

  // main (with its engine and grid made) and settings outlive the panel, which is a
  // child of parent.
  CDlgRealtime(CLumo_PlayerDlg& main, CSettings& settings, QWidget* parent);
  ~CDlgRealtime() override;

  // Captions and pictures.
  void OnInitDialog();
  // The device search; the chosen unit, once it answers the query, becomes the panel's.
  void ChooseUnit();
  // Takes a unit chosen in the search: query it (message 5087 when it does not
  // answer), close the old unit's channels when it is another one, show its ID and
  // address and fit the grid to its channel count.
  void TakeUnit(const QString& id, const QString& address, const QString& url, int channels);
  // Channel k (1..8) on or off; only in live view with a unit chosen.
  void ToggleChannel(int k);
  void OnSound();
  void SuspendLive();
  void ResumeLive();
  // Every channel closed for good: the main window shuts its engine down next.
  void CloseAll();
  // The engine channel showing device channel ch, -1 when it is not open.
  int EnginePortOf(int ch) const;

  const QString& DeviceId() const { return deviceId; }
  const QString& DeviceAddress() const { return deviceAddress; }
  const QString& WebUrl() const { return webUrl; }
  int ChannelCount() const { return channelCount; }
  bool ChannelOpen(int k) const { return k >= 1 && k <= kLiveChannels && channelOpen[k - 1]; }
  bool AudioOn() const { return audioOn; }
  CLiveChannels& Channels() { return *m_channels; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  CButtonST* Button(int id) const;
  void SetLit(int id, bool lit);
  // The message for a channel that did not open.
  void ShowOpenFailure(int result);

  CLumo_PlayerDlg& m_main;
  CSettings& m_settings;
  std::unique_ptr<CLiveChannels> m_channels;
  QGroupBox* m_frame = nullptr;
  QGroupBox* m_infoGroup = nullptr;
  QGroupBox* m_channelGroup = nullptr;
  QString deviceId, deviceAddress, webUrl;
  int32_t channelCount = 0;
  bool channelOpen[kLiveChannels] = {};
  bool channelRemembered[kLiveChannels] = {};
  bool audioOn = false;
  int32_t savedSplit = 4;
  QString bitmapFolder;
};

// The panel made for main (after its OnInitDialog) in its live panel place, and
// wired to its mode changes and its shut-down.
CDlgRealtime* InstallLivePanel(CLumo_PlayerDlg& main, CSettings& settings);
