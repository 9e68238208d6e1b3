#include "device/unit_channel_names.h"

#include <cstring>

#include "app/services/xml_document.h"
#include "device/unit_exchange.h"

namespace {

constexpr char kRequestText[] = "<VariCfgSec Action=\"GET\" Page=\"Channels\"/>";
constexpr size_t kChannels = 8;
constexpr size_t kLongestName = 16;  // bytes, as the unit keeps them

}  // namespace

std::vector<std::string> ParseChannelNames(const std::string& answer) {
  CXmlDocument document;
  if (!document.LoadText(answer)) return {};
  const XmlNode root = document.SelectNode("/VariCfgSec");
  std::string result;
  if (!root || !document.GetAttribute(root, "Result", result) || result != "1") return {};
  std::vector<std::string> names(kChannels);
  for (XmlNode channel : document.SelectNodes("/VariCfgSec/Channel")) {
    std::string number, name;
    if (!document.GetAttribute(channel, "No", number) || !document.GetAttribute(channel, "Name", name)) continue;
    if (number.size() != 1 || number[0] < '1' || number[0] > '8' || name.size() > kLongestName) continue;
    names[static_cast<size_t>(number[0] - '1')] = name;
  }
  return names;
}

bool ReadChannelNames(const std::string& address, std::vector<std::string>& names) {
  ConfigBuffer request{};
  std::memcpy(request.text, kRequestText, sizeof kRequestText);
  request.length = sizeof kRequestText;
  ConfigBuffer response{};
  if (ExchangeWithUnit(address, request, response) != VANLINK_OK) return false;
  names = ParseChannelNames(std::string(response.text, strnlen(response.text, sizeof response.text)));
  return true;
}
