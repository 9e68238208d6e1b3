/*
 * Ties each open device channel to one engine channel and one grid window, whose value holds the
 * channel number or -1 when free. Open connects first, then takes an engine channel, and hands
 * both to a CLiveLink; Close gives up the window and moves the link to m_retired. While a link is
 * open the title timer runs UpdateTitles, which also clears out retired links whose threads have
 * ended.
 */
#include "device/live_channels.h"

#include <QTimer>
#include <algorithm>

#include "app/services/app_texts.h"
#include "lumo/frame_formats.h"
#include "lumo/lumo_decode.h"
#include "mainwnd/panel.h"

CLiveChannels::CLiveChannels(CLumo_Decode& engine, CPanel& grid, const CSettings& settings)
    : m_engine(engine), m_grid(grid), m_settings(settings), m_titleTimer(std::make_unique<QTimer>()) {
  m_titleTimer->setInterval(kTitleTickMs);
  QObject::connect(m_titleTimer.get(), &QTimer::timeout, [this] { UpdateTitles(); });
}

CLiveChannels::~CLiveChannels() {
  for (int ch = 0; ch < kLiveChannels; ++ch) Close(ch);
  m_retired.clear();  // waits for the threads of reconnections still in progress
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

int CLiveChannels::WindowOf(int ch) const {
  for (int i = 0; i < m_grid.GetWindowCount(); ++i)
    if (m_grid.GetWindowValue(i) == ch) return i;
  return -1;
}

int CLiveChannels::Open(const std::string& address, int ch) {
  if (ch < 0 || ch >= kLiveChannels) return LIVE_BAD_CHANNEL;
  if (IsOpen(ch)) return LIVE_ALREADY_OPEN;
  DropEndedLinks();
  // Searching for the free value yields the lowest free index.
  const int window = WindowOf(-1);
  if (window < 0) return LIVE_NO_FREE_WINDOW;
  m_grid.SelectCell(m_grid.GetWindow(window));

  // Any nonzero streamType setting asks for stream 1.
  LiveTarget target{address, ch, m_settings.streamType != 0 ? 1 : 0, m_settings.Login()};
  VANLINK_HANDLE handle = 0;
  const int connected = CLiveLink::Connect(target, handle);
  if (connected != LIVE_OK) return connected;
  // A failed engine channel is refused: frames are never fed under index -1.
  const int port = m_engine.OpenChannel(m_grid.GetSurfaceHandle(window), 0);
  if (port < 0) {
    // No link owns the handle yet, so it has to be stopped and closed here.
    VANLINK_StopRealPlay(handle);
    VANLINK_CloseRealPlay(handle);
    return LIVE_NO_ENGINE_CHANNEL;
  }
  m_links[ch] = std::make_unique<CLiveLink>(std::move(target), handle, m_engine, port);
  m_grid.SetWindowValue(window, ch);
  m_titleTimer->start();
  return LIVE_OK;
}

int CLiveChannels::Close(int ch) {
  if (!IsOpen(ch)) return 0;
  // After Stop no frame reaches the engine channel and no attempt follows.
  m_links[ch]->Stop();
  m_engine.CloseChannel(m_links[ch]->Port());
  // Destroying the link here would join its watch thread and could block the GUI thread during a
  // connection attempt.
  m_retired.push_back(std::move(m_links[ch]));
  m_audio[ch] = false;
  const int window = WindowOf(ch);
  if (window >= 0) {
    if (m_marked[ch]) m_grid.SetWindowTitle(window, std::string());
    m_grid.SetWindowValue(window, -1);
  }
  m_marked[ch] = false;
  DropEndedLinks();
  // The timer serves all channels, so it stops only with the last open one.
  if (std::none_of(std::begin(m_links), std::end(m_links), [](const auto& link) { return link != nullptr; }))
    m_titleTimer->stop();
  return 0;
}

void CLiveChannels::DropEndedLinks() {
  std::erase_if(m_retired, [](const std::unique_ptr<CLiveLink>& link) { return link->Ended(); });
}

int CLiveChannels::RunningLinks() const {
  int running = 0;
  for (const auto& link : m_links) running += link && !link->Ended();
  for (const auto& link : m_retired) running += !link->Ended();
  return running;
}

void CLiveChannels::UpdateTitles() {
  DropEndedLinks();
  for (int ch = 0; ch < kLiveChannels; ++ch) {
    const bool lost = NoSignal(ch);
    // Titles are touched only on a change, not on every tick.
    if (lost == m_marked[ch]) continue;
    const int window = WindowOf(ch);
    // The mark stays as it was, so the title is tried again on the next tick.
    if (window < 0) continue;
    m_grid.SetWindowTitle(window, lost ? AppText(Text::NoSignal).toStdString() : std::string());
    m_marked[ch] = lost;
  }
}

int CLiveChannels::SetAudio(bool on) {
  const int ch = m_grid.SelectedValue();
  // A free window's value is -1, which IsOpen refuses.
  if (!IsOpen(ch)) return -1;
  m_engine.Control(m_links[ch]->Port(), CONTROL_SOUND, on ? 1 : 0);
  m_audio[ch] = on;
  return 0;
}
