#pragma once

// The language table: every text the player shows, looked up by its number in one
// XML language file. Used on the UI thread only.

#include <string>

#include "app/services/xml_document.h"

class CLanguageX {
 public:

  // Loads the language file; the result becomes the table's loaded state.
  bool Load(const char* path);
  // The text of id into out; false (out untouched) when nothing is loaded or no
  // string carries the id. The first string of an id in document order wins.
  bool GetString(int id, std::string& out) const;
  bool IsLoaded() const { return loaded; }

 private:
  CXmlDocument document;
  bool loaded = false;
};

// An attribute value's leading decimal number, as the language files write ids:
// leading blanks and one sign allowed, 0 when there are no digits; values beyond
// the 32-bit range are clamped.
int LeadingDecimal(const std::string& text);
