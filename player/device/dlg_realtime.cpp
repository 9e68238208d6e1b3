/*
 * Runs the live controls as child widgets found by number, and keeps each channel button's picture
 * in step with a flag and with the streams held by CLiveChannels. A chosen unit passes from
 * ChooseUnit to TakeUnit, which replaces the current one only after a successful query. Clicks, a
 * change of unit and leaving or entering live view all open and close channels through
 * ToggleChannel, so its checks hold for each of them. InstallLivePanel builds the panel, prepares
 * its pictures and only then connects it to the main window's signals.
 */
#include "device/dlg_realtime.h"

#include <QGroupBox>
#include <QMessageBox>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "app/services/app_texts.h"
#include "app/services/resource_paths.h"
#include "device/config_entry.h"
#include "device/dlg_find_dev.h"
#include "device/unit_query.h"
#include "device/unit_trouble.h"
#include "mainwnd/capture_commands.h"
#include "mainwnd/lumo_player_dlg.h"
#include "mainwnd/panel.h"
#include "widgets/button_st.h"

namespace {

// Each id that Button() is asked for must be listed here: the constructor makes a button per
// entry, and callers use the result of Button() without a null check. 1033 to 1040 are channels 1
// to 8.
constexpr int kButtonIds[] = {CDlgRealtime::IDC_CHOOSE,  CDlgRealtime::IDC_DEVICE_ID, CDlgRealtime::IDC_ADDRESS,
                              1033, 1034, 1035, 1036, 1037, 1038, 1039, 1040,
                              CDlgRealtime::IDC_CONFIG,  CDlgRealtime::IDC_SNAPSHOT,  CDlgRealtime::IDC_SOUND};

QGroupBox* MakeGroup(QWidget* parent, int id) {
  auto* group = new QGroupBox(parent);
  group->setObjectName(QString::number(id));
  group->setStyleSheet("QGroupBox { color: rgb(180, 180, 180); }");
  return group;
}

}  // namespace

CDlgRealtime::CDlgRealtime(CLumo_PlayerDlg& main, CSettings& settings, QWidget* parent)
    : QWidget(parent),
      m_main(main),
      m_settings(settings),
      m_channels(std::make_unique<CLiveChannels>(*main.Engine(), *main.Grid(), settings)) {
  setObjectName("165");
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(40, 40, 50));
  setPalette(colours);
  m_frame = MakeGroup(this, IDC_FRAME);
  m_infoGroup = MakeGroup(this, IDC_INFO_GROUP);
  m_channelGroup = MakeGroup(this, IDC_CHANNEL_GROUP);
  for (int id : kButtonIds) {
    auto* button = new CButtonST(id, this);
    button->setFocusPolicy(Qt::NoFocus);
  }
  connect(Button(IDC_CHOOSE), &CButtonST::clicked, this, &CDlgRealtime::ChooseUnit);
  // k is captured by value and counts from 1, so channel 8 is the button 1033 + 8 - 1 = 1040.
  for (int k = 1; k <= kLiveChannels; ++k)
    connect(Button(IDC_CHANNEL_1 + k - 1), &CButtonST::clicked, this, [this, k] { ToggleChannel(k); });
  connect(Button(IDC_SOUND), &CButtonST::clicked, this, &CDlgRealtime::OnSound);
  connect(Button(IDC_SNAPSHOT), &CButtonST::clicked, this, [this] { m_main.Capture().CaptureSelected(); });
}

CDlgRealtime::~CDlgRealtime() = default;

// Looks the button up by its decimal id as object name, on each call; an id without a button gives
// null.
CButtonST* CDlgRealtime::Button(int id) const { return findChild<CButtonST*>(QString::number(id)); }

void CDlgRealtime::OnInitDialog() {
  // SetLit builds its pictures from this folder too, so it has to be set before a channel or the
  // sound is switched.
  bitmapFolder = QString::fromStdString(SkinFolder());
  for (int id : kButtonIds) Button(id)->SetBitmaps(bitmapFolder, "bk1.bmp", "", "bk2.bmp", "");
  m_frame->setTitle(AppText(Text::LiveView));
  m_infoGroup->setTitle(AppText(Text::DeviceInformation));
  m_channelGroup->setTitle(AppText(Text::ColumnChannel));
  Button(IDC_CHOOSE)->setText(AppText(Text::FindDevice));
  Button(IDC_DEVICE_ID)->setText("");
  Button(IDC_ADDRESS)->setText("");
  for (int k = 1; k <= kLiveChannels; ++k) Button(IDC_CHANNEL_1 + k - 1)->setText(QString::number(k));
  Button(IDC_CONFIG)->setText(AppText(Text::Config));
  Button(IDC_SNAPSHOT)->setText(AppText(Text::Capture));
  Button(IDC_SOUND)->setText(AppText(Text::Audio));
}

void CDlgRealtime::resizeEvent(QResizeEvent* event) {
  // Only widths follow the panel, and only the outer frame follows its height. At 260 wide the
  // inner groups get 210 and the ID and address 190.
  const int cx = event->size().width(), cy = event->size().height();
  m_frame->setGeometry(5, 5, cx - 10, cy - 20);
  Button(IDC_CHOOSE)->setGeometry(35, 45, 100, 20);
  m_infoGroup->setGeometry(25, 75, cx - 50, 80);
  Button(IDC_DEVICE_ID)->setGeometry(35, 95, cx - 70, 20);
  Button(IDC_ADDRESS)->setGeometry(35, 125, cx - 70, 20);
  m_channelGroup->setGeometry(25, 175, cx - 50, 80);
  const int columns[] = {35, 90, 145, 200};
  // Two rows of four: channel 6 has i = 5, so column 5 % 4 = 1 at x 90, in the lower row at y 225.
  for (int i = 0; i < kLiveChannels; ++i) Button(IDC_CHANNEL_1 + i)->setGeometry(columns[i % 4], i < 4 ? 195 : 225, 45, 20);
  Button(IDC_CONFIG)->setGeometry(35, 265, 45, 20);
  Button(IDC_SNAPSHOT)->setGeometry(145, 265, 45, 20);
  Button(IDC_SOUND)->setGeometry(200, 265, 45, 20);
  QWidget::resizeEvent(event);
}

void CDlgRealtime::SetLit(int id, bool lit) {
  Button(id)->SetBitmaps(bitmapFolder, lit ? "bk3.bmp" : "bk1.bmp", "", "bk2.bmp", "");
  Button(id)->update();
}

void CDlgRealtime::ChooseUnit() {
  CDlgFindDev search(m_settings, &m_main);
  // A cancelled search, or one without an address, leaves the current unit and its channels as
  // they are.
  if (search.DoModal() != QDialog::Accepted || search.deviceAddress.isEmpty()) return;
  TakeUnit(search.deviceId, search.deviceAddress, search.webUrl, search.channelCount);
}

void CDlgRealtime::TakeUnit(const QString& id, const QString& address, const QString& url, int channels) {
  // The query comes before any member changes, so a unit that fails it leaves the current one
  // running.
  int32_t asked = QueryUnit(address.toStdString());
  bool told = false;
  if (asked == VANLINK_ERR_KEY) {
    // Once the operator accepted the new key or forgot the unit, it is asked again.
    told = !ReportUnitFailure(asked, address, &m_main);
    if (!told) asked = QueryUnit(address.toStdString());
  }
  if (asked != VANLINK_OK) {
    // told is set when ReportUnitFailure returned false; a second message for the same failure is
    // then held back.
    if (!told) ShowAppMessage(UnitFailureText(asked, address));
    return;
  }
  // Choosing the same ID again keeps its channels open. For another unit they are closed while
  // deviceAddress still holds the old address, since ToggleChannel does nothing when it is empty.
  if (id != deviceId) {
    for (int k = 1; k <= kLiveChannels; ++k)
      if (channelOpen[k - 1]) ToggleChannel(k);
    std::fill(std::begin(channelOpen), std::end(channelOpen), false);
    // The remembered channels belong to the old unit; left set, ResumeLive would open them on the
    // new one.
    std::fill(std::begin(channelRemembered), std::end(channelRemembered), false);
  }
  deviceId = id;
  deviceAddress = address;
  webUrl = url;
  channelCount = channels;
  // An empty ID clears both labels but leaves the main window's device ID and split alone.
  if (deviceId.isEmpty()) {
    Button(IDC_DEVICE_ID)->setText("");
    Button(IDC_ADDRESS)->setText("");
    return;
  }
  m_main.SetDeviceId(deviceId);
  Button(IDC_DEVICE_ID)->setText(QString("Device ID:%1").arg(deviceId));
  Button(IDC_ADDRESS)->setText(QString("IP: %1").arg(deviceAddress));
  // Up to 4 channels give a split of 4 and hide buttons 5 to 8; with 8 channels all buttons show
  // and the split is 9.
  const bool eight = channelCount > 4;
  for (int k = 5; k <= kLiveChannels; ++k) Button(IDC_CHANNEL_1 + k - 1)->setVisible(eight);
  m_main.SetSplitCount(eight ? 9 : 4);
}

void CDlgRealtime::ShowOpenFailure(int result) {
  // A refused login says what to check; every other failure is the channel message.
  const QString text = AppText(result == LIVE_LOGIN_REFUSED ? Text::LiveLoginRefused : Text::ChannelOpenFailed);
  QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, &m_main);
  box.exec();
}

void CDlgRealtime::ToggleChannel(int k) {
  // SuspendLive and ResumeLive come through here as well, so the main window must still be in
  // VIEW_LIVE when it signals leaving, and already be in it when it signals entry.
  if (!m_channels || m_main.Mode() != VIEW_LIVE || deviceAddress.isEmpty() || k < 1 || k > kLiveChannels) return;
  if (channelOpen[k - 1]) {
    // Closing any channel first switches the sound off, whichever channel is being heard.
    if (audioOn) OnSound();
    m_channels->Close(k - 1);
    SetLit(IDC_CHANNEL_1 + k - 1, false);
    channelOpen[k - 1] = false;
    return;
  }
  // CLiveChannels counts channels from 0. The flag and the lit picture change only after LIVE_OK,
  // so a failed channel stays dark and can be clicked again.
  const int result = m_channels->Open(deviceAddress.toStdString(), k - 1);
  if (result != LIVE_OK) {
    ShowOpenFailure(result);
    return;
  }
  SetLit(IDC_CHANNEL_1 + k - 1, true);
  channelOpen[k - 1] = true;
}

void CDlgRealtime::OnSound() {
  if (!m_channels || m_main.Mode() != VIEW_LIVE) return;
  // A refused change leaves both the flag and the button as they were.
  if (m_channels->SetAudio(!audioOn) != 0) return;
  audioOn = !audioOn;
  SetLit(IDC_SOUND, audioOn);
}

void CDlgRealtime::SuspendLive() {
  savedSplit = m_main.SplitCount();
  // Copied before the loop, because ToggleChannel clears each flag as it closes the channel. Sound
  // is not remembered, so live view comes back silent.
  std::copy(std::begin(channelOpen), std::end(channelOpen), std::begin(channelRemembered));
  for (int k = 1; k <= kLiveChannels; ++k)
    if (channelOpen[k - 1]) ToggleChannel(k);
}

// From here on m_channels is null: ToggleChannel and OnSound return at once and EnginePortOf gives
// -1. Channels() must not be called any more.
void CDlgRealtime::CloseAll() { m_channels.reset(); }

int CDlgRealtime::EnginePortOf(int ch) const { return m_channels && m_channels->IsOpen(ch) ? m_channels->EnginePort(ch) : -1; }

void CDlgRealtime::ResumeLive() {
  // The split is restored before the channels reopen. ToggleChannel flips the state, so this
  // relies on SuspendLive having closed them.
  m_main.SetSplitCount(savedSplit);
  for (int k = 1; k <= kLiveChannels; ++k)
    if (channelRemembered[k - 1]) ToggleChannel(k);
}

CDlgRealtime* InstallLivePanel(CLumo_PlayerDlg& main, CSettings& settings) {
  QWidget* place = main.LivePanel();
  auto* panel = new CDlgRealtime(main, settings, place);
  auto* layout = new QVBoxLayout(place);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panel);
  panel->OnInitDialog();
  // All on one thread, these connections are direct calls: the channels are closed by the time the
  // emit of liveLeaving returns.
  QObject::connect(&main, &CLumo_PlayerDlg::liveLeaving, panel, &CDlgRealtime::SuspendLive);
  QObject::connect(&main, &CLumo_PlayerDlg::liveEntered, panel, &CDlgRealtime::ResumeLive);
  QObject::connect(&main, &CLumo_PlayerDlg::shuttingDown, panel, &CDlgRealtime::CloseAll);
  main.SetLiveChannelOf([panel](int ch) { return panel->EnginePortOf(ch); });
  InstallDeviceConfig(main, *panel);
  return panel;
}
