// The pages' side of the configuration texts: the checks of every setting over a table
// of good and bad entries, the requests (escaped, "No" first), the answers read (and
// refused), what counts as a change, and both language files giving every text.

#include <gtest/gtest.h>

#include <QDir>

#include "config_request.h"
#include "field_rules.h"
#include "page_texts.h"

namespace {

// Puts the plain functions behind the configuration pages through tables of texts, with no window
// and no unit. An entry goes through FindFieldRule and FieldProblem; a request is built as text
// and parsed again; an answer is parsed and its elements are then judged one by one; two lists of
// elements are reduced to their difference. The tests share one read-only set of texts, built on
// first use, so they can run in any order. The last test also reads the language files, from the
// folder named by LUMO_VANCFG_LANG_DIR.
const CPageTexts& EnglishTexts() {
  static const CPageTexts texts(QString{});
  return texts;
}

// An empty problem text means the value passed. A missing rule fails the test here and then counts
// as not accepted, so a mistyped name is reported even in a row that expects false, and the null
// pointer is not followed.
bool Accepted(const char* tag, const char* name, const QString& value) {
  const FieldRule* rule = FindFieldRule(tag, name);
  EXPECT_NE(rule, nullptr) << tag << "." << name;
  return rule && FieldProblem(*rule, value, EnglishTexts()).isEmpty();
}

}  // namespace

TEST(FieldRules, EntriesAreCheckedAsTheUnitTakesThem) {
  const struct {
    const char* tag;
    const char* name;
    const char* value;
    bool accepted;
  } cases[] = {
      {"Channel", "Fps", "1", true},          {"Channel", "Fps", "30", true},
      {"Channel", "Fps", "0", false},         {"Channel", "Fps", "31", false},
      {"Channel", "Fps", "", false},          {"Channel", "Fps", "12a", false},
      {"Channel", "Fps", "+5", false},        {"Channel", "Fps", "2.5", false},
      {"Channel", "BitRate", "64", true},     {"Channel", "BitRate", "8192", true},
      {"Channel", "BitRate", "63", false},    {"Channel", "BitRate", "99999999", false},
      {"Channel", "Width", "1920", true},     {"Channel", "Height", "1081", false},
      {"Channel", "Name", "", true},          {"Channel", "Name", "Rear door", true},
      {"Channel", "Name", "0123456789abcdef", true},   // 16 bytes
      {"Channel", "Name", "0123456789abcdefg", false},  // 17
      {"Channel", "Name", "前门摄像机", true},          // 15 bytes of UTF-8
      {"Channel", "Name", "前门摄像机头", false},       // 18
      {"Channel", "Name", "tab\there", false},
      {"Time", "Zone", "-12", true},          {"Time", "Zone", "14", true},
      {"Time", "Zone", "15", false},          {"Time", "Now", "2026-12-31 23:59:59", true},
      {"Time", "Now", "2026-02-29 10:00:00", false},   {"Time", "Now", "2028-02-29 10:00:00", true},
      {"Time", "Now", "2026-12-31 24:00:00", false},   {"Time", "Now", "2026-12-31T23:59:59", false},
      {"Time", "Now", "2026-12-31 23:59", false},      {"Time", "NtpServer", "pool.ntp.org", true},
      {"Time", "NtpServer", "10.0.0.1", true},         {"Time", "NtpServer", "bad host", false},
      {"Time", "NtpServer", "ntp;reboot", false},      {"Network", "Address", "192.168.1.20", true},
      {"Network", "Address", "256.1.1.1", false},      {"Network", "Address", "1.2.3", false},
      {"Network", "Address", "1.2.3.4.5", false},      {"Network", "Address", " 1.2.3.4", false},
      {"Network", "Address", "1..3.4", false},         {"Network", "Gateway", "0.0.0.0", true},
      {"Network", "Mask", "255.255.255.0", true},      {"Network", "Mask", "255.255.255.255", true},
      {"Network", "Mask", "128.0.0.0", true},          {"Network", "Mask", "255.0.255.0", false},
      {"Network", "Mask", "0.0.0.0", false},           {"Network", "Dns", "", false},
  };
  // The name limit has to count encoded bytes: the six-character Chinese name is 18 bytes and must
  // fail, though 6 characters would be well under 16.
  for (const auto& c : cases)
    EXPECT_EQ(Accepted(c.tag, c.name, QString::fromUtf8(c.value)), c.accepted) << c.tag << "." << c.name << " = "
                                                                                << c.value;
  // Null is a normal result here, so whoever looks up a rule must test the pointer before using
  // it.
  EXPECT_EQ(FindFieldRule("Channel", "Record"), nullptr) << "a check box needs no rule";
}

TEST(FieldRules, TheProblemSaysWhatIsAllowed) {
  const FieldRule* fps = FindFieldRule("Channel", "Fps");
  // Stops the test before a null rule is dereferenced below.
  ASSERT_NE(fps, nullptr);
  EXPECT_EQ(FieldProblem(*fps, "99", EnglishTexts()), "a whole number from 1 to 30");
}

TEST(ConfigRequests, GetAndSetTexts) {
  // Whole texts are compared, so spacing and the order of attributes count too.
  EXPECT_EQ(GetPageRequest("Time"), R"(<VariCfgSec Action="GET" Page="Time"/>)");
  EXPECT_EQ(DeviceQueryRequest(), R"(<VariCfgSec Action="DEVICE_QUERY"><stVersion /></VariCfgSec>)");
  // The attributes sit in a QMap, which walks its keys in sorted order: Fps, Name, No. The
  // expected text has No in front and the rest still sorted, whatever order they are listed in
  // here.
  const std::string set = SetPageRequest(
      "Channels", {{"Channel", {{"Name", "A \"B\" <&>"}, {"No", "2"}, {"Fps", "12"}}}});
  EXPECT_EQ(set, R"(<VariCfgSec Action="SET" Page="Channels"><Channel No="2" Fps="12" Name="A &quot;B&quot; &lt;&amp;&gt;"/></VariCfgSec>)");
  ConfigAnswer back;  // what is sent reads back as it was
  // The request has the same root element as an answer, so the parser takes it. It carries no
  // Result, which is why only its elements are looked at.
  ASSERT_TRUE(ParseConfigAnswer(set, back));
  ASSERT_EQ(back.elements.size(), 1u);
  EXPECT_EQ(back.elements[0].attributes.value("Name"), "A \"B\" <&>");
}

TEST(ConfigAnswers, ReadAndRefused) {
  const struct {
    const char* text;
    // Parsing needs well-formed XML with the right root. Being accepted also needs a Result of
    // exactly 1, so "11" and " 1" parse but are not accepted.
    bool parses, accepted;
    // Direct children of the root alone count: the second row has two, with Inner left out.
    size_t elements;
  } cases[] = {
      {R"(<VariCfgSec Action="GET" Page="Time" Result="1"><Time Zone="8" Now="2026-01-01 00:00:00"/></VariCfgSec>)",
       true, true, 1},
      {R"(<?xml version="1.0"?><VariCfgSec Result="1"><Channel No="1"/><Channel No="2"><Inner/></Channel></VariCfgSec>)",
       true, true, 2},
      {R"(<VariCfgSec Result="0"/>)", true, false, 0},
      {R"(<VariCfgSec Result="11"/>)", true, false, 0},
      {R"(<VariCfgSec Result=" 1"/>)", true, false, 0},
      {R"(<VariCfgSec/>)", true, false, 0},
      {R"(<Other Result="1"/>)", false, false, 0},
      {R"(<VariCfgSec Result="1">)", false, false, 0},
      {R"(<VariCfgSec Result="1"/><VariCfgSec Result="1"/>)", false, false, 0},
      {"", false, false, 0},
      {"garbage", false, false, 0},
  };
  for (const auto& c : cases) {
    // A new object for each row, so nothing read from one text can pass for the result of the
    // next.
    ConfigAnswer answer;
    EXPECT_EQ(ParseConfigAnswer(c.text, answer), c.parses) << c.text;
    EXPECT_EQ(answer.accepted, c.accepted) << c.text;
    EXPECT_EQ(answer.elements.size(), c.elements) << c.text;
  }
  ConfigAnswer query;
  ASSERT_TRUE(ParseConfigAnswer(R"(<VariCfgSec Result="1"><stVersion DeviceId="U" Channels="8"/></VariCfgSec>)", query));
  EXPECT_EQ(AnsweredChannelCount(query), 8);
  // The same object is filled again, so a parse must replace what the last one left. 9 channels
  // then gives 0, neither the earlier 8 nor the nearest allowed count.
  ASSERT_TRUE(ParseConfigAnswer(R"(<VariCfgSec Result="1"><stVersion Channels="9"/></VariCfgSec>)", query));
  EXPECT_EQ(AnsweredChannelCount(query), 0);
}

// A unit's answer shows only when all of it is good: hostile or partial answers give
// nothing to the page.
TEST(ConfigAnswers, OnlyWholeAnswersAreShown) {
  // Everything but the name is good, so a row built from this text can fail only through its name.
  const QString channel =
      R"(<Channel No="1" Name="%1" Width="704" Height="576" Fps="25" BitRate="2048" Record="1"/>)";
  // The name goes in unescaped, so that a row can place character references such as &#x1; in the
  // XML itself.
  const auto channels = [&](const QString& name) {
    return ("<VariCfgSec Result=\"1\">" + channel.arg(name) + "</VariCfgSec>").toStdString();
  };
  const struct {
    std::string answer;
    // U+202E, which turns the direction of text, is legal in XML, so being well formed is not
    // enough to pass. An empty NtpServer passes with Ntp off, while a missing one does not.
    bool whole;
  } cases[] = {
      {channels("Front door"), true},
      {channels(""), true},
      {channels(QString(16, 'x')), true},
      {channels(QString(17, 'x')), false},
      {channels(QString(900, 'x')), false},
      {channels("a&#x1;b"), false},
      {channels("a&#x1b;[31mb"), false},
      {channels(QString::fromUtf8("\u202Eevil")), false},
      {channels("&lt;b&gt;x&lt;/b&gt;"), true},  // markup as text is a name like any
      {R"(<VariCfgSec Result="1"><Channel No="1"/></VariCfgSec>)", false},
      {R"(<VariCfgSec Result="1"><Channel No="1" Name="x" Width="0" Height="0" Fps="25" BitRate="64" Record="1"/></VariCfgSec>)", false},
      {R"(<VariCfgSec Result="1"><Channel No="9" Name="x" Width="704" Height="576" Fps="25" BitRate="64" Record="1"/></VariCfgSec>)", false},
      {R"(<VariCfgSec Result="1"><Channel No="1" Name="x" Width="704" Height="576" Fps="25" BitRate="64" Record="2"/></VariCfgSec>)", false},
      {R"(<VariCfgSec Result="1"><Time Zone="8" Ntp="0" NtpServer="" Now="2026-12-01 10:00:00"/></VariCfgSec>)", true},
      {R"(<VariCfgSec Result="1"><Time Zone="8" Ntp="0" Now="2026-12-01 10:00:00"/></VariCfgSec>)", false},
      {R"(<VariCfgSec Result="1"><Network Dhcp="1" Address="10.0.0.2" Mask="255.0.0.0" Gateway="10.0.0.1" Dns="10.0.0.1"/></VariCfgSec>)", true},
      {R"(<VariCfgSec Result="1"><Network Dhcp="1" Address="10.0.0.2" Mask="255.0.0.0" Gateway="10.0.0.1"/></VariCfgSec>)", false},
      {R"(<VariCfgSec Result="1"><Unknown A="1"/></VariCfgSec>)", false},
  };
  for (const auto& test : cases) {
    ConfigAnswer answer;
    // Without the check for empty, an answer with no elements would skip the loop below and count
    // as whole.
    bool whole = ParseConfigAnswer(test.answer, answer) && !answer.elements.empty();
    for (const ConfigElement& element : answer.elements) whole = whole && IsWholeElement(element.tag, element.attributes);
    // The message is cut because one row holds a name of 900 characters.
    EXPECT_EQ(whole, test.whole) << test.answer.substr(0, 200);
  }
  // No DTD and so no entity of the unit's own reaches a name.
  for (const std::string& declared :
       {std::string(R"(<!DOCTYPE VariCfgSec [<!ENTITY n "injected">]><VariCfgSec Result="1">)") +
            R"(<Channel No="1" Name="&n;" Width="704" Height="576" Fps="25" BitRate="64" Record="1"/></VariCfgSec>)",
        std::string(R"(<!DOCTYPE VariCfgSec SYSTEM "file:///etc/passwd"><VariCfgSec Result="1"/>)")}) {
    ConfigAnswer answer;
    // The first text declares an entity and uses it as a name, the second points to an outside
    // file. Both must fail in the parse itself and leave no element behind.
    EXPECT_FALSE(ParseConfigAnswer(declared, answer)) << declared;
    EXPECT_TRUE(answer.elements.empty());
  }
}

TEST(ConfigRequests, OnlyWhatChangedIsSent) {
  const std::vector<ConfigElement> loaded = {{"Channel", {{"No", "1"}, {"Name", "A"}, {"Fps", "25"}}},
                                             {"Channel", {{"No", "2"}, {"Name", "B"}, {"Fps", "25"}}}};
  const std::vector<ConfigElement> entered = {{"Channel", {{"No", "1"}, {"Name", "A"}, {"Fps", "25"}}},
                                              {"Channel", {{"No", "2"}, {"Name", "B2"}, {"Fps", "25"}, {"New", "x"}}}};
  // Channel 1 is equal and drops out. Of channel 2, Fps is equal and drops out, Name differs, and
  // New has no loaded value, which counts as a change. No stays although it is equal, since it
  // tells which channel is meant.
  const std::vector<ConfigElement> changes = ChangedElements(entered, loaded);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].attributes, (QMap<QString, QString>{{"No", "2"}, {"Name", "B2"}, {"New", "x"}}));
  EXPECT_TRUE(ChangedElements(loaded, loaded).empty());
}

TEST(PageTexts, BothLanguagesGiveEveryText) {
  for (const char* language : {"english", "chinese"}) {
    const QString path = QString(LUMO_VANCFG_LANG_DIR) + "/" + language + "/" + kPageTextsFile;
    const QHash<QString, QString> texts = CPageTexts::ReadFile(path);
    // Ends the test at once, so an unreadable file gives one failure and not one for each text.
    ASSERT_FALSE(texts.isEmpty()) << path.toStdString();
    // Ids are made by casting 0 to kPageTextCount - 1, so the enumerators must stay consecutive
    // from 0. A new text needs its entry in both files.
    for (int id = 0; id < kPageTextCount; ++id) {
      const QString name = CPageTexts::NameOf(static_cast<PageText>(id));
      EXPECT_FALSE(texts.value(name).isEmpty()) << language << ": " << name.toStdString();
    }
  }
  // A folder without the file falls back to the built-in English.
  EXPECT_EQ(CPageTexts(QDir::tempPath() + "/no-such-folder").Get(PageText::Apply), "Apply");
  // The fallback would give "Apply" here, so this also shows that the folder was really read.
  EXPECT_EQ(CPageTexts(QString(LUMO_VANCFG_LANG_DIR) + "/chinese").Get(PageText::Apply), "应用");
}
