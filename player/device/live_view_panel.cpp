/*
 * Turns clicks, drags and saved walls into calls on one CLiveChannels, and holds the current unit
 * that the channel buttons act on. A unit becomes current after a query on a pool thread
 * (AskToTake, then OnTakeAnswer), or straight from a list row. Leaving live view stores the wall
 * in m_remembered and closes its channels; entering it shows that wall again. A wall picked
 * outside live view waits in the same place, and m_rememberedPending tells that one is waiting.
 * The constructor builds the controls, and OnInitDialog must follow to give them pictures and
 * texts.
 */
#include "device/live_view_panel.h"

#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>

#include "app/services/app_texts.h"
#include "app/services/resource_paths.h"
#include "device/config_entry.h"
#include "device/find_device_dialog.h"
#include "device/live_unit_list.h"
#include "device/live_wall_group.h"
#include "device/panel_place.h"
#include "device/unit_query.h"
#include "device/unit_trouble.h"
#include "mainwnd/capture_commands.h"
#include "mainwnd/main_window.h"
#include "mainwnd/panel.h"
#include "widgets/image_button.h"
#include "widgets/report_list.h"

namespace {

constexpr int kButtonHeight = 20;

QGroupBox* MakeGroup(QWidget* parent, const char* name) {
  auto* group = new QGroupBox(parent);
  group->setObjectName(name);
  group->setStyleSheet("QGroupBox { color: rgb(180, 180, 180); }");
  return group;
}

}  // namespace

// The main window's engine and grid must exist by now: both are dereferenced here, and the
// channels keep using them until CloseAll or the destructor.
LiveViewPanel::LiveViewPanel(MainWindow& main, CSettings& settings, QWidget* parent)
    : QWidget(parent),
      m_main(main),
      m_settings(settings),
      m_channels(std::make_unique<CLiveChannels>(*main.Engine(), *main.Grid(), settings)) {
  setObjectName("liveViewPanel");
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(40, 40, 50));
  setPalette(colours);
  InitControls();
}

LiveViewPanel::~LiveViewPanel() = default;

void LiveViewPanel::InitControls() {
  const auto makeButton = [this](const QString& name) {
    auto* button = new ImageButton(name, this);
    button->setFixedHeight(kButtonHeight);
    return button;
  };
  m_choose = makeButton("chooseUnit");
  m_deviceIdLabel = makeButton("deviceId");
  m_addressLabel = makeButton("deviceAddress");
  for (int k = 1; k <= kLiveChannels; ++k)
    m_channelButtons[static_cast<size_t>(k - 1)] = makeButton(QString("channel%1").arg(k));
  m_config = makeButton("unitConfig");
  m_snapshot = makeButton("snapshot");
  m_sound = makeButton("sound");
  m_showAll = makeButton("showAllChannels");
  m_frame = MakeGroup(this, "liveView");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(5, 5, 5, 15);
  outer->addWidget(m_frame);
  auto* page = new QVBoxLayout(m_frame);
  page->setContentsMargins(20, 20, 20, 10);

  auto* chooseRow = new QHBoxLayout;
  m_choose->setFixedWidth(100);
  chooseRow->addWidget(m_choose);
  chooseRow->addStretch();
  page->addLayout(chooseRow);

  m_infoGroup = MakeGroup(m_frame, "deviceInformation");
  auto* info = new QVBoxLayout(m_infoGroup);
  for (ImageButton* label : {m_deviceIdLabel, m_addressLabel}) {
    label->setParent(m_infoGroup);
    // As wide as the group; a longer ID than fits is in its tooltip whole.
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    info->addWidget(label);
  }
  page->addWidget(m_infoGroup);

  m_channelGroup = MakeGroup(m_frame, "channels");
  auto* channels = new QGridLayout(m_channelGroup);
  for (int i = 0; i < kLiveChannels; ++i) {
    ImageButton* button = m_channelButtons[static_cast<size_t>(i)];
    button->setParent(m_channelGroup);
    button->setFixedWidth(45);
    // Two rows of four: i = 5 goes to row 1, column 1. The second row is the one MakeCurrent hides
    // for a unit of up to four channels.
    channels->addWidget(button, i / 4, i % 4);
  }
  page->addWidget(m_channelGroup);

  auto* actions = new QHBoxLayout;
  for (ImageButton* button : {m_config, m_snapshot, m_sound}) actions->addWidget(button);
  page->addLayout(actions);

  m_unitList = new LiveUnitList(
      [this](const std::string& id, std::vector<std::string> names) {
        // A unit's names may arrive after CloseAll has dropped the channels.
        if (m_channels) m_channels->SetChannelNames(id, std::move(names));
      },
      m_frame);
  page->addWidget(m_unitList, 1);
  page->addWidget(m_showAll);

  m_wallGroup = new LiveWallGroup(m_settings.File(), m_frame);
  connect(m_wallGroup, &LiveWallGroup::saveAsked, this, &LiveViewPanel::SaveWall);
  connect(m_wallGroup, &LiveWallGroup::chosen, this, &LiveViewPanel::ShowWall);
  page->addWidget(m_wallGroup);

  connect(m_choose, &ImageButton::clicked, this, &LiveViewPanel::ChooseUnit);
  for (int k = 1; k <= kLiveChannels; ++k)
    connect(m_channelButtons[static_cast<size_t>(k - 1)], &ImageButton::clicked, this, [this, k] { ToggleChannel(k); });
  connect(m_sound, &ImageButton::clicked, this, &LiveViewPanel::OnSound);
  connect(m_snapshot, &ImageButton::clicked, this, [this] { m_main.Capture().CaptureSelected(); });
  connect(m_showAll, &ImageButton::clicked, this, &LiveViewPanel::ShowAllChannels);
  // A row let go over a grid window opens there; a click makes its unit the current one.
  connect(m_unitList, &ReportList::rowReleased, this, [this](int row, const QPoint& screen) {
    if (row >= 0) {
      // A row let go outside the grid gives a negative window and is ignored; passing that on
      // would open the channel in the first free window instead.
      const int window = m_main.Grid()->HitTest(screen);
      if (window >= 0) OpenListRow(row, window);
    } else if (QTreeWidgetItem* item = m_unitList->currentItem()) {
      if (const TakenUnit* unit = m_unitList->UnitOfRow(m_unitList->indexOfTopLevelItem(item))) MakeCurrent(*unit);
    }
  });
  connect(m_unitList, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { OpenListRow(m_unitList->indexOfTopLevelItem(item), -1); });
}

QComboBox* LiveViewPanel::WallList() const { return m_wallGroup->List(); }

// OnInitDialog gives the normal pictures to the buttons listed here, so a new button has to be
// added to this list too.
std::vector<ImageButton*> LiveViewPanel::Buttons() const {
  std::vector<ImageButton*> buttons{m_choose, m_deviceIdLabel, m_addressLabel};
  buttons.insert(buttons.end(), m_channelButtons.begin(), m_channelButtons.end());
  buttons.insert(buttons.end(), {m_config, m_snapshot, m_sound, m_showAll});
  return buttons;
}

void LiveViewPanel::OnInitDialog() {
  // SetLit reads this folder as well, so it is set before anything can light a button, such as the
  // wall opened at the end of this method.
  m_bitmapFolder = QString::fromStdString(SkinFolder());
  for (ImageButton* button : Buttons()) button->SetBitmaps(m_bitmapFolder, "bk1.bmp", "", "bk2.bmp", "");
  // The wide ones stretch their picture to the layout's width.
  for (ImageButton* button : {m_deviceIdLabel, m_addressLabel, m_showAll}) button->SetStretch(true);
  m_frame->setTitle(AppText(Text::LiveView));
  m_infoGroup->setTitle(AppText(Text::DeviceInformation));
  m_channelGroup->setTitle(AppText(Text::ColumnChannel));
  m_choose->setText(AppText(Text::FindDevice));
  m_deviceIdLabel->setText("");
  m_addressLabel->setText("");
  for (int k = 1; k <= kLiveChannels; ++k) m_channelButtons[static_cast<size_t>(k - 1)]->setText(QString::number(k));
  m_config->setText(AppText(Text::Config));
  m_snapshot->setText(AppText(Text::Capture));
  m_sound->setText(AppText(Text::Audio));
  m_showAll->setText(AppText(Text::ShowAllChannels));
  const QStringList columns{AppText(Text::ColumnUnit), AppText(Text::ColumnChannel)};
  m_unitList->SetColumnTitles(columns);
  m_wallGroup->ShowTexts();
  // The wall in use at the last close opens when live view is entered.
  if (m_wallGroup->TakeLast(m_remembered)) {
    // Set before ResumeLive, which does nothing without it. Outside live view the mark stays, and
    // the wall opens on the liveEntered signal.
    m_rememberedPending = true;
    for (const WallWindow& shown : m_remembered.windows)
      m_unitList->Remember({QString::fromStdString(shown.source.unitId), QString::fromStdString(shown.source.address),
                            "", shown.source.channelCount});
    if (m_main.Mode() == VIEW_LIVE) ResumeLive();
  }
}

void LiveViewPanel::SetLit(ImageButton* button, bool lit) {
  button->SetBitmaps(m_bitmapFolder, lit ? "bk3.bmp" : "bk1.bmp", "", "bk2.bmp", "");
  button->update();
}

void LiveViewPanel::UpdateButtons() {
  for (int k = 1; k <= kLiveChannels; ++k) SetLit(m_channelButtons[static_cast<size_t>(k - 1)], ChannelOpen(k));
  SetLit(m_sound, AudioOn());
}

void LiveViewPanel::ChooseUnit() {
  FindDeviceDialog search(m_settings, &m_main);
  if (search.DoModal() != QDialog::Accepted || search.Chosen().deviceAddress.isEmpty()) return;
  const FindDeviceDialog::Choice& unit = search.Chosen();
  // The query's own time-out bounds this loop; a newer choice made meanwhile ends it too.
  QEventLoop waiting;
  // Connected before the unit is asked, so that the end of the query cannot be missed.
  connect(this, &LiveViewPanel::unitAsked, &waiting, &QEventLoop::quit);
  TakeUnit(unit.deviceId, unit.deviceAddress, unit.webUrl, unit.channelCount);
  if (Taking()) waiting.exec();
}

void LiveViewPanel::TakeUnit(const QString& id, const QString& address, const QString& url, int channels) {
  AskToTake({id, address, url, channels}, false);
}

// Each ask takes a new number and m_takingAsk keeps the latest. After asking for one unit (1) and
// then another (2), answer 1 is dropped by OnTakeAnswer whichever comes first.
void LiveViewPanel::AskToTake(const TakenUnit& unit, bool askedAgain) {
  const uint64_t ask = m_takingAsk = ++m_takeAsks;
  QPointer<LiveViewPanel> panel(this);
  // QueryUnit blocks, so it runs on a pool thread with copies of what it needs. The answer is
  // posted to qApp, not to the panel, because the panel may be gone by then; the pointer is tested
  // on the GUI thread.
  QThreadPool::globalInstance()->start([panel, ask, unit, askedAgain] {
    const int32_t asked = QueryUnit(unit.address.toStdString());
    QMetaObject::invokeMethod(
        qApp, [panel, ask, unit, asked, askedAgain] {
          if (panel) panel->OnTakeAnswer(ask, unit, asked, askedAgain);
        },
        Qt::QueuedConnection);
  });
}

void LiveViewPanel::OnTakeAnswer(uint64_t ask, const TakenUnit& unit, int32_t asked, bool askedAgain) {
  if (ask != m_takingAsk) return;  // superseded by a later choice
  m_takingAsk = 0;
  bool told = false;
  // askedAgain allows a single repeat: a second VANLINK_ERR_KEY goes on to the plain failure
  // message instead of asking for ever. told keeps that message from following a report the
  // operator has already seen.
  if (asked == VANLINK_ERR_KEY && !askedAgain) {
    // Once the operator accepted the new key or forgot the unit, it is asked again.
    told = !ReportUnitFailure(asked, unit.address, &m_main);
    if (!told) return AskToTake(unit, true);
  }
  if (asked != VANLINK_OK) {
    if (!told) ShowAppMessage(UnitFailureText(asked, unit.address));
    // Sent on failure as on success, since the loop in ChooseUnit ends on this signal. The path
    // that asks again sends nothing here; the answer to the new ask does.
    emit unitAsked(asked);
    return;
  }
  // The list tells units apart by their ID, so one without an ID is not entered.
  if (!unit.id.isEmpty()) m_unitList->Remember(unit);
  MakeCurrent(unit);
  emit unitAsked(asked);
}

void LiveViewPanel::MakeCurrent(const TakenUnit& unit) {
  m_deviceId = unit.id;
  m_deviceAddress = unit.address;
  m_webUrl = unit.url;
  m_channelCount = unit.channels;
  if (m_deviceId.isEmpty()) {
    m_deviceIdLabel->setText("");
    m_addressLabel->setText("");
    return;
  }
  m_main.SetDeviceId(m_deviceId);
  m_deviceIdLabel->setText(QString("Device ID:%1").arg(m_deviceId));
  m_deviceIdLabel->setToolTip(m_deviceId);
  m_addressLabel->setText(QString("IP: %1").arg(m_deviceAddress));
  // An unknown count (0) is treated as four channels: buttons 5 to 8 are hidden and an empty grid
  // gets a split of 4. A unit of 8 shows all buttons and gets a split of 9. The grid counts as
  // empty when every one of its windows is free.
  const bool eight = m_channelCount > 4;
  for (int k = 5; k <= kLiveChannels; ++k) m_channelButtons[static_cast<size_t>(k - 1)]->setVisible(eight);
  // Windows already showing channels keep their layout.
  if (m_channels->FreeWindows() == m_main.Grid()->GetWindowCount()) m_main.SetSplitCount(eight ? 9 : 4);
  UpdateButtons();
}

// channel counts from 0 here, while the buttons' k counts from 1, hence the k - 1 in the callers.
// A negative count becomes 0, which LiveSource takes as not known, so no channel is refused for
// lying beyond it.
LiveSource LiveViewPanel::SourceOf(const TakenUnit& unit, int channel) const {
  return {unit.id.toStdString(), unit.address.toStdString(), channel, unit.channels > 0 ? unit.channels : 0};
}

bool LiveViewPanel::ChannelOpen(int k) const {
  return !m_deviceId.isEmpty() && m_channels && m_channels->Find(m_deviceId.toStdString(), k - 1) >= 0;
}

bool LiveViewPanel::AudioOn() const {
  if (!m_channels) return false;
  for (int slot = 0; slot < kLiveWindows; ++slot)
    if (m_channels->AudioOn(slot)) return true;
  return false;
}

// Only a full wall has a text of its own; the other results share the general one.
void LiveViewPanel::ShowOpenFailure(int result) {
  const QString text = AppText(result == LIVE_NO_FREE_WINDOW ? Text::LiveNoFreeWindow : Text::ChannelOpenFailed);
  QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, &m_main);
  box.exec();
}

void LiveViewPanel::ToggleChannel(int k) {
  if (!m_channels || m_main.Mode() != VIEW_LIVE || m_deviceAddress.isEmpty() || k < 1 || k > kLiveChannels) return;
  const int slot = m_channels->Find(m_deviceId.toStdString(), k - 1);
  if (slot >= 0) {
    m_channels->Close(slot);
  } else {
    const TakenUnit unit{m_deviceId, m_deviceAddress, m_webUrl, m_channelCount};
    // Open returns before the connection is made, so a message here means that no window could be
    // set up. A unit that does not answer shows in the window's title instead.
    if (const int result = m_channels->Open(SourceOf(unit, k - 1)); result != LIVE_OK) ShowOpenFailure(result);
  }
  UpdateButtons();
}

void LiveViewPanel::OpenListRow(int row, int window) {
  if (!m_channels || m_main.Mode() != VIEW_LIVE || row < 0 || row >= m_unitList->topLevelItemCount()) return;
  int channel = 0;
  const TakenUnit* unit = m_unitList->UnitOfRow(row, &channel);
  if (!unit) return;
  const LiveSource source = SourceOf(*unit, channel);
  // Dragged onto a window, a channel shown elsewhere moves there.
  if (const int shown = m_channels->Find(source.unitId, source.channel); shown >= 0 && window >= 0)
    m_channels->Close(shown);
  // LIVE_ALREADY_OPEN comes from double-clicking a channel that is already on the wall. Nothing
  // needs doing then, so no message appears.
  if (const int result = m_channels->Open(source, window); result != LIVE_OK && result != LIVE_ALREADY_OPEN)
    ShowOpenFailure(result);
  UpdateButtons();
}

void LiveViewPanel::ShowAllChannels() {
  if (!m_channels || m_main.Mode() != VIEW_LIVE || m_deviceAddress.isEmpty()) return;
  const TakenUnit unit{m_deviceId, m_deviceAddress, m_webUrl, m_channelCount};
  const int count = m_channelCount >= 1 && m_channelCount <= kLiveChannels ? m_channelCount : 4;
  // The missing channels are counted before the first Open, because the layout has to grow first
  // for them to find free windows.
  std::vector<int> missing;
  for (int channel = 0; channel < count; ++channel)
    if (m_channels->Find(m_deviceId.toStdString(), channel) < 0) missing.push_back(channel);
  // Windows in use by whichever unit: 4 windows with 1 free give 3. With 8 channels missing,
  // SquareSplitFor is asked for 11 windows.
  const int shown = m_main.Grid()->GetWindowCount() - m_channels->FreeWindows();
  const int wanted = SquareSplitFor(shown + static_cast<int>(missing.size()));
  // The layout only grows; a larger one chosen before is kept.
  if (wanted > m_main.SplitCount()) m_main.SetSplitCount(wanted);
  // Failures are gathered into one message at the end, so that eight refused channels do not bring
  // up eight boxes.
  QStringList notShown;
  for (int channel : missing)
    if (m_channels->Open(SourceOf(unit, channel)) != LIVE_OK) notShown << m_deviceId + " " + LiveChannelName(channel);
  UpdateButtons();
  if (!notShown.isEmpty()) ShowAppMessage(AppText(Text::ChannelsNotShown).arg(notShown.join(", ")));
}

void LiveViewPanel::OnSound() {
  if (!m_channels || m_main.Mode() != VIEW_LIVE) return;
  // A window's value is its slot number, -1 for a free window, which IsOpen turns down; the button
  // then does nothing.
  const int selected = m_main.Grid()->SelectedValue();
  if (!m_channels->IsOpen(selected)) return;
  const bool on = !m_channels->AudioOn(selected);
  // One window's sound at a time: the others' goes off first.
  if (on)
    for (int slot = 0; slot < kLiveWindows; ++slot)
      if (slot != selected && m_channels->AudioOn(slot)) m_channels->SetAudioOf(slot, false);
  m_channels->SetAudioOf(selected, on);
  SetLit(m_sound, AudioOn());
}

LiveWall LiveViewPanel::CurrentWall() const {
  LiveWall wall;
  wall.split = m_main.SplitCount();
  // Free windows are left out: SlotOfWindow gives -1 for them, and Source turns that into null.
  // Each entry keeps its window number, so gaps in the wall survive saving and showing.
  for (int window = 0; window < m_main.Grid()->GetWindowCount(); ++window)
    if (const LiveSource* source = m_channels->Source(m_channels->SlotOfWindow(window)))
      wall.windows.push_back({*source, window});
  return wall;
}

void LiveViewPanel::Show(const LiveWall& wall) {
  // Every slot is closed first, so that no channel of the new wall is turned down as already open
  // in another window. Close does nothing for a free slot.
  for (int slot = 0; slot < kLiveWindows; ++slot) m_channels->Close(slot);
  m_main.SetSplitCount(wall.split);
  // Windows beyond the present layout are passed over, and a channel that cannot be opened leaves
  // its window free without stopping the rest.
  for (const WallWindow& shown : wall.windows)
    if (shown.window < m_main.Grid()->GetWindowCount()) m_channels->Open(shown.source, shown.window);
  UpdateButtons();
}

bool LiveViewPanel::SaveWall(const std::string& name) {
  LiveWall wall = CurrentWall();
  wall.name = name;
  return m_wallGroup->Keep(wall);
}

bool LiveViewPanel::ShowWall(const std::string& name) {
  LiveWall wall;
  // Without a wall of that name nothing changes, neither the list nor the windows.
  if (!m_wallGroup->Take(name, wall)) return false;
  // The wall's units go into the list even if they were never chosen in this session, so their
  // other channels can be opened from its rows.
  for (const WallWindow& shown : wall.windows)
    m_unitList->Remember({QString::fromStdString(shown.source.unitId), QString::fromStdString(shown.source.address), "",
                          shown.source.channelCount});
  if (m_main.Mode() == VIEW_LIVE) {
    Show(wall);
  } else {
    // Replaces the wall SuspendLive stored, so the next entry into live view shows the chosen one
    // and not the one that was left.
    m_remembered = wall;
    m_rememberedPending = true;
  }
  return true;
}

void LiveViewPanel::SuspendLive() {
  // Taken before the slots are closed: CurrentWall reads the open ones and would find none
  // afterwards.
  m_remembered = CurrentWall();
  m_rememberedPending = true;
  for (int slot = 0; slot < kLiveWindows; ++slot) m_channels->Close(slot);
  UpdateButtons();
}

// Destroying the channels waits for their links' threads, and must happen while the engine and the
// grid still exist. From then on EnginePortOf answers -1, and the handlers that open channels
// return at once.
void LiveViewPanel::CloseAll() { m_channels.reset(); }

int LiveViewPanel::EnginePortOf(int slot) const { return m_channels ? m_channels->EnginePort(slot) : -1; }

void LiveViewPanel::ResumeLive() {
  if (!m_rememberedPending || !m_channels) return;
  // Cleared so that a second call, with no new wall stored in between, does not close and reopen
  // everything.
  m_rememberedPending = false;
  Show(m_remembered);
}

LiveViewPanel* InstallLivePanel(MainWindow& main, CSettings& settings) {
  QWidget* place = main.LivePanel();
  auto* panel = new LiveViewPanel(main, settings, place);
  FillPlace(place, panel);
  // Runs before the signals are connected; if live view is already showing, it opens the last wall
  // itself and needs no liveEntered.
  panel->OnInitDialog();
  QObject::connect(&main, &MainWindow::liveLeaving, panel, &LiveViewPanel::SuspendLive);
  QObject::connect(&main, &MainWindow::liveEntered, panel, &LiveViewPanel::ResumeLive);
  QObject::connect(&main, &MainWindow::shuttingDown, panel, &LiveViewPanel::CloseAll);
  main.SetLiveChannelOf([panel](int slot) { return panel->EnginePortOf(slot); },
                        [panel](int slot) -> CCaptureCommands::ShotSource {
                          const LiveSource* source = panel->Channels().Source(slot);
                          // An empty ShotSource stands for a slot that shows no live channel.
                          if (!source) return {};
                          return {QString::fromStdString(source->unitId), source->channel};
                        });
  InstallDeviceConfig(main, *panel);
  return panel;
}
