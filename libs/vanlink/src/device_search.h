#pragma once

// Device search: one UDP request to every address of the list, then every valid answer
// reported until the stop, with the units that have dialled in reported first.
//
// Thread: one, the search's, from Start to Stop; it makes every callback, under
// m_callbackLock (recursive, so a callback may stop the search), which the Set and Stop
// calls take as well. m_lock guards the thread and the address list; m_callbackLock is
// never held while waiting for the thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vanlink/vanlink.h"
#include "vanlink/wire.h"

class CDeviceSearch {
 public:
  ~CDeviceSearch() { Stop(); }
  // Addresses separated by commas or spaces; empty: the limited broadcast address.
  // VANLINK_ERR_ARGUMENT when one is no IPv4 address.
  int32_t SetAddresses(const std::string& list);
  void SetCallback(VANLINK_SearchDeviceCallBack callback, void* user);
  // dialledIn, terminals: the units and JT/T terminals to report besides those that answer.
  int32_t Start(int32_t port, std::vector<vanlink::UnitInfo> dialledIn, std::vector<DeviceInfoRecord> terminals = {});
  void Stop();

 private:
  void Run(int fd, uint32_t requestId, std::vector<vanlink::UnitInfo> dialledIn,
           std::vector<DeviceInfoRecord> terminals);
  void Report(const DeviceInfoRecord* record, int32_t status);

  std::mutex m_lock;
  std::vector<uint32_t> m_addresses;  // network order; empty: broadcast
  std::thread m_thread;
  std::atomic<bool> m_stop{false};

  std::recursive_mutex m_callbackLock;
  VANLINK_SearchDeviceCallBack m_callback = nullptr;  // under m_callbackLock, as m_started
  void* m_user = nullptr;
  bool m_started = false;
};

// The record of a unit: texts cut to their fields and terminated.
DeviceInfoRecord MakeDeviceRecord(const vanlink::UnitInfo& unit, const std::string& address);
