#include "device/live_channels.h"

#include "lumo/frame_formats.h"
#include "lumo/lumo_decode.h"
#include "mainwnd/panel.h"

CLiveChannels::CLiveChannels(CLumo_Decode& engine, CPanel& grid, const CSettings& settings)
    : m_engine(engine), m_grid(grid), m_settings(settings) {}

CLiveChannels::~CLiveChannels() {
  for (int ch = 0; ch < kLiveChannels; ++ch) Close(ch);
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

void CLiveChannels::OnLiveData(const void* data, int32_t length, int32_t type, uint32_t ptsLow, uint32_t ptsHigh,
                               void* user) {
  const auto* feed = static_cast<const Feed*>(user);
  const int32_t engineType = EngineFrameType(type);
  if (!feed || !feed->engine || engineType == 0 || !data || length <= 0) return;
  feed->engine->InputData(feed->port, engineType, data, length, ptsLow, ptsHigh);
}

int CLiveChannels::Open(const std::string& address, int ch) {
  if (ch < 0 || ch >= kLiveChannels) return LIVE_BAD_CHANNEL;
  if (m_handle[ch] != 0) return LIVE_ALREADY_OPEN;
  int window = -1;
  for (int i = 0; i < m_grid.GetWindowCount(); ++i)
    if (m_grid.GetWindowValue(i) == -1) {
      window = i;
      break;
    }
  if (window < 0) return LIVE_NO_FREE_WINDOW;
  m_grid.SelectCell(m_grid.GetWindow(window));

  const LiveLogin login = m_settings.Login();
  const int32_t stream = m_settings.streamType != 0 ? 1 : 0;
  VANLINK_HANDLE handle = 0;
  const int32_t opened = VANLINK_OpenRealPlayDevServerMode(address.c_str(), VANLINK_DEVICE_PORT, ch, stream, 1, 0,
                                                           login.user.c_str(), login.password.c_str(), &handle);
  if (opened != 0 || handle == 0) return opened == VANLINK_ERR_USER ? LIVE_LOGIN_REFUSED : LIVE_REFUSED;
  if (VANLINK_StartRealPlay(handle, 0) != 0) {
    VANLINK_CloseRealPlay(handle);
    return LIVE_REFUSED;
  }
  // A failed engine channel is refused: frames are never fed under index -1.
  const int port = m_engine.OpenChannel(m_grid.GetSurfaceHandle(window), 0);
  if (port < 0) {
    VANLINK_StopRealPlay(handle);
    VANLINK_CloseRealPlay(handle);
    return LIVE_NO_ENGINE_CHANNEL;
  }
  m_handle[ch] = handle;
  m_port[ch] = port;
  m_feeds[ch] = {&m_engine, port};
  VANLINK_SetRealDataCallBack(handle, &CLiveChannels::OnLiveData, &m_feeds[ch]);
  m_grid.SetWindowValue(window, ch);
  return LIVE_OK;
}

int CLiveChannels::Close(int ch) {
  if (!IsOpen(ch)) return 0;
  // Returns once no callback runs: after it no frame reaches the engine channel.
  VANLINK_SetRealDataCallBack(m_handle[ch], nullptr, nullptr);
  VANLINK_StopRealPlay(m_handle[ch]);
  VANLINK_CloseRealPlay(m_handle[ch]);
  m_engine.CloseChannel(m_port[ch]);
  m_port[ch] = -1;
  m_feeds[ch] = {};
  m_audio[ch] = false;
  for (int i = 0; i < m_grid.GetWindowCount(); ++i)
    if (m_grid.GetWindowValue(i) == ch) m_grid.SetWindowValue(i, -1);
  m_handle[ch] = 0;
  return 0;
}

int CLiveChannels::SetAudio(bool on) {
  const int ch = m_grid.SelectedValue();
  if (!IsOpen(ch)) return -1;
  m_engine.Control(m_port[ch], CONTROL_SOUND, on ? 1 : 0);
  m_audio[ch] = on;
  return 0;
}
