/*
 * Answers which engine channels and files are playing by scanning a fixed array of records, where
 * a listItem of 0 or more marks a record in use. NotePositions copies the engine's positions into
 * the records and stamps the time of each change. PlayedToEnd reads only those stored values, so
 * its answer is as fresh as the last NotePositions.
 */
#include "mainwnd/port_table.h"

#include <algorithm>

#include "lumo/lumo_decode.h"
#include "mainwnd/guard_timer.h"
#include "mainwnd/panel.h"
#include "platform/clock.h"

namespace {

// A file still this long at its last second has ended (at normal speed). Measured on
// the guards' clock, so that tests need not wait for it in real time.
constexpr uint64_t kStillAtEndMs = 3000;

}  // namespace

bool PortTable::IsPlaying(int port) const {
  return port >= 0 && port < kPortRecordCount && m_records[port].listItem >= 0;
}

bool PortTable::AnythingPlays() const { return PlayingCount() > 0; }

int PortTable::PlayingCount() const {
  return static_cast<int>(
      std::count_if(std::begin(m_records), std::end(m_records), [](const PortRecord& r) { return r.listItem >= 0; }));
}

std::vector<int> PortTable::PortsOfFile(int item) const {
  std::vector<int> ports;
  if (item < 0) return ports;
  for (int port = 0; port < kPortRecordCount; ++port)
    if (m_records[port].listItem == item) ports.push_back(port);
  return ports;
}

std::vector<int> PortTable::PlayingFiles() const {
  std::vector<int> items;
  for (const PortRecord& record : m_records)
    if (record.listItem >= 0 && std::find(items.begin(), items.end(), record.listItem) == items.end())
      items.push_back(record.listItem);
  return items;
}

bool PortTable::PlayedToEnd(int item) const {
  const std::vector<int> ports = PortsOfFile(item);
  if (ports.empty()) return false;
  // The file's lowest channel stands for all of them. The stillness asked for doubles with each
  // slow step: speed code -2 gives 3000 * 4 = 12000 ms.
  const PortRecord& record = m_records[ports.front()];
  // Slow play stands still for longer between its seconds.
  const uint64_t still = kStillAtEndMs * (record.speedCode < 0 ? 1u << -record.speedCode : 1u);
  const uint64_t now = GuardClock().NowMs();
  // A file of 60 seconds counts as at its end from second 59. The clock comparison keeps the
  // unsigned subtraction from wrapping.
  return !record.paused && record.totalSeconds > 0 && record.positionSeconds >= record.totalSeconds - 1 &&
         now >= record.movedMs && now - record.movedMs >= still;
}

void PortTable::NotePositions(CLumo_Decode& engine) {
  const uint64_t now = GuardClock().NowMs();
  for (int port = 0; port < kPortRecordCount; ++port) {
    PortRecord& record = m_records[port];
    if (record.listItem < 0) continue;
    const int position = std::max(engine.GetPlayTime(port), 0);
    // An unchanged second leaves movedMs alone, so its age is the time the position has stood
    // still.
    if (position == record.positionSeconds) continue;
    record.positionSeconds = position;
    record.movedMs = now;
  }
}

void PortTable::MarkEndOfPlay() {
  for (int port = 0; port < kEndOfPlayRecords; ++port) m_records[port].finished = true;
}

int ChannelOfWindow(CPanel& grid, int window) {
  if (!grid.GetWindow(window)) return -1;
  const int value = grid.GetWindowValue(window);
  return value >= 0 && value < kPortRecordCount ? value : -1;
}
