#include "device/unit_exchange.h"

namespace {

constexpr int32_t kExchangeTimeoutMs = 8000;

}  // namespace

int32_t ExchangeWithUnit(const std::string& address, const ConfigBuffer& request, ConfigBuffer& response) {
  VANLINK_HANDLE handle = 0;
  const int32_t opened =
      VANLINK_OpenSetupDevServerMode(address.c_str(), VANLINK_DEVICE_PORT, 1, "", "", 2, kExchangeTimeoutMs, &handle);
  if (opened != VANLINK_OK || handle == 0) return opened != VANLINK_OK ? opened : VANLINK_ERR_CONNECT;
  const int32_t answered = VANLINK_TransparentConfig(handle, 0, &request, &response);
  if (answered == VANLINK_OK) response.text[sizeof response.text - 1] = '\0';  // whatever the unit sent, the text ends here
  VANLINK_CloseSetup(handle);
  return answered;
}
