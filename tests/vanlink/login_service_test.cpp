/*
 * Exercises the login service over real loopback connections: choosing a port, refusing a unit of
 * another protocol version, stopping, starting again and running out of descriptors. The service
 * tests mostly start on port 0 and read the port back, while the test of the library calls needs
 * the fixed public port and skips when that is taken. ConnectionIsClosedByService plays the unit
 * through TLS and the first message, and a refused Connect shows that nothing listens any more.
 * The descriptor test runs in a forked child, since it lowers a limit of the whole process.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>
#include <vector>

#include "login_service.h"
#include "vanlink/vanlink.h"
#include "vanlink/wire.h"
#include "vanlink/wire_socket.h"

namespace {

// Connects to 127.0.0.1:port; -1 when refused.
int Connect(int32_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True when the service refuses a unit that speaks another protocol version inside
// TLS: it answers ERROR ("unsupported version") and closes the connection.
bool ConnectionIsClosedByService(int32_t port) {
  const int fd = Connect(port);
  if (fd < 0) return false;
  // Switched only after the connect, which could therefore block until it was accepted or refused.
  fcntl(fd, F_SETFL, O_NONBLOCK);
  // The key is generated on the first call and reused by the later ones. The unit opens the TCP
  // connection but takes the server's side of TLS, so it is the one that needs a key.
  static const std::shared_ptr<vanlink::UnitKey> key = vanlink::UnitKey::Generate();
  const std::unique_ptr<vanlink::Channel> channel = vanlink::Channel::Server(fd, *key);
  if (!channel || !channel->HandshakeWithin(3000)) return false;
  // The fifth byte is the version and the sixth the kind; the bytes not listed are zero, the
  // payload length among them.
  const uint8_t head[16] = {0, 0, 0, 0, 9, 0x10};  // version 9, LOGIN, no payload
  if (!vanlink::SendAll(*channel, head, sizeof head, 1000)) return false;
  vanlink::MessageStream stream(*channel);
  vanlink::Message answer;
  vanlink::Status status;
  // The checks run in order and stop at the first that fails: a message, of kind Error, that
  // decodes, with the version status. Only then does the second Receive ask whether the connection
  // was closed after the answer.
  return stream.Receive(answer, 3000) == vanlink::MessageStream::Result::Message &&
         answer.head.kind == vanlink::Kind::Error && vanlink::Decode(answer.payload, status) &&
         status.code == vanlink::kStatusVersion && stream.Receive(answer, 3000) == vanlink::MessageStream::Result::Closed;
}

// Tries the port by running the service itself on it, so the answer holds for the way the service
// binds.
bool PortIsFree(int32_t port) {
  CLoginService probe;
  if (probe.Start(port, port) != VANLINK_OK) return false;
  probe.Stop();
  return true;
}

}  // namespace

TEST(LoginService, AcceptsAndClosesConnectionsOnAnEphemeralPort) {
  CLoginService service;
  ASSERT_EQ(service.Start(0, 0), VANLINK_OK);
  const int32_t port = service.Port();
  ASSERT_GT(port, 0);
  EXPECT_TRUE(service.IsRunning());
  // A second start while running is refused and leaves the service on its port, as the connections
  // that follow show.
  EXPECT_EQ(service.Start(0, 0), VANLINK_ERR_BUSY);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ConnectionIsClosedByService(port));
  EXPECT_EQ(service.AcceptedCount(), 3u);

  service.Stop();
  EXPECT_FALSE(service.IsRunning());
  EXPECT_EQ(service.Port(), 0);
  EXPECT_EQ(Connect(port), -1) << "nothing listens after Stop";
  service.Stop();  // a second stop is harmless
}

// The first service holds a port so that the second, given a range of two, has to move on to the
// next one.
TEST(LoginService, RestartsAndTakesTheNextPortOfItsRange) {
  CLoginService first;
  ASSERT_EQ(first.Start(0, 0), VANLINK_OK);
  const int32_t taken = first.Port();
  if (taken >= 65535) GTEST_SKIP() << "no port above the one taken";

  CLoginService second;
  const int32_t result = second.Start(taken, taken + 1);
  if (result != VANLINK_OK) GTEST_SKIP() << "the next port is in use as well";
  EXPECT_EQ(second.Port(), taken + 1);
  // While it runs, the second service answers busy; once stopped, the same call gets as far as the
  // port and fails with a socket error.
  EXPECT_EQ(second.Start(taken, taken), VANLINK_ERR_BUSY);
  second.Stop();
  EXPECT_EQ(second.Start(taken, taken), VANLINK_ERR_SOCKET) << "the port held by the first service";

  first.Stop();
  ASSERT_EQ(first.Start(taken, taken), VANLINK_OK) << "the same port again right after a stop";
  EXPECT_TRUE(ConnectionIsClosedByService(taken));
}

TEST(LoginService, RejectsPortsOutOfRange) {
  CLoginService service;
  EXPECT_EQ(service.Start(-1, 0), VANLINK_ERR_ARGUMENT);
  EXPECT_EQ(service.Start(65536, 65536), VANLINK_ERR_ARGUMENT);
  // Here the first port is valid and only the end of the range is too high, so both ends have to
  // be checked.
  EXPECT_EQ(service.Start(65535, 70000), VANLINK_ERR_ARGUMENT);
  EXPECT_FALSE(service.IsRunning());
}

TEST(VanlinkCalls, LoginServiceOnItsPublicPort) {
  EXPECT_EQ(VANLINK_StartLoginService(VANLINK_LOGIN_PORT, VANLINK_LOGIN_PORT), VANLINK_ERR_NOT_INITIALIZED);
  ASSERT_EQ(VANLINK_Initialize(-1), VANLINK_OK);
  if (!PortIsFree(VANLINK_LOGIN_PORT)) {
    // GTEST_SKIP returns from the test, so the library has to be shut down before it.
    VANLINK_UnInitialize();
    GTEST_SKIP() << "port 7608 is in use on this machine";
  }
  ASSERT_EQ(VANLINK_StartLoginService(VANLINK_LOGIN_PORT, VANLINK_LOGIN_PORT), VANLINK_OK);
  EXPECT_EQ(VANLINK_StartLoginService(VANLINK_LOGIN_PORT, VANLINK_LOGIN_PORT), VANLINK_ERR_BUSY);
  EXPECT_TRUE(ConnectionIsClosedByService(VANLINK_LOGIN_PORT));
  EXPECT_EQ(VANLINK_StopLoginService(), VANLINK_OK);
  EXPECT_EQ(Connect(VANLINK_LOGIN_PORT), -1);
  // Stopping a service that is not running succeeds as well.
  EXPECT_EQ(VANLINK_StopLoginService(), VANLINK_OK);

  // UnInitialize stops a running service too.
  ASSERT_EQ(VANLINK_StartLoginService(VANLINK_LOGIN_PORT, VANLINK_LOGIN_PORT), VANLINK_OK);
  EXPECT_EQ(VANLINK_UnInitialize(), VANLINK_OK);
  EXPECT_EQ(Connect(VANLINK_LOGIN_PORT), -1);
  EXPECT_EQ(VANLINK_StartLoginService(VANLINK_LOGIN_PORT, VANLINK_LOGIN_PORT), VANLINK_ERR_NOT_INITIALIZED);
}

// Run in a child process, whose descriptors it exhausts: 0 when the service stayed
// calm while a connection waited that it could not accept, and accepted it once
// descriptors came back.
int ServiceUnderDescriptorExhaustion() {
  // Each way of failing has its own code, as the parent sees only the exit status: 10 to 12 for
  // the preparation, 13 for a connection accepted too early, 14 for too many wake-ups, 15 for too
  // much processor time, 16 for no recovery.
  CLoginService service;
  if (service.Start(0, 0) != VANLINK_OK) return 10;
  // The client socket is made before the descriptors run out, as it could not be made afterwards.
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const rlimit limit{64, 64};
  if (client < 0 || setrlimit(RLIMIT_NOFILE, &limit) != 0) return 11;
  std::vector<int> filler;
  // Duplicates the client until dup fails, which leaves the service no descriptor for an accepted
  // connection.
  for (int fd; (fd = dup(client)) >= 0;) filler.push_back(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(service.Port()));
  // This succeeds without an accept, because the kernel completes the connection and queues it on
  // the listening socket. The socket then stays readable, which would make a plain poll loop spin.
  if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 12;

  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the first refusal has happened
  const uint64_t wakesBefore = service.WakeCount();
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  getrusage(RUSAGE_SELF, &after);
  const uint64_t wakes = service.WakeCount() - wakesBefore;
  const auto micros = [](const timeval& t) { return t.tv_sec * 1000000L + t.tv_usec; };
  const long cpu = micros(after.ru_utime) + micros(after.ru_stime) - micros(before.ru_utime) - micros(before.ru_stime);
  if (service.AcceptedCount() != 0) return 13;
  if (wakes > 20) {
    fprintf(stderr, "%llu poll wake-ups in a second without descriptors\n", static_cast<unsigned long long>(wakes));
    return 14;
  }
  // 200000 us is a fifth of one processor over the second measured.
  if (cpu > 200000) {
    fprintf(stderr, "%ld us of processor time in a second without descriptors\n", cpu);
    return 15;
  }
  for (const int fd : filler) close(fd);
  // Gives the service up to 40 * 50 ms, or 2 seconds, to notice that descriptors are back.
  for (int i = 0; i < 40 && service.AcceptedCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return service.AcceptedCount() == 1 ? 0 : 16;
}

TEST(LoginService, StaysCalmWithoutFileDescriptorsAndRecovers) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit ends the child at once, so it does not run the parent's exit handlers or go on with the
  // remaining tests.
  if (child == 0) _exit(ServiceUnderDescriptorExhaustion());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's code in ServiceUnderDescriptorExhaustion";
}

TEST(VanlinkRecords, FrameTypesAreLittleEndianFourCCs) {
  // The first character is in the lowest byte: 0x30 0x30 0x64 0x63 in memory reads "00dc".
  EXPECT_EQ(VANLINK_FRAME_VIDEO_KEY, 0x63643030);  // "00dc"
  EXPECT_EQ(VANLINK_FRAME_VIDEO, 0x63643130);      // "01dc"
  EXPECT_EQ(VANLINK_FRAME_AUDIO, 0x63643230);      // "02dc"
}
