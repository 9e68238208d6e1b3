// The language table, the XML document under it, the message-box language and the
// settings read at start-up.

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "app/language_x.h"
#include "app/lumo_player_app.h"
#include "app/message_box.h"
#include "app/player_config.h"
#include "app/resource_paths.h"
#include "app/xml_document.h"
#include "player_test_main.h"

namespace {

std::string WriteFile(const QTemporaryDir& dir, const char* name, const std::string& text) {
  const std::string path = dir.filePath(name).toStdString();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string Lookup(const CLanguageX& table, int id, const std::string& before = "untouched") {
  std::string out = before;
  table.GetString(id, out);
  return out;
}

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

class PlayerAppTest : public QObject {
  Q_OBJECT

 private slots:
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

  void LeadingDecimalTable() {
    const struct {
      const char* text;
      int value;
    } cases[] = {{"5069", 5069}, {"05069", 5069}, {"x5069", 0}, {"", 0},        {" 12ab", 12},
                 {"-7", -7},     {"+8", 8},       {"--1", 0},   {"99999999999", 2147483647},
                 {"-99999999999", -2147483647 - 1}};
    for (const auto& c : cases) QCOMPARE(LeadingDecimal(c.text), c.value);
  }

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
    const std::string secret = WriteFile(dir, "secret.txt", "SECRET-CONTENT");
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
    if (table.Load(WriteFile(dir, "hostile.xml", document).c_str())) {
      QCOMPARE(Lookup(table, 1), std::string("[]"));
      QCOMPARE(Lookup(table, 2), std::string("[]"));
      QCOMPARE(Lookup(table, 3), std::string("<kept> & 中"));
    }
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
    const int ids[] = {5014, 5019, 5021, 5022, 5023, 5024, 5025, 5026, 5027, 5028, 5029, 5030, 5031, 5032,
                       5033, 5034, 5035, 5038, 5039, 5040, 5041, 5042, 5043, 5044, 5050, 5054, 5055, 5056,
                       5057, 5058, 5059, 5060, 5061, 5062, 5063, 5064, 5065, 5067, 5068, 5069, 5070, 5071,
                       5072, 5073, 5074, 5075, 5076, 5078, 5079, 5080, 5082, 5083, 5084, 5085, 5086, 5087,
                       5090, 5091, 5092, 5093, 5094, 5095, 5096, 5097, 5098};
    for (const char* name : {"Lumo_Player_Language-cn.xml", "Lumo_Player_Language-en.xml"}) {
      CLanguageX table;
      QVERIFY2(table.Load((ProgramFolder() + "/" + name).c_str()), name);
      for (int id : ids) {
        std::string text;
        QVERIFY2(table.GetString(id, text) && !text.empty(), qPrintable(QString("%1: %2").arg(name).arg(id)));
      }
    }
  }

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
      QVERIFY(!box->parent());
      QCOMPARE(box->windowTitle(), QString("caption"));
      QStringList texts;
      QList<int> results;
      for (QAbstractButton* button : box->buttons()) {
        texts << button->text();
        results << button->property("result").toInt();
      }
      texts.sort();
      QStringList expected = c.texts;
      expected.sort();
      QCOMPARE(texts, expected);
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
    QCOMPARE(ReadConfigText(kVideoPathKey, missing, "/home/x"), std::string("/home/x"));
    QCOMPARE(int(std::size(kConfigKeys)), 4);

    const std::string longPath(400, 'p');
    const std::string file = WriteFile(dir, "config.ini",
                                       "[LanguageSet]\nLanguage=" + longPath + "\n[RealTimeVideoSet]\nStream=5\n");
    QCOMPARE(ReadConfigInt(kStreamKey, file), 5);
    QCOMPARE(ReadConfigText(kLanguageKey, file), longPath.substr(0, 259));  // cut at 259 characters
  }

  void StartupReadsTheWorkingDirectorysConfig() {
    QTemporaryDir dir;
    WriteFile(dir, "config.ini", "[LanguageSet]\nLanguage=lang.xml\n[RealTimeVideoSet]\nStream=5\n");
    WriteFile(dir, "lang.xml", kLanguageFile);
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    theApp->Startup();
    QDir::setCurrent(before);
    QCOMPARE(theApp->languageFile, std::string("lang.xml"));
    QCOMPARE(theApp->streamType, 5);
    QVERIFY(theApp->language.IsLoaded());
    QCOMPARE(AppText(5069), QString("first"));
    QCOMPARE(theApp->MessageLanguage(), LANGUAGE_ENGLISH);
    theApp->Shutdown();

    QTemporaryDir empty;  // no config.ini: every default, no texts
    QVERIFY(QDir::setCurrent(empty.path()));
    theApp->Startup();
    QDir::setCurrent(before);
    QCOMPARE(theApp->languageFile, std::string());
    QCOMPARE(theApp->streamType, 0);
    QVERIFY(!theApp->language.IsLoaded());
    QCOMPARE(AppText(5069), QString());
    theApp->Shutdown();
  }
};

LUMO_PLAYER_TEST_MAIN(PlayerAppTest)
#include "player_app_test.moc"
