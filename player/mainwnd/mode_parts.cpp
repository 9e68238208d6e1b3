#include "mainwnd/mode_parts.h"

#include "mainwnd/file_list_menu.h"
#include "mainwnd/local_playback.h"
#include "mainwnd/main_window.h"
#include "mainwnd/remote_playback.h"

ModeParts::ModeParts(MainWindow& window, CLumo_Decode& engine, CPanel& grid, MainControls& controls,
                     CSettings& settings, const PlayerFolders& folders)
    : m_window(window) {
  const LocalPlaybackControls playbackControls{
      controls.FileList(),           controls.Progress(),          controls.AudioSelector(),
      controls.Buttons().fast,     controls.Buttons().slow,    controls.Buttons().totalLabel,
      controls.Buttons().positionLabel, controls.Buttons().thumbLabel};
  m_playback = std::make_unique<LocalPlayback>(engine, grid, playbackControls, &window, &settings);
  QObject::connect(m_playback.get(), &LocalPlayback::gridSplit, &window,
                   [&window](int count) { window.NoteSplitCount(count); });
  QObject::connect(m_playback.get(), &LocalPlayback::seeked, &window, [&window] { window.OnSeeked(); });
  m_remote = std::make_unique<CRemotePlayback>(
      engine, grid, window, window.Handle(), [&window](int count) { window.SetSplitCount(count); },
      RemotePlaybackControls{controls.Progress(), controls.AudioSelector(), controls.Buttons().totalLabel,
                             controls.Buttons().positionLabel});
  QObject::connect(m_remote.get(), &CRemotePlayback::seeked, &window, [&window] { window.OnSeeked(); });
  m_capture = std::make_unique<CCaptureCommands>(
      engine, grid, folders,
      [this](int value) {
        // Local files keep the engine channel itself as the window's value; in live
        // view the value is a live slot, which the live panel looks up.
        const ViewMode mode = m_window.Mode();
        if (mode == VIEW_FILES) return value;
        if (mode == VIEW_REMOTE) return m_remote->PortOfWindow(value);
        return mode == VIEW_LIVE ? m_window.LiveChannel(value) : -1;
      },
      &window);
  // A live window's unit and channel are its own; a remote one's are the live view's unit's.
  m_capture->SetSourceOf([this](int value) -> CCaptureCommands::ShotSource {
    if (m_window.Mode() == VIEW_LIVE)
      if (const std::optional<CCaptureCommands::ShotSource> live = m_window.LiveSource(value)) return *live;
    return {m_window.DeviceId(), value};
  });
  QObject::connect(&m_playback->Menu(), &FileListMenu::captureAllRequested, &window, [this] { m_capture->CaptureAll(); });
}

ModeParts::~ModeParts() {
  m_capture.reset();
  m_remote.reset();
  m_playback.reset();
}
