// The protocol's refusals end to end: a simulator refuses another version, the library
// refuses a hostile unit's answers, and the simulator refuses a bad command line.

#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/byte_writer.h"
#include "unit_sim_fixture.h"
#include "vanlink/wire.h"
#include "vanlink/wire_socket.h"

using vltest::LibraryScope;
using vltest::SimulatedUnit;
using vltest::UniqueLoopback;

TEST(UnitProtocol, TheSimulatorRefusesAnotherVersionClearly) {
  const std::string address = UniqueLoopback(30);
  SimulatedUnit unit({"--listen", address});
  const std::unique_ptr<vanlink::Channel> channel = vltest::ConnectAsPlayer(address, 6688);
  ASSERT_TRUE(channel);
  std::vector<uint8_t> hello = vanlink::EncodeMessage(vanlink::Kind::Login, 1, 1,
                                                      vanlink::Encode(vanlink::Login{vanlink::SessionKind::Live, "", ""}));
  hello[4] = 1;  // version 1, before TLS
  ASSERT_TRUE(vanlink::SendAll(*channel, hello, 1000));
  vanlink::MessageStream stream(*channel);
  vanlink::Message answer;
  ASSERT_EQ(stream.Receive(answer, 3000), vanlink::MessageStream::Result::Message);
  EXPECT_EQ(answer.head.kind, vanlink::Kind::Error);
  vanlink::Status status;
  ASSERT_TRUE(vanlink::Decode(answer.payload, status));
  EXPECT_EQ(status.code, vanlink::kStatusVersion);
  EXPECT_EQ(status.text, "unsupported version");
  EXPECT_EQ(stream.Receive(answer, 3000), vanlink::MessageStream::Result::Closed);
}

// A unit that answers the login with the given bytes, once.
class HostileUnit {
 public:
  HostileUnit(const std::string& address, std::vector<uint8_t> answer) : m_answer(std::move(answer)) {
    m_listen = vanlink::ListenTcp(address, 6688, 4);
    EXPECT_GE(m_listen, 0);
    m_thread = std::thread([this] { Serve(); });
  }
  ~HostileUnit() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    close(m_listen);
  }
  // Once its one connection has ended: whether the library answered with ERROR.
  bool Refused() {
    if (m_thread.joinable()) m_thread.join();
    return m_refused;
  }

 private:
  void Serve() {
    int fd = -1;
    for (int i = 0; i < 100 && fd < 0 && !m_stop; ++i) {
      fd = accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (fd < 0) return;
    const std::unique_ptr<vanlink::Channel> channel = vanlink::Channel::Server(fd, *m_key);
    if (!channel || !channel->HandshakeWithin(3000)) return;
    vanlink::MessageStream stream(*channel);
    vanlink::Message login;
    if (stream.Receive(login, 3000) == vanlink::MessageStream::Result::Message) {
      vanlink::SendAll(*channel, m_answer, 1000);
      vanlink::Message reply;
      m_refused = stream.Receive(reply, 3000) == vanlink::MessageStream::Result::Message &&
                  reply.head.kind == vanlink::Kind::Error;
    }
  }
  const std::shared_ptr<vanlink::UnitKey> m_key = vanlink::UnitKey::Generate();
  std::vector<uint8_t> m_answer;
  int m_listen = -1;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_refused{false};
  std::thread m_thread;
};

TEST(UnitProtocol, TheLibraryRefusesAHostileUnitsAnswers) {
  // The library's clock stands still: only a refusal, never the time-out, ends an open.
  vltest::LibraryClockScope time;
  LibraryScope library;
  std::vector<uint8_t> huge = vanlink::EncodeMessage(vanlink::Kind::LoginReply, 1, 1);
  huge[0] = huge[1] = huge[2] = huge[3] = 0xFF;  // a reply of 4 GB
  std::vector<uint8_t> unknown = vanlink::EncodeMessage(vanlink::Kind::LoginReply, 1, 1);
  unknown[5] = 0x99;
  lumo::LeWriter longText;
  longText.I32(0);
  longText.U16(250);  // a status text over its 200 bytes
  for (int i = 0; i < 250; ++i) longText.U8('x');
  const std::vector<uint8_t> answers[] = {huge, unknown,
                                          vanlink::EncodeMessage(vanlink::Kind::LoginReply, 1, 1, longText.Result())};
  int index = 31;
  for (const auto& answer : answers) {
    const std::string address = UniqueLoopback(index++);
    HostileUnit unit(address, answer);
    VANLINK_HANDLE handle = 0;
    std::future<int32_t> opened = std::async(std::launch::async, [&] {
      return VANLINK_OpenSetupDevServerMode(address.c_str(), 6688, 1, "", "", 2, 3000, &handle);
    });
    const bool refused = opened.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!refused) time.clock.Advance(3000);  // the time-out ends it, so that the test goes on
    EXPECT_TRUE(refused) << "refused at once, not left to the timeout";
    EXPECT_EQ(opened.get(), VANLINK_ERR_CONNECT);
    EXPECT_EQ(handle, 0);
    if (&answer != &answers[2]) {
      EXPECT_TRUE(unit.Refused()) << "the library answers a broken stream with ERROR";
    }
  }
}

TEST(UnitProtocol, TheSimulatorRefusesABadCommandLine) {
  // Exit status 1 stands for a command line that makes no sense, 2 for a recordings folder that
  // does not exist, 0 for the help text.
  const struct {
    std::vector<std::string> arguments;
    int status;
  } cases[] = {
      {{}, 1},
      {{"--recordings", vltest::Recordings(), "--listen", "not-an-address"}, 1},
      {{"--recordings", vltest::Recordings(), "--channels", "9"}, 1},
      {{"--recordings", vltest::Recordings(), "--user", "someone"}, 1},
      {{"--recordings", vltest::Recordings(), "--dial", "127.0.0.1"}, 1},
      {{"--recordings", vltest::Recordings(), "--bogus", "1"}, 1},
      {{"--recordings", "/nonexistent/folder"}, 2},
      {{"--help"}, 0},
  };
  for (const auto& test : cases) {
    std::vector<std::string> command = {LUMO_UNIT_SIM};
    command.insert(command.end(), test.arguments.begin(), test.arguments.end());
    std::string output;
    // Runs the program directly and waits for its end, since the exit status and the printed text
    // are what is tested.
    EXPECT_EQ(avtest::RunProgram(command, &output, lumo_fixtures::Capture::OutputAndErrors), test.status) << output;
    EXPECT_FALSE(output.empty()) << "every refusal says why";
  }
}
