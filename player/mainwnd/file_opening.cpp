/*
 * Opens recordings channel by channel in the engine on a worker and pairs each channel with the
 * next free window. The result lists what was opened and which sources gave no channel;
 * ChannelsLeftOut later compares it with the channel counts of the sources to name what found no
 * window.
 */
#include "mainwnd/file_opening.h"

#include <algorithm>

#include "app/services/app_texts.h"
#include "mainwnd/title_strip.h"
#include "widgets/worker_progress.h"

FileOpening OpenIntoWindows(CLumo_Decode& engine, QWidget* dialogParent, const std::vector<PlaySource>& sources,
                      const std::vector<int>& windows, const std::vector<HWND>& surfaces, bool firstSounds,
                      int maxIndex) {
  FileOpening opening;
  opening.finished = RunWithProgress(
      dialogParent, static_cast<int>(sources.size()), AppText(Text::Cancel), [&](WorkerProgress& progress) {
        size_t next = 0;  // the next free window
        for (size_t file = 0; file < sources.size() && !progress.Cancelled(); ++file) {
          progress.Report(static_cast<int>(file), sources[file].label);
          // A file that finds no window left is not put in notOpened, so ChannelsLeftOut still
          // names its channels.
          if (next >= windows.size()) break;  // no window left for it
          const size_t firstWindow = next;
          int firstIndex = -1;  // the file's reader is started through its first channel
          // The channel count is not needed beforehand: channels are asked for until the engine
          // returns a negative index. With three windows and files of two and four channels, the
          // first file takes windows 0 and 1, the second only window 2.
          for (int fileChannel = 0; next < windows.size() && !progress.Cancelled(); ++fileChannel) {
            const int index = engine.OpenFileChannel(surfaces[next], sources[file].path.constData(), fileChannel, 0, 0);
            if (index < 0) break;
            if (index > maxIndex) {  // beyond the records kept
              engine.CloseChannel(index);
              break;
            }
            // The list is still empty only for the first channel kept of all the sources, so at
            // most one gets the sound.
            if (firstSounds && opening.channels.empty()) engine.Control(index, CONTROL_SOUND, 1);
            if (firstIndex < 0) firstIndex = index;
            FileInfo info{};
            const bool infoRead = engine.GetFileInfo(index, &info) == 0;
            opening.channels.push_back({windows[next], index, file, fileChannel, info, infoRead});
            ++next;
          }
          if (next == firstWindow) opening.notOpened.push_back(file);
          if (firstIndex >= 0) engine.Control(firstIndex, CONTROL_READ, 0);
        }
      });
  return opening;
}

QStringList ChannelsLeftOut(const std::vector<PlaySource>& sources, const FileOpening& opening) {
  QStringList names;
  for (size_t file = 0; file < sources.size(); ++file) {
    if (std::find(opening.notOpened.begin(), opening.notOpened.end(), file) != opening.notOpened.end()) continue;
    // Channels fill from 0 without gaps, so the count shown is also the first one missing: 1 shown
    // of 4 names channels 1, 2 and 3. An unknown count of 0 names none.
    const int shown = static_cast<int>(std::count_if(opening.channels.begin(), opening.channels.end(),
                                                     [file](const OpenedChannel& c) { return c.source == file; }));
    for (int fileChannel = shown; fileChannel < sources[file].channels; ++fileChannel)
      names << QString::fromStdString(WindowTitleText(sources[file].name, fileChannel));
  }
  return names;
}
