// The JT/T service against simulated terminals (lumo_jt_sim) on loopback: registered,
// accepted and refused; live from two terminals at once; a day's search and a playback
// with a seek; positions; and terminals that send junk.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "jt_text.h"
#include "nmea/nmea.h"
#include "unit_sim_fixture.h"
#include "vanlink/jt/jt808_frame.h"
#include "vanlink/wire_socket.h"

namespace {

using vltest::Collector;

// Gathers what a device search reports. Found appends under the lock and wakes the waiter; the
// same terminal may be in records more than once, as nothing removes repeats.
struct Listing {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<DeviceInfoRecord> records;
  static void Found(const DeviceInfoRecord* record, int32_t status, void* user) {
    auto* self = static_cast<Listing*>(user);
    // A report with a negative status or no record names no terminal, so it is dropped before the
    // lock is taken and wakes nobody.
    if (status < 0 || !record) return;
    std::lock_guard<std::mutex> guard(self->lock);
    self->records.push_back(*record);
    self->changed.notify_all();
  }
};

// Searches until the terminal of that ID shows in the state wanted (bounded), with that
// many channels when channels is not -1 (they are known once its 0x1003 has come, a
// little after it is online); its record.
std::optional<DeviceInfoRecord> WaitForTerminal(const std::string& id, uint8_t state, int channels = -1,
                                                int timeoutMs = 20000) {
  // The deadline is looked at only between search rounds, so the last round may run a little past
  // it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  VANLINK_SetSearchAddresses("127.0.0.1");
  while (std::chrono::steady_clock::now() < deadline) {
    // Each round starts with an empty listing, so a state reported in an earlier round cannot
    // satisfy this one.
    Listing listing;
    VANLINK_SetSearchCallBack(&Listing::Found, &listing);
    VANLINK_StartSearchDevice(VANLINK_DEVICE_PORT);
    std::optional<DeviceInfoRecord> found;
    {
      std::unique_lock<std::mutex> lock(listing.lock);
      // The condition runs with the lock held, so it may read records while the callback is in
      // use. It is checked before the first sleep, after each wake-up and at the 300 ms bound; a
      // match ends the round early, and of several matches the last one is kept.
      listing.changed.wait_for(lock, std::chrono::milliseconds(300), [&] {
        for (const auto& record : listing.records)
          if (id == record.deviceId && record.jtState == state && (channels < 0 || record.channelCount == channels))
            found = record;
        return found.has_value();
      });
    }
    // The lock has been released by now, so a callback still waiting for it can finish. The search
    // is stopped and the callback cleared before the round ends, because the library was given the
    // address of listing, which goes out of scope there.
    VANLINK_StopSearchDevice();
    VANLINK_SetSearchCallBack(nullptr, nullptr);
    if (found) return found;
  }
  // Running out of time is no failure here; the caller's ASSERT or EXPECT on the empty optional
  // makes it one.
  return std::nullopt;
}

class JtServiceTest : public testing::Test {
 protected:
  // The service is started with 0 and its port read back afterwards, so no test depends on a fixed
  // port number. A failed start is fatal, and GoogleTest then skips the test body.
  void SetUp() override {
    ASSERT_EQ(VANLINK_StartJT808Service(0), VANLINK_OK);
    port = std::to_string(VANLINK_GetJT808ServicePort());
  }
  // A terminal of that phone number online and accepted with a code.
  std::unique_ptr<vltest::SimulatedUnit> Terminal(const std::string& phone, std::vector<std::string> more = {}) {
    // The options of a single test go after the common ones. The port has to be known already, so
    // this is for use after SetUp.
    std::vector<std::string> arguments = {"--port", port, "--phone", phone, "--heartbeat-s", "2"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return std::make_unique<vltest::SimulatedUnit>(arguments, vltest::Recordings(), LUMO_JT_SIM);
  }
  // As a member it is constructed before SetUp starts the service, and destroyed only after the
  // locals of the test body, the simulated terminals among them.
  vltest::LibraryScope library;
  std::string port;
};

// Takes a terminal of each edition through the whole sequence: unknown and waiting, accepted with
// a code, online, then refused. Each step relies on the state the one before it left.
TEST_F(JtServiceTest, TerminalsWaitUntilAcceptedAndRefusedOnesAreSentAway) {
  struct Case {
    const char* name;
    const char* phone;
    std::vector<std::string> options;
  };
  const Case cases[] = {{"2013", "013912345678", {}}, {"2019", "013912340019", {"--v2019"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = std::string("JT:") + c.phone;
    // Set before the terminal starts, so that it has to show up as waiting and is not let in by a
    // list that names it.
    ASSERT_EQ(VANLINK_SetJT808Accepted(""), VANLINK_OK);
    auto terminal = Terminal(c.phone, c.options);
    const auto waiting = WaitForTerminal(id, DEVICE_JT_WAITING);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->channelCount, 0);
    EXPECT_STREQ(waiting->jtPlate, "LUMO-001");
    EXPECT_STREQ(waiting->jtMaker, "LUMO1 LUMO-JT-SIM");
    // A terminal has its "JT:" ID where other units have an address, and the same string is what
    // the open calls take.
    EXPECT_STREQ(waiting->deviceAddress, id.c_str());
    // A waiting terminal is no unit yet.
    VANLINK_HANDLE handle = 0;
    EXPECT_NE(VANLINK_OpenRealPlayDevServerMode(id.c_str(), VANLINK_DEVICE_PORT, 0, 0, 1, 0, "", "", &handle),
              VANLINK_OK);

    // An entry may carry the code after an equals sign: the first case sets
    // "013912345678=CODE-2013". The terminal is already connected and waiting, so this also checks
    // that a change of the list reaches it.
    ASSERT_EQ(VANLINK_SetJT808Accepted((std::string(c.phone) + "=CODE-" + c.name).c_str()), VANLINK_OK);
    const auto online = WaitForTerminal(id, DEVICE_JT_ONLINE, 2);
    ASSERT_TRUE(online) << "online with the 2 channels its 0x1003 says";

    // Refused afterwards: disconnected, and the terminal gives up when it asks again.
    ASSERT_EQ(VANLINK_SetJT808Accepted((std::string("-") + c.phone).c_str()), VANLINK_OK);
    // The simulator reports the refusal through its exit code, so a terminal that ended for
    // another reason, or is still running after 20 seconds, fails here.
    EXPECT_EQ(terminal->WaitForExit(20000), 5);
  }
  // Malformed lists are turned down with an argument error: first a letter in the phone number,
  // then a control byte in the code.
  EXPECT_EQ(VANLINK_SetJT808Accepted("0139x"), VANLINK_ERR_ARGUMENT);
  EXPECT_EQ(VANLINK_SetJT808Accepted("013912345678=bad\x01"), VANLINK_ERR_ARGUMENT);
}

// Runs two terminals at the same time, the second started with --udp, and watches a different
// channel of each so that mixed-up streams would show.
TEST_F(JtServiceTest, LiveChannelsOfTwoTerminalsAtOnce) {
  ASSERT_EQ(VANLINK_SetJT808Accepted("013900000001,013900000002"), VANLINK_OK);
  auto first = Terminal("013900000001");
  auto second = Terminal("013900000002", {"--udp"});
  ASSERT_TRUE(WaitForTerminal("JT:013900000001", DEVICE_JT_ONLINE));
  ASSERT_TRUE(WaitForTerminal("JT:013900000002", DEVICE_JT_ONLINE));
  // The library is given the address of frames, so the elements stay in one fixed array until
  // their callbacks have been cleared.
  struct Live {
    const char* id;
    int channel;
    Collector frames;
    VANLINK_HANDLE handle = 0;
  };
  Live lives[] = {{"JT:013900000001", 0, {}, 0}, {"JT:013900000002", 1, {}, 0}};
  for (Live& live : lives) {
    ASSERT_EQ(VANLINK_OpenRealPlayDevServerMode(live.id, VANLINK_DEVICE_PORT, live.channel, 0, 1, 0, "", "",
                                                &live.handle),
              VANLINK_OK);
    VANLINK_SetRealDataCallBack(live.handle, &Collector::Live, &live.frames);
    ASSERT_EQ(VANLINK_StartRealPlay(live.handle, 0), VANLINK_OK) << live.id;
  }
  // The waiting begins only after both streams have been started, so that they run side by side.
  for (Live& live : lives) {
    SCOPED_TRACE(live.id);
    EXPECT_TRUE(live.frames.WaitFor(
        [](const std::vector<vltest::Delivered>& frames, const std::vector<int32_t>&) {
          // Only frames of type VIDEO count towards the 25; key frames have a type of their own
          // and come on top.
          return std::count_if(frames.begin(), frames.end(),
                               [](const auto& f) { return f.type == VANLINK_FRAME_VIDEO; }) >= 25;
        },
        20000));
    const auto frames = live.frames.Frames();
    ASSERT_FALSE(frames.empty());
    // The order matters to a decoder: the stream header comes first, and the first picture has to
    // be a key frame because the others need one before them.
    EXPECT_EQ(frames[0].type, VANLINK_FRAME_STREAM_HEADER);
    EXPECT_EQ(frames[1].type, VANLINK_FRAME_VIDEO_KEY);
    // Whole access units: the packets of a frame were put back together.
    EXPECT_EQ(frames[1].bytes.size() > 4 && frames[1].bytes[0] == 0 && frames[1].bytes[1] == 0, true);
    bool sound = false;
    for (const auto& frame : frames)
      if (frame.type == VANLINK_FRAME_AUDIO) {
        sound = true;
        // A HiSilicon voice frame of 160 G.711 samples.
        EXPECT_EQ(frame.bytes.size(), 164u);
        EXPECT_EQ(frame.bytes[1], 0x01);
      }
    // Checks both ways: sound must have come on channel 0, and none may have come on channel 1.
    EXPECT_EQ(sound, live.channel == 0);  // the recordings have voice on channel 0 only
  }
  for (Live& live : lives) {
    // The callback is cleared before the stop and the close, so no later frame is directed at a
    // collector that is about to go.
    VANLINK_SetRealDataCallBack(live.handle, nullptr, nullptr);
    EXPECT_EQ(VANLINK_StopRealPlay(live.handle), VANLINK_OK);
    EXPECT_EQ(VANLINK_CloseRealPlay(live.handle), VANLINK_OK);
  }
}

// G.726 at 32 kbit/s as the recorders store it: 20 ms frames of 80 bytes of codes.
TEST_F(JtServiceTest, G726SoundComesBackAsTheEngineTakesIt) {
  // A static folder lasts until the process ends, so the recording outlives the terminal that
  // reads it.
  static avtest::TempFolder folder("lumo-jt-g726");
  const std::string voice = folder.Path("g726.hisi"), recordings = folder.Path("recordings");
  {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 50; ++i) {  // a second
      // 32 kbit/s for 20 ms is 640 bits, or 80 bytes. The third header byte gives that length in
      // 16-bit words, hence 40.
      const uint8_t header[4] = {0x00, 0x01, 40, 0};
      bytes.insert(bytes.end(), header, header + 4);
      // The codes shift by one from frame to frame, so neighbouring frames differ. The largest
      // value is 0x35 + 49 + 79 = 181, so the cast to a byte loses nothing.
      for (int b = 0; b < 80; ++b) bytes.push_back(static_cast<uint8_t>(0x35 + i + b));
    }
    FILE* out = std::fopen(voice.c_str(), "wb");
    ASSERT_TRUE(out);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    // Closing flushes the 50 frames of 84 bytes, 4200 in all, before MakeContainer is given the
    // path.
    std::fclose(out);
  }
  mkdir(recordings.c_str(), 0755);
  // Voice and picture both go to channel 0, the channel opened below; 20 ms a frame matches the 80
  // bytes written above.
  avtest::MakeContainer(recordings + "/g726.264", {"--start", "2026-12-01 10:00:00", "--voice", "0=" + voice,
                                                   "--voice-ms", "20", "0=" + avtest::FixtureStream(false, 1)});
  ASSERT_EQ(VANLINK_SetJT808Accepted("013900000006"), VANLINK_OK);
  std::vector<std::string> arguments = {"--port", port, "--phone", "013900000006"};
  // Built directly rather than with Terminal(), which would give it the shared recordings instead
  // of this folder.
  vltest::SimulatedUnit terminal(arguments, recordings, LUMO_JT_SIM);
  ASSERT_TRUE(WaitForTerminal("JT:013900000006", DEVICE_JT_ONLINE));
  VANLINK_HANDLE handle = 0;
  ASSERT_EQ(VANLINK_OpenRealPlayDevServerMode("JT:013900000006", VANLINK_DEVICE_PORT, 0, 0, 1, 0, "", "", &handle),
            VANLINK_OK);
  Collector frames;
  // The callback set after the start, as the player does: its first frame is still the
  // stream header, which the terminal's first packets followed at once.
  ASSERT_EQ(VANLINK_StartRealPlay(handle, 0), VANLINK_OK);
  VANLINK_SetRealDataCallBack(handle, &Collector::Live, &frames);
  ASSERT_TRUE(frames.WaitFor(
      [](const std::vector<vltest::Delivered>& got, const std::vector<int32_t>&) {
        // Sound goes on past the end of the recording, which the live channel loops.
        if (got.size() < 2) return false;
        // Index 0 is the stream header, so time is counted from the frame after it. Times are in
        // microseconds: 1500000 is 1.5 seconds, more than the one second of sound in the
        // recording, so the frame looked for must belong to a later round of the loop.
        const uint64_t begun = got[1].pts;
        return std::any_of(got.begin(), got.end(), [&](const auto& f) {
          return f.type == VANLINK_FRAME_AUDIO && f.pts > begun + 1500000;
        });
      },
      20000));
  EXPECT_EQ(frames.Frames()[0].type, VANLINK_FRAME_STREAM_HEADER);
  for (const auto& frame : frames.Frames())
    if (frame.type == VANLINK_FRAME_AUDIO) {
      // 84 is the 4-byte header and 80 bytes of codes, so the sound comes out framed as it was
      // stored. The size is asserted first because the next check indexes into the bytes.
      ASSERT_EQ(frame.bytes.size(), 84u);
      EXPECT_EQ(frame.bytes[2], 40);
    }
  VANLINK_CloseRealPlay(handle);
}

// Lists a day, checks names, channels and times of what was found, then plays the second half of
// one of the recordings by handing its record back.
TEST_F(JtServiceTest, DaySearchAndPlaybackWithSeek) {
  ASSERT_EQ(VANLINK_SetJT808Accepted("013900000003=S3CR3T"), VANLINK_OK);
  auto terminal = Terminal("013900000003");
  ASSERT_TRUE(WaitForTerminal("JT:013900000003", DEVICE_JT_ONLINE));
  VANLINK_HANDLE search = 0;
  // The range runs from second 0 to second 86400 of 1 December 2026, the whole of that day.
  ASSERT_EQ(VANLINK_OpenSearchDevServerMode("JT:013900000003", VANLINK_DEVICE_PORT, 2026, 12, 1, 0, 2026, 12, 1,
                                            86400, 1, 2, 98, &search),
            VANLINK_OK);
  Collector events;
  std::vector<RecordFileInfo> files;
  std::mutex filesLock;
  // The callback gets a single user pointer, and a lambda passed as a plain function cannot
  // capture, so the list and its lock travel together in one struct.
  struct FileSink {
    std::vector<RecordFileInfo>* files;
    std::mutex* lock;
  } sink{&files, &filesLock};
  VANLINK_SetSearchMsgCallBack(search, &Collector::Event, &events);
  VANLINK_SetSearchFileCallBack(
      search,
      [](const RecordFileInfo* file, void* user) {
        auto* s = static_cast<FileSink*>(user);
        std::lock_guard<std::mutex> guard(*s->lock);
        // The record is copied, so nothing here depends on how long the library keeps its own.
        s->files->push_back(*file);
      },
      &sink);
  ASSERT_EQ(VANLINK_StartSearch(search), VANLINK_OK);
  ASSERT_TRUE(events.WaitFor(
      [](const auto&, const std::vector<int32_t>& codes) {
        return std::find(codes.begin(), codes.end(), VANLINK_EVENT_FINISHED) != codes.end();
      },
      20000));
  // The search is closed after its finished event and before the list is read, so the count below
  // is of a complete answer.
  VANLINK_CloseSearch(search);
  std::vector<RecordFileInfo> found;
  {
    std::lock_guard<std::mutex> guard(filesLock);
    found = files;
  }
  // a.cv1 on channels 1 and 2, b.264 on channel 1; c.cv1 is of the next day.
  ASSERT_EQ(found.size(), 3u);
  // The order in which the files were reported is not relied on. The names start with the channel
  // and then the time, so sorting puts both recordings of channel 1 first and the one of channel 2
  // last, as found[2].
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return std::strcmp(a.fileName, b.fileName) < 0; });
  EXPECT_STREQ(found[0].fileName, "jt-ch01-20261201100000-20261201100004-k0s1t1.264");
  // The mask has one bit per channel: channel 1 is 1, channel 2 is 2.
  EXPECT_EQ(found[0].channelMask, 1u);
  // 10:00:00 is 10 * 3600 = 36000 seconds into the day, and the recording ends 4 seconds later.
  EXPECT_EQ(found[0].startSecondOfDay, 36000u);
  EXPECT_EQ(found[0].endSecondOfDay, 36004u);
  EXPECT_EQ(found[2].channelMask, 2u);

  // From second 2 of the 4: frames of the later half only, then the end.
  const RecordFileInfo& record = found[0];
  VANLINK_HANDLE playback = 0;
  // The bounds are milliseconds from the start of the recording, not from midnight: 2000 to 4000
  // is its second half.
  ASSERT_EQ(VANLINK_OpenPlaybackDevServerMode("JT:013900000003", VANLINK_DEVICE_PORT, &record, record.channelMask,
                                              2000, 4000, 0, &playback),
            VANLINK_OK);
  Collector played;
  VANLINK_SetPlaybackMsgCallBack(playback, &Collector::Event, &played);
  VANLINK_SetPlaybackDataCallBack(playback, &Collector::Playback, &played);
  ASSERT_EQ(VANLINK_StartPlayback(playback), VANLINK_OK);
  ASSERT_TRUE(played.WaitFor(
      [](const auto&, const std::vector<int32_t>& codes) {
        return std::find(codes.begin(), codes.end(), VANLINK_EVENT_FINISHED) != codes.end();
      },
      20000));
  const auto frames = played.Frames();
  ASSERT_GE(frames.size(), 10u);
  EXPECT_EQ(frames[0].type, VANLINK_FRAME_PLAYBACK_INFO);
  // The start time lies in the info frame as two 32-bit halves, the low one at offset 24 and the
  // high one at 28. It is the zero point for the checks of the frame times.
  const uint64_t startPts = uint64_t{*reinterpret_cast<const uint32_t*>(&frames[0].bytes[28])} << 32 |
                            *reinterpret_cast<const uint32_t*>(&frames[0].bytes[24]);
  size_t video = 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].channel, 0);
    // Times are in microseconds: a frame from before the seek point fails the first check, while
    // the second leaves 0.1 second beyond the 4 seconds of the recording.
    EXPECT_GE(frames[i].pts, startPts + 2000000);
    EXPECT_LE(frames[i].pts, startPts + 4100000);
    // The comparison adds 0 or 1, so key frames and other video frames are counted together and
    // sound is left out.
    video += frames[i].type == VANLINK_FRAME_VIDEO || frames[i].type == VANLINK_FRAME_VIDEO_KEY;
  }
  EXPECT_GE(video, 30u);  // about two seconds at 25 frames a second
  EXPECT_LE(video, 60u);
  VANLINK_ClosePlayback(playback);
}

// A day of many recordings: the terminal's answer spans several packages.
TEST_F(JtServiceTest, ALongListComesInPackages) {
  static avtest::TempFolder folder("lumo-jt-many");
  const std::string recordings = folder.Path("recordings");
  mkdir(recordings.c_str(), 0755);
  const std::string stream = avtest::FixtureStream(false, 1);
  constexpr int kFiles = 40;  // 40 rows of 28 bytes: more than one package of 1023
  for (int i = 0; i < kFiles; ++i) {
    // Each recording starts one minute after the last, from 08:00 to 08:39, so that no two share a
    // start time.
    char start[32];
    std::snprintf(start, sizeof start, "2026-12-03 %02d:%02d:00", 8 + i / 60, i % 60);
    avtest::MakeContainer(recordings + "/m" + std::to_string(i) + ".264", {"--start", start, "0=" + stream});
  }
  ASSERT_EQ(VANLINK_SetJT808Accepted("013900000007"), VANLINK_OK);
  vltest::SimulatedUnit terminal({"--port", port, "--phone", "013900000007"}, recordings, LUMO_JT_SIM);
  ASSERT_TRUE(WaitForTerminal("JT:013900000007", DEVICE_JT_ONLINE));
  VANLINK_HANDLE search = 0;
  ASSERT_EQ(VANLINK_OpenSearchDevServerMode("JT:013900000007", VANLINK_DEVICE_PORT, 2026, 12, 3, 0, 2026, 12, 3,
                                            86400, 1, 2, 0, &search),
            VANLINK_OK);
  // The file callback only counts. The count is atomic so that the callback may run on another
  // thread than the test.
  struct Count {
    std::atomic<int> files{0};
    Collector events;
  } count;
  VANLINK_SetSearchMsgCallBack(search, &Collector::Event, &count.events);
  VANLINK_SetSearchFileCallBack(
      search, [](const RecordFileInfo*, void* user) { ++static_cast<Count*>(user)->files; }, &count);
  ASSERT_EQ(VANLINK_StartSearch(search), VANLINK_OK);
  ASSERT_TRUE(count.events.WaitFor(
      [](const auto&, const std::vector<int32_t>& codes) {
        return std::find(codes.begin(), codes.end(), VANLINK_EVENT_FINISHED) != codes.end();
      },
      20000));
  VANLINK_CloseSearch(search);
  // An exact count catches rows lost at the seam between two packages as well as rows taken twice.
  EXPECT_EQ(count.files.load(), kFiles);
}

TEST_F(JtServiceTest, PositionsAsNmeaSentences) {
  ASSERT_EQ(VANLINK_SetJT808Accepted("013900000004"), VANLINK_OK);
  // A position every 200 ms makes the three reports needed below come quickly.
  auto terminal = Terminal("013900000004", {"--position-ms", "200"});
  ASSERT_TRUE(WaitForTerminal("JT:013900000004", DEVICE_JT_ONLINE));
  struct Reports {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> sentences;
  } reports;
  VANLINK_HANDLE handle = 0;
  ASSERT_EQ(VANLINK_StartPositionReport(
                "JT:013900000004", 0, "", "", 0,
                [](VANLINK_HANDLE, const char* unit, const char* sentences, int32_t status, void* user) {
                  auto* r = static_cast<Reports*>(user);
                  // Reports with an error status or from another unit are ignored; they neither
                  // count towards the three nor end the wait.
                  if (status != 0 || std::strcmp(unit, "JT:013900000004") != 0) return;
                  std::lock_guard<std::mutex> guard(r->lock);
                  r->sentences.push_back(sentences);
                  r->changed.notify_all();
                },
                &reports, &handle),
            VANLINK_OK);
  {
    std::unique_lock<std::mutex> lock(reports.lock);
    ASSERT_TRUE(reports.changed.wait_for(lock, std::chrono::seconds(20), [&] { return reports.sentences.size() >= 3; }));
  }
  // Reporting is stopped before the lock is taken for the checks, which go through every sentence
  // that arrived, not just the first three.
  VANLINK_StopPositionReport(handle);
  std::lock_guard<std::mutex> guard(reports.lock);
  for (const std::string& text : reports.sentences) {
    NmeaFix fix;
    std::string why;
    ASSERT_TRUE(ParseNmeaText(text, fix, &why)) << why << ": " << text;
    EXPECT_TRUE(fix.valid);
    ASSERT_TRUE(fix.utcMs);
    // The terminal's time (GMT+8) comes back as UTC, to the second.
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // The 30 seconds allow for the delay of the reports. A time passed on without conversion would
    // be 8 hours off, 28800000 ms, and fail clearly.
    EXPECT_LT(std::llabs(*fix.utcMs - now), 30000);
    EXPECT_NE(text.find("$GPGGA"), std::string::npos);
    // Five decimals of the minutes: a millionth of a degree survives.
    const size_t comma = text.find(",A,");
    ASSERT_NE(comma, std::string::npos);
    // The latitude follows ",A,". From its point to the next comma is 6 places, the point itself
    // and five digits: in "3112.34567," the point is at 4 and the comma at 10. One unit of the
    // last digit is about 0.00000017 degrees.
    EXPECT_EQ(text.find(',', comma + 3) - text.find('.', comma + 3), 6u) << text;
  }
}

// Brings an ordinary terminal online first, then sends each kind of junk to the same port and
// expects that connection to end while the terminal stays online.
TEST_F(JtServiceTest, JunkSendersAreDroppedAndOthersGoOn) {
  ASSERT_EQ(VANLINK_SetJT808Accepted("013900000005"), VANLINK_OK);
  auto terminal = Terminal("013900000005");
  ASSERT_TRUE(WaitForTerminal("JT:013900000005", DEVICE_JT_ONLINE));
  struct Junk {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> flagless(200000, 0x41);
  flagless[0] = 0x7E;  // an 808 connection whose frame never ends
  std::vector<uint8_t> badChecks;
  // Each of the 200 frames is well formed between its 0x7E flags and carries the phone number of
  // the honest terminal, but the check byte is wrong: the bytes before it XOR to 0x3E, not 0xFF.
  for (int i = 0; i < 200; ++i) badChecks.insert(badChecks.end(), {0x7E, 0x00, 0x02, 0x00, 0x00, 0x01, 0x39, 0x00,
                                                                   0x00, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x7E});
  // 2 MiB of 0x30. Media packets of JT/T 1078 start with 30 31 63 64, so this begins like one and
  // does not go on like one.
  std::vector<uint8_t> mediaJunk(2u << 20, 0x30);  // a media connection of no packets
  const Junk cases[] = {{"frame without end", flagless},
                        {"bad checks", badChecks},
                        {"media junk", mediaJunk},
                        {"neither standard", std::vector<uint8_t>(100, 0x55)}};
  for (const Junk& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = vanlink::ConnectTcp("127.0.0.1", static_cast<uint16_t>(std::stoi(port)), 5000);
    ASSERT_GE(fd, 0);
    // The result is left unchecked because the service may end the connection before all the bytes
    // are sent, which is the outcome wanted.
    vanlink::SendAll(fd, c.bytes, 5000);
    // The service ends the connection: the read sees its end within the bound.
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      pollfd watched{fd, POLLIN, 0};
      // The wait is cut into slices of 200 ms so that the deadline is looked at again even when
      // nothing arrives.
      if (poll(&watched, 1, 200) <= 0) continue;
      char buffer[256];
      const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      // An orderly close reads as 0. A close with unread bytes pending can show as a reset
      // instead, so errors other than EAGAIN count as an end too. Bytes that arrive before that
      // are thrown away.
      ended = got == 0 || (got < 0 && errno != EAGAIN);
    }
    EXPECT_TRUE(ended);
    close(fd);
  }
  // The honest terminal was not harmed.
  EXPECT_TRUE(WaitForTerminal("JT:013900000005", DEVICE_JT_ONLINE, -1, 5000));
}

}  // namespace

namespace {

// What a terminal registers with is shown as text only.
TEST(JtText, TerminalTextsBecomeCleanUtf8) {
  struct Case {
    const char* name;
    std::string gbk;
    size_t max;
    std::string shown;
  };
  // The literals are split after the hex escapes because an escape takes in every hex digit that
  // follows, and the B of the plate is one. In the cut case each character takes 3 bytes in UTF-8,
  // so a limit of 4 has room for one and the second is left out whole. Without its escape byte,
  // "[2J" is plain text.
  const Case cases[] = {
      {"GBK plate", "\xD4\xC1" "B12345", 31, "\xE7\xB2\xA4" "B12345"},  // 粤B12345
      {"control bytes dropped", "AB\x01\x1B[2JC\x7F", 31, "AB[2JC"},
      {"a byte that is no GBK dropped", "A\xFF" "B", 31, "AB"},
      {"cut at a character, never inside one", "\xD4\xC1\xD4\xC1", 4, "\xE7\xB2\xA4"},
      {"empty", "", 31, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalText(c.gbk, c.max), c.shown) << c.name;
}

}  // namespace
