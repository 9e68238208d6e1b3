/*
 * Runs the live pictures of the grid: a slot joins a source, its connection and an engine channel,
 * and a grid window shows a slot by holding its number, or -1 when empty. Open checks the source,
 * takes a window, a slot and an engine channel, then starts the link; Close undoes this and moves
 * the link to m_retired until its thread has ended. A timer, running while a slot has a link,
 * refreshes the titles and drops ended links.
 */
#include "device/live_channels.h"

#include <QTimer>
#include <algorithm>

#include "app/services/unit_logins.h"
#include "device/live_titles.h"
#include "lumo/frame_formats.h"
#include "lumo/lumo_decode.h"
#include "mainwnd/panel.h"
#include "platform/clock.h"

CLiveChannels::CLiveChannels(CLumo_Decode& engine, CPanel& grid, const CSettings& settings)
    : m_engine(engine),
      m_grid(grid),
      m_settings(settings),
      m_clock(&lumo::SystemClock()),
      m_titleTimer(std::make_unique<QTimer>()) {
  m_titleTimer->setInterval(kTitleTickMs);
  QObject::connect(m_titleTimer.get(), &QTimer::timeout, [this] { UpdateTitles(); });
}

CLiveChannels::~CLiveChannels() {
  for (int slot = 0; slot < kLiveWindows; ++slot) Close(slot);
  m_retired.clear();  // waits for the threads of connections still in progress
}

int32_t CLiveChannels::EngineFrameType(int32_t deviceType) {
  switch (deviceType) {
    case VANLINK_FRAME_STREAM_HEADER:
      return 1;
    case VANLINK_FRAME_VIDEO_KEY:
      return static_cast<int32_t>(FRAME_CODE_VIDEO_KEY);
    case VANLINK_FRAME_VIDEO:
      return static_cast<int32_t>(FRAME_CODE_VIDEO);
    case VANLINK_FRAME_AUDIO:
      return static_cast<int32_t>(FRAME_CODE_AUDIO);
    default:
      return 0;
  }
}

// Windows and slots are numbered independently, so the grid is searched. Empty windows hold -1, so
// WindowOf(-1) gives the first free one, which Open uses.
int CLiveChannels::WindowOf(int slot) const {
  for (int i = 0; i < m_grid.GetWindowCount(); ++i)
    if (m_grid.GetWindowValue(i) == slot) return i;
  return -1;
}

int CLiveChannels::SlotOfWindow(int window) const {
  if (window < 0 || window >= m_grid.GetWindowCount()) return -1;
  const int slot = m_grid.GetWindowValue(window);
  return IsOpen(slot) ? slot : -1;
}

int CLiveChannels::FreeWindows() const {
  int free = 0;
  for (int i = 0; i < m_grid.GetWindowCount(); ++i) free += m_grid.GetWindowValue(i) == -1;
  return free;
}

int CLiveChannels::FreeSlot() const {
  for (int slot = 0; slot < kLiveWindows; ++slot)
    if (!m_slots[slot].link) return slot;
  return -1;
}

int CLiveChannels::Find(const std::string& unitId, int channel) const {
  for (int slot = 0; slot < kLiveWindows; ++slot)
    if (IsOpen(slot) && m_slots[slot].source.unitId == unitId && m_slots[slot].source.channel == channel) return slot;
  return -1;
}

// The channel and duplicate tests come before any change, so a refusal there leaves the running
// pictures alone. With a channelCount of 4, channels 0 to 3 pass and 4 is refused; a count of 0 or
// below means unknown and only kLiveChannels limits the channel.
int CLiveChannels::Open(const LiveSource& source, int window, int* slotOpened) {
  if (source.channel < 0 || source.channel >= kLiveChannels ||
      (source.channelCount > 0 && source.channel >= source.channelCount))
    return LIVE_BAD_CHANNEL;
  if (Find(source.unitId, source.channel) >= 0) return LIVE_ALREADY_OPEN;
  DropEndedLinks();
  if (window < 0) window = WindowOf(-1);
  if (window < 0 || window >= m_grid.GetWindowCount()) return LIVE_NO_FREE_WINDOW;
  // The picture in the window is closed before a slot is looked for, so its slot is free again and
  // a replacement works even when all slots were taken.
  if (const int shown = SlotOfWindow(window); shown >= 0) Close(shown);
  const int slot = FreeSlot();
  if (slot < 0) return LIVE_NO_FREE_WINDOW;
  // A failed engine channel is refused: frames are never fed under index -1.
  const int port = m_engine.OpenChannel(m_grid.GetSurfaceHandle(window), 0);
  if (port < 0) return LIVE_NO_ENGINE_CHANNEL;
  m_grid.SelectCell(m_grid.GetWindow(window));
  // The stream type is brought to 0 or 1, and the login is read now: one changed later counts from
  // the next Open.
  LiveTarget target{source.address, source.channel, m_settings.streamType != 0 ? 1 : 0,
                    CUnitLogins(m_settings).Get(source.address)};
  m_slots[slot].source = source;
  m_slots[slot].audio = false;
  m_slots[slot].link = std::make_unique<CLiveLink>(std::move(target), m_engine, port, *m_clock);
  // The window must hold the slot before UpdateTitles runs, as that finds the window through
  // WindowOf.
  m_grid.SetWindowValue(window, slot);
  if (slotOpened) *slotOpened = slot;
  UpdateTitles();
  m_titleTimer->start();
  return LIVE_OK;
}

int CLiveChannels::Close(int slot) {
  if (!IsOpen(slot)) return 0;
  Slot& closing = m_slots[slot];
  // After Stop no frame reaches the engine channel and no attempt follows.
  closing.link->Stop();
  m_engine.CloseChannel(closing.link->Port());
  // Kept and not destroyed here, because destroying a link waits for its thread and would hold up
  // the caller.
  m_retired.push_back(std::move(closing.link));
  closing.audio = false;
  if (const int window = WindowOf(slot); window >= 0) {
    m_grid.SetWindowTitle(window, std::string());
    m_grid.SetWindowValue(window, -1);
  }
  // Forgotten so that the next source in this slot gets its title written even if the text is the
  // same.
  closing.shownTitle.clear();
  DropEndedLinks();
  if (std::none_of(std::begin(m_slots), std::end(m_slots), [](const Slot& open) { return open.link != nullptr; }))
    m_titleTimer->stop();
  return 0;
}

// Close empties a slot without moving the others, so the loop can go on over the same numbers.
void CLiveChannels::CloseUnit(const std::string& unitId) {
  for (int slot = 0; slot < kLiveWindows; ++slot)
    if (IsOpen(slot) && m_slots[slot].source.unitId == unitId) Close(slot);
}

void CLiveChannels::DropEndedLinks() {
  std::erase_if(m_retired, [](const std::unique_ptr<CLiveLink>& link) { return link->Ended(); });
}

int CLiveChannels::RunningLinks() const {
  int running = 0;
  for (const Slot& slot : m_slots) running += slot.link && !slot.link->Ended();
  for (const auto& link : m_retired) running += !link->Ended();
  return running;
}

// The names replace the unit's earlier list and are kept even if none of its channels is open,
// ready for a later Open.
void CLiveChannels::SetChannelNames(const std::string& unitId, std::vector<std::string> names) {
  m_channelNames[unitId] = std::move(names);
  UpdateTitles();
}

std::string CLiveChannels::TitleOf(int slot) const {
  if (!IsOpen(slot)) return std::string();
  const Slot& shown = m_slots[slot];
  std::string name;
  // The name stays empty when the unit has no list or a short one: with two names, channel 2 has
  // none.
  if (const auto names = m_channelNames.find(shown.source.unitId); names != m_channelNames.end() &&
                                                                    shown.source.channel < int(names->second.size()))
    name = names->second[shown.source.channel];
  return LiveWindowTitle(shown.source.unitId, name, shown.source.channel, shown.link->State(),
                         shown.link->NextAttemptInMs());
}

void CLiveChannels::UpdateTitles() {
  DropEndedLinks();
  for (int slot = 0; slot < kLiveWindows; ++slot) {
    if (!IsOpen(slot)) continue;
    const std::string title = TitleOf(slot);
    // The timer calls this at every tick, so the grid is touched only when the text has changed.
    // shownTitle is set after the write, so a slot without a window is tried again next time.
    if (title == m_slots[slot].shownTitle) continue;
    const int window = WindowOf(slot);
    if (window < 0) continue;
    m_grid.SetWindowTitle(window, title);
    m_slots[slot].shownTitle = title;
  }
}

int CLiveChannels::SetAudio(bool on) { return SetAudioOf(m_grid.SelectedValue(), on); }

// Switches this slot alone; the sound of other slots is left as it is.
int CLiveChannels::SetAudioOf(int slot, bool on) {
  if (!IsOpen(slot)) return -1;
  m_engine.Control(m_slots[slot].link->Port(), CONTROL_SOUND, on ? 1 : 0);
  m_slots[slot].audio = on;
  return 0;
}
