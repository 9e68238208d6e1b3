#pragma once

// Saving the pictures of grid windows as JPEG files in the snapshot folder: the
// capture button's menu, "capture" (the selected window) and "capture all" (every
// window that shows a channel). Every picture is saved at the decoded picture's own
// size, under the recording's clock time of the picture and the channel
// (20190305-093017.120-ch02.jpg), never over an existing file; a zoomed window also
// saves what it shows, beside it (...-ch02-zoom.jpg). Capture all takes every
// window's picture at one moment (the engine holds its pictures for that instant) and
// reports the whole set at once: what was saved in a notice (with "Open folder") that
// needs no click, a picture that could not be saved in a message. GUI thread.

#include <QDateTime>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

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
  // The unit (empty: not known) and its channel (from 0) a window's value shows.
  struct ShotSource {
    QString unit;
    int channel = -1;
  };
  using SourceOfValue = std::function<ShotSource(int value)>;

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
  // How a window's value gives what a channel that is no file's (live, remote) shows:
  // the unit, for the pictures' EXIF, and its channel number (from 0), for the names;
  // without it no unit and the value itself.
  void SetSourceOf(SourceOfValue sourceOf) { m_sourceOf = std::move(sourceOf); }
  void CaptureSelected();
  void CaptureAll();

  // The name of a picture taken at clock time `time` from channel number `channel`
  // (counted from 1), without the extension: "20190305-093017.120-ch02".
  static QString SnapshotName(const QDateTime& time, int channel);
  // The recording's start in a file record (the recorder's clock, as a time without
  // time zone), or an invalid time when the record has none (a live or remote channel).
  static QDateTime RecordingStart(const FileInfo& info);
  // A path folder/name<suffix>.jpg that no file has, made now as an empty file so that
  // nobody else takes it: name.jpg, else name-2.jpg, name-3.jpg ... Empty when the
  // path would need more than 259 characters or the file cannot be made.
  static std::string ReservePath(const std::string& folder, const QString& name, const QString& suffix);

 private:
  // One window's picture being saved.
  struct Shot {
    int window = -1;
    int value = -1;     // the window's value
    int channel = -1;   // the engine channel
    QDateTime time;     // the recording's clock time of the picture
    QStringList paths;  // the files written: the picture, then what a zoomed window shows
  };

  // The windows that show a channel, every window (all) or the selected one.
  std::vector<Shot> Targets(bool all);
  // The picture's clock time: the recording's start plus the picture's time in it, or
  // for a channel without a recording start the wall clock at the capture, `now`.
  QDateTime PictureTime(int channel, const QDateTime& now) const;
  // The channel number of a name, counted from 1: the recording's channel for a file,
  // else the one the window's value gives (a live view's device channel).
  int ChannelNumber(const Shot& shot) const;
  // Writes the shot's files; false when the picture could not be saved.
  bool Save(Shot& shot) const;

  CLumo_Decode& m_engine;
  CPanel& m_grid;
  const PlayerFolders& m_folders;
  ChannelOfValue m_channelOf;
  QWidget* m_menuParent;
  std::function<void(int, const std::string&)> m_savedHook;
  SourceOfValue m_sourceOf;
};
