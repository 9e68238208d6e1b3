#pragma once

// The settings dialog: the snapshot folder and the download folder in use (the
// caller's), the live stream choice and the live connections' login (the settings
// file's; the password is shown masked), whether pictures keep their shape in their
// windows (letterbox), the map's tile server and the language of the texts (from the
// next start), written to the settings file at once when the user saves. The
// controls sit on layouts, so the dialog fits its texts in either language. A failed write is reported and the
// dialog stays open. GUI thread.

#include <QDialog>
#include <string>

#include "app/services/settings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // The folder fields the folder chooser fills.
  enum FolderField { PictureFolder, VideoFolder };

  explicit SettingsDialog(CSettings& settings, QWidget* parent = nullptr);

  // Sets the captions, reads the stream choice from the file (into the settings'
  // streamType) and shows the fields.
  void OnInitDialog();
  // OnInitDialog, then the modal run: QDialog::Accepted after a save.
  int DoModal();

  // Takes the fields from the controls (an empty folder becomes its default),
  // writes them to the settings file, sets its streamType, tells the user and closes
  // with OK; or, when the file could not be written, says so and stays open.
  void OnOK();
  // The folder chooser for the picture folder or the video folder.
  void OnBrowse(FolderField field);

  PlayerFolders folders;  // the caller's before the run, the user's after OK

 private:
  void InitControls();
  void InitFolderGroup(QVBoxLayout* page);
  void InitLiveGroup(QVBoxLayout* page);
  void InitPictureGroup(QVBoxLayout* page);
  void InitJt808Group(QVBoxLayout* page);
  void InitButtons(QVBoxLayout* page);
  // Fields to controls (false) or controls to fields (true).
  void UpdateData(bool save);
  // The JT/T 808 group: its controls from the settings, and back (false, with the
  // user told, when the port is no port).
  void ShowJt808();
  bool SaveJt808();

  CSettings& m_settings;
  QLineEdit* m_pictureEdit = nullptr;
  QLineEdit* m_videoEdit = nullptr;
  QComboBox* m_streamList = nullptr;
  QLineEdit* m_userEdit = nullptr;
  QLineEdit* m_passwordEdit = nullptr;
  QGroupBox* m_jtGroup = nullptr;
  QCheckBox* m_jtEnable = nullptr;
  QLineEdit* m_jtPort = nullptr;
  QLabel* m_jtMediaLabel = nullptr;
  QLineEdit* m_jtMedia = nullptr;
  QLabel* m_userLabel = nullptr;
  QLabel* m_passwordLabel = nullptr;
  QGroupBox* m_folderGroup = nullptr;
  QGroupBox* m_liveGroup = nullptr;
  QLabel* m_pictureLabel = nullptr;
  QLabel* m_videoLabel = nullptr;
  QLabel* m_streamLabel = nullptr;
  QGroupBox* m_pictureGroup = nullptr;
  QCheckBox* m_keepShape = nullptr;
  QLabel* m_tileLabel = nullptr;      // the map's tile server
  QLineEdit* m_tileEdit = nullptr;
  QLabel* m_languageLabel = nullptr;
  QComboBox* m_languageList = nullptr;  // kLanguages' order
  std::string m_languageFile;          // the settings' language file when the dialog opened
  QPushButton* m_save = nullptr;
  QPushButton* m_exit = nullptr;
};
