/*
 * Turns walls into one line of text and back, and keeps them in one section of the settings file.
 * Loading reads a wall's key and hands the text to ParseWall, while saving formats the wall and
 * then updates the list of names. Names, walls and the last-used name are read from the file at
 * each call; the store itself holds just the path and the last error.
 */
#include "device/live_walls.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstring>
#include <set>

#include "platform/profile.h"
#include "platform/sys.h"

namespace {

constexpr char kSection[] = "Walls";
constexpr char kNamesKey[] = "Names";
constexpr char kLastKey[] = "Last";
constexpr size_t kLongestField = 64;  // a unit's ID or address, in bytes

// Percent-encoding also covers the separators, so a unit ID "a|b" is stored as "a%7Cb" and cannot
// split a field.
std::string Encoded(const std::string& text) {
  return QByteArray::fromStdString(text).toPercentEncoding().toStdString();
}
std::string Decoded(const QString& text) { return QByteArray::fromPercentEncoding(text.toUtf8()).toStdString(); }

// Hex digits keep spaces, "=" and letter case out of the key: "Bus" gives W427573, and "A" and "a"
// give W41 and W61.
std::string WallKey(const std::string& name) { return "W" + QByteArray::fromStdString(name).toHex().toStdString(); }

// A whole decimal number in [low, high].
bool ReadNumber(const QString& text, int low, int high, int& value) {
  bool number = false;
  value = text.toInt(&number);
  // Comparing with the number printed again refuses spellings that toInt accepts, such as "05" or
  // "+5".
  return number && value >= low && value <= high && text == QString::number(value);
}

// A wall of sixteen windows, every field percent-encoded at its longest, fits.
std::string ReadValue(const std::string& key, const std::string& file) {
  return ReadLongConfigText(kSection, key.c_str(), file);
}

}  // namespace

bool IsWallName(const std::string& name) {
  const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  // Invalid UTF-8 does not survive the round trip through QString and is refused here. The length
  // counts UTF-16 units, so a character outside the basic plane counts as two.
  if (text.isEmpty() || text.size() > 40 || text.toStdString() != name || text.trimmed() != text) return false;
  for (QChar c : text)
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) return false;
  return true;
}

// Split 4 with channel 2 of 8 of unit "A1" at "host" in window 0 gives "4;A1|host|2|8|0"; channels
// count from 0 here.
std::string FormatWall(const LiveWall& wall) {
  std::string text = std::to_string(wall.split);
  for (const WallWindow& shown : wall.windows)
    text += ";" + Encoded(shown.source.unitId) + "|" + Encoded(shown.source.address) + "|" +
            std::to_string(shown.source.channel) + "|" + std::to_string(shown.source.channelCount) + "|" +
            std::to_string(shown.window);
  return text;
}

bool ParseWall(const std::string& text, LiveWall& wall) {
  const QStringList parts = QString::fromStdString(text).split(';');
  // Parsing fills a local wall, so a refused text leaves the caller's layout and windows as they
  // were. The name is not part of the text and is carried over.
  LiveWall read;
  read.name = wall.name;
  if (!ReadNumber(parts.front(), 4, 16, read.split) ||
      (read.split != 4 && read.split != 8 && read.split != 9 && read.split != 16))
    return false;
  if (parts.size() - 1 > kLiveWindows) return false;
  std::set<int> windows;
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QStringList fields = parts[i].split('|');
    if (fields.size() != 5) return false;
    WallWindow shown;
    // Decoding comes after both splits, since decoded text may contain the separators.
    shown.source.unitId = Decoded(fields[0]);
    shown.source.address = Decoded(fields[1]);
    if (shown.source.unitId.empty() || shown.source.address.empty() || shown.source.unitId.size() > kLongestField ||
        shown.source.address.size() > kLongestField)
      return false;
    // A window number already in the set makes insert fail, and the whole wall is refused.
    if (!ReadNumber(fields[2], 0, kLiveChannels - 1, shown.source.channel) ||
        !ReadNumber(fields[3], 0, kLiveChannels, shown.source.channelCount) ||
        !ReadNumber(fields[4], 0, kLiveWindows - 1, shown.window) || !windows.insert(shown.window).second)
      return false;
    read.windows.push_back(std::move(shown));
  }
  wall = std::move(read);
  return true;
}

// Entries that do not decode to a wall name are skipped. Save and Remove rebuild the stored list
// from this result, so such entries vanish at the next write.
std::vector<std::string> WallStore::Names() const {
  std::vector<std::string> names;
  for (const QString& part : QString::fromStdString(ReadValue(kNamesKey, m_file)).split(',', Qt::SkipEmptyParts))
    if (const std::string name = Decoded(part); IsWallName(name)) names.push_back(name);
  return names;
}

bool WallStore::Load(const std::string& name, LiveWall& wall) const {
  if (!IsWallName(name)) return false;
  const std::string text = ReadValue(WallKey(name), m_file);
  if (text.empty()) return false;
  wall.name = name;
  return ParseWall(text, wall);
}

// A null value deletes the key, which Remove relies on. The error text is replaced only on
// failure, so it means something only after a call that returned false.
bool WallStore::WriteKey(const std::string& key, const char* value) {
  if (WritePrivateProfileString(kSection, key.c_str(), value, m_file.c_str())) return true;
  m_error = std::strerror(static_cast<int>(GetLastError()));
  return false;
}

bool WallStore::Save(const LiveWall& wall) {
  if (!IsWallName(wall.name)) {
    m_error = "not a wall name";
    return false;
  }
  std::vector<std::string> names = Names();
  // A name already listed keeps its place when its wall is replaced.
  if (std::find(names.begin(), names.end(), wall.name) == names.end()) names.push_back(wall.name);
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ",") + Encoded(name);
  // The wall goes in before the list, so a failed first write adds no name without a value.
  return WriteKey(WallKey(wall.name), FormatWall(wall).c_str()) && WriteKey(kNamesKey, list.c_str());
}

bool WallStore::Remove(const std::string& name) {
  std::string list;
  for (const std::string& kept : Names())
    if (kept != name) list += (list.empty() ? "" : ",") + Encoded(kept);
  // The reverse order of Save: the name leaves the list before its value is deleted.
  if (!WriteKey(kNamesKey, list.c_str()) || !WriteKey(WallKey(name), nullptr)) return false;
  return Last() != name || SetLast(std::string());
}

// Checks just the form of the name; whether that wall still exists shows when it is loaded.
std::string WallStore::Last() const {
  const std::string name = Decoded(QString::fromStdString(ReadValue(kLastKey, m_file)));
  return IsWallName(name) ? name : std::string();
}

bool WallStore::SetLast(const std::string& name) { return WriteKey(kLastKey, Encoded(name).c_str()); }
