#include "device/unit_query.h"

#include <QRegularExpression>
#include <QString>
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

UnitAnswer ReadUnitQueryAnswer(const std::string& answer) {
  UnitAnswer facts;
  CXmlDocument document;
  if (!document.LoadText(answer)) return facts;
  const XmlNode version = document.SelectNode("/VariCfgSec/stVersion");
  if (!version) return facts;
  std::string id, channels;
  static const QRegularExpression kDeviceId("^[A-Za-z0-9._-]{1,36}$");
  if (document.GetAttribute(version, "DeviceId", id) && kDeviceId.match(QString::fromStdString(id)).hasMatch())
    facts.deviceId = id;
  if (document.GetAttribute(version, "Channels", channels) && channels.size() == 1 && channels[0] >= '1' &&
      channels[0] <= '8')
    facts.channels = channels[0] - '0';
  return facts;
}

int32_t QueryUnit(const std::string& address, UnitAnswer* answer) {
  ConfigBuffer request{};
  static_assert(sizeof kQueryText == 61, "the request's length counts its terminating zero");
  std::memcpy(request.text, kQueryText, sizeof kQueryText);
  request.length = sizeof kQueryText;
  ConfigBuffer response{};
  const int32_t exchanged = ExchangeWithUnit(address, request, response);
  if (exchanged != VANLINK_OK) return exchanged;
  const std::string text(response.text, strnlen(response.text, sizeof response.text));
  if (!IsUnitQueryAnswerYes(text)) return VANLINK_ERR_REFUSED;
  if (answer) *answer = ReadUnitQueryAnswer(text);
  return VANLINK_OK;
}
