#pragma once

// The merge dialog: up to four channels of a recording into one 2 x 2 mosaic
// recording through the engine's merge job. The user picks the channels, the sound
// channel, the span, the output folder and the format; Start runs the job, whose
// progress the bar shows (polled every 200 ms), and Cancel stops it, keeping what was
// merged. GUI thread; the job runs on the engine's own thread.

#include <QDialog>
#include <QString>
#include <functional>

class CLumo_Decode;
class MainWindow;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;

// The language texts of the dialog (numbers of the language files).
enum MergeText : int {
  MERGE_TEXT_MENU = 5200,  // the file list's menu item
  MERGE_TEXT_TITLE = 5201,
  MERGE_TEXT_CHANNELS = 5202,
  MERGE_TEXT_CHANNEL_N = 5203,  // %1: the channel's number from 1
  MERGE_TEXT_SOUND = 5204,
  MERGE_TEXT_NO_SOUND = 5205,
  MERGE_TEXT_FROM = 5206,
  MERGE_TEXT_TO = 5207,
  MERGE_TEXT_FOLDER = 5208,
  MERGE_TEXT_BROWSE = 5209,
  MERGE_TEXT_FORMAT = 5210,
  MERGE_TEXT_FORMAT_RECORDER = 5211,
  MERGE_TEXT_FORMAT_MP4 = 5212,
  MERGE_TEXT_START = 5213,
  MERGE_TEXT_CANCEL = 5214,
  MERGE_TEXT_CLOSE = 5215,
  MERGE_TEXT_DONE = 5216,     // %1: the output file
  MERGE_TEXT_FAILED = 5217,   // %1: the output file
  MERGE_TEXT_STOPPED = 5218,  // %1: the output file
  MERGE_TEXT_NO_CHANNEL = 5219,
  MERGE_TEXT_NO_FOLDER = 5220,
  MERGE_TEXT_RUNNING = 5221,  // %1: the output file
  MERGE_TEXT_BAD_SPAN = 5222,
};

class MergeDialog : public QDialog {
  Q_OBJECT

 public:
  // The controls' object names (for tests and accessibility) are words: "channel1" to
  // "channel4", "sound", "from", "to", "folder", "browse", "format", "progress",
  // "status", "start", "cancel".
  using TextLookup = std::function<QString(int id)>;

  // source: the recording; channelMask: its channels (bit n: channel n); durationSec:
  // its length (0 unknown); folder: the output folder offered. engine outlives the dialog.
  MergeDialog(CLumo_Decode* engine, const QString& source, int channelMask, int durationSec, const QString& folder,
              TextLookup text, QWidget* parent = nullptr);
  ~MergeDialog() override;

  // The file the last Start wrote or writes; empty before.
  const QString& OutputPath() const { return m_output; }
  bool Running() const { return m_running; }

 public slots:
  void OnStart();
  // Stops a running merge (the output keeps what was merged), else closes the dialog.
  void OnCancel();
  void OnBrowse();

 protected:
  void reject() override;  // Escape and the window's close button act as Cancel

 private slots:
  void OnPoll();

 private:
  void InitChannels(int channelMask);
  void InitSpan(int durationSec);
  void InitOutput(const QString& folder);
  // A name in the folder not yet taken: <source>_merge.264 (or .mp4), then _merge_2 ...
  QString FreeOutputPath() const;
  void Finish(const QString& status);
  void SetEditable(bool editable);
  QString Text(int id) const;

  CLumo_Decode* m_engine;
  QString m_source;
  TextLookup m_text;
  int m_present;  // the recording's channels
  QCheckBox* m_channels[4] = {};
  QComboBox* m_sound = nullptr;
  QSpinBox* m_from = nullptr;
  QSpinBox* m_to = nullptr;
  QLineEdit* m_folder = nullptr;
  QPushButton* m_browse = nullptr;
  QComboBox* m_format = nullptr;
  QProgressBar* m_progress = nullptr;
  QLabel* m_status = nullptr;
  QPushButton* m_start = nullptr;
  QPushButton* m_cancel = nullptr;
  QTimer* m_poll = nullptr;
  QString m_output;
  bool m_running = false;
};

// Opens the merge dialog for the recording at path (modal), with the program's texts
// and folder as the output folder offered. Tells the user when path is no recording.
void RunMergeDialog(CLumo_Decode& engine, const QString& path, const QString& folder, QWidget* parent);

// Adds "Merge channels…" to the menu of the window's file list, for rows with a file.
// Call once the window is initialised (its playback exists).
void InstallMergeMenuEntry(MainWindow& window);
