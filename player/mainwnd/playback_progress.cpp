/*
 * Keeps the progress bar and the time labels in step with one playing port. Update asks ShownPort
 * for the port, keeps it in m_currentPort and touches the widgets only when the shown values
 * change. Because the port is remembered, the display stays with it when the selected window is
 * not playing.
 */
#include "mainwnd/playback_progress.h"

#include <QString>
#include <algorithm>
#include <cstdlib>

#include "lumo/lumo_decode.h"
#include "mainwnd/file_row.h"
#include "mainwnd/panel.h"
#include "mainwnd/play_proc_ctrl.h"
#include "mainwnd/port_table.h"
#include "mainwnd/position_text.h"
#include "mainwnd/recording_clock.h"
#include "widgets/image_button.h"

PlaybackProgress::PlaybackProgress(CLumo_Decode& engine, CPanel& grid, PortTable& ports,
                                   const LocalPlaybackControls& controls)
    : m_engine(engine), m_grid(grid), m_ports(ports), m_controls(controls) {}

void PlaybackProgress::ShowSpeedCaptions(int item) {
  const std::vector<int> ports = m_ports.PortsOfFile(item);
  const int speedCode = ports.empty() ? 0 : m_ports.Record(ports.front()).speedCode;
  // The code is an exponent of two and its sign picks the button: 3 puts 8 on the fast button, -3
  // puts 8 on the slow one, and 0 clears both.
  const QString caption = QString::asprintf("%d", 1 << std::abs(speedCode));
  m_controls.fastButton->setText(speedCode > 0 ? caption : QString());
  m_controls.slowButton->setText(speedCode < 0 ? caption : QString());
}

void PlaybackProgress::Reset() {
  m_currentPort = -1;
  m_controls.fastButton->setText(QString());
  m_controls.slowButton->setText(QString());
}

void PlaybackProgress::ForgetStoppedPort() {
  // After -1 the next Update takes the port it finds as a new one and sets range and labels again.
  if (!m_ports.IsPlaying(m_currentPort)) m_currentPort = -1;
}

// The selected window comes first, then the port shown last, then the first window whose port has
// a play time other than 0.
int PlaybackProgress::ShownPort() {
  if (const int selected = m_grid.SelectedValue(); m_ports.IsPlaying(selected)) return selected;
  if (m_ports.IsPlaying(m_currentPort)) return m_currentPort;
  for (int window = 0; window < m_grid.GetWindowCount(); ++window) {
    const int port = ChannelOfWindow(m_grid, window);
    if (port >= 0 && m_engine.GetPlayTime(port) != 0) return port;
  }
  return -1;
}

void PlaybackProgress::Update() {
  const int port = ShownPort();
  if (port < 0) return;
  if (port != m_currentPort) {  // another file: its range, its labels
    m_currentPort = port;
    // Positions are never negative, so -1 forces the labels to be written.
    m_shownPosition = -1;
    m_progressMax = -1;
  }
  PortRecord& record = m_ports.Record(m_currentPort);
  CPlayProcCtrl* bar = m_controls.progress;
  if (m_progressMax != record.totalSeconds) {
    m_progressMax = record.totalSeconds;
    bar->setRange(0, m_progressMax);
    m_controls.totalLabel->setText(DurationText(m_progressMax));
  }
  // The picture on screen: its own time, after every jump, step and change of speed.
  const int pictureMs = m_engine.Control(m_currentPort, CONTROL_PICTURE_TIME, 0);
  // A negative picture time falls back to the play time in whole seconds; 12750 ms gives position
  // 12.
  const int position = pictureMs >= 0 ? pictureMs / 1000 : std::max(m_engine.GetPlayTime(m_currentPort), 0);
  // Stored before the early return below, so the record follows even when the display does not
  // change.
  record.positionSeconds = position;
  const int shownMs = pictureMs >= 0 ? pictureMs : position * 1000;
  // Playing, the label changes by the second; paused, with each picture.
  const int shown = record.paused ? shownMs : position;
  // The shown value is in seconds while playing and in milliseconds while paused, so the paused
  // state must be compared too: 0 can mean either.
  if (shown == m_shownPosition && record.paused == m_shownPaused) return;
  m_shownPosition = shown;
  m_shownPaused = record.paused;
  // While the user holds the thumb it stays where the user puts it.
  if (!bar->isSliderDown()) {
    bar->setValue(position);
    bar->update();
  }
  // The elapsed time, the recorder's clock at the picture, and the speed.
  const QString clock = RecordingClockText(record.start, position);
  QString text = PositionText(shownMs, record.paused);
  if (!clock.isEmpty()) text += "   " + clock;
  m_controls.positionLabel->setText(text + "   " + SpeedText(record.speedCode));
}
