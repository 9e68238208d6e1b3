/*
 * Holds settings as pages of attribute maps and answers XML requests that read or change them. A
 * request goes from Answer through Parse to FindPage, then either to PageXml for a GET or to Apply
 * and Save for a SET. Load sends the stored file through the same Apply, so a value from disk
 * meets the same checks as one from the network. The clock's time travels as the attribute "Now"
 * but is kept in m_clock: Shown adds it to a copy, and TakeClock removes it after Apply. FindPage
 * and Save take no lock themselves and rely on their callers holding m_lock.
 */
#include "config_store.h"

#include <arpa/inet.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

enum class Check { Bool, Number, Text, Address, Clock };
// One attribute that an element may carry. A Number uses both limits, a Text only max, and the
// other kinds ignore them.
struct Field {
  const char* name;
  Check check;
  long min, max;  // the number's range, or the text's longest length
};

// Looks up the attributes allowed for an element tag. An unknown tag gets the empty list, so Apply
// refuses any attribute on it but "No". Both objects are static, which keeps the returned
// reference valid.
const std::vector<Field>& FieldsOf(const std::string& tag) {
  static const std::map<std::string, std::vector<Field>> fields = {
      {"Channel",
       {{"Name", Check::Text, 0, 16},
        {"Width", Check::Number, 176, 1920},
        {"Height", Check::Number, 144, 1080},
        {"Fps", Check::Number, 1, 30},
        {"BitRate", Check::Number, 64, 8192},
        {"Record", Check::Bool, 0, 1}}},
      {"Time",
       {{"Zone", Check::Number, -12, 14},
        {"Ntp", Check::Bool, 0, 1},
        {"NtpServer", Check::Text, 0, 63},
        {"Now", Check::Clock, 0, 0}}},
      {"Network",
       {{"Dhcp", Check::Bool, 0, 1},
        {"Address", Check::Address, 0, 0},
        {"Mask", Check::Address, 0, 0},
        {"Gateway", Check::Address, 0, 0},
        {"Dns", Check::Address, 0, 0}}},
  };
  static const std::vector<Field> none;
  const auto found = fields.find(tag);
  return found == fields.end() ? none : found->second;
}

bool Valid(const Field& field, const std::string& value) {
  switch (field.check) {
    case Check::Bool: return value == "0" || value == "1";
    case Check::Number: {
      // strtol reads an empty text as 0 without complaint, so it is refused first. Six characters
      // are too few to overflow a long.
      if (value.empty() || value.size() > 6) return false;
      char* end = nullptr;
      const long number = std::strtol(value.c_str(), &end, 10);
      // The whole text must be a number: "25" passes for Fps, while "25x" stops at the x and "31"
      // is above the range.
      return *end == 0 && number >= field.min && number <= field.max;
    }
    case Check::Text:
      // The length is counted in bytes. libxml2 hands out UTF-8, so a name with accented letters
      // reaches the limit of 16 with fewer characters.
      if (static_cast<long>(value.size()) > field.max) return false;
      // Unsigned, because with a signed char the bytes of a UTF-8 sequence would be negative and
      // would be refused as control characters.
      for (const unsigned char c : value)
        if (c < 0x20) return false;
      return true;
    case Check::Address: {
      in_addr address{};
      // inet_pton takes only the full dotted form with four parts, so "10.1" is refused.
      return inet_pton(AF_INET, value.c_str(), &address) == 1;
    }
    case Check::Clock: return CUnitClock::Valid(value);
  }
  return false;
}

// Makes text fit for an attribute in double quotes, which is how this code writes them, so an
// apostrophe can stay as it is. Each character is replaced once, so the & of a new entity is not
// escaped again.
std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// xmlGetProp returns a copy that the caller must free. A missing attribute reads as an empty text
// here, the same as an empty one; HasAttribute tells the two apart.
std::string Attribute(xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return {};
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

bool HasAttribute(xmlNode* node, const char* name) {
  return xmlHasProp(node, reinterpret_cast<const xmlChar*>(name)) != nullptr;
}

std::string Name(xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

using Document = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// Gives a null document when the text is not well-formed, so callers test it before asking for the
// root. The flags forbid network access and keep parser messages off stderr.
Document Parse(const std::string& text) {
  return Document(xmlReadMemory(text.data(), static_cast<int>(text.size()), "request.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
                  xmlFreeDoc);
}

// Without a body the element closes itself, as in <VariCfgSec Action="SET" Page="Time"
// Result="1"/>. The action and page come from the request and are therefore escaped.
std::string Result(const std::string& action, const std::string& page, bool ok, const std::string& body = "") {
  std::string text = "<VariCfgSec Action=\"" + Escape(action) + "\"";
  if (!page.empty()) text += " Page=\"" + Escape(page) + "\"";
  text += ok ? " Result=\"1\"" : " Result=\"0\"";
  return body.empty() ? text + "/>" : text + ">" + body + "</VariCfgSec>";
}

}  // namespace

// Fills in the defaults, which stay in force for whatever the settings file does not mention.
// Channels is the one page with several elements, told apart by "No" from 1 to 8; Apply relies on
// that difference.
CConfigStore::CConfigStore(std::string path, UnitIdentity identity)
    : m_path(std::move(path)), m_identity(std::move(identity)) {
  Page channels{"Channels", "Channel", {}};
  for (int no = 1; no <= 8; ++no)
    channels.elements.push_back({{"No", std::to_string(no)},
                                 {"Name", "CH" + std::to_string(no)},
                                 {"Width", "704"},
                                 {"Height", "576"},
                                 {"Fps", "25"},
                                 {"BitRate", "1024"},
                                 {"Record", "1"}});
  m_pages.push_back(std::move(channels));
  m_pages.push_back({"Time", "Time", {{{"Zone", "0"}, {"Ntp", "0"}, {"NtpServer", ""}}}});
  m_pages.push_back({"Network",
                     "Network",
                     {{{"Dhcp", "0"},
                       {"Address", "127.0.0.1"},
                       {"Mask", "255.0.0.0"},
                       {"Gateway", "127.0.0.1"},
                       {"Dns", "127.0.0.1"}}}});
}

// The pointer leads into m_pages, which is filled in the constructor and not resized afterwards.
CConfigStore::Page* CConfigStore::FindPage(const std::string& name) {
  for (auto& page : m_pages)
    if (page.name == name) return &page;
  return nullptr;
}

// Attributes come out in alphabetical order because the element is a std::map. Only values are
// escaped: tags and keys come from the fixed names in this file.
std::string CConfigStore::PageXml(const Page& page) const {
  std::string text;
  for (const auto& element : page.elements) {
    text += "<" + page.tag;
    for (const auto& [key, value] : element) text += " " + key + "=\"" + Escape(value) + "\"";
    text += "/>";
  }
  return text;
}

CConfigStore::Page CConfigStore::Shown(const Page& page) const {
  // The time goes into a copy, so that it never becomes part of the stored page.
  Page shown = page;
  if (page.name == "Time") shown.elements[0]["Now"] = m_clock.Now(ZoneHours(page));
  return shown;
}

int CConfigStore::ZoneHours(const Page& time) {
  const auto zone = time.elements[0].find("Zone");
  return zone == time.elements[0].end() ? 0 : std::atoi(zone->second.c_str());  // checked when it was set
}

// Must run after each Apply that may have brought in a "Now" and before Save, or a passing time
// would be written to the file as a setting.
std::string CConfigStore::TakeClock(Page& page) {
  std::string time;
  for (auto& element : page.elements) {
    const auto now = element.find("Now");
    if (now == element.end()) continue;
    time = now->second;
    element.erase(now);
  }
  return time;
}

// Channels count from 0 here but from 1 in "No", so channel 0 reads the element with No="1".
std::string CConfigStore::ChannelValue(int channel, const std::string& field) {
  std::lock_guard<std::mutex> guard(m_lock);
  Page* page = FindPage("Channels");
  if (channel < 0 || channel >= static_cast<int>(page->elements.size())) return {};
  const auto found = page->elements[static_cast<size_t>(channel)].find(field);
  return found == page->elements[static_cast<size_t>(channel)].end() ? "" : found->second;
}

bool CConfigStore::Save() {
  std::string text = "<UnitConfig>";
  for (const auto& page : m_pages) text += "<" + page.name + ">" + PageXml(page) + "</" + page.name + ">";
  text += "</UnitConfig>\n";
  // The text goes to a second file that then replaces the real one by rename, so a failed write
  // leaves the earlier settings whole. The inner block closes the stream before the rename.
  const std::string temporary = m_path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Pushes the buffered text out now, so that a full disk shows in the test below.
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      return false;
    }
  }
  return std::rename(temporary.c_str(), m_path.c_str()) == 0;
}

namespace {

// Applies the elements of `parent` that name `tag` to the page; nothing changes when
// any value is refused.
template <class Elements>
bool Apply(xmlNode* parent, const std::string& tag, Elements& elements) {
  // Changes are collected in a copy that replaces the page only after the last value has passed.
  Elements changed = elements;
  for (xmlNode* node = parent->children; node; node = node->next) {
    // Skips the white space and comments between elements.
    if (node->type != XML_ELEMENT_NODE) continue;
    if (Name(node) != tag) return false;
    size_t index = 0;
    // A page with one element needs no number. Otherwise "No" must lie in 1..size: No="3" picks
    // index 2, and a missing number is refused.
    if (elements.size() > 1) {
      const std::string no = Attribute(node, "No");
      char* end = nullptr;
      const long number = std::strtol(no.c_str(), &end, 10);
      if (no.empty() || *end || number < 1 || number > static_cast<long>(elements.size())) return false;
      index = static_cast<size_t>(number - 1);
    }
    // Only the attributes present are touched, so a request may carry just the values it wants to
    // change.
    for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
      const std::string key = reinterpret_cast<const char*>(attribute->name);
      // "No" selects the element and is not a setting, so it cannot be changed.
      if (key == "No") continue;
      const Field* field = nullptr;
      for (const auto& candidate : FieldsOf(tag))
        if (key == candidate.name) field = &candidate;
      const std::string value = Attribute(node, key.c_str());
      if (!field || !Valid(*field, value)) return false;
      changed[index][key] = value;
    }
  }
  elements = std::move(changed);
  return true;
}

}  // namespace

bool CConfigStore::Load(std::string& error) {
  std::ifstream in(m_path, std::ios::binary);
  if (!in) return true;  // no file yet: the defaults
  std::stringstream text;
  text << in.rdbuf();
  const Document document = Parse(text.str());
  xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
  // An empty or malformed file gives no document and is reported here, unlike a file that cannot
  // be opened, which leaves the defaults.
  if (!root || Name(root) != "UnitConfig") {
    error = "the settings file " + m_path + " is not a unit settings file";
    return false;
  }
  std::lock_guard<std::mutex> guard(m_lock);
  for (xmlNode* node = root->children; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    Page* page = FindPage(Name(node));
    if (!page || !Apply(node, page->tag, page->elements)) {
      error = "the settings file " + m_path + " holds a value that is refused";
      return false;
    }
    TakeClock(*page);  // a stored time is stale: the clock starts at the host's
  }
  return true;
}

std::string CConfigStore::Answer(const std::string& request) {
  const Document document = Parse(request);
  xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
  if (!root || Name(root) != "VariCfgSec") return Result("", "", false);
  const std::string action = Attribute(root, "Action");
  // Answered before the lock is taken, since it reads only the constant identity.
  if (action == "DEVICE_QUERY") {
    return Result(action, "", true,
                  "<stVersion DeviceId=\"" + Escape(m_identity.deviceId) + "\" Channels=\"" +
                      std::to_string(m_identity.channels) + "\" Version=\"lumo_unit_sim 1\"/>");
  }
  const std::string name = Attribute(root, "Page");
  std::lock_guard<std::mutex> guard(m_lock);
  Page* page = HasAttribute(root, "Page") ? FindPage(name) : nullptr;
  if (!page) return Result(action, name, false);
  if (action == "GET") return Result(action, name, true, PageXml(Shown(*page)));
  if (action == "SET") {
    // Kept to undo the change when it cannot be saved, so memory and file stay in step.
    auto before = page->elements;
    if (!Apply(root, page->tag, page->elements)) return Result(action, name, false);
    // Taken out before Save, but the clock is set only after the save succeeds, so a refused
    // request leaves the clock alone too. ZoneHours then sees the zone of this same request: with
    // Zone="2" the time is read as that of zone 2.
    const std::string time = TakeClock(*page);
    if (!Save()) {
      page->elements = std::move(before);
      return Result(action, name, false);
    }
    if (!time.empty()) m_clock.Set(time, ZoneHours(*page));  // checked by Apply
    return Result(action, name, true);
  }
  return Result(action, name, false);
}
