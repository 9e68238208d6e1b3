/*
 * Builds a live window's title from the unit's ID, the channel's name or number and a phrase for
 * the connection's state. LiveWindowTitle sends both texts that come from the unit through
 * PlainUnitText; the phrase is picked by StateText from the program's own texts.
 */
#include "device/live_titles.h"

#include <QList>
#include <QString>

#include "app/services/app_texts.h"

namespace {

bool IsHiddenCharacter(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0x200E || c == 0x200F || c == 0x061C || c == 0xFFFD;
}

QString StateText(LiveState state, int64_t retryInMs) {
  switch (state) {
    case LiveState::Connecting:
      return AppText(Text::LiveConnecting);
    case LiveState::Live:
      return AppText(Text::LiveShowing);
    case LiveState::NoSignal:
      // Whole seconds, rounded up: "in 0 s" would never be shown while waiting.
      return retryInMs > 0 ? AppText(Text::LiveRetryIn).arg((retryInMs + 999) / 1000) : AppText(Text::NoSignal);
    case LiveState::Busy:
      return retryInMs > 0 ? AppText(Text::LiveBusyRetryIn).arg((retryInMs + 999) / 1000) : AppText(Text::LiveBusy);
    case LiveState::LoginRefused:
      return AppText(Text::LiveWrongLogin);
    case LiveState::KeyRefused:
      return AppText(Text::LiveKeyChanged);
  }
  return QString();
}

}  // namespace

std::string PlainUnitText(const std::string& text) {
  // fromUtf8 turns bytes that are not UTF-8 into U+FFFD, which is dropped with the rest.
  const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QString kept;
  // Goes by whole code points, not UTF-16 units, so a character outside the basic plane is kept or
  // dropped as one.
  for (const uint c : decoded.toUcs4()) {
    const char32_t character = c;
    if (!IsHiddenCharacter(character)) kept += QString::fromUcs4(&character, 1);
  }
  return kept.toStdString();
}

std::string LiveWindowTitle(const std::string& unitId, const std::string& channelName, int channel, LiveState state,
                            int64_t retryInMs) {
  // Tested for emptiness after filtering, so a name made up of hidden characters alone also falls
  // back to the number: channel 2 gives CH03.
  const std::string name = PlainUnitText(channelName);
  const QString channelText =
      name.empty() ? QString("CH%1").arg(channel + 1, 2, 10, QChar('0')) : QString::fromStdString(name);
  // The arg call with three strings fills all places in one pass, so a "%2" inside a unit's name
  // stays as text; chained calls would replace it.
  return QString("%1 · %2 · %3")
      .arg(QString::fromStdString(PlainUnitText(unitId)), channelText, StateText(state, retryInMs))
      .toStdString();
}
