// The library's calls against simulated units on loopback addresses of this test's own.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "unit_sim_fixture.h"
#include "vanlink/vanlink.h"
#include "vanlink/wire.h"
#include "vanlink/wire_socket.h"

using vltest::Collector;
using vltest::Delivered;
using vltest::LibraryClockScope;
using vltest::LibraryScope;
using vltest::SimulatedUnit;
using vltest::UniqueLoopback;

namespace {

constexpr const char* kUser = "operator";
constexpr const char* kPassword = "s3cret-word";

std::vector<std::string> LoginArguments() { return {"--user", kUser, "--password", kPassword}; }

// The zeroed record and the copy of at most size minus one bytes keep the name terminated; a
// longer name is cut. Only the name and the mask are filled in, so the date and time fields stay
// 0.
RecordFileInfo RecordOf(const std::string& name, uint32_t mask) {
  RecordFileInfo record{};
  std::strncpy(record.fileName, name.c_str(), sizeof record.fileName - 1);
  record.channelMask = mask;
  return record;
}

// Opens and starts the playback of a recording's span into collector; 0 when refused.
VANLINK_HANDLE StartPlayback(const std::string& address, const std::string& name, uint32_t mask, int32_t beginMs,
                             int32_t endMs, Collector& collector) {
  // The record is a local of this function while the handle lives on after it, so the callers
  // depend on the open call being done with the pointer when it returns.
  const RecordFileInfo record = RecordOf(name, mask);
  VANLINK_HANDLE handle = 0;
  if (VANLINK_OpenPlaybackDevServerMode(address.c_str(), 6688, &record, mask, beginMs, endMs, 0, &handle) != VANLINK_OK)
    return 0;
  // Both callbacks are set before the start, so the first event and the stream information at the
  // head of the data reach the collector. The library holds a bare pointer to the collector, which
  // therefore has to outlive the handle: callers close the playback before the collector goes out
  // of scope.
  VANLINK_SetPlaybackMsgCallBack(handle, Collector::Event, &collector);
  VANLINK_SetPlaybackDataCallBack(handle, Collector::Playback, &collector);
  // A refused open and a refused start both come out as 0, so a caller can't tell which of the two
  // failed.
  return VANLINK_StartPlayback(handle) == VANLINK_OK ? handle : 0;
}

// Stream headers, playback information and audio are not video, so callers can use this to pick
// picture data out of a mixed delivery.
bool IsVideo(int32_t type) { return type == VANLINK_FRAME_VIDEO_KEY || type == VANLINK_FRAME_VIDEO; }

// Maps a recording's frame type to the type the library delivers. Whatever is not one of the two
// video types comes out as audio, so it suits only recordings that hold video and audio.
int32_t DeviceTypeOf(int fileType) {
  return fileType == AVFILE_FRAME_VIDEO_KEY ? VANLINK_FRAME_VIDEO_KEY
         : fileType == AVFILE_FRAME_VIDEO   ? VANLINK_FRAME_VIDEO
                                            : VANLINK_FRAME_AUDIO;
}

// The whole answer text of one configuration request; empty when the exchange failed.
std::string Exchange(const std::string& address, const std::string& request, int timeoutMs = 8000) {
  VANLINK_HANDLE handle = 0;
  // A success code with a zero handle counts as a failed exchange too, so the calls below work
  // with a real handle.
  if (VANLINK_OpenSetupDevServerMode(address.c_str(), 6688, 1, "", "", 2, timeoutMs, &handle) != VANLINK_OK ||
      !handle)
    return {};
  ConfigBuffer in{}, out{};
  std::strncpy(in.text, request.c_str(), sizeof in.text - 1);
  // The length counts the terminating zero: a request of 10 characters is sent with length 11. The
  // answer is held to the same rule below.
  in.length = static_cast<int32_t>(std::strlen(in.text) + 1);
  const int32_t result = VANLINK_TransparentConfig(handle, 0, &in, &out);
  // Closed before the result is looked at, so a failed request gives its handle back as well.
  VANLINK_CloseSetup(handle);
  if (result != VANLINK_OK) return {};
  // This is reached only after a successful exchange, so a caller that polls until a unit answers
  // records no failure for its empty tries. It is an EXPECT because ASSERT can't be used in a
  // function that returns a value.
  EXPECT_EQ(out.length, static_cast<int32_t>(std::strlen(out.text) + 1));
  return out.text;
}

// Gathers the records of a device search. The library's callback adds to the list while the test
// polls Count, so both take the lock.
struct FoundUnits {
  std::mutex lock;
  std::vector<DeviceInfoRecord> records;
  // A static function, as the library takes a plain function pointer; the object comes back
  // through the user pointer. A negative status or a null record adds nothing, so Count tells only
  // of units that were found.
  static void Found(const DeviceInfoRecord* record, int32_t status, void* user) {
    auto* self = static_cast<FoundUnits*>(user);
    std::lock_guard<std::mutex> guard(self->lock);
    if (status >= 0 && record) self->records.push_back(*record);
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(lock);
    return records.size();
  }
};

// Polls every 10 ms of real time, not of the library's clock. The condition is tested before the
// deadline, so it runs at least once even with a time-out of 0. The time it takes itself is not
// cut short: a condition that blocks for 500 ms can end that much past the deadline.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

// Each unit gets an ID, a channel count and a web URL of its own, so a record put together from
// two units' answers would fail the comparison.
TEST(UnitDiscovery, FindsEveryUnitOfTheListWithItsRecord) {
  LibraryScope library;
  const std::vector<std::string> addresses = {UniqueLoopback(1), UniqueLoopback(2), UniqueLoopback(3)};
  std::vector<std::unique_ptr<SimulatedUnit>> units;
  // For i = 0 this is BUS-1 with 4 channels, for i = 2 it is BUS-3 with 6; the checks below build
  // the same values from the same index.
  for (size_t i = 0; i < addresses.size(); ++i)
    units.push_back(std::make_unique<SimulatedUnit>(std::vector<std::string>{
        "--listen", addresses[i], "--id", "BUS-" + std::to_string(i + 1), "--channels", std::to_string(4 + i),
        "--web-url", "http://example.invalid/bus" + std::to_string(i + 1)}));
  // The list mixes both separators, a comma and a space, and each has to part two addresses.
  ASSERT_EQ(VANLINK_SetSearchAddresses((addresses[0] + "," + addresses[1] + " " + addresses[2]).c_str()), VANLINK_OK);
  FoundUnits found;
  ASSERT_EQ(VANLINK_SetSearchCallBack(FoundUnits::Found, &found), VANLINK_OK);
  ASSERT_EQ(VANLINK_StartSearchDevice(6688), VANLINK_OK);
  // The wait ends at three or more records. The exact count is checked after the stop, which
  // catches a unit reported twice up to then.
  ASSERT_TRUE(WaitUntil([&] { return found.Count() >= 3; }, 5000));
  EXPECT_EQ(VANLINK_StopSearchDevice(), VANLINK_OK);

  // Copied without the lock, which relies on no search callback running once the stop has
  // returned.
  std::vector<DeviceInfoRecord> records = found.records;
  ASSERT_EQ(records.size(), 3u);
  // Units may answer in any order. Sorting by ID lines the records up with the addresses;
  // comparing as text is enough because the numbers have one digit.
  std::sort(records.begin(), records.end(),
            [](const auto& a, const auto& b) { return std::strcmp(a.deviceId, b.deviceId) < 0; });
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_STREQ(records[i].deviceId, ("BUS-" + std::to_string(i + 1)).c_str());
    EXPECT_EQ(records[i].channelCount, static_cast<int8_t>(4 + i));
    EXPECT_STREQ(records[i].webUrl, ("http://example.invalid/bus" + std::to_string(i + 1)).c_str());
    EXPECT_STREQ(records[i].deviceAddress, addresses[i].c_str());
  }
  // An address that is no IPv4 address is refused, and the list stays loopback only.
  EXPECT_EQ(VANLINK_SetSearchAddresses("127.0.0.1,unit.example"), VANLINK_ERR_ARGUMENT);
}

// Live opens report a refused login as their return code, while a playback opens and starts
// normally and reports it as an event. The test covers both ways, and then which login a playback
// uses.
TEST(UnitLogin, RefusedLoginsGiveTheirCodesAndNoData) {
  LibraryScope library;
  const std::string address = UniqueLoopback(4), full = UniqueLoopback(5);
  // The password from a file, as it is given where others could see the command line.
  avtest::TempFolder folder("lumo-vanlink-login");
  // The file holds just the password's bytes, with no newline and no terminating zero.
  avtest::WriteBytes(folder.Path("password"), std::vector<uint8_t>(kPassword, kPassword + std::strlen(kPassword)));
  SimulatedUnit unit({"--listen", address, "--user", kUser, "--password-file", folder.Path("password")});
  SimulatedUnit busy({"--listen", full, "--refuse-logins"});

  // Starts at a value other than 0, so the check after the refused open proves that the library
  // cleared it.
  VANLINK_HANDLE handle = 123;
  EXPECT_EQ(VANLINK_OpenRealPlayDevServerMode(address.c_str(), 6688, 0, 0, 1, 0, kUser, "wrong", &handle),
            VANLINK_ERR_USER);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(VANLINK_OpenRealPlayDevServerMode(full.c_str(), 6688, 0, 0, 1, 0, kUser, kPassword, &handle),
            VANLINK_ERR_FULL);
  EXPECT_EQ(VANLINK_OpenRealPlayDevServerMode(UniqueLoopback(6).c_str(), 6688, 0, 0, 1, 0, kUser, kPassword, &handle),
            VANLINK_ERR_CONNECT)
      << "nothing listens there";

  // Playback carries no login of its own: the library's login setting, here a wrong one.
  VANLINK_SetLogin(kUser, "wrong");
  Collector collector;
  handle = StartPlayback(address, "a.cv1", 3, 0, 4000, collector);
  // The wrong login does not show here: the handle is valid, and the refusal comes later through
  // the event callback.
  ASSERT_NE(handle, 0);
  EXPECT_TRUE(collector.WaitFor([](auto&, auto& events) { return !events.empty(); }, 5000));
  VANLINK_ClosePlayback(handle);  // no callback after it returns: what came before is all
  EXPECT_EQ(collector.Events(), std::vector<int32_t>{VANLINK_EVENT_USER_ERROR});
  EXPECT_EQ(collector.FrameCount(), 0u);

  // The unit's own login goes before the library's wrong one, and is gone once forgotten.
  EXPECT_EQ(VANLINK_SetUnitLogin(nullptr, kUser, kPassword), VANLINK_ERR_ARGUMENT);
  // The library-wide login is still the wrong one at this point, so a connection proves that the
  // unit's own login was used.
  ASSERT_EQ(VANLINK_SetUnitLogin(address.c_str(), kUser, kPassword), VANLINK_OK);
  Collector own;
  handle = StartPlayback(address, "a.cv1", 3, 0, 4000, own);
  ASSERT_NE(handle, 0);
  EXPECT_TRUE(own.WaitFor([](auto&, auto& events) { return !events.empty(); }, 5000));
  VANLINK_ClosePlayback(handle);
  // Fatal, because front() of an empty list is undefined.
  ASSERT_FALSE(own.Events().empty());
  // Only the first event is compared, since the playback may get further before the close.
  EXPECT_EQ(own.Events().front(), VANLINK_EVENT_CONNECTED);
  // Null for both user and password removes the unit's entry. The next playback falls back to the
  // library's wrong login and is refused again.
  ASSERT_EQ(VANLINK_SetUnitLogin(address.c_str(), nullptr, nullptr), VANLINK_OK);
  Collector forgotten;
  handle = StartPlayback(address, "a.cv1", 3, 0, 4000, forgotten);
  ASSERT_NE(handle, 0);
  EXPECT_TRUE(forgotten.WaitFor([](auto&, auto& events) { return !events.empty(); }, 5000));
  VANLINK_ClosePlayback(handle);
  EXPECT_EQ(forgotten.Events(), std::vector<int32_t>{VANLINK_EVENT_USER_ERROR});
  VANLINK_SetLogin(nullptr, nullptr);
}

TEST(UnitLive, TwoChannelsDeliverTheRecordingsFramesInOrder) {
  LibraryScope library;
  const std::string address = UniqueLoopback(7);
  std::vector<std::string> arguments = LoginArguments();
  // The unit is given the same user and password that the opens below pass.
  arguments.insert(arguments.end(), {"--listen", address});
  SimulatedUnit unit(arguments);
  const std::vector<avtest::Frame> recorded = avtest::ReadAll(vltest::Recordings() + "/a.cv1");

  Collector channels[2];
  VANLINK_HANDLE handles[2] = {};
  // Each channel has its own handle and its own collector, so a frame delivered to the wrong
  // channel shows up as a mismatch with the recording.
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(VANLINK_OpenRealPlayDevServerMode(address.c_str(), 6688, c, 0, 1, 0, kUser, kPassword, &handles[c]),
              VANLINK_OK);
    ASSERT_NE(handles[c], 0);
    // Set before the start, so that the stream header is the first thing collected; the comparison
    // below counts on it at index 0.
    ASSERT_EQ(VANLINK_SetRealDataCallBack(handles[c], Collector::Live, &channels[c]), VANLINK_OK);
    ASSERT_EQ(VANLINK_StartRealPlay(handles[c], 0), VANLINK_OK);
  }
  const auto started = std::chrono::steady_clock::now();
  for (auto& collector : channels)
    EXPECT_TRUE(collector.WaitFor([](auto& frames, auto&) { return frames.size() >= 30; }, 5000));
  // Measured from after both starts until both channels have 30 frames. A delivery in one burst
  // would bring this close to 0.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  for (int c = 0; c < 2; ++c) {
    VANLINK_SetRealDataCallBack(handles[c], nullptr, nullptr);
    // Read once the callback has been taken away. The same count is expected after more frames
    // have flowed to the other collector, so a delivery still running after the call returned
    // would be noticed.
    const size_t stopped = channels[c].FrameCount();
    // Frames go on coming: another callback gets them, the first none of them.
    Collector later;
    VANLINK_SetRealDataCallBack(handles[c], Collector::Live, &later);
    EXPECT_TRUE(later.WaitFor([](auto& frames, auto&) { return frames.size() >= 3; }, 5000));
    // The later collector ends with this loop pass, so the library has to let go of it before the
    // handle is stopped and closed.
    VANLINK_SetRealDataCallBack(handles[c], nullptr, nullptr);
    EXPECT_EQ(channels[c].FrameCount(), stopped) << "a null callback stops the delivery";
    EXPECT_EQ(VANLINK_StopRealPlay(handles[c]), VANLINK_OK);
    EXPECT_EQ(VANLINK_CloseRealPlay(handles[c]), VANLINK_OK);
  }
  EXPECT_GT(seconds, 0.5) << "live frames come at their real pace, not all at once";

  for (int c = 0; c < 2; ++c) {
    const std::vector<Delivered> frames = channels[c].Frames();
    ASSERT_GE(frames.size(), 30u);
    ASSERT_EQ(frames[0].type, VANLINK_FRAME_STREAM_HEADER);
    ASSERT_GE(frames[0].bytes.size(), 8u);
    EXPECT_EQ(frames[0].bytes[4], 1) << "H.264";
    // The recording's frames of that channel, in the recording's order, types and bytes.
    std::vector<const avtest::Frame*> expected;
    // Pointers into the recorded list, which stays unchanged for the rest of the test.
    for (const auto& frame : recorded)
      if (frame.channel == c) expected.push_back(&frame);
    uint64_t previousVideo = 0;
    // Index 0 is the stream header, which the recording doesn't have, so delivered frame i belongs
    // to recorded frame i - 1. The loop ends with the shorter of the two lists.
    for (size_t i = 1; i < frames.size() && i - 1 < expected.size(); ++i) {
      const avtest::Frame& want = *expected[i - 1];
      EXPECT_EQ(frames[i].type, DeviceTypeOf(want.type)) << "frame " << i << " of channel " << c;
      EXPECT_EQ(frames[i].bytes, want.bytes) << "frame " << i << " of channel " << c;
      // Live time stamps are compared by their distance from the first frame, not by value as for
      // playback. A frame recorded 40000 after the first must also arrive 40000 after the first.
      EXPECT_EQ(frames[i].pts - frames[1].pts, want.pts - expected[0]->pts) << "time stamps keep their spacing";
      // Only video has to rise strictly; an audio frame between two pictures is left out of this
      // check. As the previous value starts at 0, the first picture needs a time stamp above 0.
      if (IsVideo(frames[i].type)) {
        EXPECT_GT(frames[i].pts, previousVideo);
        previousVideo = frames[i].pts;
      }
    }
    EXPECT_EQ(frames[1].type, VANLINK_FRAME_VIDEO_KEY) << "a live channel starts at a key frame";
  }
}

// Live frames of channel 0 until at least `count` have come, on stream `stream` of a
// unit started with `extra`.
std::vector<Delivered> LiveFrames(int index, int stream, size_t count, const std::vector<std::string>& extra = {}) {
  // The caller has to hold a LibraryScope, and picks an index that no other unit running at the
  // time uses. The count includes the stream header, and more frames than asked for may be
  // returned.
  const std::string address = UniqueLoopback(index);
  std::vector<std::string> arguments = {"--listen", address};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  SimulatedUnit unit(arguments);
  Collector collector;
  VANLINK_HANDLE handle = 0;
  // Checks here are EXPECTs, since a function returning a value can't use ASSERT. Callers
  // therefore check the number of frames themselves before they index into them.
  EXPECT_EQ(VANLINK_OpenRealPlayDevServerMode(address.c_str(), 6688, 0, stream, 1, 0, "", "", &handle), VANLINK_OK);
  VANLINK_SetRealDataCallBack(handle, Collector::Live, &collector);
  EXPECT_EQ(VANLINK_StartRealPlay(handle, 0), VANLINK_OK);
  EXPECT_TRUE(collector.WaitFor([&](auto& frames, auto&) { return frames.size() >= count; }, 10000));
  // Closed before the frames are copied out, while the collector and the unit still exist.
  VANLINK_CloseRealPlay(handle);
  return collector.Frames();
}

TEST(UnitLive, TheSubStreamIsThePicturesReencodedAtHalfTheSize) {
  LibraryScope library;
  const std::vector<Delivered> frames = LiveFrames(17, 1, 12);
  ASSERT_GE(frames.size(), 12u);
  ASSERT_EQ(frames[0].type, VANLINK_FRAME_STREAM_HEADER);
  EXPECT_EQ(frames[0].bytes.at(20), 1) << "the header names the sub stream";
  EXPECT_EQ(frames[1].type, VANLINK_FRAME_VIDEO_KEY);
  avtest::TempFolder folder("lumo-vanlink-sub");
  std::vector<uint8_t> stream;
  // Starts after the stream header and leaves audio out, so the file is the bare H.264 stream that
  // ffprobe can read.
  for (size_t i = 1; i < frames.size(); ++i)
    if (IsVideo(frames[i].type)) stream.insert(stream.end(), frames[i].bytes.begin(), frames[i].bytes.end());
  avtest::WriteBytes(folder.Path("sub.h264"), stream);
  std::string size;
  // Needs ffprobe to be installed. The chosen output is one line of plain values, without a
  // section name, so it can be compared as text.
  ASSERT_EQ(avtest::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                "stream=codec_name,width,height", "-of", "csv=p=0", folder.Path("sub.h264")},
                               &size),
            0);
  // Half of 176 is 88 and half of 144 is 72.
  EXPECT_EQ(size, "h264,88,72\n") << "the recordings are 176 x 144";
}

TEST(UnitLive, DamagedFramesKeepTheirPlaceAndLength) {
  LibraryScope library;
  const std::vector<Delivered> frames = LiveFrames(18, 0, 20, {"--damage-every", "4"});
  const std::vector<avtest::Frame> recorded = avtest::ReadAll(vltest::Recordings() + "/a.cv1");
  std::vector<const avtest::Frame*> expected;
  for (const auto& frame : recorded)
    if (frame.channel == 0) expected.push_back(&frame);
  ASSERT_GE(frames.size(), 20u);
  size_t damaged = 0;
  // Frames 1 to 19 are compared with recorded frames 0 to 18, the header at index 0 having no
  // counterpart. One in four of 19 frames is 4 or 5, depending on where the count begins, and the
  // lower bound leaves one to spare.
  for (size_t i = 1; i < 20; ++i) {
    // The length must match even for a damaged frame; only the content may differ.
    ASSERT_EQ(frames[i].bytes.size(), expected[i - 1]->bytes.size()) << i;
    if (frames[i].bytes != expected[i - 1]->bytes) ++damaged;
  }
  EXPECT_GE(damaged, 3u);
  EXPECT_LE(damaged, 5u) << "one frame in four";
}

TEST(UnitSearch, ADayListsExactlyItsRecordings) {
  LibraryScope library;
  const std::string address = UniqueLoopback(8);
  SimulatedUnit unit({"--listen", address});
  struct Expected {
    int day;
    std::vector<std::tuple<std::string, uint32_t, uint32_t, uint32_t>> files;  // name, mask, start, end
  };
  // Times are seconds of the day: 36000 is 10:00:00, 41400 is 11:30:00 and 32400 is 09:00:00. Mask
  // 3 means channels 0 and 1, mask 1 channel 0 alone. Day 3 has no recordings, and its search
  // still has to connect and finish.
  const Expected cases[] = {
      {1, {{"a.cv1", 3, 36000, 36004}, {"b.264", 1, 41400, 41403}}},
      {2, {{"c.cv1", 1, 32400, 32402}}},
      {3, {}},
  };
  for (const auto& test : cases) {
    // New for each day, so files and events of one search can't be counted in the next.
    struct Found {
      Collector events;
      std::mutex lock;
      std::vector<RecordFileInfo> files;
    } found;
    VANLINK_HANDLE handle = 0;
    // The span runs from second 0 to second 86400 of the same date, which is the whole day.
    ASSERT_EQ(VANLINK_OpenSearchDevServerMode(address.c_str(), 6688, 2026, 12, test.day, 0, 2026, 12, test.day, 86400,
                                              1, 2, 98, &handle),
              VANLINK_OK);
    VANLINK_SetSearchMsgCallBack(handle, Collector::Event, &found.events);
    VANLINK_SetSearchFileCallBack(
        handle,
        [](const RecordFileInfo* file, void* user) {
          // The lambda captures nothing, so that it converts to the plain function pointer the
          // library takes; the object it fills comes in through the user pointer.
          auto* self = static_cast<Found*>(user);
          std::lock_guard<std::mutex> guard(self->lock);
          self->files.push_back(*file);
        },
        &found);
    ASSERT_EQ(VANLINK_StartSearch(handle), VANLINK_OK);
    // Two events are the connection and the end of the search, whether or not files were found.
    EXPECT_TRUE(found.events.WaitFor([](auto&, auto& events) { return events.size() >= 2; }, 5000));
    VANLINK_StopSearch(handle);
    VANLINK_CloseSearch(handle);
    EXPECT_EQ(found.events.Events(), (std::vector<int32_t>{VANLINK_EVENT_CONNECTED, VANLINK_EVENT_FINISHED}));
    // Read without the lock, now that the search is closed. The size check is fatal because the
    // loop below indexes both lists.
    ASSERT_EQ(found.files.size(), test.files.size()) << "day " << test.day;
    for (size_t i = 0; i < test.files.size(); ++i) {
      const auto& [name, mask, start, end] = test.files[i];
      EXPECT_STREQ(found.files[i].fileName, name.c_str());
      EXPECT_EQ(found.files[i].channelMask, mask);
      EXPECT_EQ(found.files[i].year, 2026);
      EXPECT_EQ(found.files[i].month, 12);
      EXPECT_EQ(found.files[i].day, test.day);
      EXPECT_EQ(found.files[i].startSecondOfDay, start);
      EXPECT_EQ(found.files[i].endSecondOfDay, end);
    }
  }
}

TEST(UnitPlayback, ASpanDeliversExactlyItsFramesAndFinishes) {
  LibraryScope library;
  const std::string address = UniqueLoopback(9);
  SimulatedUnit unit({"--listen", address});
  const std::vector<avtest::Frame> recorded = avtest::ReadAll(vltest::Recordings() + "/a.cv1");
  ASSERT_FALSE(recorded.empty());
  const uint64_t first = recorded.front().pts;
  // From 1 s (a key frame: one a second) to 2 s of the recording.
  std::vector<const avtest::Frame*> expected;
  // Time stamps are in microseconds while the playback call takes milliseconds, so 1000 to 2000
  // there is first + 1000000 to first + 2000000 here, with both ends included.
  for (const auto& frame : recorded)
    if (frame.pts >= first + 1000000 && frame.pts <= first + 2000000) expected.push_back(&frame);

  Collector collector;
  const VANLINK_HANDLE handle = StartPlayback(address, "a.cv1", 3, 1000, 2000, collector);
  ASSERT_NE(handle, 0);
  EXPECT_TRUE(collector.WaitFor([](auto&, auto& events) { return events.size() >= 2; }, 10000));
  VANLINK_StopPlayback(handle);
  VANLINK_ClosePlayback(handle);

  EXPECT_EQ(collector.Events(), (std::vector<int32_t>{VANLINK_EVENT_CONNECTED, VANLINK_EVENT_FINISHED}));
  const std::vector<Delivered> frames = collector.Frames();
  // Two more than the recorded frames: one stream information frame for each of the two channels
  // in mask 3, and these come before all others.
  ASSERT_EQ(frames.size(), expected.size() + 2);
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(frames[static_cast<size_t>(c)].type, VANLINK_FRAME_PLAYBACK_INFO);
    EXPECT_EQ(frames[static_cast<size_t>(c)].channel, c);
    ASSERT_GE(frames[static_cast<size_t>(c)].bytes.size(), 120u);
    uint64_t startPts = 0;
    // The information frame carries the start time at bytes 24 to 31, and memcpy reads it whatever
    // its alignment. It is the start of the whole recording, not of the requested span, which
    // begins a second later.
    std::memcpy(&startPts, frames[static_cast<size_t>(c)].bytes.data() + 24, 8);
    EXPECT_EQ(startPts, first);
  }
  for (size_t i = 0; i < expected.size(); ++i) {
    const Delivered& got = frames[i + 2];
    EXPECT_EQ(got.channel, expected[i]->channel) << i;
    EXPECT_EQ(got.type, DeviceTypeOf(expected[i]->type)) << i;
    // Playback keeps the recorded time stamps unchanged, so the values themselves are compared.
    EXPECT_EQ(got.pts, expected[i]->pts) << i;
    EXPECT_EQ(got.bytes, expected[i]->bytes) << i;
  }
}

// A unit that ends the span with a failure status has not finished it.
TEST(UnitPlayback, AnEndWithAFailureStatusIsNoFinish) {
  LibraryScope library;
  const std::string address = UniqueLoopback(60);
  SimulatedUnit unit({"--listen", address, "--unpaced", "--fail-play-after", "5"});
  Collector collector;
  const VANLINK_HANDLE handle = StartPlayback(address, "a.cv1", 3, 0, 3000, collector);
  ASSERT_NE(handle, 0);
  EXPECT_TRUE(collector.WaitFor([](auto&, auto& events) { return events.size() >= 2; }, 10000));
  VANLINK_StopPlayback(handle);
  VANLINK_ClosePlayback(handle);
  // The failure event takes the place of the finish event; a player that waits only for the finish
  // would miss this end.
  EXPECT_EQ(collector.Events(), (std::vector<int32_t>{VANLINK_EVENT_CONNECTED, VANLINK_EVENT_END_FAILED}));
  EXPECT_EQ(collector.FrameCount(), 5u + 2) << "five frames after the two channels' stream information";
}

TEST(UnitPlayback, PauseStopsTheDeliveryAndResumeContinuesIt) {
  LibraryScope library;
  const std::string address = UniqueLoopback(10);
  SimulatedUnit unit({"--listen", address});
  // The recording has one channel and the requested 3000 ms cover it all, so every frame in the
  // file is expected.
  const size_t total = avtest::ReadAll(vltest::Recordings() + "/b.264").size();
  Collector collector;
  const VANLINK_HANDLE handle = StartPlayback(address, "b.264", 1, 0, 3000, collector);
  ASSERT_NE(handle, 0);
  // Ten frames make sure that the playback is under way, so the pause falls in the middle of it.
  ASSERT_TRUE(collector.WaitFor([](auto& frames, auto&) { return frames.size() >= 10; }, 5000));
  ASSERT_EQ(VANLINK_PausePlayback(handle, 1), VANLINK_OK);
  // Counted after the pause call has returned. The comparison below requires that no frame is
  // delivered from then on.
  const size_t paused = collector.FrameCount();
  // While paused, a second playback of the same unit plays a span of its own: time
  // enough for the first to have gone on, had the pause not held it.
  Collector other;
  const VANLINK_HANDLE otherHandle = StartPlayback(address, "b.264", 1, 0, 400, other);
  ASSERT_NE(otherHandle, 0);
  EXPECT_TRUE(other.WaitFor([](auto&, auto& events) { return events.size() >= 2; }, 5000));
  VANLINK_ClosePlayback(otherHandle);
  EXPECT_EQ(collector.FrameCount(), paused) << "nothing is delivered while paused";
  ASSERT_EQ(VANLINK_PausePlayback(handle, 0), VANLINK_OK);
  // First only that frames come again, then that the playback reaches its end.
  EXPECT_TRUE(collector.WaitFor([&](auto& frames, auto&) { return frames.size() > paused; }, 2000));
  EXPECT_TRUE(collector.WaitFor([](auto&, auto& events) { return events.size() >= 2; }, 6000));
  VANLINK_StopPlayback(handle);
  VANLINK_ClosePlayback(handle);
  EXPECT_EQ(collector.Events(), (std::vector<int32_t>{VANLINK_EVENT_CONNECTED, VANLINK_EVENT_FINISHED}));
  // The total would be too small if the pause dropped frames and too large if the resume repeated
  // some.
  EXPECT_EQ(collector.FrameCount(), total + 1) << "every frame once, after the stream information";
}

TEST(UnitPlayback, ALostConnectionIsReportedWithinTheKeepAliveTime) {
  {
    // A connection that drops is reported at once.
    LibraryScope library;
    const std::string address = UniqueLoopback(11);
    // This first part runs on the normal clock in a block of its own, so its library scope has
    // ended before the second part puts another clock in place.
    SimulatedUnit unit({"--listen", address, "--drop-after", "1"});
    Collector collector;
    const VANLINK_HANDLE handle = StartPlayback(address, "a.cv1", 3, 0, 4000, collector);
    ASSERT_NE(handle, 0);
    EXPECT_TRUE(collector.WaitFor([](auto&, auto& events) { return events.size() >= 2; }, 10000));
    EXPECT_EQ(collector.Events(), (std::vector<int32_t>{VANLINK_EVENT_CONNECTED, VANLINK_EVENT_DISCONNECTED}));
    EXPECT_GT(collector.FrameCount(), 0u);
    VANLINK_ClosePlayback(handle);
  }
  // A unit that falls silent is lost once nothing came for the loss time of the
  // library's clock, and not before; the clock moves a second at a time.
  LibraryClockScope time;
  // Declared after the clock and so destroyed before it: the clock is there for as long as the
  // library scope is.
  LibraryScope library;
  const std::string address = UniqueLoopback(12);
  SimulatedUnit unit({"--listen", address});
  Collector collector;
  const VANLINK_HANDLE handle = StartPlayback(address, "a.cv1", 3, 0, 4000, collector);
  ASSERT_NE(handle, 0);
  // Frames have to be flowing before the stall, so that what follows is a loss in the middle of a
  // playback and not a failed start.
  ASSERT_TRUE(collector.WaitFor([](auto& frames, auto&) { return frames.size() >= 5; }, 5000));
  unit.ToggleStall();
  const uint64_t stalledAt = time.clock.NowMs();
  bool ended = false;
  // At most 60 s of the library's time, with up to 100 ms of real waiting after each step. The
  // wait lets the library's threads act on the new time before it moves on.
  for (int step = 0; step < 60 && !ended; ++step) {
    time.clock.Advance(1000);
    ended = collector.WaitFor([](auto&, auto& events) { return events.size() >= 2; }, 100);
  }
  ASSERT_TRUE(ended);
  // Strictly more than the loss time must have passed since the stall; giving the unit up too
  // early fails here.
  EXPECT_GT(time.clock.NowMs() - stalledAt, static_cast<uint64_t>(vanlink::kLinkLostMs));
  EXPECT_EQ(collector.Events(), (std::vector<int32_t>{VANLINK_EVENT_CONNECTED, VANLINK_EVENT_DISCONNECTED}));
  VANLINK_ClosePlayback(handle);
}

TEST(UnitConfig, QueryAnswersResultOneAndSettingsSurviveARestart) {
  LibraryScope library;
  const std::string address = UniqueLoopback(13);
  avtest::TempFolder folder("lumo-vanlink-config");
  // The same arguments start both units, so the second one finds the configuration file that the
  // first one left.
  const std::vector<std::string> arguments = {"--listen", address, "--id", "CFG-1", "--config",
                                              folder.Path("unit.xml")};
  {
    // Lives only in this block. It is gone before the restarted unit takes the same address and
    // reads the file.
    SimulatedUnit unit(arguments);
    const std::string answer = Exchange(address, "<VariCfgSec Action=\"DEVICE_QUERY\"><stVersion /></VariCfgSec>");
    EXPECT_NE(answer.find("Result=\"1\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("DeviceId=\"CFG-1\""), std::string::npos) << answer;
    // A refused request still gets an answer, with Result 0 in its text. Neither wrong values, an
    // unknown page nor text that is no XML may end the exchange without one.
    const struct {
      const char* request;
      const char* result;
    } cases[] = {
        {"<VariCfgSec Action=\"SET\" Page=\"Channels\"><Channel No=\"2\" Name=\"Rear door\" Fps=\"12\"/></VariCfgSec>",
         "Result=\"1\""},
        {"<VariCfgSec Action=\"SET\" Page=\"Channels\"><Channel No=\"3\" Fps=\"500\"/></VariCfgSec>", "Result=\"0\""},
        {"<VariCfgSec Action=\"SET\" Page=\"Network\"><Network Address=\"not an address\"/></VariCfgSec>",
         "Result=\"0\""},
        {"<VariCfgSec Action=\"SET\" Page=\"Time\"><Time Zone=\"8\" Ntp=\"1\"/></VariCfgSec>", "Result=\"1\""},
        {"<VariCfgSec Action=\"GET\" Page=\"Nothing\"/>", "Result=\"0\""},
        {"not xml at all", "Result=\"0\""},
    };
    for (const auto& test : cases) {
      // A failed exchange gives an empty text, which contains neither result, so it can't pass for
      // a refusal.
      const std::string got = Exchange(address, test.request);
      EXPECT_NE(got.find(test.result), std::string::npos) << test.request << " -> " << got;
    }
  }
  SimulatedUnit restarted(arguments);
  // Asked of the restarted unit, so the name must have come from the file.
  const std::string channels = Exchange(address, "<VariCfgSec Action=\"GET\" Page=\"Channels\"/>");
  EXPECT_NE(channels.find("Name=\"Rear door\""), std::string::npos) << channels;
  EXPECT_NE(channels.find("No=\"3\" Record=\"1\" Width"), std::string::npos) << "a refused change leaves no trace";
  const std::string time = Exchange(address, "<VariCfgSec Action=\"GET\" Page=\"Time\"/>");
  EXPECT_NE(time.find("Zone=\"8\""), std::string::npos) << time;
}

// The set-up time-out counts on the library's clock: the open fails at the first step
// of the clock at or past it, never before, and never gets the unit's late answer.
TEST(UnitConfig, TheSetupTimeoutIsHonoured) {
  const struct {
    const char* name;
    bool listenOnly;  // a port that takes connections and never answers the handshake
  } cases[] = {{"a unit that answers too slowly", false}, {"a handshake that never ends", true}};
  int index = 66;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The clock comes before the library scope and so outlives it.
    LibraryClockScope time;
    LibraryScope library;
    const std::string address = UniqueLoopback(index++);
    std::unique_ptr<SimulatedUnit> unit;
    int listening = -1;
    // The listening socket completes connections in its backlog, but nothing accepts or answers
    // them, so the open gets its connection and then waits in the handshake.
    if (test.listenOnly)
      ASSERT_GE(listening = vanlink::ListenTcp(address, 6688, 4), 0);
    else
      unit = std::make_unique<SimulatedUnit>(std::vector<std::string>{"--listen", address, "--slow-ms", "60000"});
    const uint64_t begun = time.clock.NowMs();
    // Written by the thread that runs the open and read by this one.
    std::atomic<uint64_t> endedAt{0};
    VANLINK_HANDLE handle = 0;
    // The open blocks until the library's clock reaches the time-out, and only this thread moves
    // that clock, so the call needs a thread of its own.
    std::future<int32_t> opened = std::async(std::launch::async, [&] {
      const int32_t result = VANLINK_OpenSetupDevServerMode(address.c_str(), 6688, 1, "", "", 2, 500, &handle);
      endedAt = time.clock.NowMs();
      return result;
    });
    bool ended = false;
    // Steps of 100 ms against a time-out of 500: the open may end at the fifth step at the
    // earliest. The real wait after each step gives it time to notice; a late notice only makes
    // the measured time longer.
    for (int step = 0; step < 100 && !ended; ++step) {
      time.clock.Advance(100);
      ended = opened.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready;
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(opened.get(), VANLINK_ERR_CONNECT);
    // Read after get(), which makes sure that the other thread is done with the handle.
    EXPECT_EQ(handle, 0);
    EXPECT_GE(endedAt - begun, 500u) << "not before its time-out";
    if (unit) unit->Kill();  // it would answer after a minute
    // The descriptor stays -1 in the case that uses a simulated unit, and there is nothing to
    // close then.
    if (listening >= 0) close(listening);
  }
}

TEST(UnitDialIn, AUnitThatDialledInIsReachedByItsId) {
  LibraryScope library;
  ASSERT_EQ(VANLINK_StartLoginService(0, 0), VANLINK_OK);
  // The service is started without naming a port, so the port it got is asked for here and handed
  // to the unit.
  const int32_t port = VANLINK_GetLoginServicePort();
  ASSERT_GT(port, 0);
  SimulatedUnit unit({"--dial", "127.0.0.1:" + std::to_string(port), "--id", "TRUCK-17"});

  // The unit's ID goes where the other tests pass an address, and the same calls work with it.
  const std::string answer = Exchange("TRUCK-17", "<VariCfgSec Action=\"DEVICE_QUERY\"><stVersion /></VariCfgSec>");
  EXPECT_NE(answer.find("Result=\"1\""), std::string::npos) << answer;

  // Live frames and a playback run at the same time for the one unit that dialled in.
  Collector live, playback;
  VANLINK_HANDLE liveHandle = 0;
  ASSERT_EQ(VANLINK_OpenRealPlayDevServerMode("TRUCK-17", 6688, 1, 0, 1, 0, "", "", &liveHandle), VANLINK_OK);
  VANLINK_SetRealDataCallBack(liveHandle, Collector::Live, &live);
  ASSERT_EQ(VANLINK_StartRealPlay(liveHandle, 0), VANLINK_OK);
  const VANLINK_HANDLE playHandle = StartPlayback("TRUCK-17", "b.264", 1, 0, 1000, playback);
  ASSERT_NE(playHandle, 0);
  EXPECT_TRUE(live.WaitFor([](auto& frames, auto&) { return frames.size() >= 10; }, 5000));
  EXPECT_TRUE(playback.WaitFor([](auto&, auto& events) { return events.size() >= 2; }, 5000));
  EXPECT_EQ(playback.Events(), (std::vector<int32_t>{VANLINK_EVENT_CONNECTED, VANLINK_EVENT_FINISHED}));
  EXPECT_EQ(live.Frames().at(0).type, VANLINK_FRAME_STREAM_HEADER);
  VANLINK_CloseRealPlay(liveHandle);
  VANLINK_ClosePlayback(playHandle);

  // The device search reports it with its ID as the address, like a unit that answered.
  VANLINK_SetSearchAddresses(UniqueLoopback(15).c_str());
  // The only address searched has no unit of this test behind it, so the single record expected
  // below must come from the unit that dialled in.
  FoundUnits found;
  VANLINK_SetSearchCallBack(FoundUnits::Found, &found);
  ASSERT_EQ(VANLINK_StartSearchDevice(6688), VANLINK_OK);
  EXPECT_TRUE(WaitUntil([&] { return found.Count() >= 1; }, 3000));
  VANLINK_StopSearchDevice();
  ASSERT_EQ(found.records.size(), 1u);
  EXPECT_STREQ(found.records[0].deviceId, "TRUCK-17");
  // There is no address to report for such a unit; its ID stands in that field and can be passed
  // to the open calls as it is.
  EXPECT_STREQ(found.records[0].deviceAddress, "TRUCK-17");

  // Once the unit is gone, its ID reaches nothing.
  unit.Kill();
  VANLINK_HANDLE handle = 0;
  EXPECT_TRUE(WaitUntil(
      [&] {
        // The library may take a moment to notice that the unit is gone, so the open is tried with
        // a short time-out until it fails.
        const int32_t result = VANLINK_OpenSetupDevServerMode("TRUCK-17", 6688, 1, "", "", 2, 300, &handle);
        // A try that still succeeds is closed at once, so polling piles up no handles.
        if (handle) VANLINK_CloseSetup(handle);
        return result != VANLINK_OK;
      },
      8000));
}

TEST(UnitDialIn, AUnitWhoseConnectionDropsIsReachedAgainWhenItDialsBack) {
  LibraryScope library;
  ASSERT_EQ(VANLINK_StartLoginService(0, 0), VANLINK_OK);
  SimulatedUnit unit(
      {"--dial", "127.0.0.1:" + std::to_string(VANLINK_GetLoginServicePort()), "--id", "VAN-3", "--drop-after", "2"});
  Collector playback;
  const VANLINK_HANDLE handle = StartPlayback("VAN-3", "a.cv1", 3, 0, 4000, playback);
  ASSERT_NE(handle, 0);
  EXPECT_TRUE(playback.WaitFor([](auto&, auto& events) { return events.size() >= 2; }, 5000));
  // The playback ends with the lost connection and is not taken up again when the unit returns;
  // only new requests reach it.
  EXPECT_EQ(playback.Events(), (std::vector<int32_t>{VANLINK_EVENT_CONNECTED, VANLINK_EVENT_DISCONNECTED}));
  VANLINK_ClosePlayback(handle);
  // The unit dials again within a second or so; its ID reaches the new connection.
  EXPECT_TRUE(WaitUntil(
      [] {
        // The short time-out of 500 ms leaves room for many tries within the 8 s. A failed try
        // gives an empty text, in which the result isn't found.
        return Exchange("VAN-3", "<VariCfgSec Action=\"DEVICE_QUERY\"><stVersion /></VariCfgSec>", 500)
                   .find("Result=\"1\"") != std::string::npos;
      },
      8000));
}

// Every kind of handle closed while its frames flow, by another thread and from its own
// callback; the callbacks use memory that the test frees right after the close returns.
TEST(UnitHandles, ClosingWhileFramesFlowNeverTouchesWhatIsGone) {
  LibraryScope library;
  const std::string address = UniqueLoopback(16);
  SimulatedUnit unit({"--listen", address});
  // The callbacks write to the heap memory in scratch, so a call that comes after the object was
  // freed touches freed memory and can show up as a crash or in a memory checker.
  struct Busy {
    std::atomic<int> calls{0};
    std::vector<uint8_t> scratch = std::vector<uint8_t>(4096);
  };
  const auto liveCallback = [](const void* data, int32_t length, int32_t, uint32_t, uint32_t, void* user) {
    auto* busy = static_cast<Busy*>(user);
    // Copies at most the 4096 bytes of scratch, however long the frame is.
    std::memcpy(busy->scratch.data(), data, std::min<size_t>(static_cast<size_t>(length), busy->scratch.size()));
    ++busy->calls;
    // Staying in the callback for 2 ms makes it likely that a close arrives while one is running,
    // which is the case under test.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  const auto playCallback = [](int32_t, const void* data, int32_t length, int32_t, uint32_t, uint32_t, void* user) {
    auto* busy = static_cast<Busy*>(user);
    std::memcpy(busy->scratch.data(), data, std::min<size_t>(static_cast<size_t>(length), busy->scratch.size()));
    ++busy->calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  // Three rounds with new handles and new memory; the live channel goes 0, 1, 0.
  for (int round = 0; round < 3; ++round) {
    auto live = std::make_unique<Busy>();
    auto play = std::make_unique<Busy>();
    VANLINK_HANDLE liveHandle = 0, playHandle = 0, setupHandle = 0, searchHandle = 0;
    ASSERT_EQ(VANLINK_OpenRealPlayDevServerMode(address.c_str(), 6688, round % 2, 0, 1, 0, "", "", &liveHandle),
              VANLINK_OK);
    VANLINK_SetRealDataCallBack(liveHandle, liveCallback, live.get());
    VANLINK_StartRealPlay(liveHandle, 0);
    const RecordFileInfo record = RecordOf("a.cv1", 3);
    ASSERT_EQ(VANLINK_OpenPlaybackDevServerMode(address.c_str(), 6688, &record, 3, 0, 4000, 0, &playHandle),
              VANLINK_OK);
    VANLINK_SetPlaybackDataCallBack(playHandle, playCallback, play.get());
    VANLINK_StartPlayback(playHandle);
    ASSERT_EQ(VANLINK_OpenSetupDevServerMode(address.c_str(), 6688, 1, "", "", 2, 8000, &setupHandle), VANLINK_OK);
    ASSERT_EQ(VANLINK_OpenSearchDevServerMode(address.c_str(), 6688, 2026, 12, 1, 0, 2026, 12, 1, 86400, 1, 2, 98,
                                              &searchHandle),
              VANLINK_OK);
    // Started without any callback set, so the search must also run and close with nobody
    // listening.
    VANLINK_StartSearch(searchHandle);
    // Both streams must be delivering before the closes begin, or nothing would be tested.
    EXPECT_TRUE(WaitUntil([&] { return live->calls > 3 && play->calls > 3; }, 5000));
    // Closed from two threads at once, then the memory goes.
    std::thread other([&] {
      // The memory goes right after the close returns, on the same thread, so the close has to
      // wait for a running callback to end.
      EXPECT_EQ(VANLINK_ClosePlayback(playHandle), VANLINK_OK);
      play.reset();
    });
    EXPECT_EQ(VANLINK_CloseRealPlay(liveHandle), VANLINK_OK);
    live.reset();
    // The thread works on this round's variables by reference, so it must end before the round
    // does.
    other.join();
    EXPECT_EQ(VANLINK_CloseSetup(setupHandle), VANLINK_OK);
    EXPECT_EQ(VANLINK_CloseSearch(searchHandle), VANLINK_OK);
    // Closing a second time gives an error code and leaves other handles alone.
    EXPECT_EQ(VANLINK_CloseRealPlay(liveHandle), VANLINK_ERR_HANDLE) << "a closed handle is gone";
  }

  // A playback closed from its own data callback.
  struct SelfClosing {
    std::atomic<VANLINK_HANDLE> handle{0};
    std::atomic<int> calls{0}, closes{0};
  } self;
  const RecordFileInfo record = RecordOf("a.cv1", 3);
  VANLINK_HANDLE handle = 0;
  ASSERT_EQ(VANLINK_OpenPlaybackDevServerMode(address.c_str(), 6688, &record, 3, 0, 4000, 0, &handle), VANLINK_OK);
  // Stored before the start, since the callback reads it on its very first call.
  self.handle = handle;
  VANLINK_SetPlaybackDataCallBack(
      handle,
      [](int32_t, const void*, int32_t, int32_t, uint32_t, uint32_t, void* user) {
        auto* me = static_cast<SelfClosing*>(user);
        ++me->calls;
        // Only a successful close counts. From inside the callback, the close can't wait for that
        // callback to end, so it has to return while the call is still running.
        if (VANLINK_ClosePlayback(me->handle) == VANLINK_OK) ++me->closes;
      },
      &self);
  VANLINK_StartPlayback(handle);
  EXPECT_TRUE(WaitUntil([&] { return self.closes > 0; }, 5000));
  // The callback counts its call before it closes, so this number already includes the call that
  // did the closing.
  const int callsAtClose = self.calls;
  // Another playback of the unit gets frames meanwhile; the closed one no more calls.
  Collector other;
  const VANLINK_HANDLE otherHandle = StartPlayback(address, "a.cv1", 3, 0, 4000, other);
  // Ten frames of another playback give a stray callback of the closed one time to appear.
  EXPECT_TRUE(other.WaitFor([](auto& frames, auto&) { return frames.size() >= 10; }, 5000));
  VANLINK_ClosePlayback(otherHandle);
  EXPECT_EQ(self.closes, 1);
  EXPECT_EQ(self.calls, callsAtClose) << "no callback after its own close";
}
