// The pieces of the live wall that need no unit: walls written and read back by name
// (and refused when their stored text is not one), the titles of live windows in each
// state, texts from units shown as text only, and the channel names of a unit's
// Channels page.

#include <QTemporaryDir>
#include <QTest>

#include "device/live_titles.h"
#include "device/live_walls.h"
#include "device/unit_channel_names.h"
#include "platform/profile.h"
#include "player_test_main.h"

class LiveWallTest : public QObject {
  Q_OBJECT

 private slots:
  void WallsAreKeptByNameAndComeBackWhole() {
    QTemporaryDir folder;
    const std::string file = folder.filePath("config.ini").toStdString();
    WallStore store(file);
    QVERIFY(store.Names().empty());
    LiveWall depot{"Depot, north; 2", 16, {}};
    depot.windows.push_back({{"BUS|12;a", "127.0.0.5", 3, 8}, 15});
    depot.windows.push_back({{"车队 7", "127.0.0.6", 0, 0}, 0});
    QVERIFY(store.Save(depot));
    QVERIFY(store.Save({"Night", 4, {}}));
    QVERIFY(store.SetLast("Night"));
    QCOMPARE(store.Names(), (std::vector<std::string>{"Depot, north; 2", "Night"}));
    LiveWall read;
    QVERIFY(store.Load("Depot, north; 2", read));
    QCOMPARE(read.split, 16);
    QCOMPARE(read.windows.size(), size_t(2));
    QCOMPARE(read.windows[0].source.unitId, std::string("BUS|12;a"));
    QCOMPARE(read.windows[0].source.address, std::string("127.0.0.5"));
    QCOMPARE(read.windows[0].source.channel, 3);
    QCOMPARE(read.windows[0].source.channelCount, 8);
    QCOMPARE(read.windows[0].window, 15);
    QCOMPARE(read.windows[1].source.unitId, std::string("车队 7"));
    // Saving again under the same name replaces it; removing the last one forgets it.
    depot.windows.pop_back();
    QVERIFY(store.Save(depot));
    QVERIFY(store.Load(depot.name, read) && read.windows.size() == 1);
    QCOMPARE(store.Last(), std::string("Night"));
    QVERIFY(store.Remove("Night"));
    QCOMPARE(store.Names(), std::vector<std::string>{depot.name});
    QCOMPARE(store.Last(), std::string());
    QVERIFY(!store.Load("Night", read));
    for (const char* name : {"", " padded", "tab\there", "01234567890123456789012345678901234567890"})
      QVERIFY2(!store.Save({name, 4, {}}), name);
  }

  void AStoredWallThatIsNoWallIsRefused() {
    const struct {
      const char* text;
      bool valid;
    } cases[] = {
        {"4", true},
        {"9;A|127.0.0.1|7|8|8", true},
        {"16;A|127.0.0.1|0|0|15", true},
        {"5", false},                                      // no such layout
        {"4;A|127.0.0.1|8|8|0", false},                    // channel 9
        {"4;A|127.0.0.1|0|9|0", false},                    // nine channels
        {"4;A|127.0.0.1|0|4|16", false},                   // window 17
        {"4;A|127.0.0.1|0|4|1;B|127.0.0.2|1|4|1", false},  // one window twice
        {"4;|127.0.0.1|0|4|0", false},                     // no unit
        {"4;A||0|4|0", false},                             // no address
        {"4;A|127.0.0.1|0|4", false},                      // a field short
        {"4;A|127.0.0.1|x|4|0", false},
        {"4;A|127.0.0.1|+1|4|0", false},
        {"", false},
    };
    for (const auto& c : cases) {
      LiveWall wall;
      QVERIFY2(ParseWall(c.text, wall) == c.valid, c.text);
    }
    LiveWall tooMany{"x", 16, {}};
    for (int i = 0; i < 17; ++i) tooMany.windows.push_back({{"A", "127.0.0.1", 0, 0}, i});
    LiveWall read;
    QVERIFY(!ParseWall(FormatWall(tooMany), read));
  }

  void TitlesSayUnitChannelAndState() {
    const struct {
      LiveState state;
      int64_t retryInMs;
      const char* name;
      const char* want;
    } cases[] = {
        {LiveState::Connecting, 0, "", "BUS · CH03 · connecting"},
        {LiveState::Live, 0, "Front door", "BUS · Front door · live"},
        {LiveState::NoSignal, 7200, "", "BUS · CH03 · no signal - reconnecting in 8 s"},
        {LiveState::NoSignal, 0, "", "BUS · CH03 · No signal - reconnecting"},
        {LiveState::LoginRefused, 0, "", "BUS · CH03 · wrong login"},
        {LiveState::Busy, 2500, "", "BUS · CH03 · unit busy - trying again in 3 s"},
        {LiveState::KeyRefused, 0, "", "BUS · CH03 · unit key changed"},
    };
    for (const auto& c : cases)
      QCOMPARE(QString::fromStdString(LiveWindowTitle("BUS", c.name, 2, c.state, c.retryInMs)), QString(c.want));
  }

  void UnitTextsAreOnlyText() {
    const struct {
      std::string given, shown;
    } cases[] = {
        {"<img src=x onerror=alert(1)>", "<img src=x onerror=alert(1)>"},  // painted as it is, never markup
        {"BUS\x1b[31m12\r\n", "BUS[31m12"},  // the escape and line ends go, the rest is text
        {"\xe2\x80\xae"
         "evil"
         "\xe2\x80\xac",
         "evil"},  // right-to-left override and its end
        {"a\xc2\x85"
         "b\xe2\x81\xa6"
         "c",
         "abc"},                 // C1 control, isolate
        {"bad\xff\xfe", "bad"},  // no UTF-8
        {"车队 7", "车队 7"},
    };
    for (const auto& c : cases)
      QCOMPARE(QString::fromStdString(PlainUnitText(c.given)), QString::fromStdString(c.shown));
  }

  void ChannelNamesComeFromTheChannelsPage() {
    const std::string answer =
        "<VariCfgSec Action=\"GET\" Page=\"Channels\" Result=\"1\"><Channel No=\"1\" Name=\"Front door\"/>"
        "<Channel No=\"3\" Name=\"12345678901234567\"/><Channel No=\"9\" Name=\"x\"/><Channel No=\"8\" Name=\"Rear\"/>"
        "</VariCfgSec>";
    const std::vector<std::string> names = ParseChannelNames(answer);
    QCOMPARE(names.size(), size_t(8));
    QCOMPARE(names[0], std::string("Front door"));
    QCOMPARE(names[2], std::string());  // longer than a unit keeps
    QCOMPARE(names[7], std::string("Rear"));
    QVERIFY(ParseChannelNames("<VariCfgSec Result=\"0\"/>").empty());
    QVERIFY(ParseChannelNames("not xml").empty());
  }
};

LUMO_PLAYER_TEST_MAIN(LiveWallTest)
#include "live_wall_test.moc"
