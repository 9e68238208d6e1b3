#pragma once

// A small XML document over libxml2: load a file or a text, select nodes by XPath,
// read attributes and text. Used by the language table and by the unit query.
//
// Documents come from outside (language files, units' answers), so the parser never
// reaches the network, never loads an external DTD or entity, and never expands a
// declared entity: references to declared entities read as empty text. A document
// belongs to the thread that created it.

#include <string>
#include <vector>

struct _xmlDoc;
struct _xmlNode;
using XmlNode = _xmlNode*;

class CXmlDocument {
 public:
  CXmlDocument();
  ~CXmlDocument();
  CXmlDocument(const CXmlDocument&) = delete;
  CXmlDocument& operator=(const CXmlDocument&) = delete;

  // False when path is null or names no existing file; otherwise stores the path and
  // returns whether the file parsed. A failed load leaves no document.
  bool LoadFile(const char* path);
  // Parses a text held in memory (UTF-8 unless its declaration says otherwise).
  bool LoadText(const std::string& text);

  // The nodes the expression selects from the document, in document order; empty
  // when there is no document or the expression is not valid.
  std::vector<XmlNode> SelectNodes(const char* xpath) const;
  // The first of them, or null.
  XmlNode SelectNode(const char* xpath) const;
  // The first attribute of node whose qualified name equals name exactly
  // (case-sensitive), as text into out; false when there is none.
  bool GetAttribute(XmlNode node, const char* name, std::string& out) const;
  // All text inside node (UTF-8).
  void GetText(XmlNode node, std::string& out) const;

  const std::string& Path() const { return path; }

 private:
  void Adopt(_xmlDoc* parsed);

  _xmlDoc* document = nullptr;  // null until a load succeeds
  std::string path;             // the last file name given to LoadFile
  bool created = false;         // the parser was initialised
};
