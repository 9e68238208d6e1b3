#pragma once

// Saving the pictures of grid windows as JPEG files in the snapshot folder: the
// capture button's menu, "capture" (the selected window) and "capture all" (every
// window that shows a channel), with file names from the local time and one message
// box per result. GUI thread.

#include <QDateTime>
#include <string>

class CLumo_PlayerDlg;

class CCaptureCommands {
 public:
  static constexpr int ID_CAPTURE = 32775;
  static constexpr int ID_CAPTURE_ALL = 32776;
  static constexpr size_t kPathSize = 260;  // a path of at most 259 characters

  explicit CCaptureCommands(CLumo_PlayerDlg& window);

  // The capture button: the menu of the two commands when the snapshot folder
  // exists, message 5092 when it does not.
  void OnCaptureButton();
  void CaptureSelected();
  void CaptureAll();

  // folder/YYYYMMDDhhmmssVV.jpg with the window's value VV (two digits at least);
  // false, with nothing usable in out, when it would need more than 259 characters.
  static bool SnapshotPath(const std::string& folder, const QDateTime& localTime, int value, char (&out)[kPathSize]);

 private:
  // The engine channel a window with this value shows in the current view mode; -1
  // when it shows none.
  int EngineChannelOf(int value) const;
  // The engine writes the channel's picture to a file named for now; the path, or
  // empty when the name does not fit or the engine fails.
  std::string Save(int channel, int value) const;

  CLumo_PlayerDlg& m_window;
};
