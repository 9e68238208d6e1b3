/*
 * Sends one search request over UDP and turns the answers into records for the callback. Start
 * ends the previous search through Stop, sends the request on the caller's thread and then hands
 * the socket to a new thread, whose Run reports the units given to it and waits for answers. The
 * results go through Report, which drops them once Stop has cleared m_started. The random request
 * ID goes to the decoder with each datagram, so that answers can be matched to this search.
 */
#include "device_search.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <sstream>
#include <system_error>

#include "record_text.h"

// The address is a separate argument because a dialled-in unit is listed under its device ID and
// an answering one under a network address. The record starts zeroed, so a field not set here
// stays zero.
DeviceInfoRecord MakeDeviceRecord(const vanlink::UnitInfo& unit, const std::string& address) {
  DeviceInfoRecord record{};
  CopyText(record.deviceId, unit.deviceId);
  record.channelCount = unit.channels;
  CopyText(record.keyFingerprint, unit.keyFingerprint);
  CopyText(record.webUrl, unit.webUrl);
  CopyText(record.deviceAddress, address);
  return record;
}

// Parses into a local list first, so one bad word leaves the previous addresses in force. Start
// copies the list, so a change counts from the next search.
int32_t CDeviceSearch::SetAddresses(const std::string& list) {
  std::string text = list;
  for (char& c : text)
    if (c == ',') c = ' ';
  std::istringstream words(text);
  std::vector<uint32_t> addresses;
  for (std::string word; words >> word;) {
    in_addr address{};
    if (inet_pton(AF_INET, word.c_str(), &address) != 1) return VANLINK_ERR_ARGUMENT;
    addresses.push_back(address.s_addr);
  }
  std::lock_guard<std::mutex> guard(m_lock);
  m_addresses = std::move(addresses);
  return VANLINK_OK;
}

// Callback and user pointer change under one lock, so a callback is not run with another's
// pointer.
void CDeviceSearch::SetCallback(VANLINK_SearchDeviceCallBack callback, void* user) {
  std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
  m_callback = callback;
  m_user = user;
}

int32_t CDeviceSearch::Start(int32_t port, std::vector<vanlink::UnitInfo> dialledIn,
                             std::vector<DeviceInfoRecord> terminals) {
  if (port <= 0 || port > 65535) return VANLINK_ERR_ARGUMENT;
  // Must come before m_lock is taken: Stop locks it too, and the mutex is not recursive.
  Stop();
  std::lock_guard<std::mutex> guard(m_lock);
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return VANLINK_ERR_SOCKET;
  std::vector<uint32_t> targets = m_addresses;
  if (targets.empty()) {
    // The kernel refuses to send to the broadcast address unless SO_BROADCAST is set on the
    // socket.
    targets.push_back(htonl(INADDR_BROADCAST));
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  }
  const uint32_t requestId = std::random_device{}();
  const std::vector<uint8_t> request = vanlink::EncodeSearchRequest(requestId);
  bool sentAny = false;
  for (const uint32_t target : targets) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = target;
    if (sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address) ==
        static_cast<ssize_t>(request.size()))
      sentAny = true;
  }
  {
    std::lock_guard<std::recursive_mutex> callbackGuard(m_callbackLock);
    // Set before the thread exists, or Report would drop its first results.
    m_started = true;
  }
  // The Stop above left this true, which would end Run's loop at once.
  m_stop = false;
  try {
    // A search nobody could be asked fails at once, as the callback's negative status.
    if (!sentAny) dialledIn.clear(), terminals.clear();
    m_thread = std::thread([this, fd, requestId, sentAny, units = std::move(dialledIn),
                            jt = std::move(terminals)]() mutable {
      if (!sentAny) {
        // Start still returns VANLINK_OK here; the failure arrives as a null record with status
        // -1.
        Report(nullptr, -1);
        close(fd);
        return;
      }
      Run(fd, requestId, std::move(units), std::move(jt));
    });
  } catch (const std::system_error&) {
    close(fd);
    return VANLINK_ERR_SOCKET;
  }
  return VANLINK_OK;
}

// Once m_started is cleared no further callback begins. The thread is moved out under m_lock, so
// of two callers stopping at once just one gets to join it.
void CDeviceSearch::Stop() {
  {
    std::lock_guard<std::recursive_mutex> guard(m_callbackLock);  // waits for a running callback
    m_started = false;
  }
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stop = true;
    thread = std::move(m_thread);
  }
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();  // stopped from its own callback: it ends when that returns
  else
    thread.join();
}

void CDeviceSearch::Report(const DeviceInfoRecord* record, int32_t status) {
  std::lock_guard<std::recursive_mutex> guard(m_callbackLock);
  if (m_started && m_callback) m_callback(record, status, m_user);
}

void CDeviceSearch::Run(int fd, uint32_t requestId, std::vector<vanlink::UnitInfo> dialledIn,
                        std::vector<DeviceInfoRecord> terminals) {
  for (const auto& unit : dialledIn) {
    const DeviceInfoRecord record = MakeDeviceRecord(unit, unit.deviceId);
    Report(&record, 0);
  }
  for (const auto& record : terminals) Report(&record, 0);
  // One byte over the limit, so an oversized datagram reaches the decoder with a length above
  // kMaxDatagram instead of being cut to fit.
  uint8_t datagram[vanlink::kMaxDatagram + 1];
  while (!m_stop) {
    pollfd watched{fd, POLLIN, 0};
    // Waits in slices of 100 ms so that a stop is noticed without waking the socket; time-outs and
    // interrupted waits go round again.
    if (poll(&watched, 1, 100) <= 0) continue;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t got =
        recvfrom(fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got <= 0) continue;
    vanlink::UnitInfo unit;
    if (!vanlink::DecodeSearchAnswer(datagram, static_cast<size_t>(got), requestId, unit)) continue;
    std::string address = unit.address;
    // An answer that names no address is listed under the one its datagram came from.
    if (address.empty()) {
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
      address = text;
    }
    const DeviceInfoRecord record = MakeDeviceRecord(unit, address);
    Report(&record, 0);
  }
  close(fd);
}
