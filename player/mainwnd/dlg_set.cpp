#include "mainwnd/dlg_set.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "app/services/app_texts.h"
#include "app/services/message_box.h"
#include "app/services/settings.h"
#include "app/services/jt_terminals.h"
#include "vanlink/vanlink.h"

namespace {

// The parent owns and deletes the control. Its object name is the id in decimal, "1020" for
// IDC_PICTURE_PATH, so findChild can look it up by that text.
template <typename Widget>
Widget* MakeControl(QWidget* parent, int id, const QRect& place) {
  auto* widget = new Widget(parent);
  widget->setObjectName(QString::number(id));
  widget->setGeometry(place);
  return widget;
}

}  // namespace

CDlgSet::CDlgSet(CSettings& settings, QWidget* parent) : QDialog(parent), m_settings(settings) {
  setObjectName("103");
  setFixedSize(420, 474);
  InitControls();
}

void CDlgSet::InitControls() {
  m_folderGroup = MakeControl<QGroupBox>(this, IDC_FOLDER_GROUP, QRect(10, 8, 400, 96));
  m_pictureLabel = MakeControl<QLabel>(this, IDC_PICTURE_LABEL, QRect(22, 34, 104, 24));
  m_pictureEdit = MakeControl<QLineEdit>(this, IDC_PICTURE_PATH, QRect(130, 34, 230, 24));
  auto* browsePicture = MakeControl<QPushButton>(this, IDC_BROWSE_PICTURE, QRect(366, 34, 34, 24));
  m_videoLabel = MakeControl<QLabel>(this, IDC_VIDEO_LABEL, QRect(22, 68, 104, 24));
  m_videoEdit = MakeControl<QLineEdit>(this, IDC_VIDEO_PATH, QRect(130, 68, 230, 24));
  auto* browseVideo = MakeControl<QPushButton>(this, IDC_BROWSE_VIDEO, QRect(366, 68, 34, 24));
  for (QPushButton* browse : {browsePicture, browseVideo}) {
    browse->setText("...");
    browse->setAutoDefault(false);
  }
  connect(browsePicture, &QPushButton::clicked, this, [this] { OnBrowse(IDC_BROWSE_PICTURE); });
  connect(browseVideo, &QPushButton::clicked, this, [this] { OnBrowse(IDC_BROWSE_VIDEO); });
  for (QLineEdit* edit : {m_pictureEdit, m_videoEdit}) edit->setMaxLength(259);

  m_liveGroup = MakeControl<QGroupBox>(this, IDC_LIVE_GROUP, QRect(10, 112, 400, 122));
  m_streamLabel = MakeControl<QLabel>(this, IDC_STREAM_LABEL, QRect(22, 138, 104, 24));
  m_streamList = MakeControl<QComboBox>(this, IDC_STREAM_LIST, QRect(130, 138, 170, 24));
  m_userLabel = MakeControl<QLabel>(this, IDC_USER_LABEL, QRect(22, 168, 104, 24));
  m_userEdit = MakeControl<QLineEdit>(this, IDC_USER, QRect(130, 168, 170, 24));
  m_passwordLabel = MakeControl<QLabel>(this, IDC_PASSWORD_LABEL, QRect(22, 198, 104, 24));
  m_passwordEdit = MakeControl<QLineEdit>(this, IDC_PASSWORD, QRect(130, 198, 170, 24));
  m_passwordEdit->setEchoMode(QLineEdit::Password);
  for (QLineEdit* edit : {m_userEdit, m_passwordEdit}) edit->setMaxLength(63);

  m_pictureGroup = MakeControl<QGroupBox>(this, IDC_PICTURE_GROUP, QRect(10, 242, 400, 56));
  m_keepShape = MakeControl<QCheckBox>(this, IDC_KEEP_SHAPE, QRect(22, 266, 380, 24));

  // The map's tile server, under the picture group.
  m_tileLabel = MakeControl<QLabel>(this, IDC_TILE_LABEL, QRect(22, 306, 104, 24));
  m_tileEdit = MakeControl<QLineEdit>(this, IDC_TILE_SERVER, QRect(130, 306, 270, 24));
  m_tileEdit->setMaxLength(static_cast<int>(kConfigTextSize) - 1);

  // Terminals of JT/T 808, under the map's field.
  m_jtGroup = MakeControl<QGroupBox>(this, IDC_JT_GROUP, QRect(10, 340, 400, 86));
  m_jtEnable = MakeControl<QCheckBox>(this, IDC_JT_ENABLE, QRect(22, 362, 250, 24));
  m_jtPort = MakeControl<QLineEdit>(this, IDC_JT_PORT, QRect(280, 362, 120, 24));
  m_jtPort->setMaxLength(5);
  m_jtMediaLabel = MakeControl<QLabel>(this, IDC_JT_MEDIA_LABEL, QRect(22, 394, 104, 24));
  m_jtMedia = MakeControl<QLineEdit>(this, IDC_JT_MEDIA, QRect(130, 394, 270, 24));
  m_jtMedia->setMaxLength(255);
  // An address or a host name, nothing else goes into the terminals' requests.
  m_jtMedia->setValidator(new QRegularExpressionValidator(QRegularExpression("[A-Za-z0-9.:-]*"), m_jtMedia));

  m_save = MakeControl<QPushButton>(this, IDC_SAVE, QRect(218, 434, 90, 30));
  m_exit = MakeControl<QPushButton>(this, IDC_EXIT, QRect(318, 434, 90, 30));
  m_save->setDefault(true);
  connect(m_save, &QPushButton::clicked, this, &CDlgSet::OnOK);
  connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);
}

void CDlgSet::OnInitDialog() {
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
  m_streamList->clear();
  m_streamList->addItems({AppText(Text::MainStream), AppText(Text::SubStream)});

  const int stream = m_settings.Int(kStreamKey);
  m_streamList->setCurrentIndex(stream != 0 ? 1 : 0);
  m_settings.streamType = stream;
  const LiveLogin login = m_settings.Login();
  m_userEdit->setText(QString::fromStdString(login.user));
  m_passwordEdit->setText(QString::fromStdString(login.password));
  m_tileLabel->setText(AppText(Text::MapTiles));
  m_tileEdit->setPlaceholderText(AppText(Text::MapTilesHint));
  m_tileEdit->setText(QString::fromStdString(m_settings.Text(kTileServerKey)));
  ShowJt808();
  UpdateData(false);
}

void CDlgSet::ShowJt808() {
  m_jtGroup->setTitle(AppText(Text::JtGroup));
  m_jtEnable->setText(AppText(Text::JtEnable));
  m_jtEnable->setChecked(m_settings.Int(kJt808EnabledKey) != 0);
  m_jtPort->setText(QString::number(m_settings.Int(kJt808PortKey)));
  m_jtMediaLabel->setText(AppText(Text::JtMediaAddress));
  m_jtMedia->setPlaceholderText(AppText(Text::JtMediaAddressHint));
  m_jtMedia->setText(QString::fromStdString(m_settings.Text(kJt808MediaAddressKey)));
}

bool CDlgSet::SaveJt808() {
  bool number = false;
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
  if (ApplyJt808Settings(m_settings) != VANLINK_OK)
    ShowAppMessage(AppText(Text::JtServiceFailed).arg(port), MB_ICONEXCLAMATION);
  return true;
}

int CDlgSet::DoModal() {
  OnInitDialog();
  return exec();
}

// Covers the two folder paths only.
void CDlgSet::UpdateData(bool save) {
  if (save) {
    folders.picturePath = m_pictureEdit->text().toStdString();
    folders.videoPath = m_videoEdit->text().toStdString();
  } else {
    m_pictureEdit->setText(QString::fromStdString(folders.picturePath));
    m_videoEdit->setText(QString::fromStdString(folders.videoPath));
  }
}

void CDlgSet::OnBrowse(int button) {
  // Text typed but not yet taken is stored first, because UpdateData(false) below rewrites both
  // edits and would otherwise undo what was typed in the other one.
  UpdateData(true);
  std::string& field = button == IDC_BROWSE_PICTURE ? folders.picturePath : folders.videoPath;
  const QString chosen = QFileDialog::getExistingDirectory(this, AppText(Text::ChooseFolder),
                                                           QString::fromStdString(field), QFileDialog::ShowDirsOnly);
  // A cancelled chooser returns an empty string; the field keeps its text.
  if (chosen.isEmpty()) return;
  field = chosen.toStdString();
  UpdateData(false);
}

void CDlgSet::OnOK() {
  UpdateData(true);
  // An emptied field means the default folder: an empty folder is never saved.
  if (folders.picturePath.empty()) folders.picturePath = DefaultPictureFolder();
  if (folders.videoPath.empty()) folders.videoPath = DefaultVideoFolder();
  UpdateData(false);
  const LiveLogin login{m_userEdit->text().toStdString(), m_passwordEdit->text().toStdString()};
  const std::string tiles = m_tileEdit->text().trimmed().toStdString();
  if (!tiles.empty() && !IsTileServerUrl(tiles)) {
    ShowAppMessage(AppText(Text::MapTilesInvalid), MB_ICONHAND);
    return;
  }
  if (!SaveJt808()) return;
  const bool tilesChanged = tiles != m_settings.Text(kTileServerKey);
  if ((tilesChanged && !m_settings.Write({{&kTileServerKey, tiles}})) ||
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
  ShowAppMessage(AppText(Text::SettingsSaved));
  accept();
}
