/*
 * Keeps the operator's decision on each terminal in two maps that mirror a small text file, and
 * hands them to the device library along with the service settings. The constructor fills the maps
 * from the file; Accept and Refuse change them and rewrite the whole file through Save.
 * ApplyJt808Settings reads a list of its own from disk, so it passes on what was last saved, and
 * has to be called again for a later decision to reach the library.
 */
#include "app/services/jt_terminals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "app/services/app_texts.h"

namespace {

std::string ListFile(const CSettings& settings) {
  const std::string& file = settings.File();
  // "/a/b/config.ini" gives "/a/b/jt808-terminals"; a bare "config.ini" gives "./jt808-terminals".
  const size_t slash = file.find_last_of('/');
  return (slash == std::string::npos ? std::string(".") : file.substr(0, slash)) + "/jt808-terminals";
}

bool IsPhone(const std::string& text) {
  return !text.empty() && text.size() <= 20 && text.find_first_not_of("0123456789") == std::string::npos;
}

// Blanks separate the words of the file, and ',' and '=' the entries of LibraryList, so a code
// holding one of them would split there. Bytes from 0x80 up are refused whether char is signed or
// not.
bool IsCode(const std::string& code) {
  if (code.empty() || code.size() > 64) return false;
  for (const char c : code)
    if (c < 0x21 || c > 0x7E || c == ',' || c == '=') return false;
  return true;
}

std::string NewCode() {
  std::random_device random;
  static const char kDigits[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
  std::string code;
  // sizeof counts the closing NUL, hence the - 1: it must not become part of a code.
  for (int i = 0; i < 16; ++i) code += kDigits[random() % (sizeof kDigits - 1)];
  return code;
}

// strnlen stops at width, so a field filled to its last byte needs no NUL.
QString Field(const char* field, size_t width) {
  return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, width)));
}

}  // namespace

CJtTerminalList::CJtTerminalList(const CSettings& settings) : m_file(ListFile(settings)) {
  std::ifstream in(m_file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string phone, decision, code;
    words >> phone >> decision >> code;
    if (!IsPhone(phone)) continue;  // a line Lumo did not write is left out
    if (decision == "accepted" && IsCode(code)) m_accepted[phone] = code;
    if (decision == "refused") m_refused[phone] = true;
  }
}

bool CJtTerminalList::Accept(const std::string& phone) {
  if (!IsPhone(phone)) return false;
  m_refused.erase(phone);
  // A terminal accepted again keeps its code; after a Refuse, which erases it, a new one is made.
  if (!m_accepted.count(phone)) m_accepted[phone] = NewCode();
  return Save();
}

bool CJtTerminalList::Refuse(const std::string& phone) {
  if (!IsPhone(phone)) return false;
  m_accepted.erase(phone);
  m_refused[phone] = true;
  return Save();
}

// Accepted 100 with code K7 and refused 200 give "100=K7,-200"; 200 alone gives "-200".
std::string CJtTerminalList::LibraryList() const {
  std::string list;
  for (const auto& [phone, code] : m_accepted) list += (list.empty() ? "" : ",") + phone + "=" + code;
  for (const auto& [phone, refused] : m_refused) list += (list.empty() ? "-" : ",-") + phone;
  return list;
}

bool CJtTerminalList::Save() {
  std::string text;
  for (const auto& [phone, code] : m_accepted) text += phone + " accepted " + code + "\n";
  for (const auto& [phone, refused] : m_refused) text += phone + " refused\n";
  // A new file beside the old, renamed over it: never a truncated list.
  const std::string temporary = m_file + ".new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // Flushed before the rename, so that the list's name is not moved to data still unwritten.
  written = fd >= 0 && fsync(fd) == 0 && written;
  if (fd >= 0) close(fd);
  if (!written || rename(temporary.c_str(), m_file.c_str()) != 0) {
    m_error = std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

int32_t ApplyJt808Settings(const CSettings& settings) {
  // The decisions and the address are set first, so a service started below already has them.
  VANLINK_SetJT808Accepted(CJtTerminalList(settings).LibraryList().c_str());
  VANLINK_SetJT808MediaAddress(settings.Text(kJt808MediaAddressKey).c_str());
  const int port = settings.Int(kJt808PortKey);
  if (settings.Int(kJt808EnabledKey) == 0 || port < 1 || port > 65535) {
    VANLINK_StopJT808Service();
    return VANLINK_OK;
  }
  // A service already on this port is not restarted.
  if (VANLINK_GetJT808ServicePort() == port) return VANLINK_OK;
  VANLINK_StopJT808Service();
  return VANLINK_StartJT808Service(port);
}

bool IsJtTerminal(const DeviceInfoRecord& record) { return record.jtState != DEVICE_JT_NONE; }

QString JtPhone(const DeviceInfoRecord& record) {
  const QString id = Field(record.deviceId, sizeof record.deviceId);
  return id.startsWith("JT:") ? id.mid(3) : QString();
}

QString JtDescription(const DeviceInfoRecord& record) {
  // trimmed() drops the joining blank when the plate or the maker is empty.
  const QString registered = (Field(record.jtPlate, sizeof record.jtPlate) + " " +
                              Field(record.jtMaker, sizeof record.jtMaker)).trimmed();
  return record.jtState == DEVICE_JT_WAITING ? AppText(Text::JtWaiting).arg(registered) : registered;
}
