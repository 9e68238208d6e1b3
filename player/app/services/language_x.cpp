/*
 * Turns a numeric id into text by walking the string nodes of one loaded XML document, with
 * LeadingDecimal converting each node's id attribute for the comparison.
 */
#include "app/services/language_x.h"

#include <cctype>
#include <climits>

int LeadingDecimal(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  long long value = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    value = value * 10 + (text[at] - '0');
    // Capping at 2147483648, one above INT_MAX, stops long digit runs from overflowing and still
    // lets "-2147483648" through exactly; a positive value is cut to INT_MAX below.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

bool CLanguageX::Load(const char* path) {
  loaded = document.LoadFile(path);
  return loaded;
}

bool CLanguageX::GetString(int id, std::string& out) const {
  if (!loaded) return false;
  // Evaluated afresh on every lookup: texts are looked up only when they are shown.
  for (XmlNode node : document.SelectNodes("language//strings//string")) {
    std::string idText;
    // A string without an id counts as id 0.
    const int nodeId = document.GetAttribute(node, "id", idText) ? LeadingDecimal(idText) : 0;
    if (nodeId != id) continue;
    document.GetText(node, out);
    return true;
  }
  return false;
}
