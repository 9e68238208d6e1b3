#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "login_service.h"
#include "vanlink/vanlink.h"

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

// True when the service closes a connection it accepted: the read sees the end.
bool ConnectionIsClosedByService(int32_t port) {
  const int fd = Connect(port);
  if (fd < 0) return false;
  char byte;
  const ssize_t got = read(fd, &byte, 1);  // blocks until the service closes it
  close(fd);
  return got == 0;
}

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
  EXPECT_EQ(service.Start(0, 0), VANLINK_ERR_BUSY);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ConnectionIsClosedByService(port));
  EXPECT_EQ(service.AcceptedCount(), 3u);

  service.Stop();
  EXPECT_FALSE(service.IsRunning());
  EXPECT_EQ(service.Port(), 0);
  EXPECT_EQ(Connect(port), -1) << "nothing listens after Stop";
  service.Stop();  // a second stop is harmless
}

TEST(LoginService, RestartsAndTakesTheNextPortOfItsRange) {
  CLoginService first;
  ASSERT_EQ(first.Start(0, 0), VANLINK_OK);
  const int32_t taken = first.Port();
  if (taken >= 65535) GTEST_SKIP() << "no port above the one taken";

  CLoginService second;
  const int32_t result = second.Start(taken, taken + 1);
  if (result != VANLINK_OK) GTEST_SKIP() << "the next port is in use as well";
  EXPECT_EQ(second.Port(), taken + 1);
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
  EXPECT_EQ(service.Start(65535, 70000), VANLINK_ERR_ARGUMENT);
  EXPECT_FALSE(service.IsRunning());
}

TEST(VanlinkCalls, LoginServiceOnItsPublicPort) {
  EXPECT_EQ(VANLINK_StartLoginService(VANLINK_LOGIN_PORT, VANLINK_LOGIN_PORT), VANLINK_ERR_NOT_INITIALIZED);
  ASSERT_EQ(VANLINK_Initialize(-1), VANLINK_OK);
  if (!PortIsFree(VANLINK_LOGIN_PORT)) {
    VANLINK_UnInitialize();
    GTEST_SKIP() << "port 7608 is in use on this machine";
  }
  ASSERT_EQ(VANLINK_StartLoginService(VANLINK_LOGIN_PORT, VANLINK_LOGIN_PORT), VANLINK_OK);
  EXPECT_EQ(VANLINK_StartLoginService(VANLINK_LOGIN_PORT, VANLINK_LOGIN_PORT), VANLINK_ERR_BUSY);
  EXPECT_TRUE(ConnectionIsClosedByService(VANLINK_LOGIN_PORT));
  EXPECT_EQ(VANLINK_StopLoginService(), VANLINK_OK);
  EXPECT_EQ(Connect(VANLINK_LOGIN_PORT), -1);
  EXPECT_EQ(VANLINK_StopLoginService(), VANLINK_OK);

  // UnInitialize stops a running service too.
  ASSERT_EQ(VANLINK_StartLoginService(VANLINK_LOGIN_PORT, VANLINK_LOGIN_PORT), VANLINK_OK);
  EXPECT_EQ(VANLINK_UnInitialize(), VANLINK_OK);
  EXPECT_EQ(Connect(VANLINK_LOGIN_PORT), -1);
  EXPECT_EQ(VANLINK_StartLoginService(VANLINK_LOGIN_PORT, VANLINK_LOGIN_PORT), VANLINK_ERR_NOT_INITIALIZED);
}

TEST(VanlinkRecords, FrameTypesAreLittleEndianFourCCs) {
  EXPECT_EQ(VANLINK_FRAME_VIDEO_KEY, 0x63643030);  // "00dc"
  EXPECT_EQ(VANLINK_FRAME_VIDEO, 0x63643130);      // "01dc"
  EXPECT_EQ(VANLINK_FRAME_AUDIO, 0x63643230);      // "02dc"
}
