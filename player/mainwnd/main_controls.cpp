/*
 * Makes the main window's controls as its children, gives them fonts, pictures and texts, and
 * places and shows them by view mode. The constructor builds one group after another and records
 * each widget in m_byPlace under its MainPlace. Layout walks the rows of MainLayout, moves the
 * widgets it finds there and ends in ShowModeControls, which decides visibility and leaves the
 * play band to ShowPlayControls. Texts and the sound list are filled by later calls, and the grid
 * and the panels arrive through AddPlace, so until then their places are null and skipped.
 */
#include "mainwnd/main_controls.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QSizeGrip>
#include <QSlider>
#include <initializer_list>

#include "app/services/app_texts.h"
#include "mainwnd/play_proc_ctrl.h"
#include "widgets/image_button.h"
#include "widgets/colors.h"
#include "widgets/report_list.h"

namespace {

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

// Controls of several kinds in one list.
using Widgets = std::initializer_list<QWidget*>;

}  // namespace

// The order of the Init calls is also the stacking order, as a later child of a window lies above
// an earlier one. LoadSkin has to follow them all, since it uses the pointers in m_buttons and the
// file list. The style sheet is set on the window and reaches the children from there.
MainControls::MainControls(QWidget& window, const QString& skinFolder) : m_window(window), m_skinFolder(skinFolder) {
  InitCaptionButtons();
  InitModeButtons();
  InitFileGroup();
  InitSplitButtons();
  InitAudioSelector();
  InitProgressBand();
  InitPlayButtons();
  LoadSkin();
  m_window.setStyleSheet(kStyleSheet);
}

// Copies the window's font, so the family follows the window, and sizes it in pixels rather than
// points: the layout is in fixed pixels, and a size in points would grow out of it on a screen of
// higher resolution.
QFont MainControls::PixelFont(int pixels, bool bold) const {
  QFont font(m_window.font());
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// Leaves m_shownIn alone, unlike AddPlace: the visibility of the window's own controls is written
// out in ShowModeControls and ShowPlayControls.
void MainControls::Keep(MainPlace place, QWidget* widget, const char* name) {
  widget->setObjectName(name);
  m_byPlace[place] = widget;
}

// Each entry's pointer to member says which field of m_buttons receives the button. A field is
// null until its group has been added, so an Init method may style only buttons it has already
// passed here.
void MainControls::AddButtons(std::initializer_list<ButtonEntry> buttons) {
  for (const ButtonEntry& entry : buttons) {
    // The window, as the parent, owns the button; m_buttons and m_byPlace only point to it.
    auto* button = new ImageButton(entry.name, &m_window);
    Keep(entry.place, button, entry.name);
    m_buttons.*entry.member = button;
  }
}

void MainControls::InitCaptionButtons() {
  MainButtons& b = m_buttons;
  AddButtons(
      {{&MainButtons::about, PLACE_ABOUT, "about"}, {&MainButtons::deviceLabel, PLACE_DEVICE_LABEL, "deviceLabel"}});
  b.deviceLabel->SetTextColor(ToQColor(RGB(250, 250, 250)));
  b.deviceLabel->SetTextAlignment(Qt::AlignLeft | Qt::AlignVCenter, QMargins(12, 0, 4, 0));
  b.deviceLabel->setFont(PixelFont(14));
  AddButtons({{&MainButtons::close, PLACE_CLOSE, "close"},
              {&MainButtons::minimize, PLACE_MINIMIZE, "minimize"},
              {&MainButtons::maximize, PLACE_MAXIMIZE, "maximize"}});
}

void MainControls::InitModeButtons() {
  MainButtons& b = m_buttons;
  AddButtons({{&MainButtons::modeLive, PLACE_MODE_LIVE, "modeLive"},
              {&MainButtons::modeRemote, PLACE_MODE_REMOTE, "modeRemote"},
              {&MainButtons::modeFiles, PLACE_MODE_FILES, "modeFiles"},
              {&MainButtons::deviceConfig, PLACE_DEVICE_CONFIG, "deviceConfig"},
              {&MainButtons::settings, PLACE_SETTINGS, "settings"},
              {&MainButtons::mapButton, PLACE_MAP_BUTTON, "mapButton"}});
  for (ImageButton* button : {b.modeLive, b.modeRemote, b.modeFiles, b.deviceConfig, b.settings, b.mapButton}) {
    // The caption stands at the bottom centre, 10 pixels above the edge. FitModeButtonFont
    // subtracts the same side margin twice from the width, so both places have to use
    // kModeTextMargin.
    button->SetTextAlignment(Qt::AlignHCenter | Qt::AlignBottom, QMargins(kModeTextMargin, 0, kModeTextMargin, 10));
    button->setFont(PixelFont(kModeFontPixels, true));
  }
}

// Tries sizes from 14 pixels down, one at a time, until the caption fits between the margins: a
// button 116 wide leaves 116 - 2 * 4 = 108 pixels for it. At 9 pixels the search ends whatever the
// width. The button must be an ImageButton, because the cast is unchecked.
void MainControls::FitModeButtonFont(QWidget* button, int width) const {
  // A narrow window or a long text of the language: the text gets smaller, never cut.
  const QString text = static_cast<ImageButton*>(button)->text();
  // Starts from the full size on each call, not from the present font, so a window made wider gets
  // its larger captions back.
  int pixels = kModeFontPixels;
  while (pixels > kSmallestModeFontPixels &&
         QFontMetrics(PixelFont(pixels, true)).horizontalAdvance(text) > width - 2 * kModeTextMargin)
    --pixels;
  button->setFont(PixelFont(pixels, true));
}

void MainControls::InitFileGroup() {
  m_fileGroup = new QGroupBox(&m_window);  // first, so that the list and the button lie above it
  Keep(PLACE_FILE_GROUP, m_fileGroup, "fileGroup");

  AddButtons({{&MainButtons::addFiles, PLACE_ADD_FILES, "addFiles"}});
  m_buttons.addFiles->SetStretch(true);
  m_buttons.addFiles->setFont(PixelFont(12));

  m_fileList = new ReportList("fileList", &m_window);
  Keep(PLACE_FILE_LIST, m_fileList, "fileList");
  m_fileList->SetShowSelectionAlways(true);  // the rows to play stay marked while the buttons are used
  // The list's colours come from its palette; the style sheet gives tree widgets no more than a
  // border.
  QPalette colours = m_fileList->palette();
  colours.setColor(QPalette::Base, QColor(30, 31, 39));
  colours.setColor(QPalette::Text, QColor(225, 228, 235));
  colours.setColor(QPalette::Highlight, QColor(58, 110, 165));
  colours.setColor(QPalette::HighlightedText, Qt::white);
  m_fileList->setPalette(colours);
  // With this policy Qt emits customContextMenuRequested on a right click and shows no menu
  // itself; the menu is up to whoever connects to that signal.
  m_fileList->setContextMenuPolicy(Qt::CustomContextMenu);
  m_fileList->setAcceptDrops(true);
}

void MainControls::InitSplitButtons() {
  AddButtons({{&MainButtons::split4, PLACE_SPLIT4, "split4"},
              {&MainButtons::split8, PLACE_SPLIT8, "split8"},
              {&MainButtons::split9, PLACE_SPLIT9, "split9"},
              {&MainButtons::split16, PLACE_SPLIT16, "split16"}});
}

// Makes the sound controls and the size grip. The selector stays empty until FillAudioSelector is
// called.
void MainControls::InitAudioSelector() {
  AddButtons({{&MainButtons::speaker, PLACE_SPEAKER, "speaker"}});
  m_audioSelector = new QComboBox(&m_window);
  Keep(PLACE_AUDIO_SELECTOR, m_audioSelector, "audioSelector");
  // With the focus, the box would take arrow keys and typed digits for itself, and the slider
  // below the arrow keys; without it those keys are left to the window.
  m_audioSelector->setFocusPolicy(Qt::NoFocus);
  m_volume = new QSlider(Qt::Horizontal, &m_window);
  Keep(PLACE_VOLUME, m_volume, "volume");
  // The slider works in percent and stands at full volume until the window restores the kept
  // value.
  m_volume->setRange(0, 100);
  m_volume->setValue(100);
  m_volume->setFocusPolicy(Qt::NoFocus);
  // A captionless window has no frame to pull: the corner resizes it.
  m_sizeGrip = new QSizeGrip(&m_window);
  Keep(PLACE_SIZE_GRIP, m_sizeGrip, "sizeGrip");
}

// Defined here and not in the header, where QSizeGrip is only declared: turning the pointer into a
// QWidget* needs the full class.
QWidget* MainControls::SizeGrip() const { return m_sizeGrip; }

void MainControls::InitProgressBand() {
  m_progress = new CPlayProcCtrl(PLACE_PROGRESS, m_skinFolder, &m_window);
  Keep(PLACE_PROGRESS, m_progress, "progress");
  MainButtons& b = m_buttons;
  AddButtons({{&MainButtons::startLabel, PLACE_START_LABEL, "startLabel"},
              {&MainButtons::totalLabel, PLACE_TOTAL_LABEL, "totalLabel"},
              {&MainButtons::positionLabel, PLACE_POSITION_LABEL, "positionLabel"},
              {&MainButtons::thumbLabel, PLACE_THUMB_LABEL, "thumbLabel"}});
  for (ImageButton* label : {b.startLabel, b.totalLabel, b.positionLabel, b.thumbLabel}) {
    label->SetStretch(true);
    label->SetTextColor(QColor(200, 205, 215));
    label->setFont(PixelFont(11));
  }
}

void MainControls::InitPlayButtons() {
  MainButtons& b = m_buttons;
  AddButtons({{&MainButtons::play, PLACE_PLAY, "play"},
              {&MainButtons::stop, PLACE_STOP, "stop"},
              {&MainButtons::pause, PLACE_PAUSE, "pause"},
              {&MainButtons::fast, PLACE_FAST, "fast"},
              {&MainButtons::slow, PLACE_SLOW, "slow"},
              {&MainButtons::clear, PLACE_CLEAR, "clear"},
              {&MainButtons::step, PLACE_STEP, "step"},
              {&MainButtons::capture, PLACE_CAPTURE, "capture"},
              {&MainButtons::backup, PLACE_BACKUP, "backup"},
              {&MainButtons::stepBack, PLACE_STEP_BACK, "stepBack"}});
  for (ImageButton* button :
       {b.play, b.stop, b.pause, b.fast, b.slow, b.clear, b.step, b.capture, b.backup, b.stepBack}) {
    // A text would stand in the lower right corner, 6 pixels from the right and 3 from the bottom.
    // LoadTexts empties these texts, so it is seen only when a caller sets one later.
    button->SetTextAlignment(Qt::AlignRight | Qt::AlignBottom, QMargins(0, 0, 6, 3));
    button->setFont(PixelFont(10, true));
  }
}

// Uses the buttons without null checks, so every Init method must have run before it.
void MainControls::LoadSkin() {
  const QString& folder = m_skinFolder;
  const MainButtons& b = m_buttons;
  b.close->SetBitmaps(folder, "Close1.bmp", "", "Close3.bmp", "Close4.bmp");
  b.minimize->SetBitmaps(folder, "Min1.bmp", "", "Min3.bmp", "Min4.bmp");
  b.maximize->SetBitmaps(folder, "Restore1.bmp", "", "Restore3.bmp", "Restore4.bmp");
  b.modeFiles->SetBitmaps(folder, "file_2.bmp", "file_2.bmp", "file_1.bmp", "file_1.bmp");
  b.modeLive->SetBitmaps(folder, "video_2.bmp", "", "video_1.bmp", "");
  b.modeRemote->SetBitmaps(folder, "videom_2.bmp", "", "videom_1.bmp", "");
  b.deviceConfig->SetBitmaps(folder, "map_2.bmp", "", "map_1.bmp", "");
  b.settings->SetBitmaps(folder, "set_2.bmp", "", "set_1.bmp", "");
  b.mapButton->SetBitmaps(folder, "mapview_2.bmp", "", "mapview_1.bmp", "");
  b.split4->SetBitmap(folder, "four.bmp");
  b.split9->SetBitmap(folder, "nine.bmp");
  b.split8->SetBitmap(folder, "eight.bmp");
  b.split16->SetBitmap(folder, "sixteen.bmp");
  // Among these files the "-2" picture is the button at rest and the "-1" picture the pressed one;
  // the mode buttons' "_2" and "_1" files go into the same two arguments.
  const struct {
    ImageButton* button;
    const char* normal;
    const char* pressed;
  } playPictures[] = {
      {b.play, "play-2.bmp", "play-1.bmp"},       {b.stop, "stop-2.bmp", "stop-1.bmp"},
      {b.pause, "pause-2.bmp", "pause-1.bmp"},    {b.slow, "slow-2.bmp", "slow-1.bmp"},
      {b.fast, "quick-2.bmp", "quick-1.bmp"},     {b.capture, "capture-2.bmp", "capture-1.bmp"},
      {b.backup, "backup-2.bmp", "backup-1.bmp"}, {b.step, "step-2.bmp", "step-1.bmp"},
      {b.clear, "clear-2.bmp", "clear-1.bmp"},    {b.stepBack, "stepback-2.bmp", "stepback-1.bmp"},
  };
  for (const auto& picture : playPictures) picture.button->SetBitmaps(folder, picture.normal, "", picture.pressed, "");
  b.deviceLabel->SetBitmap(folder, "bmpLogo.bmp");
  b.speaker->SetBitmap(folder, "bmpAudio.bmp");
  b.about->SetBitmap(folder, "Logo.bmp");
  for (ImageButton* label : {b.startLabel, b.totalLabel, b.positionLabel, b.thumbLabel})
    label->SetBitmap(folder, "procbk.bmp");
  b.addFiles->SetBitmaps(folder, "bk1.bmp", "", "bk2.bmp", "bk1.bmp");
  // The name is appended to the folder as it stands, so skinFolder has to end with a separator.
  m_fileList->SetBackgroundImage(folder + "background.bmp");
}

// Can be called again, but it sets the time labels back to their first values. The captions' font
// is fitted in Layout, not here, so a changed caption needs a Layout after it.
void MainControls::LoadTexts(int progressMax) {
  const MainButtons& b = m_buttons;
  m_window.setWindowTitle(AppText(Text::MainTitle));
  b.close->setToolTip(AppText(Text::CloseTip));
  b.minimize->setToolTip(AppText(Text::MinimizeTip));
  b.maximize->setToolTip(AppText(Text::MaximizeTip));
  const struct {
    ImageButton* button;
    Text text;
  } modeTexts[] = {{b.modeLive, Text::LiveView},    {b.modeRemote, Text::RemotePlayback},
                   {b.modeFiles, Text::LocalFiles}, {b.deviceConfig, Text::DeviceConfig},
                   {b.settings, Text::Settings},    {b.mapButton, Text::MapButton}};
  // The tooltip repeats the caption, which helps when a narrow window has made the caption small.
  for (const auto& mode : modeTexts) {
    mode.button->setText(AppText(mode.text));
    mode.button->setToolTip(AppText(mode.text));
  }
  m_fileGroup->setTitle(AppText(Text::LocalFiles));
  b.addFiles->setText(AppText(Text::AddFiles));
  const struct {
    QWidget* control;
    Text tip;
  } tips[] = {
      {b.play, Text::TipPlay},
      {b.stop, Text::TipStop},
      {b.pause, Text::TipPause},
      {b.clear, Text::TipStopAll},
      {b.fast, Text::TipFast},
      {b.slow, Text::TipSlow},
      {b.step, Text::TipStep},
      {b.capture, Text::TipCapture},
      {b.backup, Text::TipBackup},
      {b.about, Text::TipAbout},
      {b.deviceLabel, Text::TipDeviceLabel},
      {b.speaker, Text::TipSpeaker},
      {b.addFiles, Text::TipAddFiles},
      {m_volume, Text::TipVolume},
      {b.stepBack, Text::TipStepBack},
  };
  for (const auto& tip : tips) tip.control->setToolTip(AppText(tip.tip));
  const struct {
    ImageButton* button;
    int windows;
  } splits[] = {{b.split4, 4}, {b.split8, 8}, {b.split9, 9}, {b.split16, 16}};
  for (const auto& split : splits) {
    // arg puts the number of windows in place of the text's placeholder, so the text of each
    // language has to contain one, such as %1.
    split.button->setToolTip(AppText(Text::TipSplit).arg(split.windows));
    split.button->setText(QString());
  }
  for (ImageButton* button : {b.play, b.stop, b.pause, b.fast, b.slow, b.clear, b.step, b.capture, b.backup, b.stepBack})
    button->setText(QString());
  b.startLabel->setText("00:00:00");
  b.positionLabel->setText("00:00:00");
  // progressMax counts seconds: 3725 gives 3725 / 3600 = 1 hour, 62 % 60 = 2 minutes and 3725 % 60
  // = 5 seconds, shown as 01:02:05.
  b.totalLabel->setText(
      QString::asprintf("%02d:%02d:%02d", progressMax / 3600, progressMax / 60 % 60, progressMax % 60));
}

// Index 0 is "no sound" and index n is window n, so four windows give five entries, 0 to 4. The
// earlier choice is lost; a caller that wants to keep it has to select it again afterwards.
void MainControls::FillAudioSelector(int windows) {
  // On a filled box, clearing and refilling emit currentIndexChanged with -1, then 0 at the first
  // entry, then 1 at the end, so a connected slot has to bear the steps between.
  m_audioSelector->clear();
  m_audioSelector->addItem(AppText(Text::NoSound));
  for (int window = 1; window <= windows; ++window) m_audioSelector->addItem(QString::asprintf("%02d", window));
  m_audioSelector->setCurrentIndex(1);
}

// Stores the pointer without showing or moving the widget; the next Layout does that. A second
// call for the same place replaces the pointer and leaves the earlier widget as it was.
void MainControls::AddPlace(MainPlace place, QWidget* widget, ViewMode shownIn) {
  m_byPlace[place] = widget;
  m_shownIn[place] = shownIn;
}

QWidget* MainControls::AddPanelPlace(MainPlace place, const char* name, ViewMode shownIn) {
  auto* widget = new QWidget(&m_window);
  widget->setObjectName(name);
  // A child widget does not fill its background by default, and the window's own painting would
  // show through; this makes it use the palette colour set below.
  widget->setAutoFillBackground(true);
  QPalette colours = widget->palette();
  colours.setColor(QPalette::Window, ToQColor(kWindowBackColor));
  widget->setPalette(colours);
  // Hidden explicitly, because Qt shows a window's other children along with the window.
  widget->hide();
  AddPlace(place, widget, shownIn);
  return widget;
}

void MainControls::Layout(ViewMode mode, int width, int height) {
  // A place may occur twice in the table. The rows are applied in order, so the last one wins: in
  // remote playback PLACE_FAST is first put at x 580 and then at 510.
  for (const ControlPlace& place : MainLayout(mode, width, height)) {
    QWidget* widget = m_byPlace[place.place];
    // The grid and the panels have no widget before AddPlace has been called for them.
    if (!widget) continue;
    QRect rect = place.rect;
    // The drop-down list's height is the height of its open list; closed, the box
    // keeps its own height.
    if (place.place == PLACE_AUDIO_SELECTOR) rect.setHeight(m_audioSelector->sizeHint().height());
    widget->setGeometry(rect);
    // Relies on the order of MainPlace: the values from PLACE_MODE_LIVE to PLACE_MAP_BUTTON are
    // the six mode buttons. A place added between them has to be an ImageButton as well, because
    // of the cast in FitModeButtonFont.
    if (place.place >= PLACE_MODE_LIVE && place.place <= PLACE_MAP_BUTTON) FitModeButtonFont(widget, rect.width());
  }
  m_sizeGrip->raise();  // above the grid in live view
  // A layout sets the visibility too, so after it the mode's controls are shown even if they were
  // hidden before.
  ShowModeControls(mode, true);
}

void MainControls::ShowModeControls(ViewMode mode, bool show) {
  const MainButtons& b = m_buttons;
  if (!show) {
    // The grid is left out because hiding the rest serves the full view, in which the grid alone
    // fills the window.
    for (int place = 0; place < kMainPlaceCount; ++place)
      if (place != PLACE_GRID && m_byPlace[place]) m_byPlace[place]->hide();
    return;
  }
  for (QWidget* control : {b.close, b.minimize, b.maximize, b.about, b.deviceLabel}) control->show();
  // A maximised or full-screen window has no free corner to pull, so the grip goes away.
  m_sizeGrip->setVisible(!m_window.isMaximized() && !m_window.isFullScreen());
  for (QWidget* control : {b.modeLive, b.modeRemote, b.modeFiles, b.deviceConfig, b.settings, b.mapButton})
    control->show();
  // The pointers are of different classes, and a plain braced list could not deduce one type from
  // them; Widgets names QWidget* as that type.
  for (QWidget* control : Widgets{m_fileList, b.addFiles, m_fileGroup}) control->setVisible(mode == VIEW_FILES);
  // m_shownIn is read for these two panels alone; the mode given for the grid has no effect here.
  for (MainPlace place : {PLACE_LIVE_PANEL, PLACE_REMOTE_PANEL})
    if (m_byPlace[place]) m_byPlace[place]->setVisible(m_shownIn[place] == mode);
  ShowPlayControls(mode, mode != VIEW_LIVE);
}

// Hiding covers the whole band whatever the mode. Showing first takes what both playback modes
// share and then settles the controls that differ, so a control added to the band belongs in the
// hiding list as well as in one of the showing ones.
void MainControls::ShowPlayControls(ViewMode mode, bool show) {
  const MainButtons& b = m_buttons;
  if (!show) {
    for (QWidget* control : Widgets{b.split4,        b.split8,        b.split9, b.split16, b.startLabel, b.totalLabel,
                                    b.positionLabel, b.thumbLabel,    b.play,   b.stop,    b.pause,      b.fast,
                                    b.slow,          b.clear,         b.step,   b.capture, b.backup,     b.stepBack,
                                    b.speaker,       m_audioSelector, m_volume, m_progress})
      control->hide();
    return;
  }
  for (QWidget* control : Widgets{b.split4, b.split8, b.split9, b.speaker, m_audioSelector, m_volume, b.positionLabel,
                                  b.totalLabel, m_progress, b.play, b.stop, b.pause})
    control->show();
  // These four stay hidden whenever the band is shown. stepBack has the same rectangle as backup,
  // so showing both would put one over the other.
  for (ImageButton* control : {b.split16, b.startLabel, b.thumbLabel, b.backup}) control->hide();
  b.fast->show();
  b.capture->show();
  // Remote playback goes without these three; MainLayout moves fast and capture to the left for
  // that mode, fast into the place of clear.
  for (ImageButton* control : {b.clear, b.slow, b.step}) control->setVisible(mode != VIEW_REMOTE);
  b.stepBack->setVisible(mode == VIEW_FILES);
}
