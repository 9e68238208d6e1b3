#include "mainwnd/lumo_player_dlg.h"

#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimerEvent>
#include <cstdio>
#include <functional>

#include "app/dlg_set.h"
#include "app/lumo_player_app.h"
#include "app/message_box.h"
#include "app/player_config.h"
#include "app/resource_paths.h"
#include "device/list_ctrl_ex.h"
#include "extra/dlg_merge.h"
#include "mainwnd/about_dlg.h"
#include "mainwnd/button_st.h"
#include "mainwnd/colors.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/play_proc_ctrl.h"
#include "mainwnd/title_strip.h"
#include "mainwnd/video_wnd.h"
#include "platform/sys.h"

CLumo_PlayerDlg* theMainWindow = nullptr;

namespace {

constexpr int kPlayBandIds[] = {IDC_PLAY, IDC_STOP, IDC_PAUSE, IDC_FAST, IDC_SLOW,
                                IDC_CLEAR, IDC_STEP, IDC_CAPTURE, IDC_BACKUP};
constexpr int kSplitIds[] = {IDC_SPLIT4, IDC_SPLIT8, IDC_SPLIT9, IDC_SPLIT16};
constexpr int kLabelIds[] = {IDC_START_LABEL, IDC_TOTAL_LABEL, IDC_POSITION_LABEL, IDC_THUMB_LABEL};
constexpr int kModeIds[] = {IDC_MODE_LIVE, IDC_MODE_REMOTE, IDC_MODE_FILES, IDC_DEVICE_CONFIG, IDC_SETTINGS};

// The commands of the file list's context menu.
enum ListMenuCommand : int {
  ID_LIST_ADD_FILES = 32770,
  ID_LIST_PLAY = 32771,
  ID_LIST_STOP = 32772,
  ID_LIST_CAPTURE_ALL = 32773,
  ID_LIST_CLEAR = 32774,
  ID_LIST_REMOVE = 32779,
  ID_LIST_MERGE = 32780,
};

constexpr int kJumpSeconds = 10;  // Left and Right move the playback this far

// The dark look of the controls that are not image buttons.
constexpr char kStyleSheet[] =
    "QGroupBox { color: rgb(180,180,180); border: 1px solid rgb(78,80,95); border-radius: 4px;"
    "  margin-top: 9px; }"
    "QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; }"
    "QTreeWidget { border: 1px solid rgb(70,72,86); }"
    "QComboBox { background: rgb(52,54,66); color: rgb(225,228,235); border: 1px solid rgb(90,92,108);"
    "  border-radius: 3px; padding: 1px 6px; }"
    "QComboBox QAbstractItemView { background: rgb(52,54,66); color: rgb(225,228,235);"
    "  selection-background-color: rgb(58,110,165); }"
    "QToolTip { background: rgb(52,54,66); color: rgb(225,228,235); border: 1px solid rgb(90,92,108); }";

QFont PixelFont(const QFont& base, int pixels, bool bold = false) {
  QFont font(base);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

}  // namespace

CLumo_PlayerDlg::CLumo_PlayerDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("102");
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint);
  setStyleSheet(kStyleSheet);
  m_skinFolder = QString::fromStdString(SkinFolder());
  m_icon = QImage(m_skinFolder + "Logo.bmp");
  theMainWindow = this;

  InitCaptionButtons();
  InitModeButtons();
  InitFileGroup();
  InitSplitButtons();
  InitAudioSelector();
  InitProgressBand();
  InitPlayButtons();
  OnCreate();
}

CLumo_PlayerDlg::~CLumo_PlayerDlg() { OnDestroy(); }

void CLumo_PlayerDlg::InitCaptionButtons() {
  auto make = [this](int id, Handler handler) {
    auto* button = new CButtonST(id, this);
    m_controls[id] = button;
    connect(button, &CButtonST::clicked, this, handler);
    return button;
  };
  make(IDC_ABOUT, &CLumo_PlayerDlg::OnAbout);
  CButtonST* label = make(IDC_DEVICE_LABEL, &CLumo_PlayerDlg::OnDeviceLabel);
  label->SetTextColor(ToQColor(RGB(250, 250, 250)));
  label->SetTextAlignment(Qt::AlignLeft | Qt::AlignVCenter, QMargins(12, 0, 4, 0));
  label->setFont(PixelFont(font(), 14));
  make(IDC_CLOSE, &CLumo_PlayerDlg::OnCloseButton);
  make(IDC_MINIMIZE, &CLumo_PlayerDlg::OnMinimizeButton);
  make(IDC_MAXIMIZE, &CLumo_PlayerDlg::OnMaximizeButton);
}

void CLumo_PlayerDlg::InitModeButtons() {
  const Handler handlers[] = {&CLumo_PlayerDlg::OnModeLive, &CLumo_PlayerDlg::OnModeRemote,
                              &CLumo_PlayerDlg::OnModeFiles, nullptr, &CLumo_PlayerDlg::OnSettings};
  for (size_t i = 0; i < std::size(kModeIds); ++i) {
    auto* button = new CButtonST(kModeIds[i], this);
    button->SetTextAlignment(Qt::AlignHCenter | Qt::AlignBottom, QMargins(4, 0, 4, 10));
    button->setFont(PixelFont(font(), 14, true));
    m_controls[kModeIds[i]] = button;
    // Device configuration opens its dialog once the device pages exist.
    if (handlers[i]) connect(button, &CButtonST::clicked, this, handlers[i]);
  }
}

void CLumo_PlayerDlg::InitFileGroup() {
  m_fileGroup = new QGroupBox(this);  // first, so that the list and the button lie above it
  m_fileGroup->setObjectName(QString::number(IDC_FILE_GROUP));
  m_controls[IDC_FILE_GROUP] = m_fileGroup;

  auto* add = new CButtonST(IDC_ADD_FILES, this);
  add->SetStretch(true);
  add->setFont(PixelFont(font(), 12));
  m_controls[IDC_ADD_FILES] = add;
  connect(add, &CButtonST::clicked, this, &CLumo_PlayerDlg::AddFiles);

  fileList = new CListCtrlEx(IDC_FILE_LIST, this);
  fileList->showSelectionAlways = true;  // the rows to play stay marked while the buttons are used
  QPalette colours = fileList->palette();
  colours.setColor(QPalette::Base, QColor(30, 31, 39));
  colours.setColor(QPalette::Text, QColor(225, 228, 235));
  colours.setColor(QPalette::Highlight, QColor(58, 110, 165));
  colours.setColor(QPalette::HighlightedText, Qt::white);
  fileList->setPalette(colours);
  fileList->setContextMenuPolicy(Qt::CustomContextMenu);
  fileList->setAcceptDrops(true);
  connect(fileList, &QTreeWidget::itemDoubleClicked, this, &CLumo_PlayerDlg::OnFileListDoubleClick);
  connect(fileList, &QWidget::customContextMenuRequested, this, &CLumo_PlayerDlg::OnFileListContextMenu);
  connect(fileList, &CListCtrlEx::filesDropped, this, [this](const QStringList& paths) { m_playback.AddPaths(paths); });
  m_controls[IDC_FILE_LIST] = fileList;
}

void CLumo_PlayerDlg::InitSplitButtons() {
  const Handler handlers[] = {&CLumo_PlayerDlg::OnSplit4, &CLumo_PlayerDlg::OnSplit8, &CLumo_PlayerDlg::OnSplit9,
                              &CLumo_PlayerDlg::OnSplit16};
  for (size_t i = 0; i < std::size(kSplitIds); ++i) {
    auto* button = new CButtonST(kSplitIds[i], this);
    m_controls[kSplitIds[i]] = button;
    connect(button, &CButtonST::clicked, this, handlers[i]);
  }
}

void CLumo_PlayerDlg::InitAudioSelector() {
  m_controls[IDC_SPEAKER] = new CButtonST(IDC_SPEAKER, this);  // an icon: a click does nothing
  m_audioSelector = new QComboBox(this);
  m_audioSelector->setObjectName(QString::number(IDC_AUDIO_SELECTOR));
  m_audioSelector->setFocusPolicy(Qt::NoFocus);
  m_controls[IDC_AUDIO_SELECTOR] = m_audioSelector;
  // The user's choice only; the window's own selections do not count.
  connect(m_audioSelector, &QComboBox::activated, this, &CLumo_PlayerDlg::OnAudioSelected);
}

void CLumo_PlayerDlg::InitProgressBand() {
  progress = new CPlayProcCtrl(IDC_PROGRESS, m_skinFolder, this);
  m_controls[IDC_PROGRESS] = progress;
  connect(progress, &CPlayProcCtrl::captureReleased, this, &CLumo_PlayerDlg::OnProgressReleased);
  for (int id : kLabelIds) {
    auto* label = new CButtonST(id, this);
    label->SetStretch(true);
    label->SetTextColor(QColor(200, 205, 215));
    label->setFont(PixelFont(font(), 11));
    m_controls[id] = label;
  }
}

void CLumo_PlayerDlg::InitPlayButtons() {
  for (int id : kPlayBandIds) {
    auto* button = new CButtonST(id, this);
    button->SetTextAlignment(Qt::AlignRight | Qt::AlignBottom, QMargins(0, 0, 6, 3));
    button->setFont(PixelFont(font(), 10, true));
    m_controls[id] = button;
  }
  const struct {
    int id;
    Handler handler;
  } commands[] = {
      {IDC_PLAY, &CLumo_PlayerDlg::OnPlayButton},   {IDC_STOP, &CLumo_PlayerDlg::OnStopButton},
      {IDC_CLEAR, &CLumo_PlayerDlg::OnStopButton},  {IDC_PAUSE, &CLumo_PlayerDlg::OnPauseButton},
      {IDC_FAST, &CLumo_PlayerDlg::OnFastButton},   {IDC_SLOW, &CLumo_PlayerDlg::OnSlowButton},
      {IDC_STEP, &CLumo_PlayerDlg::OnStepButton},   {IDC_CAPTURE, &CLumo_PlayerDlg::OnCaptureButton},
  };
  for (const auto& command : commands) connect(Button(command.id), &CButtonST::clicked, this, command.handler);
  InitShortcuts();
}

void CLumo_PlayerDlg::InitShortcuts() {
  // The keys a desktop player answers, wherever the focus is in the window.
  const struct {
    QKeySequence key;
    std::function<void()> action;
  } keys[] = {
      {Qt::Key_Space, [this] { OnPauseButton(); }},
      {Qt::Key_Left, [this] { if (viewMode == VIEW_FILES) m_playback.Jump(-kJumpSeconds); }},
      {Qt::Key_Right, [this] { if (viewMode == VIEW_FILES) m_playback.Jump(kJumpSeconds); }},
      {Qt::Key_Plus, [this] { OnFastButton(); }},
      {Qt::Key_Equal, [this] { OnFastButton(); }},
      {Qt::Key_Minus, [this] { OnSlowButton(); }},
      {Qt::Key_F11, [this] { OnFullViewKey(); }},
  };
  for (const auto& key : keys) {
    auto* shortcut = new QShortcut(key.key, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, key.action);
  }
}

void CLumo_PlayerDlg::OnCreate() {
  grid = new CPanel();
  grid->Create(QRect(), Handle());
  grid->SetSplit(4);
  splitCount = 4;
  grid->Select(PANEL_KIND_WINDOW, 0);
  grid->SetNotifyWindow(Handle());
  grid->SetNotifyMessage(WM_GRID_NOTIFY);

  auto panel = [this](const char* name) {
    auto* widget = new QWidget(this);
    widget->setObjectName(name);
    widget->setAutoFillBackground(true);
    QPalette colours = widget->palette();
    colours.setColor(QPalette::Window, ToQColor(kWindowBackColor));
    widget->setPalette(colours);
    widget->hide();
    return widget;
  };
  realtimeDlg = panel("CDlgRealtime");
  hisDlg = panel("CDlgHis");
}

bool CLumo_PlayerDlg::OnInitDialog() {
  if (m_initialised) return true;
  if (!m_icon.isNull()) setWindowIcon(QIcon(QPixmap::fromImage(m_icon)));
  QPalette colours = palette();
  colours.setColor(QPalette::Window, ToQColor(kWindowBackColor));
  setPalette(colours);
  FillAudioSelector(4);
  progress->setRange(0, progressMax);

  if (!m_engineLibrary.Load(ProgramFolder()) || !(engine = m_engineLibrary.CreateEngine())) {
    const QString reason = QString::fromStdString(m_engineLibrary.Error());
    std::fprintf(stderr, "lumo_player: the media engine cannot be loaded: %s\n", qPrintable(reason));
    if (theApp) theApp->ShowMessage("The media engine cannot be loaded:\n" + reason, AppText(5069), MB_OK);
    return false;
  }
  engine->Init(0);
  engine->SetCallback(&CLumo_PlayerDlg::OnEngineEvent, this);

  m_playback.InitFileList();

  LoadSkin();
  LoadTexts();
  ReadFolders();
  MaximizeWindow();
  initTick = GetTickCount();
  m_timer1.start(1000, this);
  m_initialised = true;
  return true;
}

int CLumo_PlayerDlg::DoModal() {
  if (!OnInitDialog()) {
    OnDestroy();
    return -1;
  }
  OpenFiles(startFiles);
  const int result = exec();
  OnDestroy();
  return result;
}

void CLumo_PlayerDlg::LoadSkin() {
  const QString& folder = m_skinFolder;
  Button(IDC_CLOSE)->SetBitmaps(folder, "Close1.bmp", "", "Close3.bmp", "Close4.bmp");
  Button(IDC_MINIMIZE)->SetBitmaps(folder, "Min1.bmp", "", "Min3.bmp", "Min4.bmp");
  Button(IDC_MAXIMIZE)->SetBitmaps(folder, "Restore1.bmp", "", "Restore3.bmp", "Restore4.bmp");
  Button(IDC_MODE_FILES)->SetBitmaps(folder, "file_2.bmp", "file_2.bmp", "file_1.bmp", "file_1.bmp");
  Button(IDC_MODE_LIVE)->SetBitmaps(folder, "video_2.bmp", "", "video_1.bmp", "");
  Button(IDC_MODE_REMOTE)->SetBitmaps(folder, "videom_2.bmp", "", "videom_1.bmp", "");
  Button(IDC_DEVICE_CONFIG)->SetBitmaps(folder, "map_2.bmp", "", "map_1.bmp", "");
  Button(IDC_SETTINGS)->SetBitmaps(folder, "set_2.bmp", "", "set_1.bmp", "");
  Button(IDC_SPLIT4)->SetBitmap(folder, "four.bmp");
  Button(IDC_SPLIT9)->SetBitmap(folder, "nine.bmp");
  Button(IDC_SPLIT8)->SetBitmap(folder, "eight.bmp");
  Button(IDC_SPLIT16)->SetBitmap(folder, "sixteen.bmp");
  const struct {
    int id;
    const char* normal;
    const char* pressed;
  } playPictures[] = {
      {IDC_PLAY, "play-2.bmp", "play-1.bmp"},       {IDC_STOP, "stop-2.bmp", "stop-1.bmp"},
      {IDC_PAUSE, "pause-2.bmp", "pause-1.bmp"},    {IDC_SLOW, "slow-2.bmp", "slow-1.bmp"},
      {IDC_FAST, "quick-2.bmp", "quick-1.bmp"},     {IDC_CAPTURE, "capture-2.bmp", "capture-1.bmp"},
      {IDC_BACKUP, "backup-2.bmp", "backup-1.bmp"}, {IDC_STEP, "step-2.bmp", "step-1.bmp"},
      {IDC_CLEAR, "clear-2.bmp", "clear-1.bmp"},
  };
  for (const auto& picture : playPictures) Button(picture.id)->SetBitmaps(folder, picture.normal, "", picture.pressed, "");
  Button(IDC_DEVICE_LABEL)->SetBitmap(folder, "bmpLogo.bmp");
  Button(IDC_SPEAKER)->SetBitmap(folder, "bmpAudio.bmp");
  Button(IDC_ABOUT)->SetBitmap(folder, "Logo.bmp");
  for (int id : kLabelIds) Button(id)->SetBitmap(folder, "procbk.bmp");
  Button(IDC_ADD_FILES)->SetBitmaps(folder, "bk1.bmp", "", "bk2.bmp", "bk1.bmp");

  fileList->SetBackgroundImage(folder + "background.bmp");
}

void CLumo_PlayerDlg::LoadTexts() {
  setWindowTitle(AppText(5014));
  Button(IDC_CLOSE)->setToolTip(AppText(5022));
  Button(IDC_MINIMIZE)->setToolTip(AppText(5023));
  Button(IDC_MAXIMIZE)->setToolTip(AppText(5024));
  const int modeTexts[] = {5026, 5027, 5025, 5028, 5029};  // in the order of kModeIds
  for (size_t i = 0; i < std::size(kModeIds); ++i) {
    Button(kModeIds[i])->setText(AppText(modeTexts[i]));
    Button(kModeIds[i])->setToolTip(AppText(modeTexts[i]));
  }
  m_fileGroup->setTitle(AppText(5025));
  Button(IDC_ADD_FILES)->setText(AppText(5039));
  for (int id : kPlayBandIds) Button(id)->setText(QString());
  for (int id : kSplitIds) Button(id)->setText(QString());
  Button(IDC_START_LABEL)->setText("00:00:00");
  Button(IDC_POSITION_LABEL)->setText("00:00:00");
  Button(IDC_TOTAL_LABEL)->setText(CLocalPlayback::ClockText(progressMax));
  UpdateDeviceLabel();
}

void CLumo_PlayerDlg::ReadFolders() {
  const std::string file = ProgramFolder() + "/config.ini";
  const std::string home = ConfigDefaultFolder();
  picturePath = ReadConfigText(kPicturePathKey, file, home.c_str());
  videoPath = ReadConfigText(kVideoPathKey, file, home.c_str());
}

void CLumo_PlayerDlg::MaximizeWindow() {
  // Without a window manager nobody else sizes the window to the screen. The size
  // comes first: moving a window clears its maximised state.
  if (QScreen* display = screen()) setGeometry(display->availableGeometry());
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

void CLumo_PlayerDlg::FillAudioSelector(int windows) {
  m_audioSelector->clear();
  m_audioSelector->addItem("none");
  for (int window = 1; window <= windows; ++window) m_audioSelector->addItem(QString::asprintf("%02d", window));
  m_audioSelector->setCurrentIndex(1);
}

QWidget* CLumo_PlayerDlg::Place(int id) const {
  switch (id) {
    case PLACE_GRID: return grid ? grid->Root() : nullptr;
    case PLACE_LIVE_PANEL: return realtimeDlg;
    case PLACE_REMOTE_PANEL: return hisDlg;
    default: {
      const auto found = m_controls.find(id);
      return found == m_controls.end() ? nullptr : found->second;
    }
  }
}

CButtonST* CLumo_PlayerDlg::Button(int id) const { return static_cast<CButtonST*>(m_controls.at(id)); }

QRect CLumo_PlayerDlg::GridRect() const { return GridPlace(viewMode, clientSize.width(), clientSize.height()); }

void CLumo_PlayerDlg::Layout(int width, int height) {
  if (!m_controls.count(IDC_CLOSE) || m_destroyed) return;
  clientSize = QSize(width, height);
  for (const ControlPlace& place : MainLayout(viewMode, width, height)) {
    QWidget* widget = Place(place.id);
    if (!widget) continue;
    QRect rect = place.rect;
    // The drop-down list's height is the height of its open list; closed, the box
    // keeps its own height.
    if (place.id == IDC_AUDIO_SELECTOR) rect.setHeight(m_audioSelector->sizeHint().height());
    widget->setGeometry(rect);
  }
  ShowModeControls(true);
}

void CLumo_PlayerDlg::resizeEvent(QResizeEvent*) { Layout(width(), height()); }

void CLumo_PlayerDlg::ShowModeControls(bool show) {
  if (m_destroyed) return;
  if (!show) {
    for (const auto& [id, control] : m_controls) control->hide();
    realtimeDlg->hide();
    hisDlg->hide();
    return;
  }
  for (int id : {IDC_CLOSE, IDC_MINIMIZE, IDC_MAXIMIZE, IDC_ABOUT, IDC_DEVICE_LABEL}) m_controls[id]->show();
  for (int id : kModeIds) m_controls[id]->show();
  const bool files = viewMode == VIEW_FILES;
  for (int id : {IDC_FILE_LIST, IDC_ADD_FILES, IDC_FILE_GROUP}) m_controls[id]->setVisible(files);
  realtimeDlg->setVisible(viewMode == VIEW_LIVE);
  hisDlg->setVisible(viewMode == VIEW_REMOTE);
  ShowPlayControls(viewMode != VIEW_LIVE);
}

void CLumo_PlayerDlg::ShowPlayControls(bool show) {
  if (!show) {
    for (int id : kSplitIds) m_controls[id]->hide();
    for (int id : kLabelIds) m_controls[id]->hide();
    for (int id : kPlayBandIds) m_controls[id]->hide();
    for (int id : {IDC_SPEAKER, IDC_AUDIO_SELECTOR, IDC_PROGRESS}) m_controls[id]->hide();
    return;
  }
  for (int id : {IDC_SPLIT4, IDC_SPLIT8, IDC_SPLIT9, IDC_SPEAKER, IDC_AUDIO_SELECTOR, IDC_POSITION_LABEL,
                 IDC_TOTAL_LABEL, IDC_PROGRESS, IDC_PLAY, IDC_STOP, IDC_PAUSE})
    m_controls[id]->show();
  for (int id : {IDC_SPLIT16, IDC_START_LABEL, IDC_THUMB_LABEL, IDC_BACKUP}) m_controls[id]->hide();
  const bool remote = viewMode == VIEW_REMOTE;
  m_controls[IDC_FAST]->show();
  m_controls[IDC_CAPTURE]->show();
  for (int id : {IDC_CLEAR, IDC_SLOW, IDC_STEP}) m_controls[id]->setVisible(!remote);
}

void CLumo_PlayerDlg::SetSplitCount(int count) {
  splitCount = count;
  grid->SetSplit(count);
  FillAudioSelector(count);
  audioWindow = -1;
}

void CLumo_PlayerDlg::UpdateDeviceLabel() {
  // With a unit current, the label names its ID (the live view panel supplies it).
  const QString unit = AppText(5094);
  Button(IDC_DEVICE_LABEL)->setText(QString(10, ' ') + QString("%1 %2").arg(AppText(5093), unit));
  Button(IDC_DEVICE_LABEL)->update();
}

void CLumo_PlayerDlg::EnterMode(int mode) {
  viewMode = mode;
  CPanelWnd* root = grid->Root();
  root->setGeometry(GridRect());
  root->show();
  ShowModeControls(true);
}

void CLumo_PlayerDlg::OnModeLive() {
  if (viewMode == VIEW_FILES) StopLocalPlayback();
  // Leaving remote playback stops its playbacks, which arrive with the remote panel.
  if (viewMode == VIEW_LIVE) return;
  EnterMode(VIEW_LIVE);
}

void CLumo_PlayerDlg::OnModeRemote() {
  if (!HasCurrentUnit()) ChooseUnit();
  if (!HasCurrentUnit()) return;
  if (viewMode == VIEW_FILES) StopLocalPlayback();
  if (viewMode == VIEW_REMOTE) return;
  EnterMode(VIEW_REMOTE);
  Layout(clientSize.width(), clientSize.height());
}

void CLumo_PlayerDlg::OnModeFiles() {
  if (viewMode == VIEW_FILES) return;
  EnterMode(VIEW_FILES);
  Layout(clientSize.width(), clientSize.height());
}

void CLumo_PlayerDlg::OnDeviceLabel() { ChooseUnit(); }

void CLumo_PlayerDlg::OnSplit4() { SetSplitCount(4); }
void CLumo_PlayerDlg::OnSplit8() { SetSplitCount(8); }
void CLumo_PlayerDlg::OnSplit9() { SetSplitCount(9); }
void CLumo_PlayerDlg::OnSplit16() { SetSplitCount(16); }

void CLumo_PlayerDlg::OnStopButton() {
  if (viewMode == VIEW_FILES) StopLocalPlayback();
}

void CLumo_PlayerDlg::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

void CLumo_PlayerDlg::OnCloseButton() { QDialog::reject(); }

void CLumo_PlayerDlg::keyPressEvent(QKeyEvent* event) {
  // Escape does not close the main window; the close button and the system close do.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CLumo_PlayerDlg::OnMinimizeButton() { showMinimized(); }

void CLumo_PlayerDlg::OnMaximizeButton() {
  if (isMaximized()) {
    showNormal();
    if (QScreen* display = screen()) {
      const QRect area = display->availableGeometry();
      setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(1024, 700).boundedTo(area.size()), area));
    }
  } else {
    MaximizeWindow();
  }
  update();
}

void CLumo_PlayerDlg::StopLocalPlayback() {
  if (!grid || !grid->Root()) return;
  for (CPanelWnd* cell : grid->Root()->pool) {
    const int port = cell->value;
    if (engine && port >= 0 && port < kPortRecordCount) {
      portRecords[port].finished = false;
      engine->CloseChannel(port);
      portRecords[port].listItem = -1;
    }
    cell->SetTitle(std::string());
    cell->value = -1;
    if (cell->surface) cell->surface->ClearPicture();
  }
  if (engine) engine->CloseAll();
  // Every channel is closed, so no window's sound is on any more: the next play
  // turns the sound of its first window on again.
  audioWindow = -1;
  Button(IDC_FAST)->setText(QString());
  Button(IDC_SLOW)->setText(QString());
  grid->Select(PANEL_KIND_GROUP, 0);
}

int CLumo_PlayerDlg::OnEngineEvent(int, int event, int, int, void* user) {
  if (event != DECODE_EVENT_END_OF_PLAY) return 0;
  auto* window = static_cast<CLumo_PlayerDlg*>(user);
  const DWORD now = GetTickCount();
  for (int port = 0; port < 8; ++port) {
    window->portRecords[port].finished = true;
    window->portRecords[port].finishTick = now;
  }
  return 0;
}

CLumo_PlayerDlg::TimerWork CLumo_PlayerDlg::OnTimer1() {
  if (GetTickCount() - initTick < kTimerGuardMs) return TimerWork::Guarded;
  // The progress of each mode is driven by its playback: remote playback in mode 1,
  // local files in mode 2; the live view needs no tick.
  switch (viewMode) {
    case VIEW_REMOTE: return TimerWork::RemoteProgress;
    case VIEW_FILES:
      m_playback.OnTimer();
      return TimerWork::LocalProgress;
    default: return TimerWork::Nothing;
  }
}

void CLumo_PlayerDlg::AddFiles() {
  QFileDialog dialog(this);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters({"Video File(*.cv1)", "(*.264)"});
  dialog.setDefaultSuffix("cv1");
  if (!m_addFolder.isEmpty()) dialog.setDirectory(m_addFolder);
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList paths = dialog.selectedFiles();
  if (paths.isEmpty()) return;
  m_addFolder = QFileInfo(paths.front()).absolutePath();
  m_playback.AddPaths(paths);
}

void CLumo_PlayerDlg::OpenFiles(const QStringList& paths) {
  QStringList files;
  for (const QString& path : paths) {
    if (QFileInfo(path).isFile())
      files << QFileInfo(path).absoluteFilePath();
    else
      std::fprintf(stderr, "lumo_player: %s: no such file\n", qPrintable(path));
  }
  if (files.isEmpty()) return;
  OnModeFiles();
  const std::vector<int> rows = m_playback.AddPaths(files);
  m_addFolder = QFileInfo(files.front()).absolutePath();
  if (rows.empty()) return;
  fileList->clearSelection();
  fileList->setCurrentItem(fileList->topLevelItem(rows.front()));
  m_playback.PlaySelected();
}

void CLumo_PlayerDlg::OnListDrop(int row, const QPoint& screenPoint) { m_playback.OnListDrop(row, screenPoint); }

void CLumo_PlayerDlg::OnPlayButton() {
  if (viewMode == VIEW_FILES) m_playback.PlaySelected();
}

void CLumo_PlayerDlg::OnPauseButton() {
  if (viewMode == VIEW_FILES) m_playback.Pause();
}

void CLumo_PlayerDlg::OnFastButton() {
  if (viewMode == VIEW_FILES) m_playback.Fast();
}

void CLumo_PlayerDlg::OnSlowButton() {
  if (viewMode == VIEW_FILES) m_playback.Slow();
}

void CLumo_PlayerDlg::OnStepButton() {
  if (viewMode == VIEW_FILES) m_playback.SingleFrame();
}

void CLumo_PlayerDlg::OnCaptureButton() { m_capture.OnCaptureButton(); }

void CLumo_PlayerDlg::OnProgressReleased() {
  if (viewMode == VIEW_FILES) m_playback.Seek();
}

void CLumo_PlayerDlg::OnAudioSelected(int index) { audioRequest = index; }

void CLumo_PlayerDlg::OnFullViewKey() {
  CPanelWnd* cell = grid->Selected();
  if (cell && cell->IsLeaf() && cell->parent) cell->parent->ToggleFullView(cell);
}

void CLumo_PlayerDlg::OnFileListDoubleClick(QTreeWidgetItem* item) {
  if (!item) return;
  fileList->setCurrentItem(item, 0, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const int window = m_playback.FirstFreeWindow();
  if (window < 0) return;
  grid->SelectCell(grid->GetWindow(window));
  m_playback.PlaySelected();
}

void CLumo_PlayerDlg::OnFileListContextMenu(const QPoint& at) {
  QTreeWidgetItem* item = fileList->itemAt(at);
  if (!item) return;
  m_menuRow = fileList->indexOfTopLevelItem(item);
  fileList->setCurrentItem(item, 0, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const bool playing = m_playback.IsRowPlaying(m_menuRow);
  QMenu menu(this);
  struct MenuEntry {
    int text;
    int command;
  };
  const MenuEntry entries[] = {
      {5039, ID_LIST_ADD_FILES},
      playing ? MenuEntry{5041, ID_LIST_STOP} : MenuEntry{5040, ID_LIST_PLAY},
      {5042, ID_LIST_CAPTURE_ALL},
      {5043, ID_LIST_REMOVE},
      {5044, ID_LIST_CLEAR},
      {MERGE_TEXT_MENU, ID_LIST_MERGE},
  };
  for (const auto& entry : entries) {
    const int command = entry.command;
    menu.addAction(AppText(entry.text), this, [this, command] { OnListCommand(command); })->setData(command);
  }
  menu.exec(QCursor::pos());
}

void CLumo_PlayerDlg::OnListCommand(int command) {
  switch (command) {
    case ID_LIST_ADD_FILES: AddFiles(); break;
    case ID_LIST_PLAY:
      if (const int window = m_playback.FirstFreeWindow(); window >= 0) grid->SelectCell(grid->GetWindow(window));
      m_playback.PlaySelected();
      break;
    case ID_LIST_STOP: StopLocalPlayback(); break;
    case ID_LIST_CAPTURE_ALL: m_capture.CaptureAll(); break;
    case ID_LIST_REMOVE:
      if (m_menuRow >= 0 && m_menuRow < fileList->topLevelItemCount()) m_playback.RemoveRow(m_menuRow);
      m_menuRow = -1;
      break;
    case ID_LIST_CLEAR: m_playback.ClearList(); break;
    case ID_LIST_MERGE:
      if (const QString path = m_playback.RowPath(m_menuRow); engine && !path.isEmpty())
        RunMergeDialog(*engine, path, QString::fromStdString(videoPath), this);
      break;
    default: break;
  }
}

void CLumo_PlayerDlg::OnSettings() {
  CDlgSet settings(this);
  settings.picturePath = picturePath;
  settings.videoPath = videoPath;
  if (settings.DoModal() != QDialog::Accepted) return;
  picturePath = settings.picturePath;
  videoPath = settings.videoPath;
}

void CLumo_PlayerDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timer1.timerId())
    OnTimer1();
  else
    QDialog::timerEvent(event);
}

LRESULT CLumo_PlayerDlg::WindowProc(UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_GRID_NOTIFY:  // selection in remote playback arrives with remote playback
    default:
      return 0;
  }
}

void CLumo_PlayerDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (isMinimized()) {
    if (!m_icon.isNull()) painter.drawImage((width() - m_icon.width()) / 2, (height() - m_icon.height()) / 2, m_icon);
    return;
  }
  painter.fillRect(rect(), ToQColor(kWindowBackColor));
  PaintTitleStrip(painter, width(), kTitleStripHeight);
  painter.setPen(Qt::white);
  painter.setFont(PixelFont(font(), 14, true));
  painter.drawText(rect().adjusted(3, 3, -3, -3), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                   AppText(5014));
}

void CLumo_PlayerDlg::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (event->button() == Qt::RightButton && at.y() < kTitleStripHeight) {
    // The window menu of a captionless window: the About item.
    QMenu menu(this);
    menu.addAction(QStringLiteral("About Lumo Player..."), this, &CLumo_PlayerDlg::OnAbout);
    menu.exec(event->globalPosition().toPoint());
    return;
  }
  if (event->button() == Qt::LeftButton && !isMaximized() &&
      QRect(0, 0, width() - 100, kTitleStripHeight).contains(at)) {
    draggingWindow = true;
    dragStartCursor = event->globalPosition().toPoint();
    dragStartRect = frameGeometry();
    grabMouse();
  }
  QDialog::mousePressEvent(event);
}

void CLumo_PlayerDlg::mouseMoveEvent(QMouseEvent* event) {
  if (draggingWindow) move(dragStartRect.topLeft() + (event->globalPosition().toPoint() - dragStartCursor));
  QDialog::mouseMoveEvent(event);
}

void CLumo_PlayerDlg::mouseReleaseEvent(QMouseEvent* event) {
  if (draggingWindow && event->button() == Qt::LeftButton) {
    draggingWindow = false;
    releaseMouse();
    if (viewMode == VIEW_REMOTE) hisDlg->update();
    if (viewMode == VIEW_FILES) fileList->update();
  }
  QDialog::mouseReleaseEvent(event);
}

void CLumo_PlayerDlg::OnDestroy() {
  if (m_destroyed) return;
  m_destroyed = true;
  m_timer1.stop();
  // The live and remote panels stop their own work once they exist; local files here.
  if (viewMode == VIEW_FILES) StopLocalPlayback();
  delete hisDlg;
  hisDlg = nullptr;
  delete realtimeDlg;
  realtimeDlg = nullptr;
  if (grid) grid->Destroy();
  grid = nullptr;
  if (engine) engine->Release();
  engine = nullptr;
  theMainWindow = nullptr;
  hide();
  m_window.MarkDestroyed();
}
