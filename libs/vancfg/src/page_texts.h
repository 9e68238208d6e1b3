#pragma once

// The pages' texts, by name: one table. The language folder's vancfg_texts.xml gives
// them (<text id="Name">…</text>); a text it lacks, or a folder without the file, falls
// back to the library's own English file. "%1", "%2" stand for arguments.

#include <QHash>
#include <QString>

#define VANCFG_TEXT_TABLE(X)                                                                           \
  X(ChannelsTab) X(TimeTab) X(NetworkTab)                                                              \
  X(ChannelColumn) X(NameColumn) X(ResolutionColumn) X(FpsColumn) X(BitRateColumn) X(RecordColumn)     \
  X(ZoneLabel) X(ClockLabel) X(ComputerTime) X(NtpLabel) X(NtpServerLabel)                             \
  X(DhcpLabel) X(AddressLabel) X(MaskLabel) X(GatewayLabel) X(DnsLabel)                                \
  X(Reload) X(Apply)                                                                                   \
  X(Reading) X(Writing) X(ReadDone) X(WriteDone) X(Unreachable) X(BadAnswer) X(Refused) X(NotAgreed)   \
  X(TooManyChanges) X(NothingChanged) X(NotLoaded)                                                     \
  X(BadEntry) X(RuleNumber) X(RuleTextLength) X(RuleTextCharacters) X(RuleAddress) X(RuleMask)         \
  X(RuleClock) X(RuleHost) X(RuleNtpServer) X(ChannelField)

enum class PageText {
#define VANCFG_TEXT_ENUMERATOR(name) name,
  VANCFG_TEXT_TABLE(VANCFG_TEXT_ENUMERATOR)
#undef VANCFG_TEXT_ENUMERATOR
};

inline constexpr int kPageTextCount = 0
#define VANCFG_TEXT_COUNT(name) +1
    VANCFG_TEXT_TABLE(VANCFG_TEXT_COUNT)
#undef VANCFG_TEXT_COUNT
    ;

// The file every language folder holds.
inline constexpr char kPageTextsFile[] = "vancfg_texts.xml";

class CPageTexts {
 public:
  // The texts of folder (empty: the library's English alone).
  explicit CPageTexts(const QString& folder);
  QString Get(PageText id) const;
  // The ids' names, as the files write them.
  static QString NameOf(PageText id);
  // The texts a file gives, by name; empty when it cannot be read.
  static QHash<QString, QString> ReadFile(const QString& path);

 private:
  QHash<QString, QString> m_texts, m_english;
};
