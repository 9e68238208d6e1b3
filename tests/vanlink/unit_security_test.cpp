// The device link lets no one in: a unit's key pinned on first contact and a changed
// one refused until accepted, an impostor of a dialled-in unit refused while the unit
// keeps its sessions, logins never in clear on the wire, a flood of silent connections
// that leaves the operator's units working, and a paused playback that holds little.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "avfile_fixtures.h"
#include "fake_unit.h"
#include "sessions.h"
#include "unit_sim_fixture.h"
#include "vanlink/vanlink.h"
#include "vanlink/wire_socket.h"

using vltest::Collector;
using vltest::LibraryScope;
using vltest::SimulatedUnit;
using vltest::UniqueLoopback;

namespace {


// The result of opening a configuration session to address (closed again at once).
int32_t OpenSetup(const std::string& address, uint16_t port = 6688, const char* user = "",
                  const char* password = "") {
  VANLINK_HANDLE handle = 0;
  const int32_t result = VANLINK_OpenSetupDevServerMode(address.c_str(), port, 1, user, password, 2, 3000, &handle);
  if (handle) VANLINK_CloseSetup(handle);
  return result;
}

struct UnitKey {
  std::string pinned, presented;
};
UnitKey KeyOf(const std::string& unit) {
  char pinned[VANLINK_FINGERPRINT_SIZE] = {}, presented[VANLINK_FINGERPRINT_SIZE] = {};
  EXPECT_EQ(VANLINK_GetUnitKey(unit.c_str(), pinned, presented), VANLINK_OK);
  return {pinned, presented};
}

// What the search reports of the unit at address: its record.
DeviceInfoRecord Discover(const std::string& address) {
  struct Found {
    std::mutex lock;
    std::vector<DeviceInfoRecord> records;
  } found;
  VANLINK_SetSearchAddresses(address.c_str());
  VANLINK_SetSearchCallBack(
      [](const DeviceInfoRecord* record, int32_t status, void* user) {
        auto* self = static_cast<Found*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        if (status >= 0 && record) self->records.push_back(*record);
      },
      &found);
  VANLINK_StartSearchDevice(6688);
  for (int i = 0; i < 300; ++i) {
    {
      std::lock_guard<std::mutex> guard(found.lock);
      if (!found.records.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  VANLINK_StopSearchDevice();
  std::lock_guard<std::mutex> guard(found.lock);
  return found.records.empty() ? DeviceInfoRecord{} : found.records[0];
}

// A TCP relay from listen:6688 to target:6688 that keeps every byte it carries.
class WireTap {
 public:
  WireTap(const std::string& listen, const std::string& target) : m_target(target) {
    m_listen = vanlink::ListenTcp(listen, 6688, 16);
    EXPECT_GE(m_listen, 0);
    m_thread = std::thread([this] { Run(); });
  }
  ~WireTap() {
    m_stop = true;
    m_thread.join();
    close(m_listen);
  }
  std::string Bytes() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bytes;
  }

 private:
  void Run() {
    std::vector<std::pair<int, int>> pairs;
    while (!m_stop) {
      std::vector<pollfd> watched{{m_listen, POLLIN, 0}};
      for (const auto& [a, b] : pairs) {
        watched.push_back({a, POLLIN, 0});
        watched.push_back({b, POLLIN, 0});
      }
      if (poll(watched.data(), watched.size(), 50) <= 0) continue;
      const size_t polled = pairs.size();  // the pairs watched above; one accepted now waits a turn
      if (watched[0].revents & POLLIN) {
        const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        const int unit = client >= 0 ? vanlink::ConnectTcp(m_target, 6688, 2000) : -1;
        if (unit >= 0) {
          const int blocking = fcntl(unit, F_GETFL) & ~O_NONBLOCK;
          fcntl(unit, F_SETFL, blocking);
          pairs.emplace_back(client, unit);
        } else if (client >= 0) {
          close(client);
        }
      }
      for (size_t i = 0; i < polled; ++i)
        for (int side = 0; side < 2; ++side) {
          if (!(watched[1 + 2 * i + side].revents & (POLLIN | POLLHUP))) continue;
          const int from = side ? pairs[i].second : pairs[i].first, to = side ? pairs[i].first : pairs[i].second;
          char chunk[65536];
          const ssize_t got = recv(from, chunk, sizeof chunk, MSG_DONTWAIT);
          if (got > 0) {
            (void)!write(to, chunk, static_cast<size_t>(got));
            std::lock_guard<std::mutex> guard(m_lock);
            m_bytes.append(chunk, static_cast<size_t>(got));
          } else if (got == 0) {
            shutdown(to, SHUT_WR);
          }
        }
    }
    for (const auto& [a, b] : pairs) {
      close(a);
      close(b);
    }
  }
  const std::string m_target;
  int m_listen = -1;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;
  std::string m_bytes;
  std::thread m_thread;
};

// A playback that watches its receiver's passes: those in which it held back, and the
// most it held at any pass.
class WatchedPlayback : public CPlaybackSession {
 public:
  using CPlaybackSession::CPlaybackSession;
  // Until the receiver has held back `passes` times (bounded); false when it did not.
  bool WaitForHeldPasses(int passes, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_watchLock);
    return m_passed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_heldPasses >= passes; });
  }
  size_t MostHeld() {
    std::lock_guard<std::mutex> guard(m_watchLock);
    return m_mostHeld;
  }

 protected:
  bool HoldingBack() override {
    const bool holding = CPlaybackSession::HoldingBack();
    {
      std::lock_guard<std::mutex> guard(m_watchLock);
      m_mostHeld = std::max(m_mostHeld, HeldBytes());
      if (holding) ++m_heldPasses;
    }
    m_passed.notify_all();
    return holding;
  }

 private:
  std::mutex m_watchLock;  // guards the two counts; the receiver and the test
  std::condition_variable m_passed;
  int m_heldPasses = 0;
  size_t m_mostHeld = 0;
};

}  // namespace

TEST(UnitKeys, AChangedKeyIsRefusedWithBothFingerprintsUntilAccepted) {
  LibraryScope library;
  const avtest::TempFolder folder("lumo-keys");
  const std::string address = UniqueLoopback(60), keyFile = folder.Path("unit.key");
  std::string first;
  {
    SimulatedUnit unit({"--listen", address, "--key", keyFile});
    first = Discover(address).keyFingerprint;
    ASSERT_EQ(first.size(), 64u) << "the search shows the key the unit says it holds";
    EXPECT_EQ(OpenSetup(address), VANLINK_OK);
    EXPECT_EQ(KeyOf(address).pinned, first) << "pinned on first contact";
  }
  std::string second;
  {
    SimulatedUnit impostor({"--listen", address, "--other-key"});
    second = Discover(address).keyFingerprint;
    ASSERT_NE(second, first);
    for (int attempt = 0; attempt < 3; ++attempt) EXPECT_EQ(OpenSetup(address), VANLINK_ERR_KEY);
    Collector collector;
    RecordFileInfo record{};
    std::strcpy(record.fileName, "b.264");
    VANLINK_HANDLE handle = 0;
    ASSERT_EQ(VANLINK_OpenPlaybackDevServerMode(address.c_str(), 6688, &record, 1, 0, 1000, 0, &handle), VANLINK_OK);
    VANLINK_SetPlaybackMsgCallBack(handle, Collector::Event, &collector);
    VANLINK_SetPlaybackDataCallBack(handle, Collector::Playback, &collector);
    ASSERT_EQ(VANLINK_StartPlayback(handle), VANLINK_OK);
    EXPECT_TRUE(collector.WaitFor([](auto&, auto& events) { return !events.empty(); }, 5000));
    VANLINK_ClosePlayback(handle);
    EXPECT_EQ(collector.Events(), std::vector<int32_t>{VANLINK_EVENT_KEY_REFUSED});
    EXPECT_EQ(collector.FrameCount(), 0u);
    const UnitKey key = KeyOf(address);
    EXPECT_EQ(key.pinned, first);
    EXPECT_EQ(key.presented, second) << "both fingerprints to show";

    ASSERT_EQ(VANLINK_AcceptUnitKey(address.c_str()), VANLINK_OK);
    EXPECT_EQ(OpenSetup(address), VANLINK_OK) << "the accepted key is the unit's now";
    EXPECT_EQ(KeyOf(address).pinned, second);
    EXPECT_EQ(VANLINK_AcceptUnitKey(address.c_str()), VANLINK_ERR_STATE) << "nothing left to accept";
  }
  SimulatedUnit unit({"--listen", address, "--key", keyFile});
  EXPECT_EQ(OpenSetup(address), VANLINK_ERR_KEY) << "the first key, refused now";
  ASSERT_EQ(VANLINK_ForgetUnit(address.c_str()), VANLINK_OK);
  EXPECT_EQ(OpenSetup(address), VANLINK_OK) << "a forgotten unit is pinned again as new";
  EXPECT_EQ(KeyOf(address).pinned, first);
}

TEST(UnitKeys, PinsOutliveARestartInTheirFile) {
  const avtest::TempFolder folder("lumo-pins");
  const std::string address = UniqueLoopback(61), store = folder.Path("unit_keys");
  SimulatedUnit unit({"--listen", address, "--other-key"});
  {
    LibraryScope library;
    ASSERT_EQ(VANLINK_SetKeyStore(store.c_str()), VANLINK_OK);
    ASSERT_EQ(OpenSetup(address), VANLINK_OK);
  }
  struct stat info {};
  ASSERT_EQ(stat(store.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the user's alone";
  LibraryScope library;
  ASSERT_EQ(VANLINK_SetKeyStore(store.c_str()), VANLINK_OK);
  EXPECT_EQ(KeyOf(address).pinned, Discover(address).keyFingerprint);
}

TEST(UnitKeys, AnImpostorOfADialledInUnitIsRefusedAndTheUnitKeepsItsSessions) {
  LibraryScope library;
  ASSERT_EQ(VANLINK_StartLoginService(0, 0), VANLINK_OK);
  const int32_t port = VANLINK_GetLoginServicePort();
  SimulatedUnit unit({"--dial", "127.0.0.1:" + std::to_string(port), "--id", "BUS-7"});
  Collector live;
  VANLINK_HANDLE liveHandle = 0;
  ASSERT_EQ(VANLINK_OpenRealPlayDevServerMode("BUS-7", 6688, 0, 0, 1, 0, "", "", &liveHandle), VANLINK_OK);
  VANLINK_SetRealDataCallBack(liveHandle, Collector::Live, &live);
  ASSERT_EQ(VANLINK_StartRealPlay(liveHandle, 0), VANLINK_OK);
  ASSERT_TRUE(live.WaitFor([](auto& frames, auto&) { return frames.size() >= 5; }, 5000));

  const auto otherKey = vanlink::UnitKey::Generate();
  for (int attempt = 0; attempt < 3; ++attempt) {
    vltest::FakeUnit impostor(port, otherKey);
    EXPECT_EQ(impostor.Hello("BUS-7"), vanlink::kStatusKey);
  }
  EXPECT_EQ(KeyOf("BUS-7").presented, otherKey->Fingerprint()) << "the refused claimant is shown";
  for (int open = 0; open < 11; ++open) EXPECT_EQ(OpenSetup("BUS-7"), VANLINK_OK) << "open " << open;
  const size_t before = live.FrameCount();
  EXPECT_TRUE(live.WaitFor([&](auto& frames, auto&) { return frames.size() >= before + 5; }, 5000))
      << "the live channel goes on";
  VANLINK_CloseRealPlay(liveHandle);
}

TEST(UnitLink, TheLoginNeverCrossesTheWireInClear) {
  LibraryScope library;
  const std::string unitAddress = UniqueLoopback(62), tapAddress = UniqueLoopback(63);
  const std::string user = "fleet-operator", password = "Tr0ub4dor-and-3";
  SimulatedUnit unit({"--listen", unitAddress, "--user", user, "--password", password});
  WireTap tap(tapAddress, unitAddress);
  ASSERT_EQ(OpenSetup(tapAddress, 6688, user.c_str(), password.c_str()), VANLINK_OK);
  VANLINK_HANDLE handle = 0;
  ASSERT_EQ(VANLINK_OpenRealPlayDevServerMode(tapAddress.c_str(), 6688, 0, 0, 1, 0, user.c_str(), password.c_str(),
                                              &handle),
            VANLINK_OK);
  VANLINK_CloseRealPlay(handle);
  EXPECT_EQ(OpenSetup(tapAddress, 6688, user.c_str(), "wrong"), VANLINK_ERR_USER);
  const std::string bytes = tap.Bytes();
  ASSERT_GT(bytes.size(), 1000u) << "the tap saw the sessions";
  EXPECT_EQ(bytes.find(password), std::string::npos);
  EXPECT_EQ(bytes.find(user), std::string::npos);
  EXPECT_EQ(bytes.find("VariCfgSec"), std::string::npos);
}

TEST(UnitLink, AFloodOfSilentConnectionsLeavesTheChosenUnitsWorking) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max < 2600) GTEST_SKIP() << "the descriptor limit is too low for the flood";
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  LibraryScope library;
  ASSERT_EQ(VANLINK_StartLoginService(0, 0), VANLINK_OK);
  const int32_t port = VANLINK_GetLoginServicePort();
  const std::string address = UniqueLoopback(64);
  SimulatedUnit chosen({"--listen", address});

  std::vector<int> flood;
  for (int i = 0; i < 1100; ++i) {
    const int fd = vanlink::ConnectTcp("127.0.0.1", static_cast<uint16_t>(port), 2000);
    if (fd >= 0) flood.push_back(fd);
  }
  EXPECT_GE(flood.size(), 1000u);
  // While the flood waits: the unit by address opens at once, and a unit dials in.
  for (int open = 0; open < 5; ++open) EXPECT_EQ(OpenSetup(address), VANLINK_OK) << "open " << open;
  SimulatedUnit dialled({"--dial", "127.0.0.1:" + std::to_string(port), "--id", "VAN-9"});
  EXPECT_EQ(OpenSetup("VAN-9"), VANLINK_OK);
  for (const int fd : flood) close(fd);
}

TEST(UnitPlayback, APausedPlaybackHoldsLittleAndCompletesAfterTheResume) {
  LibraryScope library;
  const std::string address = UniqueLoopback(65);
  // A hostile unit: it goes on sending, as fast as it can, while paused.
  SimulatedUnit unit({"--listen", address, "--hostile", "--unpaced"});
  const size_t total = avtest::ReadAll(vltest::Recordings() + "/b.264").size();
  constexpr size_t kHeld = 16 * 1024;
  SessionTarget target;
  target.address = address;
  vanlink::PlayStart request;
  request.fileName = "b.264";
  request.channelMask = 1;
  request.endMs = 3000;
  auto session = std::make_shared<WatchedPlayback>(target, UnitDirectory{}, request, kHeld);
  Collector collector;
  session->SetEventCallback(Collector::Event, &collector);
  session->SetDataCallback(Collector::Playback, &collector);
  session->Pause(true);
  ASSERT_EQ(session->Start(), VANLINK_OK);
  ASSERT_TRUE(collector.WaitFor([](auto&, auto& events) { return !events.empty(); }, 5000));
  // Once its share is full the receiver holds back pass after pass, reading nothing.
  EXPECT_TRUE(session->WaitForHeldPasses(10, 10000)) << "the unit did send";
  EXPECT_GE(session->MostHeld(), kHeld);
  EXPECT_LE(session->MostHeld(), kHeld + 2 * vanlink::MaxPayload(static_cast<uint8_t>(vanlink::Kind::Frame)))
      << "held no more than its share and a message or two";
  EXPECT_EQ(collector.FrameCount(), 0u) << "nothing delivered while paused";
  session->Pause(false);
  EXPECT_TRUE(collector.WaitFor([](auto&, auto& events) { return events.size() >= 2; }, 8000));
  session->Close();
  EXPECT_EQ(collector.Events(), (std::vector<int32_t>{VANLINK_EVENT_CONNECTED, VANLINK_EVENT_FINISHED}));
  EXPECT_EQ(collector.FrameCount(), total + 1) << "every frame once, after the stream information";
}
