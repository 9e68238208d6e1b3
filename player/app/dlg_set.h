#pragma once

// The settings dialog: the snapshot folder, the recording folder and the live
// stream choice, read from "./config.ini" when it opens and written back at once
// when the user saves. GUI thread.

#include <QDialog>
#include <string>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CDlgSet : public QDialog {
  Q_OBJECT

 public:
  enum : int {
    IDC_PICTURE_PATH = 1020,
    IDC_VIDEO_PATH = 1022,
    IDC_BROWSE_PICTURE = 1024,
    IDC_BROWSE_VIDEO = 1025,
    IDC_STREAM_LABEL = 1034,
    IDC_PICTURE_LABEL = 1035,
    IDC_VIDEO_LABEL = 1036,
    IDC_FOLDER_GROUP = 1051,
    IDC_LIVE_GROUP = 1053,
    IDC_STREAM_LIST = 1088,
    IDC_SAVE = 1,  // OK
    IDC_EXIT = 2,  // Cancel
  };

  explicit CDlgSet(QWidget* parent = nullptr);

  // Reads the folders and the stream choice from the file (replacing what the caller
  // set), sets the captions and shows the fields.
  void OnInitDialog();
  // OnInitDialog, then the modal run: QDialog::Accepted after a save.
  int DoModal();

  // Takes the fields from the controls, writes them to "./config.ini", sets the
  // application's streamType, tells the user and closes with OK.
  void OnOK();
  // The folder chooser for the picture folder (1024) or the video folder (1025).
  void OnBrowse(int button);

  std::string picturePath;
  std::string videoPath;

 private:
  void InitControls();
  // Fields to controls (false) or controls to fields (true).
  void UpdateData(bool save);

  QLineEdit* m_pictureEdit = nullptr;
  QLineEdit* m_videoEdit = nullptr;
  QComboBox* m_streamList = nullptr;
  QGroupBox* m_folderGroup = nullptr;
  QGroupBox* m_liveGroup = nullptr;
  QLabel* m_pictureLabel = nullptr;
  QLabel* m_videoLabel = nullptr;
  QLabel* m_streamLabel = nullptr;
  QPushButton* m_save = nullptr;
  QPushButton* m_exit = nullptr;
};
