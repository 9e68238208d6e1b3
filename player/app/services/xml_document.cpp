/*
 * Loads XML through libxml2 into one owned tree and answers XPath, attribute and text queries on
 * it. Both loads pass their result to Adopt, which frees the tree before it. The nodes handed out
 * are bare pointers into the current tree, so they must not be used after the next load or after
 * the document is destroyed.
 */
#include "app/services/xml_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <sys/stat.h>

#include <climits>

namespace {

// No network, no DTD or external entity loading (those options are simply not
// given), no entity substitution, and no messages on standard error.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Text and CDATA below node, depth first; entity references are not followed.
void AppendText(const xmlNode* node, std::string& out) {
  // Walks node and its following siblings, so callers pass the first child. For <a>x<b>y</b>z</a>,
  // starting at a's children, the result is "xyz". A null start adds nothing.
  for (const xmlNode* child = node; child; child = child->next) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      if (child->content) out += reinterpret_cast<const char*>(child->content);
    } else if (child->type == XML_ELEMENT_NODE || child->type == XML_ATTRIBUTE_NODE) {
      AppendText(child->children, out);
    }
  }
}

// libxml2 keeps prefix and local name apart; joining them gives "xml:lang", which therefore does
// not match a search for "lang".
std::string QualifiedName(const xmlAttr* attribute) {
  std::string name;
  if (attribute->ns && attribute->ns->prefix) {
    name = reinterpret_cast<const char*>(attribute->ns->prefix);
    name += ':';
  }
  name += reinterpret_cast<const char*>(attribute->name);
  return name;
}

}  // namespace

CXmlDocument::CXmlDocument() {
  xmlInitParser();
  created = true;
}

CXmlDocument::~CXmlDocument() { Adopt(nullptr); }

// Takes ownership of parsed; null just empties the document.
void CXmlDocument::Adopt(xmlDoc* parsed) {
  if (document) xmlFreeDoc(document);
  document = parsed;
}

bool CXmlDocument::LoadFile(const char* fileName) {
  if (!created || !fileName) return false;
  struct stat status {};
  // Directories, pipes and devices are turned away before the parser opens them.
  if (stat(fileName, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  path = fileName;
  Adopt(xmlReadFile(fileName, nullptr, kParseOptions));
  return document != nullptr;
}

bool CXmlDocument::LoadText(const std::string& text) {
  // xmlReadMemory takes its length as an int, so a longer text would be cut or turn negative in
  // the cast.
  if (!created || text.size() > static_cast<size_t>(INT_MAX)) return false;
  Adopt(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, kParseOptions));
  // Texts come from units: one that declares a DTD (entities of its own) is refused.
  if (document && xmlGetIntSubset(document)) Adopt(nullptr);
  return document != nullptr;
}

std::vector<XmlNode> CXmlDocument::SelectNodes(const char* xpath) const {
  std::vector<XmlNode> nodes;
  if (!document || !xpath) return nodes;
  xmlXPathContext* context = xmlXPathNewContext(document);
  if (!context) return nodes;
  context->node = reinterpret_cast<xmlNode*>(document);  // relative paths start at the document
  xmlXPathObject* result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath), context);
  // An expression may also yield a number or a string, as count(//a) does; that selects no nodes
  // and gives an empty list.
  if (result && result->type == XPATH_NODESET && result->nodesetval) {
    const xmlNodeSet* set = result->nodesetval;
    // Copies the pointers, since the set is freed below while the nodes stay with the document.
    nodes.assign(set->nodeTab, set->nodeTab + set->nodeNr);
  }
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  return nodes;
}

XmlNode CXmlDocument::SelectNode(const char* xpath) const {
  const std::vector<XmlNode> nodes = SelectNodes(xpath);
  return nodes.empty() ? nullptr : nodes.front();
}

bool CXmlDocument::GetAttribute(XmlNode node, const char* name, std::string& out) const {
  // Only elements have the properties field; other node kinds are laid out differently, so the
  // type is tested before it is read.
  if (!node || !name || node->type != XML_ELEMENT_NODE) return false;
  for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
    if (QualifiedName(attribute) != name) continue;
    // Cleared only on a match, so the caller's text survives when there is no such attribute. An
    // empty attribute returns true with empty text.
    out.clear();
    AppendText(attribute->children, out);
    return true;
  }
  return false;
}

void CXmlDocument::GetText(XmlNode node, std::string& out) const {
  out.clear();
  if (!node) return;
  // A text node carries its text itself and has no children to walk.
  if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
    if (node->content) out = reinterpret_cast<const char*>(node->content);
    return;
  }
  AppendText(node->children, out);
}
