#pragma once

// The configuration session's texts (docs/vanlink-protocol.md): the GET and SET
// requests of a page and the unit's answers, as elements with attributes.

#include <QMap>
#include <QString>
#include <string>
#include <vector>

// One element of a page: <Channel No="1" Name="…"/>, <Time …/>, <Network …/>.
struct ConfigElement {
  QString tag;
  QMap<QString, QString> attributes;
};

struct ConfigAnswer {
  bool accepted = false;  // Result="1" exactly
  std::vector<ConfigElement> elements;
};

// The unit's identity: <VariCfgSec Action="DEVICE_QUERY"><stVersion /></VariCfgSec>
std::string DeviceQueryRequest();
// The channel count a DEVICE_QUERY answer gives (its stVersion's Channels, 1..8); 0 when
// it gives none.
int AnsweredChannelCount(const ConfigAnswer& answer);
// <VariCfgSec Action="GET" Page="page"/>
std::string GetPageRequest(const QString& page);
// <VariCfgSec Action="SET" Page="page"> and the elements </VariCfgSec>
std::string SetPageRequest(const QString& page, const std::vector<ConfigElement>& elements);
// False when text is not one VariCfgSec element of well-formed XML.
bool ParseConfigAnswer(const std::string& text, ConfigAnswer& answer);

// The attributes of `changed` that differ from `loaded`, element by element (elements
// of the same tag and "No"); elements with nothing changed are left out. "No" stays.
std::vector<ConfigElement> ChangedElements(const std::vector<ConfigElement>& changed,
                                           const std::vector<ConfigElement>& loaded);
