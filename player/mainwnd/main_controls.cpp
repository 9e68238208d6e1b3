#include "mainwnd/main_controls.h"

#include <QComboBox>
#include <QFontMetrics>
#include <algorithm>
#include <iterator>
#include <QGroupBox>
#include <QSizeGrip>
#include <QSlider>

#include "app/services/app_texts.h"
#include "mainwnd/play_proc_ctrl.h"
#include "widgets/image_button.h"
#include "widgets/colors.h"
#include "widgets/report_list.h"

namespace {

constexpr int kPlayBandIds[] = {IDC_PLAY, IDC_STOP, IDC_PAUSE, IDC_FAST, IDC_SLOW,
                                IDC_CLEAR, IDC_STEP, IDC_CAPTURE, IDC_BACKUP, IDC_STEP_BACK};
constexpr int kSplitIds[] = {IDC_SPLIT4, IDC_SPLIT8, IDC_SPLIT9, IDC_SPLIT16};
constexpr int kLabelIds[] = {IDC_START_LABEL, IDC_TOTAL_LABEL, IDC_POSITION_LABEL, IDC_THUMB_LABEL};
constexpr int kModeIds[] = {IDC_MODE_LIVE, IDC_MODE_REMOTE, IDC_MODE_FILES, IDC_DEVICE_CONFIG, IDC_SETTINGS,
                            IDC_MAP_VIEW};

}  // namespace

CMainControls::CMainControls(QWidget& window, const QString& skinFolder) : m_window(window), m_skinFolder(skinFolder) {
  InitCaptionButtons();
  InitModeButtons();
  InitFileGroup();
  InitSplitButtons();
  InitAudioSelector();
  InitProgressBand();
  InitPlayButtons();
  LoadSkin();
}

QFont CMainControls::PixelFont(int pixels, bool bold) const {
  QFont font(m_window.font());
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

ImageButton* CMainControls::AddButton(int id) {
  auto* button = new ImageButton(QString::number(id), &m_window);
  m_controls[id] = button;
  return button;
}

void CMainControls::InitCaptionButtons() {
  AddButton(IDC_ABOUT);
  ImageButton* label = AddButton(IDC_DEVICE_LABEL);
  label->SetTextColor(ToQColor(RGB(250, 250, 250)));
  label->SetTextAlignment(Qt::AlignLeft | Qt::AlignVCenter, QMargins(12, 0, 4, 0));
  label->setFont(PixelFont(14));
  for (int id : {IDC_CLOSE, IDC_MINIMIZE, IDC_MAXIMIZE}) AddButton(id);
}

void CMainControls::InitModeButtons() {
  for (int id : kModeIds) {
    ImageButton* button = AddButton(id);
    button->SetTextAlignment(Qt::AlignHCenter | Qt::AlignBottom, QMargins(kModeTextMargin, 0, kModeTextMargin, 10));
    button->setFont(PixelFont(kModeFontPixels, true));
  }
}

void CMainControls::FitModeButtonFont(QWidget* button, int width) const {
  // A narrow window or a long text of the language: the text gets smaller, never cut.
  const QString text = static_cast<ImageButton*>(button)->text();
  int pixels = kModeFontPixels;
  while (pixels > kSmallestModeFontPixels &&
         QFontMetrics(PixelFont(pixels, true)).horizontalAdvance(text) > width - 2 * kModeTextMargin)
    --pixels;
  button->setFont(PixelFont(pixels, true));
}

void CMainControls::InitFileGroup() {
  m_fileGroup = new QGroupBox(&m_window);  // first, so that the list and the button lie above it
  m_fileGroup->setObjectName(QString::number(IDC_FILE_GROUP));
  m_controls[IDC_FILE_GROUP] = m_fileGroup;

  ImageButton* add = AddButton(IDC_ADD_FILES);
  add->SetStretch(true);
  add->setFont(PixelFont(12));

  m_fileList = new ReportList(QString::number(IDC_FILE_LIST), &m_window);
  m_fileList->SetShowSelectionAlways(true);  // the rows to play stay marked while the buttons are used
  QPalette colours = m_fileList->palette();
  colours.setColor(QPalette::Base, QColor(30, 31, 39));
  colours.setColor(QPalette::Text, QColor(225, 228, 235));
  colours.setColor(QPalette::Highlight, QColor(58, 110, 165));
  colours.setColor(QPalette::HighlightedText, Qt::white);
  m_fileList->setPalette(colours);
  m_fileList->setContextMenuPolicy(Qt::CustomContextMenu);
  m_fileList->setAcceptDrops(true);
  m_controls[IDC_FILE_LIST] = m_fileList;
}

void CMainControls::InitSplitButtons() {
  for (int id : kSplitIds) AddButton(id);
}

void CMainControls::InitAudioSelector() {
  AddButton(IDC_SPEAKER);  // an icon: a click does nothing
  m_audioSelector = new QComboBox(&m_window);
  m_audioSelector->setObjectName(QString::number(IDC_AUDIO_SELECTOR));
  m_audioSelector->setFocusPolicy(Qt::NoFocus);
  m_controls[IDC_AUDIO_SELECTOR] = m_audioSelector;
  m_volume = new QSlider(Qt::Horizontal, &m_window);
  m_volume->setObjectName(QString::number(IDC_VOLUME));
  m_volume->setRange(0, 100);
  m_volume->setValue(100);
  m_volume->setFocusPolicy(Qt::NoFocus);
  m_controls[IDC_VOLUME] = m_volume;
  // A captionless window has no frame to pull: the corner resizes it.
  m_sizeGrip = new QSizeGrip(&m_window);
  m_sizeGrip->setObjectName(QString::number(IDC_SIZE_GRIP));
  m_controls[IDC_SIZE_GRIP] = m_sizeGrip;
}

void CMainControls::InitProgressBand() {
  m_progress = new CPlayProcCtrl(IDC_PROGRESS, m_skinFolder, &m_window);
  m_controls[IDC_PROGRESS] = m_progress;
  for (int id : kLabelIds) {
    ImageButton* label = AddButton(id);
    label->SetStretch(true);
    label->SetTextColor(QColor(200, 205, 215));
    label->setFont(PixelFont(11));
  }
}

void CMainControls::InitPlayButtons() {
  for (int id : kPlayBandIds) {
    ImageButton* button = AddButton(id);
    button->SetTextAlignment(Qt::AlignRight | Qt::AlignBottom, QMargins(0, 0, 6, 3));
    button->setFont(PixelFont(10, true));
  }
}

void CMainControls::LoadSkin() {
  const QString& folder = m_skinFolder;
  Button(IDC_CLOSE)->SetBitmaps(folder, "Close1.bmp", "", "Close3.bmp", "Close4.bmp");
  Button(IDC_MINIMIZE)->SetBitmaps(folder, "Min1.bmp", "", "Min3.bmp", "Min4.bmp");
  Button(IDC_MAXIMIZE)->SetBitmaps(folder, "Restore1.bmp", "", "Restore3.bmp", "Restore4.bmp");
  Button(IDC_MODE_FILES)->SetBitmaps(folder, "file_2.bmp", "file_2.bmp", "file_1.bmp", "file_1.bmp");
  Button(IDC_MODE_LIVE)->SetBitmaps(folder, "video_2.bmp", "", "video_1.bmp", "");
  Button(IDC_MODE_REMOTE)->SetBitmaps(folder, "videom_2.bmp", "", "videom_1.bmp", "");
  Button(IDC_DEVICE_CONFIG)->SetBitmaps(folder, "map_2.bmp", "", "map_1.bmp", "");
  Button(IDC_SETTINGS)->SetBitmaps(folder, "set_2.bmp", "", "set_1.bmp", "");
  Button(IDC_MAP_VIEW)->SetBitmaps(folder, "mapview_2.bmp", "", "mapview_1.bmp", "");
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
      {IDC_CLEAR, "clear-2.bmp", "clear-1.bmp"},     {IDC_STEP_BACK, "stepback-2.bmp", "stepback-1.bmp"},
  };
  for (const auto& picture : playPictures) Button(picture.id)->SetBitmaps(folder, picture.normal, "", picture.pressed, "");
  Button(IDC_DEVICE_LABEL)->SetBitmap(folder, "bmpLogo.bmp");
  Button(IDC_SPEAKER)->SetBitmap(folder, "bmpAudio.bmp");
  Button(IDC_ABOUT)->SetBitmap(folder, "Logo.bmp");
  for (int id : kLabelIds) Button(id)->SetBitmap(folder, "procbk.bmp");
  Button(IDC_ADD_FILES)->SetBitmaps(folder, "bk1.bmp", "", "bk2.bmp", "bk1.bmp");
  m_fileList->SetBackgroundImage(folder + "background.bmp");
}

void CMainControls::LoadTexts(int progressMax) {
  m_window.setWindowTitle(AppText(Text::MainTitle));
  Button(IDC_CLOSE)->setToolTip(AppText(Text::CloseTip));
  Button(IDC_MINIMIZE)->setToolTip(AppText(Text::MinimizeTip));
  Button(IDC_MAXIMIZE)->setToolTip(AppText(Text::MaximizeTip));
  const Text modeTexts[] = {Text::LiveView, Text::RemotePlayback, Text::LocalFiles, Text::DeviceConfig,
                            Text::Settings, Text::MapButton};  // in the order of kModeIds
  for (size_t i = 0; i < std::size(kModeIds); ++i) {
    Button(kModeIds[i])->setText(AppText(modeTexts[i]));
    Button(kModeIds[i])->setToolTip(AppText(modeTexts[i]));
  }
  m_fileGroup->setTitle(AppText(Text::LocalFiles));
  Button(IDC_ADD_FILES)->setText(AppText(Text::AddFiles));
  const struct {
    int id;
    Text tip;
  } tips[] = {
      {IDC_PLAY, Text::TipPlay},       {IDC_STOP, Text::TipStop},         {IDC_PAUSE, Text::TipPause},
      {IDC_CLEAR, Text::TipStopAll},   {IDC_FAST, Text::TipFast},         {IDC_SLOW, Text::TipSlow},
      {IDC_STEP, Text::TipStep},       {IDC_CAPTURE, Text::TipCapture},   {IDC_BACKUP, Text::TipBackup},
      {IDC_ABOUT, Text::TipAbout},     {IDC_DEVICE_LABEL, Text::TipDeviceLabel},
      {IDC_SPEAKER, Text::TipSpeaker}, {IDC_ADD_FILES, Text::TipAddFiles}, {IDC_VOLUME, Text::TipVolume},
      {IDC_STEP_BACK, Text::TipStepBack},
  };
  for (const auto& tip : tips) Control(tip.id)->setToolTip(AppText(tip.tip));
  const int splits[] = {4, 8, 9, 16};  // in the order of kSplitIds
  for (size_t i = 0; i < std::size(kSplitIds); ++i)
    Button(kSplitIds[i])->setToolTip(AppText(Text::TipSplit).arg(splits[i]));
  for (int id : kPlayBandIds) Button(id)->setText(QString());
  for (int id : kSplitIds) Button(id)->setText(QString());
  Button(IDC_START_LABEL)->setText("00:00:00");
  Button(IDC_POSITION_LABEL)->setText("00:00:00");
  Button(IDC_TOTAL_LABEL)->setText(QString::asprintf("%02d:%02d:%02d", progressMax / 3600, progressMax / 60 % 60,
                                                     progressMax % 60));
}

void CMainControls::FillAudioSelector(int windows) {
  m_audioSelector->clear();
  m_audioSelector->addItem(AppText(Text::NoSound));
  for (int window = 1; window <= windows; ++window) m_audioSelector->addItem(QString::asprintf("%02d", window));
  m_audioSelector->setCurrentIndex(1);
}

void CMainControls::AddPlace(int placeId, QWidget* widget, ViewMode shownIn) { m_places[placeId] = {widget, shownIn}; }

QWidget* CMainControls::Control(int id) const {
  if (const auto place = m_places.find(id); place != m_places.end()) return place->second.widget;
  const auto found = m_controls.find(id);
  return found == m_controls.end() ? nullptr : found->second;
}

ImageButton* CMainControls::Button(int id) const { return static_cast<ImageButton*>(m_controls.at(id)); }

void CMainControls::Layout(ViewMode mode, int width, int height) {
  for (const ControlPlace& place : MainLayout(mode, width, height)) {
    QWidget* widget = Control(place.id);
    if (!widget) continue;
    QRect rect = place.rect;
    // The drop-down list's height is the height of its open list; closed, the box
    // keeps its own height.
    if (place.id == IDC_AUDIO_SELECTOR) rect.setHeight(m_audioSelector->sizeHint().height());
    widget->setGeometry(rect);
    if (std::find(std::begin(kModeIds), std::end(kModeIds), place.id) != std::end(kModeIds))
      FitModeButtonFont(widget, rect.width());
  }
  m_sizeGrip->raise();  // above the grid in live view
  ShowModeControls(mode, true);
}

void CMainControls::ShowModeControls(ViewMode mode, bool show) {
  if (!show) {
    for (const auto& [id, control] : m_controls) control->hide();
    for (const auto& [id, place] : m_places)
      if (id != PLACE_GRID) place.widget->hide();
    return;
  }
  for (int id : {IDC_CLOSE, IDC_MINIMIZE, IDC_MAXIMIZE, IDC_ABOUT, IDC_DEVICE_LABEL}) m_controls[id]->show();
  m_sizeGrip->setVisible(!m_window.isMaximized() && !m_window.isFullScreen());
  for (int id : kModeIds) m_controls[id]->show();
  for (int id : {IDC_FILE_LIST, IDC_ADD_FILES, IDC_FILE_GROUP}) m_controls[id]->setVisible(mode == VIEW_FILES);
  for (const auto& [id, place] : m_places)
    if (id != PLACE_GRID) place.widget->setVisible(place.shownIn == mode);
  ShowPlayControls(mode, mode != VIEW_LIVE);
}

void CMainControls::ShowPlayControls(ViewMode mode, bool show) {
  if (!show) {
    for (int id : kSplitIds) m_controls[id]->hide();
    for (int id : kLabelIds) m_controls[id]->hide();
    for (int id : kPlayBandIds) m_controls[id]->hide();
    for (int id : {IDC_SPEAKER, IDC_AUDIO_SELECTOR, IDC_VOLUME, IDC_PROGRESS}) m_controls[id]->hide();
    return;
  }
  for (int id : {IDC_SPLIT4, IDC_SPLIT8, IDC_SPLIT9, IDC_SPEAKER, IDC_AUDIO_SELECTOR, IDC_VOLUME, IDC_POSITION_LABEL,
                 IDC_TOTAL_LABEL, IDC_PROGRESS, IDC_PLAY, IDC_STOP, IDC_PAUSE})
    m_controls[id]->show();
  for (int id : {IDC_SPLIT16, IDC_START_LABEL, IDC_THUMB_LABEL, IDC_BACKUP}) m_controls[id]->hide();
  m_controls[IDC_FAST]->show();
  m_controls[IDC_CAPTURE]->show();
  for (int id : {IDC_CLEAR, IDC_SLOW, IDC_STEP}) m_controls[id]->setVisible(mode != VIEW_REMOTE);
  m_controls[IDC_STEP_BACK]->setVisible(mode == VIEW_FILES);
}
