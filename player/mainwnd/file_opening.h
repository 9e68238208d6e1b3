#pragma once

// Opening local files into grid windows: each file's channels into the free windows
// in order, on a worker thread with a progress dialog that cancels (a recording may
// need a scan to open), the file's reader started through its first channel. The
// grid and the port records learn of the channels afterwards, on the GUI thread.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <vector>

#include "lumo/lumo_decode.h"

class QWidget;

// One list row to play.
struct PlaySource {
  QByteArray path;
  QString shownPath;
  QString name;
  int item;
  int channels;   // as the check read them; 0 not known
  QString label;  // the progress text: the GUI thread's, the worker only hands it on
};

// One engine channel opened for a window.
struct OpenedChannel {
  int window;
  int index;
  size_t source;  // its PlaySource
  int fileChannel;
  FileInfo info;
  bool infoRead;
};

struct FileOpening {
  std::vector<OpenedChannel> channels;  // in the order of the windows
  std::vector<size_t> notOpened;        // the sources the engine refused
  bool finished = false;                // false: the user cancelled
};

// Opens sources into windows (surfaces[i] draws window windows[i]) until the windows
// run out; the first channel opened sounds when firstSounds. Engine channels beyond
// maxIndex are closed again. Runs the worker with a progress dialog over dialogParent.
FileOpening OpenIntoWindows(CLumo_Decode& engine, QWidget* dialogParent, const std::vector<PlaySource>& sources,
                      const std::vector<int>& windows, const std::vector<HWND>& surfaces, bool firstSounds,
                      int maxIndex);

// The channels of the opened sources that no window was left for, as the windows'
// titles would name them.
QStringList ChannelsLeftOut(const std::vector<PlaySource>& sources, const FileOpening& opening);
