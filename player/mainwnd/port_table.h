#pragma once

// The port records of local playback: what the player keeps per engine channel while
// it plays local files, and the questions the play band asks of them (which channels
// play a file, which files play, whether a file has played to its end).
//
// GUI thread, except MarkEndOfPlay (the engine's threads), which writes only the
// records' atomic finished flags.

#include <vector>

#include "mainwnd/port_record.h"

class CLumo_Decode;
class CPanel;

class PortTable {
 public:
  static constexpr int kEndOfPlayRecords = 8;  // the end-of-play event marks records 0..7

  PortRecord& Record(int port) { return m_records[port]; }
  const PortRecord& Record(int port) const { return m_records[port]; }
  // port is a record that plays a file.
  bool IsPlaying(int port) const;
  bool AnythingPlays() const;
  // The engine channels playing the file of list item item, in the order opened.
  std::vector<int> PortsOfFile(int item) const;
  // The list items that play, each once, in the order of their first channel.
  std::vector<int> PlayingFiles() const;
  // How many records play a file.
  int PlayingCount() const;
  // The file was played to its end: not paused, at its last second, still for a while.
  bool PlayedToEnd(int item) const;
  // Every playing channel's position from the engine, and when it last moved.
  void NotePositions(CLumo_Decode& engine);
  // The engine's end-of-play event: records 0..7 finished now. Any thread.
  void MarkEndOfPlay();

 private:
  PortRecord m_records[kPortRecordCount];
};

// The engine channel grid window w shows, -1 when it shows none or does not exist.
int ChannelOfWindow(CPanel& grid, int window);
