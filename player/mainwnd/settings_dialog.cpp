/*
 * Edits the player's settings in one modal run. The constructor builds the groups without captions
 * or values; DoModal then fills them from the settings object and from folders, which the caller
 * sets beforehand, and runs the dialog. Saving goes the other way: the controls are read, the tile
 * address and the JT/T 808 port are checked, the values are written through the settings object,
 * and the dialog closes once the writes have succeeded. A refused value or a failed write is shown
 * to the user and leaves the dialog open.
 */
#include "mainwnd/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <iterator>
#include <QRegularExpressionValidator>

#include "app/services/app_texts.h"
#include "app/services/message_box.h"
#include "app/services/settings.h"
#include "app/services/jt_terminals.h"
#include "vanlink/vanlink.h"

namespace {

// The parent owns the widget and deletes it, so the raw pointers kept in the members need no
// clean-up. The object name is what a style sheet or findChild addresses the control by.
template <typename Widget>
Widget* MakeControl(QWidget* parent, const char* name) {
  auto* widget = new Widget(parent);
  widget->setObjectName(name);
  return widget;
}

// The language files the player ships, each named in its own language so that a
// user who cannot read the current one still finds theirs.
struct LanguageChoice {
  const char* file;
  const char* name;
};
// The language list is filled in this order, so its current index is used directly as an index
// into this table. A new language needs its row here and nothing else in the dialog.
constexpr LanguageChoice kLanguages[] = {{"Lumo_Player_Language-en.xml", "English"},
                                         {"Lumo_Player_Language-cn.xml", "中文"}};

// The index in kLanguages of the file the settings name (by its last path part), or
// -1 for a file the player does not ship.
int LanguageIndex(const std::string& file) {
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
  // taken as the name. "lang/Lumo_Player_Language-cn.xml" is cut after the slash and gives index
  // 1; an empty string matches no entry and gives -1.
  const std::string name = file.substr(file.find_last_of("/\\") + 1);
  for (int i = 0; i < static_cast<int>(std::size(kLanguages)); ++i)
    if (name == kLanguages[i].file) return i;
  return -1;
}

}  // namespace

SettingsDialog::SettingsDialog(CSettings& settings, QWidget* parent) : QDialog(parent), m_settings(settings) {
  setObjectName("settingsDialog");
  InitControls();
}

void SettingsDialog::InitControls() {
  // The layouts size the dialog to its texts, whichever language they are in.
  auto* page = new QVBoxLayout(this);
  // Ties the dialog to its layout's size hint: it grows or shrinks when OnInitDialog sets the
  // captions, and the user cannot resize it.
  page->setSizeConstraint(QLayout::SetFixedSize);
  InitFolderGroup(page);
  InitLiveGroup(page);
  InitPictureGroup(page);
  InitJt808Group(page);
  InitButtons(page);
}

void SettingsDialog::InitFolderGroup(QVBoxLayout* page) {
  m_folderGroup = MakeControl<QGroupBox>(this, "folderGroup");
  auto* grid = new QGridLayout(m_folderGroup);
  m_pictureLabel = MakeControl<QLabel>(m_folderGroup, "pictureLabel");
  m_pictureEdit = MakeControl<QLineEdit>(m_folderGroup, "pictureFolder");
  auto* browsePicture = MakeControl<QPushButton>(m_folderGroup, "browsePicture");
  m_videoLabel = MakeControl<QLabel>(m_folderGroup, "videoLabel");
  m_videoEdit = MakeControl<QLineEdit>(m_folderGroup, "videoFolder");
  auto* browseVideo = MakeControl<QPushButton>(m_folderGroup, "browseVideo");
  grid->addWidget(m_pictureLabel, 0, 0);
  grid->addWidget(m_pictureEdit, 0, 1);
  grid->addWidget(browsePicture, 0, 2);
  grid->addWidget(m_videoLabel, 1, 0);
  grid->addWidget(m_videoEdit, 1, 1);
  grid->addWidget(browseVideo, 1, 2);
  for (QPushButton* browse : {browsePicture, browseVideo}) {
    browse->setText("...");
    // In a QDialog a push button is auto-default and would take over the Enter key while it has
    // the focus. Switched off here, Enter stays with the Save button.
    browse->setAutoDefault(false);
  }
  connect(browsePicture, &QPushButton::clicked, this, [this] { OnBrowse(PictureFolder); });
  connect(browseVideo, &QPushButton::clicked, this, [this] { OnBrowse(VideoFolder); });
  for (QLineEdit* edit : {m_pictureEdit, m_videoEdit}) {
    edit->setMaxLength(259);
    edit->setMinimumWidth(260);
  }
  page->addWidget(m_folderGroup);
}

void SettingsDialog::InitLiveGroup(QVBoxLayout* page) {
  m_liveGroup = MakeControl<QGroupBox>(this, "liveGroup");
  auto* form = new QFormLayout(m_liveGroup);
  m_streamLabel = MakeControl<QLabel>(m_liveGroup, "streamLabel");
  m_streamList = MakeControl<QComboBox>(m_liveGroup, "streamList");
  m_userLabel = MakeControl<QLabel>(m_liveGroup, "userLabel");
  m_userEdit = MakeControl<QLineEdit>(m_liveGroup, "user");
  m_passwordLabel = MakeControl<QLabel>(m_liveGroup, "passwordLabel");
  m_passwordEdit = MakeControl<QLineEdit>(m_liveGroup, "password");
  // The echo mode changes the display alone: text() still returns the typed characters, which OnOK
  // reads for the login.
  m_passwordEdit->setEchoMode(QLineEdit::Password);
  for (QLineEdit* edit : {m_userEdit, m_passwordEdit}) edit->setMaxLength(63);
  form->addRow(m_streamLabel, m_streamList);
  form->addRow(m_userLabel, m_userEdit);
  form->addRow(m_passwordLabel, m_passwordEdit);
  page->addWidget(m_liveGroup);
}

void SettingsDialog::InitPictureGroup(QVBoxLayout* page) {
  m_pictureGroup = MakeControl<QGroupBox>(this, "pictureGroup");
  auto* form = new QFormLayout(m_pictureGroup);
  m_keepShape = MakeControl<QCheckBox>(m_pictureGroup, "keepShape");
  form->addRow(m_keepShape);
  // The map's tile server and the language, under the picture shape.
  m_tileLabel = MakeControl<QLabel>(m_pictureGroup, "tileLabel");
  m_tileEdit = MakeControl<QLineEdit>(m_pictureGroup, "tileServer");
  m_tileEdit->setMaxLength(static_cast<int>(kMaxTileServerUrl));
  form->addRow(m_tileLabel, m_tileEdit);
  m_languageLabel = MakeControl<QLabel>(m_pictureGroup, "languageLabel");
  m_languageList = MakeControl<QComboBox>(m_pictureGroup, "languageList");
  // The names are decoded as UTF-8 because one of them is not ASCII. The captions come later, in
  // OnInitDialog, but these items are the same in each language and are added once.
  for (const LanguageChoice& language : kLanguages) m_languageList->addItem(QString::fromUtf8(language.name));
  form->addRow(m_languageLabel, m_languageList);
  page->addWidget(m_pictureGroup);
}

void SettingsDialog::InitJt808Group(QVBoxLayout* page) {
  // Terminals of JT/T 808, under the picture group.
  m_jtGroup = MakeControl<QGroupBox>(this, "jtGroup");
  auto* grid = new QGridLayout(m_jtGroup);
  // The check box stands in the label column beside the port field, which has no label of its own.
  m_jtEnable = MakeControl<QCheckBox>(m_jtGroup, "jtEnable");
  m_jtPort = MakeControl<QLineEdit>(m_jtGroup, "jtPort");
  // Five characters hold the largest port, 65535, but also let 99999 or letters through, so
  // SaveJt808 still has to check the number.
  m_jtPort->setMaxLength(5);
  m_jtMediaLabel = MakeControl<QLabel>(m_jtGroup, "jtMediaLabel");
  m_jtMedia = MakeControl<QLineEdit>(m_jtGroup, "jtMedia");
  m_jtMedia->setMaxLength(255);
  // An address or a host name, nothing else goes into the terminals' requests.
  m_jtMedia->setValidator(new QRegularExpressionValidator(QRegularExpression("[A-Za-z0-9.:-]*"), m_jtMedia));
  grid->addWidget(m_jtEnable, 0, 0);
  grid->addWidget(m_jtPort, 0, 1);
  grid->addWidget(m_jtMediaLabel, 1, 0);
  grid->addWidget(m_jtMedia, 1, 1);
  page->addWidget(m_jtGroup);
}

void SettingsDialog::InitButtons(QVBoxLayout* page) {
  auto* row = new QHBoxLayout;
  m_save = MakeControl<QPushButton>(this, "save");
  m_exit = MakeControl<QPushButton>(this, "exit");
  m_save->setDefault(true);
  row->addStretch();
  row->addWidget(m_save);
  row->addWidget(m_exit);
  connect(m_save, &QPushButton::clicked, this, &SettingsDialog::OnOK);
  // Exit ends the run with QDialog::Rejected and writes nothing to the settings.
  connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);
  page->addLayout(row);
}

// Runs at the start of each modal run, so whatever it sets must replace what an earlier run left
// in the controls.
void SettingsDialog::OnInitDialog() {
  setWindowTitle(AppText(Text::SettingsTitle));
  m_folderGroup->setTitle(AppText(Text::FoldersGroup));
  m_pictureLabel->setText(AppText(Text::PictureFolder));
  m_videoLabel->setText(AppText(Text::VideoFolder));
  m_liveGroup->setTitle(AppText(Text::LiveVideoGroup));
  m_streamLabel->setText(AppText(Text::StreamLabel));
  m_userLabel->setText(AppText(Text::LiveUser));
  m_passwordLabel->setText(AppText(Text::LivePassword));
  m_pictureGroup->setTitle(AppText(Text::PictureGroup));
  m_keepShape->setText(AppText(Text::KeepPictureShape));
  m_keepShape->setChecked(m_settings.Int(kKeepShapeKey) != 0);
  m_save->setText(AppText(Text::Save));
  m_exit->setText(AppText(Text::Exit));
  // Emptied first, since a second run would otherwise append the two entries again and the indices
  // 0 and 1 would no longer cover the whole list.
  m_streamList->clear();
  m_streamList->addItems({AppText(Text::MainStream), AppText(Text::SubStream)});

  const int stream = m_settings.Int(kStreamKey);
  // Any value but 0 selects the sub stream: a stored 2 shows index 1. streamType below receives
  // the stored value itself, not the index.
  m_streamList->setCurrentIndex(stream != 0 ? 1 : 0);
  m_settings.streamType = stream;
  const LiveLogin login = m_settings.Login();
  m_userEdit->setText(QString::fromStdString(login.user));
  m_passwordEdit->setText(QString::fromStdString(login.password));
  m_tileLabel->setText(AppText(Text::MapTiles));
  m_tileEdit->setPlaceholderText(AppText(Text::MapTilesHint));
  m_tileEdit->setText(QString::fromStdString(m_settings.Text(kTileServerKey)));
  m_languageLabel->setText(AppText(Text::LanguageLabel));
  // Kept for OnOK, which compares the list's choice with it to tell whether the language was
  // changed. For a file outside kLanguages the index is -1, which leaves the list with no entry
  // selected.
  m_languageFile = m_settings.Text(kLanguageKey);
  // A language file of the user's own stays chosen until another is picked.
  m_languageList->setCurrentIndex(LanguageIndex(m_languageFile));
  ShowJt808();
  UpdateData(false);
}

void SettingsDialog::ShowJt808() {
  m_jtGroup->setTitle(AppText(Text::JtGroup));
  m_jtEnable->setText(AppText(Text::JtEnable));
  m_jtEnable->setChecked(m_settings.Int(kJt808EnabledKey) != 0);
  m_jtPort->setText(QString::number(m_settings.Int(kJt808PortKey)));
  m_jtMediaLabel->setText(AppText(Text::JtMediaAddress));
  m_jtMedia->setPlaceholderText(AppText(Text::JtMediaAddressHint));
  m_jtMedia->setText(QString::fromStdString(m_settings.Text(kJt808MediaAddressKey)));
}

// Returns true when saving may go on: the values were unchanged, or they were written. On false
// the user has already been told why, so the caller just returns.
bool SettingsDialog::SaveJt808() {
  bool number = false;
  // toInt clears the flag for an empty or non-numeric text as well as for one that does not fit. "
  // 808 " is trimmed and accepted as 808, while "0" and "70000" parse but fail the range test.
  const int port = m_jtPort->text().trimmed().toInt(&number);
  if (!number || port < 1 || port > 65535) {
    ShowAppMessage(AppText(Text::JtPortInvalid), MB_ICONHAND);
    return false;
  }
  // Kept as typed when it is an address or a name; the library tells the terminals.
  const std::string media = m_jtMedia->text().trimmed().toStdString();
  const bool enabled = m_jtEnable->isChecked();
  if (enabled == (m_settings.Int(kJt808EnabledKey) != 0) && port == m_settings.Int(kJt808PortKey) &&
      media == m_settings.Text(kJt808MediaAddressKey))
    return true;  // unchanged: nothing written, the service left as it runs
  if (!m_settings.Write({{&kJt808EnabledKey, enabled ? "1" : "0"},
                         {&kJt808PortKey, std::to_string(port)},
                         {&kJt808MediaAddressKey, media}})) {
    ShowAppMessage(AppText(Text::SettingsNotSaved)
                       .arg(QString::fromStdString(m_settings.File()), QString::fromStdString(m_settings.Error())),
                   MB_ICONHAND);
    return false;
  }
  // Comes after the write because the service is given the settings object. A failure here is a
  // warning, not a reason to stay open: the settings are already stored, so the save continues.
  if (ApplyJt808Settings(m_settings) != VANLINK_OK)
    ShowAppMessage(AppText(Text::JtServiceFailed).arg(port), MB_ICONEXCLAMATION);
  return true;
}

// The caller sets folders before this call and should take them back on QDialog::Accepted alone,
// because browsing, or a save that was refused, changes folders even if the user then leaves with
// Exit.
int SettingsDialog::DoModal() {
  OnInitDialog();
  return exec();
}

// Moves both folder fields at once, so a caller that changes one of them must first read the
// controls or it would overwrite what was typed in the other.
void SettingsDialog::UpdateData(bool save) {
  if (save) {
    folders.picturePath = m_pictureEdit->text().toStdString();
    folders.videoPath = m_videoEdit->text().toStdString();
  } else {
    m_pictureEdit->setText(QString::fromStdString(folders.picturePath));
    m_videoEdit->setText(QString::fromStdString(folders.videoPath));
  }
}

void SettingsDialog::OnBrowse(FolderField field) {
  // Takes over what was typed so far. The chooser then starts in the typed folder, and the
  // UpdateData(false) at the end does not put an old text back into the other field.
  UpdateData(true);
  std::string& folder = field == PictureFolder ? folders.picturePath : folders.videoPath;
  const QString chosen = QFileDialog::getExistingDirectory(this, AppText(Text::ChooseFolder),
                                                           QString::fromStdString(folder), QFileDialog::ShowDirsOnly);
  // The chooser returns an empty string when it is cancelled; the folder stays as typed.
  if (chosen.isEmpty()) return;
  folder = chosen.toStdString();
  UpdateData(false);
}

// Reads and checks the controls before the general writes, then hands the login to the library and
// closes. Each early return comes after a message and leaves the dialog running.
void SettingsDialog::OnOK() {
  UpdateData(true);
  // An emptied field means the default folder: an empty folder is never saved.
  if (folders.picturePath.empty()) folders.picturePath = DefaultPictureFolder();
  if (folders.videoPath.empty()) folders.videoPath = DefaultVideoFolder();
  // Puts the default folders into the emptied fields, so they are visible should one of the checks
  // below keep the dialog open.
  UpdateData(false);
  const LiveLogin login{m_userEdit->text().toStdString(), m_passwordEdit->text().toStdString()};
  const std::string tiles = m_tileEdit->text().trimmed().toStdString();
  // An empty address is accepted unchecked, so the user can clear the tile server.
  if (!tiles.empty() && !IsTileServerUrl(tiles)) {
    ShowAppMessage(AppText(Text::MapTilesInvalid), MB_ICONHAND);
    return;
  }
  if (!SaveJt808()) return;
  const bool tilesChanged = tiles != m_settings.Text(kTileServerKey);
  const int language = m_languageList->currentIndex();
  // With a language file of the user's own and nothing picked, the index is -1 and the file name
  // is left alone. Picking the first entry then gives 0 against -1, which counts as a change and
  // stores that entry's file.
  const bool languageChanged = language >= 0 && language != LanguageIndex(m_languageFile);
  // The chain stops at the first write that fails, so the later ones are not tried and Error() is
  // asked right after the failing one. An unchanged tile address or language skips its own write;
  // the folders, stream, login and picture shape are written on each save that gets here.
  if ((tilesChanged && !m_settings.Write({{&kTileServerKey, tiles}})) ||
      (languageChanged && !m_settings.Write({{&kLanguageKey, kLanguages[language].file}})) ||
      !m_settings.Save(folders, m_streamList->currentIndex(), login) ||
      !m_settings.Write({{&kKeepShapeKey, m_keepShape->isChecked() ? "1" : "0"}})) {
    // Nothing is taken: the dialog stays open to try again or to leave.
    ShowAppMessage(AppText(Text::SettingsNotSaved)
                       .arg(QString::fromStdString(m_settings.File()), QString::fromStdString(m_settings.Error())),
                   MB_ICONHAND);
    return;
  }
  // Calls that carry no login of their own (the unit query) use this one from now on.
  VANLINK_SetLogin(login.user.c_str(), login.password.c_str());
  // Every window takes its texts when it is made: a new language shows from the next start.
  ShowAppMessage(languageChanged ? AppText(Text::SettingsSaved) + "\n" + AppText(Text::LanguageNextStart)
                                 : AppText(Text::SettingsSaved));
  // Ends exec() with QDialog::Accepted, the caller's sign that folders holds the saved values.
  accept();
}
