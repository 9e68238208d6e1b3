#include "mainwnd/port_table.h"

#include <algorithm>

#include "lumo/lumo_decode.h"
#include "mainwnd/panel.h"

namespace {

constexpr DWORD kStillAtEndMs = 3000;  // a file still this long at its last second has ended (at normal speed)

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
  const PortRecord& record = m_records[ports.front()];
  // Slow play stands still for longer between its seconds.
  const DWORD still = kStillAtEndMs * (record.speedCode < 0 ? 1u << -record.speedCode : 1u);
  return !record.paused && record.totalSeconds > 0 && record.positionSeconds >= record.totalSeconds - 1 &&
         GetTickCount() - record.movedTick >= still;
}

void PortTable::NotePositions(CLumo_Decode& engine) {
  const DWORD now = GetTickCount();
  for (int port = 0; port < kPortRecordCount; ++port) {
    PortRecord& record = m_records[port];
    if (record.listItem < 0) continue;
    const int position = std::max(engine.GetPlayTime(port), 0);
    if (position == record.positionSeconds) continue;
    record.positionSeconds = position;
    record.movedTick = now;
  }
}

void PortTable::MarkEndOfPlay() {
  const DWORD now = GetTickCount();
  for (int port = 0; port < kEndOfPlayRecords; ++port) {
    m_records[port].finished = true;
    m_records[port].finishTick = now;
  }
}

int ChannelOfWindow(CPanel& grid, int window) {
  if (!grid.GetWindow(window)) return -1;
  const int value = grid.GetWindowValue(window);
  return value >= 0 && value < kPortRecordCount ? value : -1;
}
