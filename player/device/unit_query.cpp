#include "device/unit_query.h"

#include <cstring>

#include "app/services/xml_document.h"
#include "device/unit_exchange.h"

namespace {

constexpr char kQueryText[] = "<VariCfgSec Action=\"DEVICE_QUERY\"><stVersion /></VariCfgSec>";

}  // namespace

bool IsUnitQueryAnswerYes(const std::string& answer) {
  CXmlDocument document;
  if (!document.LoadText(answer)) return false;
  const XmlNode root = document.SelectNode("/VariCfgSec");
  std::string result;
  return root && document.GetAttribute(root, "Result", result) && result == "1";
}

int32_t QueryUnit(const std::string& address) {
  ConfigBuffer request{};
  static_assert(sizeof kQueryText == 61, "the request's length counts its terminating zero");
  std::memcpy(request.text, kQueryText, sizeof kQueryText);
  request.length = sizeof kQueryText;
  ConfigBuffer response{};
  const int32_t exchanged = ExchangeWithUnit(address, request, response);
  if (exchanged != VANLINK_OK) return exchanged;
  return IsUnitQueryAnswerYes(response.text) ? VANLINK_OK : VANLINK_ERR_REFUSED;
}
