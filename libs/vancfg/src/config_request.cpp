#include "config_request.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

const QString kRoot = QStringLiteral("VariCfgSec");
const QString kNumber = QStringLiteral("No");

// The writer escapes attribute values, so a name containing a quote or an ampersand still gives
// well-formed XML. The text is returned as UTF-8.
std::string Request(const QString& action, const QString& page, const std::vector<ConfigElement>& elements) {
  QString text;
  QXmlStreamWriter writer(&text);
  writer.writeStartElement(kRoot);
  writer.writeAttribute("Action", action);
  writer.writeAttribute("Page", page);
  for (const ConfigElement& element : elements) {
    writer.writeStartElement(element.tag);
    // "No" first: it says which element the others belong to.
    if (element.attributes.contains(kNumber)) writer.writeAttribute(kNumber, element.attributes.value(kNumber));
    for (auto it = element.attributes.cbegin(); it != element.attributes.cend(); ++it)
      if (it.key() != kNumber) writer.writeAttribute(it.key(), it.value());
    writer.writeEndElement();
  }
  writer.writeEndElement();
  return text.toStdString();
}

// An element without "No" yields an empty value, so two such elements match on their tag alone, as
// the single Time or Network element does.
bool SameElement(const ConfigElement& a, const ConfigElement& b) {
  return a.tag == b.tag && a.attributes.value(kNumber) == b.attributes.value(kNumber);
}

}  // namespace

std::string DeviceQueryRequest() { return "<VariCfgSec Action=\"DEVICE_QUERY\"><stVersion /></VariCfgSec>"; }

// The first stVersion decides. A Channels of "4" gives 4, while "9", a word or a missing attribute
// gives 0.
int AnsweredChannelCount(const ConfigAnswer& answer) {
  if (!answer.accepted) return 0;
  for (const ConfigElement& element : answer.elements) {
    if (element.tag != "stVersion") continue;
    bool ok = false;
    const int count = element.attributes.value("Channels").toInt(&ok);
    return ok && count >= 1 && count <= 8 ? count : 0;
  }
  return 0;
}

std::string GetPageRequest(const QString& page) { return Request("GET", page, {}); }

std::string SetPageRequest(const QString& page, const std::vector<ConfigElement>& elements) {
  return Request("SET", page, elements);
}

bool ParseConfigAnswer(const std::string& text, ConfigAnswer& answer) {
  answer = ConfigAnswer{};
  QXmlStreamReader reader(QByteArray::fromStdString(text));
  int depth = 0;
  bool sawRoot = false;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement:
        if (depth == 0) {
          if (sawRoot || reader.name() != kRoot) return false;
          sawRoot = true;
          answer.accepted = reader.attributes().value("Result") == QLatin1String("1");
        } else if (depth == 1) {
          ConfigElement element{reader.name().toString(), {}};
          for (const QXmlStreamAttribute& attribute : reader.attributes())
            element.attributes.insert(attribute.name().toString(), attribute.value().toString());
          answer.elements.push_back(std::move(element));
        }
        ++depth;
        break;
      case QXmlStreamReader::EndElement: --depth; break;
      // A unit's answer has no business declaring anything: no DTD, so no entity of
      // its own can put text where the page reads names.
      case QXmlStreamReader::DTD:
      case QXmlStreamReader::EntityReference: answer = ConfigAnswer{}; return false;
      default: break;
    }
  }
  if (reader.hasError() || !sawRoot) {
    answer = ConfigAnswer{};
    return false;
  }
  return true;
}

// Takes only attributes present in `changed`; one that was loaded but is not in `changed` is no
// difference. With No="2" Fps="25" Name="A" loaded and Fps="30" Name="A" edited, the result is
// No="2" Fps="30". An element with no loaded counterpart is returned with its attributes in full.
std::vector<ConfigElement> ChangedElements(const std::vector<ConfigElement>& changed,
                                           const std::vector<ConfigElement>& loaded) {
  std::vector<ConfigElement> result;
  for (const ConfigElement& element : changed) {
    const ConfigElement* before = nullptr;
    for (const ConfigElement& candidate : loaded)
      if (SameElement(candidate, element)) before = &candidate;
    ConfigElement difference{element.tag, {}};
    for (auto it = element.attributes.cbegin(); it != element.attributes.cend(); ++it)
      if (it.key() != kNumber && (!before || !before->attributes.contains(it.key()) ||
                                  before->attributes.value(it.key()) != it.value()))
        difference.attributes.insert(it.key(), it.value());
    // Must come before "No" is put back, or an unchanged numbered element would no longer be empty
    // and would be sent.
    if (difference.attributes.isEmpty()) continue;
    if (element.attributes.contains(kNumber)) difference.attributes.insert(kNumber, element.attributes.value(kNumber));
    result.push_back(std::move(difference));
  }
  return result;
}
