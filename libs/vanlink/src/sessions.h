#pragma once

// The four kinds of handle: configuration exchange, live channel, recording search,
// playback (and download). Their callbacks run on the session's receiver thread under
// the session's callback lock (session.h), only between the start and the stop.

#include <deque>
#include <vector>

#include "session.h"

class CSetupSession : public CSession {
 public:
  using CSession::CSession;
  int32_t Exchange(const ConfigBuffer& request, ConfigBuffer& response);

 protected:
  void OnMessage(const vanlink::Message&) override {}
};

class CLiveSession : public CSession {
 public:
  CLiveSession(SessionTarget target, UnitDirectory directory, uint8_t channel, uint8_t stream)
      : CSession(std::move(target), vanlink::SessionKind::Live, directory), m_channel(channel), m_stream(stream) {}
  int32_t Start();
  void SetCallback(VANLINK_RealDataCallBack callback, void* user);
  int32_t Stop();

 protected:
  void OnMessage(const vanlink::Message& message) override;
  void OnTick() override;

 private:
  void DeliverHeldHeader();  // under m_callbackLock
  const uint8_t m_channel, m_stream;
  // Under m_callbackLock:
  VANLINK_RealDataCallBack m_callback = nullptr;
  void* m_user = nullptr;
  bool m_started = false;
  uint32_t m_startRequest = 0;  // frames of this start only
  // A stream header that came before any callback was set: the callback's first call.
  std::vector<uint8_t> m_heldHeader;
  bool m_headerHeld = false;
};

// Search and playback report events; their starts connect in the background.
class CEventSession : public CSession {
 public:
  using CSession::CSession;
  void SetEventCallback(VANLINK_EventCallBack callback, void* user);
  int32_t Start();
  int32_t Stop();

 protected:
  // Under m_callbackLock, when started and not closing.
  void Event(int32_t code);
  bool Delivering() const { return m_started && !Closing(); }
  void OnEnded(int32_t code) override;
  bool m_done = false;  // the receiver's: the last event was sent

 private:
  VANLINK_EventCallBack m_eventCallback = nullptr;  // under m_callbackLock, as m_started
  void* m_eventUser = nullptr;
  bool m_started = false;
};

class CSearchSession : public CEventSession {
 public:
  CSearchSession(SessionTarget target, UnitDirectory directory, const vanlink::SearchRequest& request)
      : CEventSession(std::move(target), vanlink::SessionKind::Search, directory), m_request(request) {}
  void SetFileCallback(VANLINK_SearchFileCallBack callback, void* user);

 protected:
  void OnLoggedIn() override;
  void OnMessage(const vanlink::Message& message) override;

 private:
  const vanlink::SearchRequest m_request;
  VANLINK_SearchFileCallBack m_fileCallback = nullptr;  // under m_callbackLock
  void* m_fileUser = nullptr;
  int32_t m_reported = 0;  // the receiver's
};

// While paused it keeps what the unit had sent already, up to maxHeldBytes, then stops
// reading its link until the resume: a unit that goes on sending waits on TCP, so a
// download paused for an hour neither grows nor loses anything.
class CPlaybackSession : public CEventSession {
 public:
  static constexpr size_t kMaxHeldBytes = 4u << 20;
  CPlaybackSession(SessionTarget target, UnitDirectory directory, const vanlink::PlayStart& request,
                   size_t maxHeldBytes = kMaxHeldBytes)
      : CEventSession(std::move(target), vanlink::SessionKind::Playback, directory),
        m_request(request),
        m_maxHeldBytes(maxHeldBytes) {}
  void SetDataCallback(VANLINK_PlaybackDataCallBack callback, void* user);
  int32_t Pause(bool pause);
  // The frames' bytes held now (any thread).
  size_t HeldBytes() const { return m_heldBytes; }

 protected:
  void OnLoggedIn() override;
  void OnMessage(const vanlink::Message& message) override;
  void OnTick() override;
  bool HoldingBack() override { return m_paused && m_heldBytes >= m_maxHeldBytes; }

 private:
  void Deliver(const vanlink::FrameView& frame);
  const vanlink::PlayStart m_request;
  const size_t m_maxHeldBytes;
  VANLINK_PlaybackDataCallBack m_dataCallback = nullptr;  // under m_callbackLock
  void* m_dataUser = nullptr;
  std::atomic<bool> m_paused{false};
  std::atomic<uint32_t> m_playRequest{0};
  // The receiver's: frames that came while paused, and an end that came then.
  std::deque<vanlink::Message> m_held;
  std::atomic<size_t> m_heldBytes{0};  // the payloads in m_held
  bool m_endHeld = false;
  int32_t m_endEvent = VANLINK_EVENT_FINISHED;  // the receiver's: what the unit's end said
};

// A unit's position reports: the start connects (on the caller's thread), then asks
// for the positions; every POSITION of that request goes to the callback until the stop.
class CPositionSession : public CSession {
 public:
  CPositionSession(SessionTarget target, UnitDirectory directory, VANLINK_PositionCallBack callback, void* user)
      : CSession(target, vanlink::SessionKind::Position, directory),
        m_unit(target.address),
        m_callback(callback),
        m_user(user) {}
  // Asks for the reports, which name the handle: VANLINK_OK, _REFUSED or _DISCONNECTED.
  int32_t Start(VANLINK_HANDLE handle);
  // Ends the delivery and tells the unit; the caller closes the session afterwards.
  void Stop();

 protected:
  void OnMessage(const vanlink::Message& message) override;
  void OnEnded(int32_t code) override;

 private:
  const std::string m_unit;  // the address the caller named the unit by
  const VANLINK_PositionCallBack m_callback;
  void* const m_user;
  // Under m_callbackLock:
  VANLINK_HANDLE m_handle = 0;
  bool m_started = false;
  bool m_agreed = false;        // the start returned VANLINK_OK: an end is reported from then on
  bool m_endedEarly = false;    // the session ended before that: the start fails
  uint32_t m_startRequest = 0;  // reports of this start only
};
