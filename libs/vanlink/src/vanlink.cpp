// The library's state and its exported calls.

#include "vanlink/vanlink.h"

#include <csignal>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "device_search.h"
#include "jt_service.h"
#include "key_pins.h"
#include "login_service.h"
#include "sessions.h"

namespace {

// The one instance of the library. `lock` guards `initialized`, the handle table and
// the login setting, and orders the start and stop of the services; it is never held
// while a session connects, waits or closes (those run on the shared pointers taken
// out of the table), so one slow unit never holds up calls on other handles. The
// services have locks of their own below it.
struct VanlinkLibrary {
  std::mutex lock;
  bool initialized = false;
  CKeyPins pins;  // before the service that uses them
  CLoginService loginService{&pins};
  CDeviceSearch deviceSearch;
  CJtService jtService;
  std::map<VANLINK_HANDLE, std::shared_ptr<CSession>> handles;
  VANLINK_HANDLE nextHandle = 1;
  std::string loginUser, loginPassword;  // never logged
  std::map<std::string, std::pair<std::string, std::string>> unitLogins;  // unit: user, password; never logged
};

// The static is built on the first call, and the language makes that one-time even with several
// threads, so calls that do not check for initialization, such as VANLINK_SetLogin, work before
// VANLINK_Initialize.
VanlinkLibrary& Library() {
  static VanlinkLibrary library;
  return library;
}

std::shared_ptr<CLink> FindDialledLink(const std::string& deviceId) {
  if (CJtService::IsTerminalId(deviceId)) return Library().jtService.OpenLink(deviceId);
  const std::shared_ptr<CUnitConnection> unit = Library().loginService.FindUnit(deviceId);
  return unit ? unit->OpenSession() : nullptr;
}

int32_t CheckKey(const std::string& unit, const std::string& fingerprint) {
  if (fingerprint.empty()) return VANLINK_ERR_KEY;
  return Library().pins.Check(unit, fingerprint) == CKeyPins::Verdict::Changed ? VANLINK_ERR_KEY : VANLINK_OK;
}

const UnitDirectory kDirectory{FindDialledLink, CheckKey};

bool ValidUnit(const char* unit) { return unit && *unit && strnlen(unit, 256) < 256; }

// Gives a snapshot: the lock is free again on return. Callers rely on that, because Target and
// Register take the same non-recursive mutex later in the same open call.
bool Initialized() {
  VanlinkLibrary& library = Library();
  std::lock_guard<std::mutex> guard(library.lock);
  return library.initialized;
}

std::string UserText(const char* text) { return text ? std::string(text, strnlen(text, vanlink::kMaxUserText)) : ""; }

// The target of a call; when the call gives no user name, the unit's own login, else
// the library's.
SessionTarget Target(const char* addr, int32_t port, const char* user, const char* password, int32_t timeoutMs) {
  SessionTarget target;
  target.address = addr;
  target.port = static_cast<uint16_t>(port);
  target.timeoutMs = timeoutMs;
  if (user && *user) {
    target.user = user;
    target.password = password ? password : "";
  } else {
    VanlinkLibrary& library = Library();
    std::lock_guard<std::mutex> guard(library.lock);
    const auto own = library.unitLogins.find(target.address);
    target.user = own != library.unitLogins.end() ? own->second.first : library.loginUser;
    target.password = own != library.unitLogins.end() ? own->second.second : library.loginPassword;
  }
  return target;
}

bool ValidAddress(const char* addr, int32_t port) {
  // strnlen stops after 256 bytes, so a text without a terminator is not scanned further. An
  // address of 255 characters passes and one of 256 fails; port 0 fails, so a caller that gives 0
  // a meaning must replace it first.
  return addr && *addr && strnlen(addr, 256) < 256 && port > 0 && port <= 65535;
}

// Takes over a reference to the session and returns its number. Numbers run from 1 to INT32_MAX
// and then start at 1 again, so 0 is never handed out and none is negative.
VANLINK_HANDLE Register(std::shared_ptr<CSession> session) {
  VanlinkLibrary& library = Library();
  std::lock_guard<std::mutex> guard(library.lock);
  const VANLINK_HANDLE handle = library.nextHandle;
  library.nextHandle = library.nextHandle == INT32_MAX ? 1 : library.nextHandle + 1;
  library.handles[handle] = std::move(session);
  return handle;
}

// Gives null both for an unknown handle and for a handle of another session kind. The returned
// pointer shares ownership, so the session stays alive for the caller even when another thread
// closes the handle meanwhile.
template <class T>
std::shared_ptr<T> Find(VANLINK_HANDLE handle) {
  VanlinkLibrary& library = Library();
  std::lock_guard<std::mutex> guard(library.lock);
  const auto found = library.handles.find(handle);
  return found == library.handles.end() ? nullptr : std::dynamic_pointer_cast<T>(found->second);
}

// Removes the handle and then closes its session. The kind is checked before anything is removed:
// closing a playback handle through VANLINK_CloseSearch returns VANLINK_ERR_HANDLE and the
// playback stays open. When two threads close the same handle, the one that erases the entry does
// the closing and the other gets VANLINK_ERR_HANDLE.
template <class T>
int32_t CloseHandle(VANLINK_HANDLE handle) {
  std::shared_ptr<CSession> session;
  {
    VanlinkLibrary& library = Library();
    std::lock_guard<std::mutex> guard(library.lock);
    const auto found = library.handles.find(handle);
    if (found == library.handles.end() || !std::dynamic_pointer_cast<T>(found->second)) return VANLINK_ERR_HANDLE;
    session = std::move(found->second);
    library.handles.erase(found);
  }
  // Runs after the lock is released, because closing may wait; the local pointer keeps the session
  // alive although the table no longer names it.
  session->Close();
  return VANLINK_OK;
}

// Runs fn on the handle's session of type T; VANLINK_ERR_HANDLE when there is none.
template <class T, class Fn>
int32_t With(VANLINK_HANDLE handle, Fn fn) {
  // This pointer holds the session for the whole of fn, which runs without the library's lock. A
  // close on another thread can therefore overlap with fn, but cannot destroy the session under
  // it.
  const std::shared_ptr<T> session = Find<T>(handle);
  if (!session) return VANLINK_ERR_HANDLE;
  return fn(*session);
}

// Nothing connects here, so a unit that cannot be reached does not make the open fail. The caller
// gets a handle first, sets its callbacks on it and then starts it.
int32_t OpenAsync(std::shared_ptr<CSession> session, VANLINK_HANDLE* handle) {
  *handle = Register(std::move(session));
  return VANLINK_OK;
}

}  // namespace

VANLINK_API int32_t VANLINK_Initialize(int32_t) {
  // An encrypted session writes through OpenSSL's socket, which sends without
  // MSG_NOSIGNAL: a unit that vanishes mid-write would end the host with SIGPIPE. A host
  // that chose its own handling keeps it.
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
  VanlinkLibrary& library = Library();
  std::lock_guard<std::mutex> guard(library.lock);
  library.initialized = true;
  return VANLINK_OK;
}

VANLINK_API int32_t VANLINK_UnInitialize() {
  VanlinkLibrary& library = Library();
  std::map<VANLINK_HANDLE, std::shared_ptr<CSession>> handles;
  {
    std::lock_guard<std::mutex> guard(library.lock);
    handles.swap(library.handles);
    library.initialized = false;
  }
  for (auto& [handle, session] : handles) session->Close();
  library.deviceSearch.Stop();
  library.loginService.Stop();
  library.jtService.Stop();
  library.pins.Reset();
  return VANLINK_OK;
}

VANLINK_API int32_t VANLINK_SetKeyStore(const char* file) {
  return Library().pins.SetFile(file ? std::string(file, strnlen(file, 4096)) : "");
}

VANLINK_API int32_t VANLINK_GetUnitKey(const char* unit, char* pinned, char* presented) {
  if (!ValidUnit(unit) || !pinned || !presented) return VANLINK_ERR_ARGUMENT;
  std::string pin, shown;
  Library().pins.Get(unit, pin, shown);
  std::memcpy(pinned, pin.c_str(), std::min<size_t>(pin.size() + 1, VANLINK_FINGERPRINT_SIZE));
  std::memcpy(presented, shown.c_str(), std::min<size_t>(shown.size() + 1, VANLINK_FINGERPRINT_SIZE));
  return VANLINK_OK;
}

VANLINK_API int32_t VANLINK_AcceptUnitKey(const char* unit) {
  if (!ValidUnit(unit)) return VANLINK_ERR_ARGUMENT;
  return Library().pins.Accept(unit) ? VANLINK_OK : VANLINK_ERR_STATE;
}

VANLINK_API int32_t VANLINK_ForgetUnit(const char* unit) {
  if (!ValidUnit(unit)) return VANLINK_ERR_ARGUMENT;
  Library().pins.Forget(unit);
  return VANLINK_OK;
}

VANLINK_API int32_t VANLINK_StartLoginService(int32_t firstPort, int32_t lastPort) {
  // The check comes first and takes the library's lock only for itself; Start then runs without
  // it.
  if (!Initialized()) return VANLINK_ERR_NOT_INITIALIZED;
  return Library().loginService.Start(firstPort, lastPort);
}

VANLINK_API int32_t VANLINK_StopLoginService() {
  Library().loginService.Stop();
  return VANLINK_OK;
}

VANLINK_API int32_t VANLINK_GetLoginServicePort() { return Library().loginService.Port(); }

VANLINK_API int32_t VANLINK_SetLogin(const char* user, const char* password) {
  VanlinkLibrary& library = Library();
  std::lock_guard<std::mutex> guard(library.lock);
  library.loginUser = UserText(user);
  library.loginPassword = UserText(password);
  return VANLINK_OK;
}

VANLINK_API int32_t VANLINK_SetUnitLogin(const char* unit, const char* user, const char* password) {
  if (!ValidUnit(unit)) return VANLINK_ERR_ARGUMENT;
  VanlinkLibrary& library = Library();
  std::lock_guard<std::mutex> guard(library.lock);
  if (user && *user)
    library.unitLogins[unit] = {UserText(user), UserText(password)};
  else
    library.unitLogins.erase(unit);
  return VANLINK_OK;
}

VANLINK_API int32_t VANLINK_StartJT808Service(int32_t port) {
  if (!Initialized()) return VANLINK_ERR_NOT_INITIALIZED;
  return Library().jtService.Start(port);
}

VANLINK_API int32_t VANLINK_StopJT808Service() {
  Library().jtService.Stop();
  return VANLINK_OK;
}

VANLINK_API int32_t VANLINK_GetJT808ServicePort() { return Library().jtService.Port(); }

VANLINK_API int32_t VANLINK_SetJT808Accepted(const char* list) {
  return Library().jtService.SetAccepted(list ? std::string(list, strnlen(list, 1u << 16)) : "");
}

VANLINK_API int32_t VANLINK_SetJT808MediaAddress(const char* address) {
  const std::string host = address ? std::string(address, strnlen(address, 256)) : "";
  if (host.size() > 255) return VANLINK_ERR_ARGUMENT;
  Library().jtService.SetMediaHost(host);
  return VANLINK_OK;
}

VANLINK_API int32_t VANLINK_SetSearchAddresses(const char* addresses) {
  // At most 4096 bytes of the list are read; a longer list is cut there, possibly in the middle of
  // an address.
  return Library().deviceSearch.SetAddresses(addresses ? std::string(addresses, strnlen(addresses, 4096)) : "");
}

VANLINK_API int32_t VANLINK_SetSearchCallBack(VANLINK_SearchDeviceCallBack callback, void* user) {
  Library().deviceSearch.SetCallback(callback, user);
  return VANLINK_OK;
}

VANLINK_API int32_t VANLINK_StartSearchDevice(int32_t port) {
  if (!Initialized()) return VANLINK_ERR_NOT_INITIALIZED;
  return Library().deviceSearch.Start(port, Library().loginService.Units(), Library().jtService.Records());
}

VANLINK_API int32_t VANLINK_StopSearchDevice() {
  Library().deviceSearch.Stop();
  return VANLINK_OK;
}

VANLINK_API int32_t VANLINK_OpenSetupDevServerMode(const char* addr, int32_t port, int32_t transport,
                                                    const char* user, const char* password, int32_t,
                                                    int32_t timeoutMs, VANLINK_HANDLE* handle) {
  if (!handle) return VANLINK_ERR_ARGUMENT;
  *handle = 0;
  if (!Initialized()) return VANLINK_ERR_NOT_INITIALIZED;
  if (!ValidAddress(addr, port) || transport != 1 || timeoutMs <= 0) return VANLINK_ERR_ARGUMENT;
  auto session = std::make_shared<CSetupSession>(Target(addr, port, user, password, timeoutMs),
                                                 vanlink::SessionKind::Config, kDirectory);
  const int32_t result = session->OpenNow();
  if (result != VANLINK_OK) return result;
  *handle = Register(std::move(session));
  return VANLINK_OK;
}

VANLINK_API int32_t VANLINK_TransparentConfig(VANLINK_HANDLE handle, int32_t, const ConfigBuffer* request,
                                               ConfigBuffer* response) {
  // Checked before the lookup because the lambda turns both pointers into references.
  if (!request || !response) return VANLINK_ERR_ARGUMENT;
  return With<CSetupSession>(handle, [&](CSetupSession& session) { return session.Exchange(*request, *response); });
}

VANLINK_API int32_t VANLINK_CloseSetup(VANLINK_HANDLE handle) { return CloseHandle<CSetupSession>(handle); }

VANLINK_API int32_t VANLINK_OpenRealPlayDevServerMode(const char* addr, int32_t port, int32_t channel,
                                                       int32_t stream, int32_t transport, int32_t,
                                                       const char* user, const char* password,
                                                       VANLINK_HANDLE* handle) {
  if (!handle) return VANLINK_ERR_ARGUMENT;
  *handle = 0;
  if (!Initialized()) return VANLINK_ERR_NOT_INITIALIZED;
  if (!ValidAddress(addr, port) || channel < 0 || channel > 7 || stream < 0 || stream > 1 || transport != 1)
    return VANLINK_ERR_ARGUMENT;
  auto session = std::make_shared<CLiveSession>(Target(addr, port, user, password, VANLINK_DEFAULT_TIMEOUT_MS),
                                                kDirectory, static_cast<uint8_t>(channel),
                                                static_cast<uint8_t>(stream));
  const int32_t result = session->OpenNow();
  if (result != VANLINK_OK) return result;
  *handle = Register(std::move(session));
  return VANLINK_OK;
}

VANLINK_API int32_t VANLINK_StartRealPlay(VANLINK_HANDLE handle, int32_t) {
  return With<CLiveSession>(handle, [](CLiveSession& session) { return session.Start(); });
}

VANLINK_API int32_t VANLINK_SetRealDataCallBack(VANLINK_HANDLE handle, VANLINK_RealDataCallBack callback,
                                                 void* user) {
  // The lambda may capture by reference because With runs it before returning. An unknown handle
  // leaves the callback unset and returns VANLINK_ERR_HANDLE.
  return With<CLiveSession>(handle, [&](CLiveSession& session) {
    session.SetCallback(callback, user);
    return VANLINK_OK;
  });
}

VANLINK_API int32_t VANLINK_StopRealPlay(VANLINK_HANDLE handle) {
  return With<CLiveSession>(handle, [](CLiveSession& session) { return session.Stop(); });
}

VANLINK_API int32_t VANLINK_CloseRealPlay(VANLINK_HANDLE handle) { return CloseHandle<CLiveSession>(handle); }

VANLINK_API int32_t VANLINK_OpenSearchDevServerMode(const char* addr, int32_t port, int32_t beginYear,
                                                     int32_t beginMonth, int32_t beginDay, int32_t beginSecond,
                                                     int32_t endYear, int32_t endMonth, int32_t endDay,
                                                     int32_t endSecond, int32_t transport, int32_t fileKind,
                                                     int32_t maxFiles, VANLINK_HANDLE* handle) {
  if (!handle) return VANLINK_ERR_ARGUMENT;
  *handle = 0;
  if (!Initialized()) return VANLINK_ERR_NOT_INITIALIZED;
  const auto validDay = [](int32_t year, int32_t month, int32_t day, int32_t second) {
    return year >= 1970 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && second >= 0 &&
           second <= 86400;
  };
  if (!ValidAddress(addr, port) || transport != 1 || fileKind < 0 || fileKind > 255 ||
      !validDay(beginYear, beginMonth, beginDay, beginSecond) || !validDay(endYear, endMonth, endDay, endSecond))
    return VANLINK_ERR_ARGUMENT;
  vanlink::SearchRequest request;
  request.begin = {static_cast<uint16_t>(beginYear), static_cast<uint8_t>(beginMonth),
                   static_cast<uint8_t>(beginDay), static_cast<uint32_t>(beginSecond)};
  request.end = {static_cast<uint16_t>(endYear), static_cast<uint8_t>(endMonth), static_cast<uint8_t>(endDay),
                 static_cast<uint32_t>(endSecond)};
  request.fileKind = static_cast<uint8_t>(fileKind);
  request.maxCount = maxFiles;
  return OpenAsync(std::make_shared<CSearchSession>(Target(addr, port, nullptr, nullptr, VANLINK_DEFAULT_TIMEOUT_MS),
                                                    kDirectory, request),
                   handle);
}

VANLINK_API int32_t VANLINK_SetSearchMsgCallBack(VANLINK_HANDLE handle, VANLINK_EventCallBack callback, void* user) {
  // Naming CSearchSession rather than the shared base CEventSession makes a playback handle fail
  // here with VANLINK_ERR_HANDLE.
  return With<CSearchSession>(handle, [&](CSearchSession& session) {
    session.SetEventCallback(callback, user);
    return VANLINK_OK;
  });
}

VANLINK_API int32_t VANLINK_SetSearchFileCallBack(VANLINK_HANDLE handle, VANLINK_SearchFileCallBack callback,
                                                   void* user) {
  return With<CSearchSession>(handle, [&](CSearchSession& session) {
    session.SetFileCallback(callback, user);
    return VANLINK_OK;
  });
}

VANLINK_API int32_t VANLINK_StartSearch(VANLINK_HANDLE handle) {
  // The result tells only how the start itself went; since the connection is made in the
  // background, its outcome arrives through the event callback, which should be set beforehand.
  return With<CSearchSession>(handle, [](CSearchSession& session) { return session.Start(); });
}

VANLINK_API int32_t VANLINK_StopSearch(VANLINK_HANDLE handle) {
  return With<CSearchSession>(handle, [](CSearchSession& session) { return session.Stop(); });
}

VANLINK_API int32_t VANLINK_CloseSearch(VANLINK_HANDLE handle) { return CloseHandle<CSearchSession>(handle); }

VANLINK_API int32_t VANLINK_OpenPlaybackDevServerMode(const char* addr, int32_t port, const RecordFileInfo* file,
                                                       uint32_t channelMask, int32_t beginMs, int32_t endMs,
                                                       int32_t, VANLINK_HANDLE* handle) {
  if (!handle) return VANLINK_ERR_ARGUMENT;
  *handle = 0;
  if (!Initialized()) return VANLINK_ERR_NOT_INITIALIZED;
  if (!ValidAddress(addr, port) || !file || beginMs < 0 || endMs < beginMs || channelMask == 0 || channelMask > 255)
    return VANLINK_ERR_ARGUMENT;
  vanlink::PlayStart request;
  request.fileName.assign(file->fileName, strnlen(file->fileName, vanlink::kMaxFileName));
  request.channelMask = channelMask;
  request.beginMs = static_cast<uint32_t>(beginMs);
  request.endMs = static_cast<uint32_t>(endMs);
  return OpenAsync(std::make_shared<CPlaybackSession>(
                       Target(addr, port, nullptr, nullptr, VANLINK_DEFAULT_TIMEOUT_MS), kDirectory, request),
                   handle);
}

VANLINK_API int32_t VANLINK_SetPlaybackMsgCallBack(VANLINK_HANDLE handle, VANLINK_EventCallBack callback,
                                                    void* user) {
  return With<CPlaybackSession>(handle, [&](CPlaybackSession& session) {
    session.SetEventCallback(callback, user);
    return VANLINK_OK;
  });
}

VANLINK_API int32_t VANLINK_SetPlaybackDataCallBack(VANLINK_HANDLE handle, VANLINK_PlaybackDataCallBack callback,
                                                     void* user) {
  return With<CPlaybackSession>(handle, [&](CPlaybackSession& session) {
    session.SetDataCallback(callback, user);
    return VANLINK_OK;
  });
}

VANLINK_API int32_t VANLINK_StartPlayback(VANLINK_HANDLE handle) {
  return With<CPlaybackSession>(handle, [](CPlaybackSession& session) { return session.Start(); });
}

VANLINK_API int32_t VANLINK_PausePlayback(VANLINK_HANDLE handle, int32_t pause) {
  // Other values are refused before the handle is looked up, so a pause of 2 gives
  // VANLINK_ERR_ARGUMENT even when the handle is unknown.
  if (pause != 0 && pause != 1) return VANLINK_ERR_ARGUMENT;
  return With<CPlaybackSession>(handle, [&](CPlaybackSession& session) { return session.Pause(pause == 1); });
}

VANLINK_API int32_t VANLINK_StopPlayback(VANLINK_HANDLE handle) {
  return With<CPlaybackSession>(handle, [](CPlaybackSession& session) { return session.Stop(); });
}

VANLINK_API int32_t VANLINK_ClosePlayback(VANLINK_HANDLE handle) { return CloseHandle<CPlaybackSession>(handle); }

VANLINK_API int32_t VANLINK_StartPositionReport(const char* addr, int32_t port, const char* user,
                                                const char* password, int32_t timeoutMs,
                                                VANLINK_PositionCallBack callback, void* userData,
                                                VANLINK_HANDLE* handle) {
  if (!handle) return VANLINK_ERR_ARGUMENT;
  *handle = 0;
  if (!Initialized()) return VANLINK_ERR_NOT_INITIALIZED;
  if (port == 0) port = VANLINK_DEVICE_PORT;
  if (timeoutMs == 0) timeoutMs = VANLINK_DEFAULT_TIMEOUT_MS;
  if (!ValidAddress(addr, port) || timeoutMs < 0 || !callback) return VANLINK_ERR_ARGUMENT;
  auto session = std::make_shared<CPositionSession>(Target(addr, port, user, password, timeoutMs), kDirectory,
                                                    callback, userData);
  int32_t result = session->OpenNow();
  if (result != VANLINK_OK) return result;
  const VANLINK_HANDLE opened = Register(session);
  result = session->Start(opened);
  if (result != VANLINK_OK) {
    CloseHandle<CPositionSession>(opened);
    return result;
  }
  *handle = opened;
  return VANLINK_OK;
}

VANLINK_API int32_t VANLINK_StopPositionReport(VANLINK_HANDLE handle) {
  // Delivery is ended first, while the handle is still in the table, and the session is closed
  // only afterwards, the order CPositionSession::Stop asks for.
  const int32_t stopped = With<CPositionSession>(handle, [](CPositionSession& session) {
    session.Stop();
    return VANLINK_OK;
  });
  // An unknown handle, or one of another kind, returns the error from With without closing
  // anything. If another thread closed the handle between the two steps, CloseHandle reports
  // VANLINK_ERR_HANDLE.
  return stopped == VANLINK_OK ? CloseHandle<CPositionSession>(handle) : stopped;
}
