#pragma once

// What the unit takes for each setting (docs/vanlink-protocol.md, configuration
// session), checked before anything is sent so that a bad entry is named on the page
// rather than refused by the unit.

#include <QMap>
#include <QString>

#include "page_texts.h"

enum class FieldKind {
  Number,   // a whole number in min..max
  Text,     // at most max bytes of UTF-8, no control characters
  Address,  // a dotted IPv4 address
  Mask,     // a network mask: ones then zeros
  Clock,    // "yyyy-MM-dd HH:mm:ss", a real date and time
  Host,     // a host name or address: letters, digits, '-', '.', at most max bytes
};

struct FieldRule {
  const char* tag;   // the element: "Channel", "Time", "Network"
  const char* name;  // the attribute
  FieldKind kind;
  int min, max;
};

// The rule of tag's attribute name; null when there is none.
const FieldRule* FindFieldRule(const QString& tag, const QString& name);

// True when value keeps rule.
bool FieldValueOk(const FieldRule& rule, const QString& value);

// True when an element of a unit's answer is whole: its tag is a page's, and it has
// every attribute of that tag, each within its rule. A page shows nothing of an
// answer with any element that is not.
bool IsWholeElement(const QString& tag, const QMap<QString, QString>& attributes);

// Why value breaks rule, in the pages' words ("a whole number from 1 to 30"); empty
// when it is fine.
QString FieldProblem(const FieldRule& rule, const QString& value, const CPageTexts& texts);

// The clock's text form, as the unit writes it.
inline constexpr char kClockFormat[] = "yyyy-MM-dd HH:mm:ss";
