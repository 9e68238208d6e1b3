/*
 * Checks setting values against two constant tables, one rule per element tag and attribute name.
 * Entries take their rule from the first table through FindFieldRule; FieldValueOk then picks the
 * check for the rule's kind, and FieldProblem runs that same check before it words a reason, so
 * verdict and message cannot disagree. IsWholeElement judges a received element against both
 * tables, the second taking precedence. Nothing here keeps state between calls.
 */
#include "field_rules.h"

#include <QDate>
#include <QStringList>
#include <QTime>
#include <cstring>
#include <span>

namespace {

// The last two values are read by kind: both as bounds for Number, the second alone as a byte
// limit for Text and Host, neither for Address, Mask and Clock.
constexpr FieldRule kRules[] = {
    {"Channel", "Name", FieldKind::Text, 0, 16},     {"Channel", "Width", FieldKind::Number, 176, 1920},
    {"Channel", "Height", FieldKind::Number, 144, 1080}, {"Channel", "Fps", FieldKind::Number, 1, 30},
    {"Channel", "BitRate", FieldKind::Number, 64, 8192}, {"Time", "Zone", FieldKind::Number, -12, 14},
    {"Time", "NtpServer", FieldKind::Host, 0, 63},   {"Time", "Now", FieldKind::Clock, 0, 0},
    {"Network", "Address", FieldKind::Address, 0, 0}, {"Network", "Mask", FieldKind::Mask, 0, 0},
    {"Network", "Gateway", FieldKind::Address, 0, 0}, {"Network", "Dns", FieldKind::Address, 0, 0},
};

// What an answer must hold besides the entries' own rules: the channel's number and the
// switches (0 or 1), and a server name that need not name a host while NTP is off.
constexpr FieldRule kAnswerRules[] = {
    {"Channel", "No", FieldKind::Number, 1, 8}, {"Channel", "Record", FieldKind::Number, 0, 1},
    {"Time", "Ntp", FieldKind::Number, 0, 1},   {"Time", "NtpServer", FieldKind::Text, 0, 63},
    {"Network", "Dhcp", FieldKind::Number, 0, 1},
};

bool IsWholeNumberIn(const QString& value, int min, int max) {
  // Six characters hold every bound in the tables, sign included.
  if (value.isEmpty() || value.size() > 6) return false;
  bool ok = false;
  const int number = value.toInt(&ok);
  // toInt accepts a leading plus, so "+5" has to be refused here.
  return ok && !value.startsWith('+') && number >= min && number <= max;
}

bool IsDottedAddress(const QString& value, quint32* bits = nullptr) {
  const QStringList parts = value.split('.');
  if (parts.size() != 4) return false;
  quint32 address = 0;
  for (const QString& part : parts) {
    // At most three digits keeps toInt far from overflow; the empty part catches "1..2.3".
    if (part.isEmpty() || part.size() > 3) return false;
    for (const QChar c : part)
      if (c < '0' || c > '9') return false;
    const int octet = part.toInt();
    if (octet > 255) return false;
    address = address << 8 | static_cast<quint32>(octet);
  }
  if (bits) *bits = address;
  return true;
}

bool IsMask(const QString& value) {
  quint32 bits = 0;
  // Zero is refused apart, since its complement plus one wraps to 0 and would pass the test below.
  if (!IsDottedAddress(value, &bits) || bits == 0) return false;
  const quint32 zeros = ~bits;
  return (zeros & (zeros + 1)) == 0;  // the zeros are all at the bottom
}

bool IsHost(const QString& value, int maxBytes) {
  if (value.toUtf8().size() > maxBytes) return false;
  // isLetterOrNumber is also true for letters such as "é", hence the ASCII limit. An empty value
  // passes.
  for (const QChar c : value)
    if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != '-' && c != '.') return false;
  return true;
}

// Date and time read apart: the unit's clock has no daylight-saving gaps of this PC.
bool IsClock(const QString& value) {
  // The length test comes first because value[10] needs a string that long.
  return value.size() == 19 && value[10] == ' ' && QDate::fromString(value.left(10), "yyyy-MM-dd").isValid() &&
         QTime::fromString(value.mid(11), "HH:mm:ss").isValid();
}

// Control characters, and the marks that reorder text on the screen (a name that
// shows as something it is not).
bool HasControlCharacter(const QString& value) {
  for (const QChar c : value) {
    const char16_t u = c.unicode();
    if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0x061C || u == 0x200E || u == 0x200F ||
        (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
      return true;
  }
  return false;
}

}  // namespace

const FieldRule* FindFieldRule(const QString& tag, const QString& name) {
  // Only the entry table is searched, so a switch such as "Record" gives null. The pointer refers
  // to a static table and stays valid.
  for (const FieldRule& rule : kRules)
    if (tag == QLatin1String(rule.tag) && name == QLatin1String(rule.name)) return &rule;
  return nullptr;
}

bool FieldValueOk(const FieldRule& rule, const QString& value) {
  switch (rule.kind) {
    case FieldKind::Number: return IsWholeNumberIn(value, rule.min, rule.max);
    // The limit counts UTF-8 bytes, not characters: nine "é" take 18 bytes and break a limit of
    // 16.
    case FieldKind::Text: return !HasControlCharacter(value) && value.toUtf8().size() <= rule.max;
    case FieldKind::Address: return IsDottedAddress(value);
    case FieldKind::Mask: return IsMask(value);
    case FieldKind::Clock: return IsClock(value);
    case FieldKind::Host: return IsHost(value, rule.max);
  }
  return false;
}

QString FieldProblem(const FieldRule& rule, const QString& value, const CPageTexts& texts) {
  if (FieldValueOk(rule, value)) return {};
  switch (rule.kind) {
    case FieldKind::Number: return texts.Get(PageText::RuleNumber).arg(rule.min).arg(rule.max);
    case FieldKind::Text:
      // Text can fail in two ways; when both apply, the characters are reported.
      return HasControlCharacter(value) ? texts.Get(PageText::RuleTextCharacters)
                                        : texts.Get(PageText::RuleTextLength).arg(rule.max);
    case FieldKind::Address: return texts.Get(PageText::RuleAddress);
    case FieldKind::Mask: return texts.Get(PageText::RuleMask);
    case FieldKind::Clock: return texts.Get(PageText::RuleClock);
    case FieldKind::Host: return texts.Get(PageText::RuleHost).arg(rule.max);
  }
  return {};
}

bool IsWholeElement(const QString& tag, const QMap<QString, QString>& attributes) {
  const auto answerRule = [&](const char* name) -> const FieldRule* {
    for (const FieldRule& rule : kAnswerRules)
      if (tag == QLatin1String(rule.tag) && std::strcmp(rule.name, name) == 0) return &rule;
    return nullptr;
  };
  bool known = false;
  for (const std::span<const FieldRule> table : {std::span<const FieldRule>(kRules), std::span<const FieldRule>(kAnswerRules)})
    for (const FieldRule& rule : table) {
      if (tag != QLatin1String(rule.tag)) continue;
      known = true;
      // An answer rule replaces the entry rule of the same name: an NtpServer of "my server" fails
      // as Host but passes here as Text.
      const FieldRule* answer = answerRule(rule.name);
      const auto found = attributes.find(QLatin1String(rule.name));
      if (found == attributes.end() || !FieldValueOk(answer ? *answer : rule, found.value())) return false;
    }
  // Still false when no rule has this tag. Attributes without a rule are ignored.
  return known;
}
