#include "device/unit_query.h"

#include <cstring>

#include "app/services/xml_document.h"
#include "vanlink/vanlink.h"

namespace {

constexpr char kQueryText[] = "<VariCfgSec Action=\"DEVICE_QUERY\"><stVersion /></VariCfgSec>";
constexpr int32_t kQueryTimeoutMs = 8000;

}  // namespace

bool IsUnitQueryAnswerYes(const std::string& answer) {
  CXmlDocument document;
  if (!document.LoadText(answer)) return false;
  const XmlNode root = document.SelectNode("/VariCfgSec");
  std::string result;
  return root && document.GetAttribute(root, "Result", result) && result == "1";
}

bool QueryUnit(const std::string& address) {
  ConfigBuffer request{};
  static_assert(sizeof kQueryText == 61, "the request's length counts its terminating zero");
  std::memcpy(request.text, kQueryText, sizeof kQueryText);
  request.length = sizeof kQueryText;
  ConfigBuffer response{};
  VANLINK_HANDLE handle = 0;
  // An empty login: the library uses the live view's, given with VANLINK_SetLogin.
  if (VANLINK_OpenSetupDevServerMode(address.c_str(), VANLINK_DEVICE_PORT, 1, "", "", 2, kQueryTimeoutMs, &handle) != 0 ||
      handle == 0)
    return false;
  bool yes = false;
  if (VANLINK_TransparentConfig(handle, 0, &request, &response) == 0) {
    response.text[sizeof response.text - 1] = '\0';  // whatever the unit sent, the text ends here
    yes = IsUnitQueryAnswerYes(response.text);
  }
  VANLINK_CloseSetup(handle);
  return yes;
}
