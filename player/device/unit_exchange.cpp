/*
 * Opens a connection for one request and closes it again whether or not the unit answered.
 */
#include "device/unit_exchange.h"

namespace {

constexpr int32_t kExchangeTimeoutMs = 8000;

}  // namespace

bool ExchangeWithUnit(const std::string& address, const ConfigBuffer& request, ConfigBuffer& response) {
  VANLINK_HANDLE handle = 0;
  // A zero handle counts as a failed open even when the call reports success.
  if (VANLINK_OpenSetupDevServerMode(address.c_str(), VANLINK_DEVICE_PORT, 1, "", "", 2, kExchangeTimeoutMs, &handle) !=
          0 ||
      handle == 0)
    return false;
  const bool answered = VANLINK_TransparentConfig(handle, 0, &request, &response) == 0;
  if (answered) response.text[sizeof response.text - 1] = '\0';  // whatever the unit sent, the text ends here
  VANLINK_CloseSetup(handle);
  return answered;
}
