// The language table, the XML document under it, the message-box language and the
// settings read at start-up.

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QFileInfo>
#include <algorithm>
#include <fstream>

#include "app/services/language_x.h"
#include "app/lumo_player_app.h"
#include "app/services/app_texts.h"
#include "app/services/message_box.h"
#include "app/services/settings.h"
#include "app/services/resource_paths.h"
#include "app/services/xml_document.h"
#include "player_test_main.h"

namespace {

// The stream is a temporary, so the file is flushed and closed at the end of that statement and
// the caller can load it at once. A file of the same name is replaced, which lets the table tests
// below write config.ini again for each case. Binary mode keeps the bytes as given.
std::string WriteFile(const QTemporaryDir& dir, const char* name, const std::string& text) {
  const std::string path = dir.filePath(name).toStdString();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The result starts as a marker, and what GetString returns is ignored: a lookup that finds
// nothing shows as "untouched", which a found but empty text would not.
std::string Lookup(const CLanguageX& table, int id, const std::string& before = "untouched") {
  std::string out = before;
  table.GetString(id, out);
  return out;
}

// The cast holds because LUMO_PLAYER_TEST_MAIN makes a CLumo_PlayerApp as the application object
// before the tests run; with a plain QApplication it would be undefined behaviour.
CLumo_PlayerApp& App() { return *static_cast<CLumo_PlayerApp*>(QCoreApplication::instance()); }

// Each entry stands for one rule of the lookup, and their order matters: 5069 appears twice, and
// "not a number" comes before the other strings without a usable id. StartupReadsTheUsersSettings
// loads the same text and expects "first" as the message caption, so a change to that entry must
// be made there too.
const char kLanguageFile[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<language>
  <string id="5001">outside any strings element</string>
  <strings>
    <string id="5069">first</string>
    <string id="5069">second</string>
    <string id="05070">leading zero</string>
    <string id="x5071">not a number</string>
    <string ID="5072">upper-case attribute</string>
    <string id="  +5073">blanks and sign</string>
    <group><string id="5074">deeper <b>with</b> markup</string></group>
    <string>no id</string>
    <string id="5075"><![CDATA[a <cdata> text]]></string>
    <string id="5076">中文</string>
  </strings>
  <section><strings><string id="5077">nested strings</string></strings></section>
</language>
)";

}  // namespace

// Qt Test runs the private slots in the order they are declared. Most build what they need in a
// temporary folder, but the start-up tests share one application object and one settings file
// below $XDG_CONFIG_HOME. Each therefore puts that file into a known state before Startup and
// calls Shutdown at the end.
class PlayerAppTest : public QObject {
  Q_OBJECT

 private slots:
  // Strings count at any depth below a "strings" element, so 5074 inside a group and 5077 inside a
  // section are both found, while 5001 directly below the root is not. The text is joined across
  // child elements: "deeper ", "with" and " markup" become one string.
  void LookupsFollowTheLanguageFile() {
    QTemporaryDir dir;
    CLanguageX table;
    QVERIFY(table.Load(WriteFile(dir, "lang.xml", kLanguageFile).c_str()));
    QCOMPARE(Lookup(table, 5069), std::string("first"));  // the first of two ids
    QCOMPARE(Lookup(table, 5070), std::string("leading zero"));  // written 05070
    QCOMPARE(Lookup(table, 5071), std::string("untouched"));     // x5071 counts as 0
    QCOMPARE(Lookup(table, 5072), std::string("untouched"));     // "ID" is not "id"
    QCOMPARE(Lookup(table, 5073), std::string("blanks and sign"));
    QCOMPARE(Lookup(table, 5074), std::string("deeper with markup"));
    QCOMPARE(Lookup(table, 5075), std::string("a <cdata> text"));
    QCOMPARE(Lookup(table, 5076), std::string("中文"));
    QCOMPARE(Lookup(table, 5077), std::string("nested strings"));
    QCOMPARE(Lookup(table, 5001), std::string("untouched"));     // a string outside "strings"
    QCOMPARE(Lookup(table, 0), std::string("not a number"));     // the first id-0 string wins
    QCOMPARE(Lookup(table, 4999), std::string("untouched"));
  }

  // Leading blanks are skipped, one sign is taken, and digits are read up to the first other
  // character: " 12ab" gives 12, while "--1" gives 0 because the second sign is no digit. Values
  // beyond int stop at its limits. The lowest int is written as -2147483647 - 1 because 2147483648
  // alone does not fit an int literal.
  void LeadingDecimalTable() {
    const struct {
      const char* text;
      int value;
    } cases[] = {{"5069", 5069}, {"05069", 5069}, {"x5069", 0}, {"", 0},        {" 12ab", 12},
                 {"-7", -7},     {"+8", 8},       {"--1", 0},   {"99999999999", 2147483647},
                 {"-99999999999", -2147483647 - 1}};
    for (const auto& c : cases) QCOMPARE(LeadingDecimal(c.text), c.value);
  }

  // The same table goes through four failing loads, so the last two checks also show that no
  // failed attempt leaves it marked as loaded or holding strings.
  void UnloadedTableGivesNothing() {
    QTemporaryDir dir;
    CLanguageX table;
    QVERIFY(!table.Load(nullptr));
    QVERIFY(!table.Load(dir.filePath("missing.xml").toUtf8().constData()));
    QVERIFY(!table.Load(WriteFile(dir, "broken.xml", "<language><strings>").c_str()));
    QVERIFY(!table.Load(dir.path().toUtf8().constData()));  // a folder is not a file
    QVERIFY(!table.IsLoaded());
    QCOMPARE(Lookup(table, 5069), std::string("untouched"));
  }

  void ParserReadsNoOtherFileAndExpandsNoEntity() {
    QTemporaryDir dir;
    // The file really exists, so if its content is absent from the table, that is due to the
    // parser and not to a wrong path.
    const std::string secret = WriteFile(dir, "secret.txt", "SECRET-CONTENT");
    // The entities multiply: a is 10 characters, b is ten of a and c ten of b, so one &c; would
    // grow to 1000 characters and string 2 to 3000. String 3 holds only built-in and numeric
    // references, which must still become text.
    const std::string document = "<?xml version=\"1.0\"?>\n<!DOCTYPE language [\n"
                                 "  <!ENTITY file SYSTEM \"file://" + secret + "\">\n"
                                 "  <!ENTITY a \"aaaaaaaaaa\">\n"
                                 "  <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
                                 "  <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
                                 "]>\n<language><strings>\n"
                                 "  <string id=\"1\">[&file;]</string>\n"
                                 "  <string id=\"2\">[&c;&c;&c;]</string>\n"
                                 "  <string id=\"3\">&lt;kept&gt; &amp; &#x4E2D;</string>\n"
                                 "</strings></language>\n";
    CLanguageX table;
    // The parser may refuse the document or load it; both pass. If it loads, the brackets must
    // stand next to each other, which shows that the reference between them was dropped and not
    // replaced by anything.
    if (table.Load(WriteFile(dir, "hostile.xml", document).c_str())) {
      QCOMPARE(Lookup(table, 1), std::string("[]"));
      QCOMPARE(Lookup(table, 2), std::string("[]"));
      QCOMPARE(Lookup(table, 3), std::string("<kept> & 中"));
    }
    // One object takes both texts: the cut-off tag must fail, and the complete text must still
    // load afterwards. Attribute names are matched by case, so "Result" is found and "result" is
    // not.
    CXmlDocument answer;
    QVERIFY(!answer.LoadText("<VariCfgSec Result=\"1\""));
    QVERIFY(answer.LoadText("<VariCfgSec Action=\"DEVICE_QUERY\" Result=\"1\"><stVersion/></VariCfgSec>"));
    std::string result;
    QVERIFY(answer.GetAttribute(answer.SelectNode("VariCfgSec"), "Result", result));
    QCOMPARE(result, std::string("1"));
    QVERIFY(!answer.GetAttribute(answer.SelectNode("VariCfgSec"), "result", result));
    QVERIFY(!answer.SelectNode("Nothing"));
    QVERIFY(answer.SelectNodes("][").empty());  // an invalid expression selects nothing
  }

  void TheProductsLanguageFilesHaveEveryText() {
    // Every named text, in both languages.
    for (const char* name : {"Lumo_Player_Language-cn.xml", "Lumo_Player_Language-en.xml"}) {
      CLanguageX table;
      QVERIFY2(table.Load((ResourceFolder() + "/" + name).c_str()), name);
      for (Text id : kAllTexts) {
        std::string text;
        // A text that is found but empty counts as missing. The failure message gives the file and
        // the id, since the loop alone would not tell which of the texts is absent.
        QVERIFY2(table.GetString(static_cast<int>(id), text) && !text.empty(),
                 qPrintable(QString("%1: %2").arg(name).arg(static_cast<int>(id))));
      }
    }
  }

  // The whole name is compared without regard to case. A folder in front, with either kind of
  // slash, makes it a different name, and whatever does not match gets English.
  void MessageBoxLanguage() {
    QCOMPARE(MessageBoxLanguageOf("Lumo_Player_Language-cn.xml"), LANGUAGE_CHINESE);
    QCOMPARE(MessageBoxLanguageOf("LUMO_PLAYER_LANGUAGE-CN.XML"), LANGUAGE_CHINESE);
    QCOMPARE(MessageBoxLanguageOf("Language/Lumo_Player_Language-cn.xml"), LANGUAGE_ENGLISH);
    QCOMPARE(MessageBoxLanguageOf("Language\\Lumo_Player_Language-cn.xml"), LANGUAGE_ENGLISH);
    QCOMPARE(MessageBoxLanguageOf(""), LANGUAGE_ENGLISH);
    QCOMPARE(MessageBoxLanguageOf("Lumo_Player_Language-en.xml"), LANGUAGE_ENGLISH);
  }

  void MessageBoxButtonsSpeakTheLanguage() {
    const struct {
      UINT type;
      int language;
      QStringList texts;
      QList<int> results;
    } cases[] = {
        {MB_OK, LANGUAGE_ENGLISH, {"OK"}, {IDOK}},
        {MB_OK, LANGUAGE_CHINESE, {"确定"}, {IDOK}},
        {MB_OKCANCEL, LANGUAGE_CHINESE, {"确定", "取消"}, {IDOK, IDCANCEL}},
        {MB_YESNOCANCEL, LANGUAGE_ENGLISH, {"Yes", "No", "Cancel"}, {IDYES, IDNO, IDCANCEL}},
        {MB_RETRYCANCEL | MB_ICONHAND, LANGUAGE_CHINESE, {"重试", "取消"}, {IDRETRY, IDCANCEL}},
    };
    for (const auto& c : cases) {
      QMessageBox* box = CreateMessageBox(nullptr, "text", "caption", c.type, c.language);
      // With no parent, nothing else deletes the box, hence the delete at the end of each pass.
      QVERIFY(!box->parent());
      QCOMPARE(box->windowTitle(), QString("caption"));
      QStringList texts;
      QList<int> results;
      for (QAbstractButton* button : box->buttons()) {
        texts << button->text();
        results << button->property("result").toInt();
      }
      // Both lists are sorted because the order of the buttons in the box need not be the order in
      // which the case names them.
      texts.sort();
      QStringList expected = c.texts;
      expected.sort();
      QCOMPARE(texts, expected);
      // Escape must answer IDCANCEL where the case has it, otherwise the last result listed: for
      // MB_OK that is IDOK. The order of the results in a case therefore matters.
      QCOMPARE(box->escapeButton()->property("result").toInt(), c.results.contains(IDCANCEL) ? IDCANCEL : c.results.last());
      delete box;
    }
  }

  void ConfigDefaultsAndStreamFive() {
    QTemporaryDir dir;
    const std::string missing = dir.filePath("none.ini").toStdString();
    QCOMPARE(ReadConfigText(kLanguageKey, missing), std::string());
    QCOMPARE(ReadConfigInt(kStreamKey, missing), 0);
    QCOMPARE(ReadConfigText(kPicturePathKey, missing), std::string());
    // The third argument takes the place of the key's own default when the file gives no value.
    QCOMPARE(ReadConfigText(kVideoPathKey, missing, "/home/x"), std::string("/home/x"));
    QCOMPARE(ReadConfigText(kLiveUserKey, missing), std::string("admin"));
    QCOMPARE(ReadConfigText(kLivePasswordKey, missing), std::string("admin"));
    QCOMPARE(ReadConfigText(kSearchAddressesKey, missing), std::string());  // the library's default
    // The size of the key table is pinned, so adding or removing a key fails here until the number
    // is changed.
    QCOMPARE(int(std::size(kConfigKeys)), 20);

    const std::string longPath(400, 'p');
    const std::string file = WriteFile(dir, "config.ini",
                                       "[LanguageSet]\nLanguage=" + longPath + "\n[RealTimeVideoSet]\nStream=5\n");
    QCOMPARE(ReadConfigInt(kStreamKey, file), 5);
    QCOMPARE(ReadConfigText(kLanguageKey, file), longPath);  // read whole, however long
  }

  // Each value goes through its key's rule: clamped, its fallback, or its default.
  void ConfigValuesAreCheckedByTheirKeysRules() {
    // The number and the text of one value can differ. Volume "101" reads as the number 100 but
    // keeps its text, while a geometry of three parts loses its text and still gives the number 1
    // from its leading digits. "16x" passes as a grid because only its leading 16 is looked at.
    const struct {
      const ConfigKey* key;
      const char* value;
      int number;        // as ReadConfigInt reads it
      const char* text;  // as ReadConfigText reads it
    } cases[] = {
        {&kVolumeKey, "0", 0, "0"},           {&kVolumeKey, "100", 100, "100"},
        {&kVolumeKey, "101", 100, "101"},     {&kVolumeKey, "-1", 0, "-1"},  // clamped into 0..100
        {&kSplitKey, "9", 9, "9"},            {&kSplitKey, "16x", 16, "16x"},
        {&kSplitKey, "7", 4, "7"},            {&kSplitKey, "32", 4, "32"},  // no such grid: the default layout
        {&kSoundKey, "0", 0, "0"},            {&kSoundKey, "16", 16, "16"},
        {&kSoundKey, "17", 1, "17"},          {&kSoundKey, "-1", 1, "-1"},
        {&kJt808PortKey, "1", 1, "1"},        {&kJt808PortKey, "65535", 65535, "65535"},
        {&kJt808PortKey, "0", 0, "0"},        {&kJt808PortKey, "65536", 0, "65536"},  // no port: stays off
        {&kJt808EnabledKey, "5", 5, "5"},     {&kStreamKey, "-3", -3, "-3"},  // any number
        {&kGeometryKey, "1,2,800,600", 1, "1,2,800,600"},
        {&kGeometryKey, "1, -2 ,800,600", 1, "1, -2 ,800,600"},
        {&kGeometryKey, "1,2,800", 1, ""},    {&kGeometryKey, "1,2,800,600,5", 1, ""},
        {&kGeometryKey, "a,b,c,d", 0, ""},
        {&kTileServerKey, "https://t.example.org/{z}/{x}/{y}.png", 0, "https://t.example.org/{z}/{x}/{y}.png"},
        {&kTileServerKey, "https://t.example.org/{z}/{y}.png", 0, ""},  // no {x}: a plain map
        {&kTileServerKey, "javascript:alert(1)//{z}{x}{y}", 0, ""},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
      const std::string file = WriteFile(dir, "config.ini",
                                         std::string("[") + c.key->section + "]\n" + c.key->key + "=" + c.value + "\n");
      const std::string what = std::string(c.key->key) + "=" + c.value;
      QVERIFY2(ReadConfigInt(*c.key, file) == c.number, what.c_str());
      QVERIFY2(ReadConfigText(*c.key, file) == c.text, what.c_str());
    }
  }

  // The table is the one list of keys: what the shipped file sets is in it, each
  // default passes its own rule, and no key is listed twice.
  void TheTableHoldsEveryKeyOnce() {
    const std::string shipped = ResourceFolder() + "/config.ini";
    std::ifstream in(shipped);
    std::string line, section;
    int keysInFile = 0;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == ';') continue;
      if (line[0] == '[') {
        // For "[LanguageSet]" the bracket closes at index 12, so 11 characters are taken from
        // index 1 and the section is "LanguageSet".
        section = line.substr(1, line.find(']') - 1);
        continue;
      }
      const std::string key = line.substr(0, line.find('='));
      const auto known = std::find_if(std::begin(kConfigKeys), std::end(kConfigKeys), [&](const ConfigKey* k) {
        return section == k->section && key == k->key;
      });
      QVERIFY2(known != std::end(kConfigKeys), (section + "/" + key).c_str());
      // Only the first '=' separates key and value, so a value may contain further ones.
      QCOMPARE(ReadConfigText(**known, shipped), line.substr(line.find('=') + 1));  // the shipped value passes
      ++keysInFile;
    }
    // The count also proves that the loop ran: a file that could not be opened would give 0 and
    // pass every check inside it. It is below the 20 keys of the table, so the defaults are
    // checked separately from a missing file.
    QCOMPARE(keysInFile, 17);
    QTemporaryDir dir;
    const std::string missing = dir.filePath("none.ini").toStdString();
    for (const ConfigKey* key : kConfigKeys) {
      QCOMPARE(ReadConfigText(*key, missing), std::string(key->defaultValue));
      // The number must equal the plain reading of the default, so a default that its own rule
      // would clamp or replace fails here.
      if (key->type != ConfigType::Text) QCOMPARE(ReadConfigInt(*key, missing), LeadingDecimal(key->defaultValue));
      for (const ConfigKey* other : kConfigKeys)
        QVERIFY(other == key || std::string(other->section) + "/" + other->key != std::string(key->section) + "/" + key->key);
    }
  }

  // Start-up from a working folder of its own, which it must neither read nor write.
  void StartupMakesTheUsersSettingsFromTheDefault() {
    QTemporaryDir working;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(working.path()));
    const QString user = qEnvironmentVariable("XDG_CONFIG_HOME") + "/lumo/config.ini";
    // Without a user file, Startup has to make one from the shipped default.
    QFile::remove(user);
    // A decoy in the working folder: if Startup read it, the language would be "elsewhere.xml" and
    // the stream 1 instead of 0.
    WriteFile(working, "config.ini", "[LanguageSet]\nLanguage=elsewhere.xml\n[RealTimeVideoSet]\nStream=1\n");
    App().Startup();
    // The old folder is restored before the checks, because a failing QCOMPARE leaves the function
    // at once and the later tests would then run in a folder that is already deleted.
    QDir::setCurrent(before);
    QCOMPARE(App().Settings().File(), user.toStdString());
    QFile made(user), shipped(QString::fromStdString(ResourceFolder() + "/config.ini"));
    QVERIFY(made.open(QIODevice::ReadOnly) && shipped.open(QIODevice::ReadOnly));
    QCOMPARE(made.readAll(), shipped.readAll());
    QCOMPARE(made.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());  // it holds the live login
    QCOMPARE(App().LanguageFile(), std::string("Lumo_Player_Language-en.xml"));
    QCOMPARE(App().Settings().streamType, 0);
    QCOMPARE(AppText(Text::MessageCaption), QString("Lumo Player"));
    QCOMPARE(AppText(Text::FileEmpty), QString("the file is empty"));
    App().Shutdown();
  }

  void StartupReadsTheUsersSettings() {
    QTemporaryDir dir;
    const QString user = qEnvironmentVariable("XDG_CONFIG_HOME") + "/lumo/config.ini";
    // The first case names its language file by absolute path, and its buttons are English because
    // the file name is not the Chinese one. The last case has no language file: the table stays
    // unloaded and the caption is empty.
    const struct {
      std::string language;
      int stream;
      QString caption;
      bool loaded;
      int buttons;
    } cases[] = {
        {WriteFile(dir, "lang.xml", kLanguageFile), 5, "first", true, LANGUAGE_ENGLISH},
        // A relative name is found in the program's share folder, not the working folder.
        {"Lumo_Player_Language-cn.xml", 1, QString::fromUtf8("提示"), true, LANGUAGE_CHINESE},
        {"", 0, QString(), false, LANGUAGE_ENGLISH},
    };
    for (const auto& c : cases) {
      // The folder is made here as well, so this test does not depend on an earlier one having run
      // Startup.
      QVERIFY(QDir().mkpath(QFileInfo(user).absolutePath()));
      std::ofstream(user.toStdString(), std::ios::binary)
          << "[LanguageSet]\nLanguage=" << c.language << "\n[RealTimeVideoSet]\nStream=" << c.stream << "\n";
      App().Startup();
      QCOMPARE(App().LanguageFile(), c.language);
      QCOMPARE(App().Settings().streamType, c.stream);
      QCOMPARE(App().Language().IsLoaded(), c.loaded);
      QCOMPARE(AppText(Text::MessageCaption), c.caption);
      QCOMPARE(AppMessageLanguage(), c.buttons);
      App().Shutdown();
    }
  }

  void SettingsFileBelowXdgConfigHome() {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const QByteArray home = qgetenv("HOME");
    qputenv("XDG_CONFIG_HOME", "/cfg");
    QCOMPARE(CSettings::UserFile(), std::string("/cfg/lumo/config.ini"));
    // A relative folder is treated like an unset variable: both lead to .config below $HOME.
    qputenv("XDG_CONFIG_HOME", "relative/is/ignored");
    QCOMPARE(CSettings::UserFile(), home.toStdString() + "/.config/lumo/config.ini");
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(CSettings::UserFile(), home.toStdString() + "/.config/lumo/config.ini");
    // The other tests find their settings file through this variable, so it is set back to the
    // test's own folder.
    qputenv("XDG_CONFIG_HOME", saved);
  }
};

LUMO_PLAYER_TEST_MAIN(PlayerAppTest)
#include "player_app_test.moc"
