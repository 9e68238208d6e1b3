/*
 * Edits two folders and the stream choice in a modal dialog whose controls are built once, in the
 * constructor. DoModal fills them from the configuration file before it shows the dialog, and
 * picturePath and videoPath carry the folder texts between controls and file through UpdateData.
 * Saving copies the controls to the members, the members to the file and the stream choice to
 * theApp; leaving by the other button writes nothing.
 */
#include "app/dlg_set.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/lumo_player_app.h"
#include "app/message_box.h"
#include "app/player_config.h"
#include "platform/profile.h"

namespace {

// The parent owns the widget, so the raw pointers kept in the dialog need no delete. The id
// becomes the object name in decimal, so IDC_PICTURE_PATH is found as "1020".
template <typename Widget>
Widget* MakeControl(QWidget* parent, int id, const QRect& place) {
  auto* widget = new Widget(parent);
  widget->setObjectName(QString::number(id));
  widget->setGeometry(place);
  return widget;
}

}  // namespace

CDlgSet::CDlgSet(QWidget* parent) : QDialog(parent) {
  setObjectName("103");
  setFixedSize(420, 230);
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
    // Push buttons in a QDialog are auto-default, so without this Enter could open a folder
    // chooser instead of saving.
    browse->setAutoDefault(false);
  }
  connect(browsePicture, &QPushButton::clicked, this, [this] { OnBrowse(IDC_BROWSE_PICTURE); });
  connect(browseVideo, &QPushButton::clicked, this, [this] { OnBrowse(IDC_BROWSE_VIDEO); });
  // 259 is one less than kConfigTextSize, the size of the buffer the value is read back into with
  // its terminator.
  for (QLineEdit* edit : {m_pictureEdit, m_videoEdit}) edit->setMaxLength(259);

  m_liveGroup = MakeControl<QGroupBox>(this, IDC_LIVE_GROUP, QRect(10, 112, 400, 62));
  m_streamLabel = MakeControl<QLabel>(this, IDC_STREAM_LABEL, QRect(22, 138, 104, 24));
  m_streamList = MakeControl<QComboBox>(this, IDC_STREAM_LIST, QRect(130, 138, 170, 24));

  m_save = MakeControl<QPushButton>(this, IDC_SAVE, QRect(218, 188, 90, 30));
  m_exit = MakeControl<QPushButton>(this, IDC_EXIT, QRect(318, 188, 90, 30));
  m_save->setDefault(true);
  connect(m_save, &QPushButton::clicked, this, &CDlgSet::OnOK);
  connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);
}

void CDlgSet::OnInitDialog() {
  picturePath = ReadConfigText(kPicturePathKey, kStartupConfigFile);
  videoPath = ReadConfigText(kVideoPathKey, kStartupConfigFile);

  setWindowTitle(AppText(5050));
  m_folderGroup->setTitle(AppText(5054));
  m_pictureLabel->setText(AppText(5055));
  m_videoLabel->setText(AppText(5056));
  m_liveGroup->setTitle(AppText(5095));
  m_streamLabel->setText(AppText(5096));
  m_save->setText(AppText(5057));
  m_exit->setText(AppText(5058));
  // The same dialog can be run again; without clearing, the two entries would be added a second
  // time.
  m_streamList->clear();
  m_streamList->addItems({AppText(5097), AppText(5098)});

  const int stream = ReadConfigInt(kStreamKey, kStartupConfigFile);
  // A stored 5 selects the second entry, while theApp receives the 5 as read; saving reduces it to
  // 0 or 1.
  m_streamList->setCurrentIndex(stream != 0 ? 1 : 0);
  if (theApp) theApp->streamType = stream;
  UpdateData(false);
}

int CDlgSet::DoModal() {
  OnInitDialog();
  return exec();
}

void CDlgSet::UpdateData(bool save) {
  if (save) {
    picturePath = m_pictureEdit->text().toStdString();
    videoPath = m_videoEdit->text().toStdString();
  } else {
    m_pictureEdit->setText(QString::fromStdString(picturePath));
    m_videoEdit->setText(QString::fromStdString(videoPath));
  }
}

void CDlgSet::OnBrowse(int button) {
  std::string& field = button == IDC_BROWSE_PICTURE ? picturePath : videoPath;
  // Typed but unsaved text is fetched first: field refers to a member, so the chooser starts at
  // the folder just typed, and the later UpdateData(false), which rewrites both edits, keeps the
  // other one's text.
  UpdateData(true);
  const QString chosen = QFileDialog::getExistingDirectory(this, AppText(5019), QString::fromStdString(field),
                                                           QFileDialog::ShowDirsOnly);
  // Cancelling gives an empty string; the controls still show what was typed.
  if (chosen.isEmpty()) return;
  field = chosen.toStdString();
  UpdateData(false);
}

void CDlgSet::OnOK() {
  UpdateData(true);
  // Whether the file could be written is not examined: a missing or write-protected
  // folder loses the settings.
  WritePrivateProfileString(kPicturePathKey.section, kPicturePathKey.key, picturePath.c_str(), kStartupConfigFile);
  WritePrivateProfileString(kVideoPathKey.section, kVideoPathKey.key, videoPath.c_str(), kStartupConfigFile);
  const int stream = m_streamList->currentIndex();
  WritePrivateProfileString(kStreamKey.section, kStreamKey.key, stream != 0 ? "1" : "0", kStartupConfigFile);
  if (theApp) {
    theApp->streamType = stream;
    theApp->ShowMessage(AppText(5021), AppText(5069), MB_OK);
  }
  accept();
}
