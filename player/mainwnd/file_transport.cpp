/*
 * Applies pause, speed and step commands to all engine channels that play one list item. Each
 * command looks up the item's ports, sends the controls and keeps paused and speedCode in the port
 * records in step with them, since later commands decide by those records. The first port stands
 * for the file wherever something must be sent just once.
 */
#include "mainwnd/file_transport.h"

#include <algorithm>
#include <vector>

#include "lumo/lumo_decode.h"
#include "mainwnd/playback_progress.h"
#include "mainwnd/port_table.h"

FileTransport::FileTransport(CLumo_Decode& engine, PortTable& ports, PlaybackProgress& progress)
    : m_engine(engine), m_ports(ports), m_progress(progress) {}

bool FileTransport::TogglePause(int item) {
  const std::vector<int> ports = m_ports.PortsOfFile(item);
  if (ports.empty()) return false;
  // The first port decides for all, so channels whose states differ end up alike.
  const bool pause = !m_ports.Record(ports.front()).paused;
  for (int port : ports) {
    m_engine.Control(port, CONTROL_PAUSE, pause ? 1 : 0);
    m_ports.Record(port).paused = pause;
  }
  return true;
}

void FileTransport::Play(int port) {
  PortRecord& record = m_ports.Record(port);
  if (!record.paused) return;
  m_engine.Control(port, CONTROL_PAUSE, 0);
  record.paused = false;
}

void FileTransport::ChangeSpeed(int item, int direction) {
  const std::vector<int> ports = m_ports.PortsOfFile(item);
  for (int port : ports) {
    // Speed code 0 is x1, and each step doubles or halves: from 0, slower gives -1 (x1/2); at 5
    // (x32) a further faster step stays at 5.
    Play(port);
    PortRecord& record = m_ports.Record(port);
    // One step a press, through x1 both ways, from x1/32 to x32.
    record.speedCode = std::clamp(record.speedCode + (direction < 0 ? -1 : 1), -kSpeedSteps, kSpeedSteps);
    SendSpeed(port, port == ports.front());
  }
  if (!ports.empty()) m_progress.ShowSpeedCaptions(item);
  m_progress.Invalidate();  // the label shows the new speed
}

void FileTransport::SendSpeed(int port, bool toReader) {
  const int speedCode = m_ports.Record(port).speedCode;
  m_engine.Control(port, CONTROL_SPEED, speedCode);
  // The file's reader hears every speed, once a file, slower ones too.
  if (toReader) m_engine.Control(port, CONTROL_READ_SPEED, speedCode);
}

bool FileTransport::ResumeAtNormalSpeed(int item) {
  const std::vector<int> ports = m_ports.PortsOfFile(item);
  if (ports.empty()) return false;
  for (int port : ports) {
    PortRecord& record = m_ports.Record(port);
    // The speed is reset before the pause is lifted, so a paused channel does not start again at
    // its old speed.
    if (record.speedCode != 0) {
      record.speedCode = 0;
      SendSpeed(port, port == ports.front());
    }
    Play(port);
  }
  m_progress.ShowSpeedCaptions(item);
  m_progress.Invalidate();
  return true;
}

void FileTransport::Step(int item, int direction) {
  const std::vector<int> ports = m_ports.PortsOfFile(item);
  if (ports.empty()) return;
  for (int port : ports) {
    PortRecord& record = m_ports.Record(port);
    // Channels already paused get no second pause. The records stay paused after the step, so the
    // next TogglePause plays on.
    if (record.paused) continue;
    m_engine.Control(port, CONTROL_PAUSE, 1);
    record.paused = true;
  }
  if (direction > 0) {
    // Forward, each channel steps by itself; backward, one control through the first port moves
    // the whole file.
    for (int port : ports) m_engine.Control(port, CONTROL_STEP, 0);
  } else {
    m_engine.Control(ports.front(), CONTROL_STEP, -1);  // the file goes back, every channel of it
  }
}
