#pragma once

// Pause, speed and single steps of one file: every engine channel of a list item
// together, its reader told of each speed once. The speed captions and the labels
// of the play band follow. GUI thread.

class CLumo_Decode;
class PlaybackProgress;
class PortTable;

class FileTransport {
 public:
  static constexpr int kSpeedSteps = 5;  // the speed steps go from x1/32 to x32

  FileTransport(CLumo_Decode& engine, PortTable& ports, PlaybackProgress& progress);

  // The file's channels pause, or play on when they were paused; false when item
  // plays nothing.
  bool TogglePause(int item);
  // One speed step, slower (direction -1) or faster (+1), through x1 both ways; a
  // paused file plays on.
  void ChangeSpeed(int item, int direction);
  // A file that plays goes back to normal speed, playing; false when item plays nothing.
  bool ResumeAtNormalSpeed(int item);
  // The file's channels pause (when playing), then the next picture (+1) or the one
  // before (-1).
  void Step(int item, int direction);

 private:
  // Sends the port's speed to its engine channel, and to its file's reader when toReader.
  void SendSpeed(int port, bool toReader);
  void Play(int port);

  CLumo_Decode& m_engine;
  PortTable& m_ports;
  PlaybackProgress& m_progress;
};
