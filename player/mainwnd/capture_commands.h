#pragma once

// Saving the pictures of grid windows as JPEG files in the snapshot folder: the
// capture button's menu, "capture" (the selected window) and "capture all" (every
// window that shows a channel), with file names from the local time and one message
// box per result. GUI thread.

#include <QDateTime>
#include <functional>
#include <string>

#include "lumo/lumo_decode.h"

class CPanel;
class QWidget;
struct PlayerFolders;

class CCaptureCommands {
 public:
  static constexpr int ID_CAPTURE = 32775;
  static constexpr int ID_CAPTURE_ALL = 32776;
  static constexpr size_t kPathSize = 260;  // a path of at most 259 characters

  // The engine channel a window with this value shows in the current view mode; -1
  // when it shows none.
  using ChannelOfValue = std::function<int(int value)>;

  // folders is the main window's, read at every capture; menuParent owns the menu.
  CCaptureCommands(CLumo_Decode& engine, CPanel& grid, const PlayerFolders& folders, ChannelOfValue channelOf,
                   QWidget* menuParent);

  // The capture button: the menu of the two commands when the snapshot folder
  // exists (the user's default pictures folder is made when missing), Text::FolderMissing
  // when it does not.
  void OnCaptureButton();
  // Runs after each picture saved, with its engine channel and path (the map adds
  // where the picture was taken).
  void SetSavedHook(std::function<void(int channel, const std::string& path)> hook) { m_savedHook = std::move(hook); }
  void CaptureSelected();
  void CaptureAll();

  // folder/YYYYMMDDhhmmssVV.jpg with the window's value VV (two digits at least);
  // false, with nothing usable in out, when it would need more than 259 characters.
  static bool SnapshotPath(const std::string& folder, const QDateTime& localTime, int value, char (&out)[kPathSize]);

 private:
  // The engine writes the channel's picture to a file named for now; the path, or
  // empty when the name does not fit or the engine fails.
  std::string Save(int channel, int value) const;

  CLumo_Decode& m_engine;
  CPanel& m_grid;
  const PlayerFolders& m_folders;
  ChannelOfValue m_channelOf;
  QWidget* m_menuParent;
  std::function<void(int, const std::string&)> m_savedHook;
};
