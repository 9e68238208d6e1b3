/*
 * Looks up the pages' wording by name, in the language folder's file first and then in the English
 * texts built into the program. Both are read once, in the constructor, so Get works from memory.
 */
#include "page_texts.h"

#include <QFile>
#include <QXmlStreamReader>

namespace {

// NameOf indexes this list by the enum's value, so its order must match that of PageText.
constexpr const char* kNames[] = {
#define VANCFG_TEXT_NAME(name) #name,
    VANCFG_TEXT_TABLE(VANCFG_TEXT_NAME)
#undef VANCFG_TEXT_NAME
};

}  // namespace

CPageTexts::CPageTexts(const QString& folder)
    : m_english(ReadFile(QStringLiteral(":/vancfg/english/") + kPageTextsFile)) {
  if (!folder.isEmpty()) m_texts = ReadFile(folder + "/" + kPageTextsFile);
}

QString CPageTexts::NameOf(PageText id) { return QString::fromLatin1(kNames[static_cast<int>(id)]); }

QString CPageTexts::Get(PageText id) const {
  const QString name = NameOf(id);
  const auto found = m_texts.constFind(name);
  // A text found in neither file shows as its own name, so a label is not left blank.
  return found != m_texts.cend() ? *found : m_english.value(name, name);
}

// A file that cannot be opened or has another root gives an empty table, and lookups then fall
// through to English.
QHash<QString, QString> CPageTexts::ReadFile(const QString& path) {
  QHash<QString, QString> texts;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return texts;
  QXmlStreamReader reader(&file);
  if (!reader.readNextStartElement() || reader.name() != QLatin1String("texts")) return texts;
  while (reader.readNextStartElement()) {
    if (reader.name() != QLatin1String("text")) {
      // Skips the unknown element with its children, which keeps the loop at the level of the text
      // elements.
      reader.skipCurrentElement();
      continue;
    }
    // Read before the text, because readElementText moves the reader past this element's start. If
    // an id occurs twice, the later text wins.
    const QString id = reader.attributes().value("id").toString();
    const QString text = reader.readElementText();
    if (!id.isEmpty()) texts.insert(id, text);
  }
  if (reader.hasError()) texts.clear();  // a damaged file gives nothing rather than half
  return texts;
}
