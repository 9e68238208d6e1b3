// Units that dial in must prove who they are: an ID is bound to the key that first
// said HELLO with it, IDs spelled as addresses are refused, and connections that never
// say HELLO cannot crowd out the units that do.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_unit.h"
#include "key_pins.h"
#include "login_service.h"
#include "vanlink/vanlink.h"
#include "vanlink/wire.h"
#include "vanlink/wire_socket.h"


TEST(DialInSecurity, AnIdStaysWithItsKeyAndAnImpostorIsRefused) {
  CKeyPins pins;
  CLoginService service(&pins);
  ASSERT_EQ(service.Start(0, 0), VANLINK_OK);
  const auto realKey = vanlink::UnitKey::Generate(), otherKey = vanlink::UnitKey::Generate();
  vltest::FakeUnit real(service.Port(), realKey);
  ASSERT_EQ(real.Hello("BUS-12"), vanlink::kStatusOk);
  const std::shared_ptr<CUnitConnection> connected = service.FindUnit("BUS-12");
  ASSERT_TRUE(connected);
  const std::shared_ptr<CDialledLink> session = connected->OpenSession();
  ASSERT_TRUE(session);

  for (int attempt = 0; attempt < 3; ++attempt) {
    vltest::FakeUnit impostor(service.Port(), otherKey);
    EXPECT_EQ(impostor.Hello("BUS-12"), vanlink::kStatusKey) << "attempt " << attempt;
    EXPECT_EQ(service.FindUnit("BUS-12"), connected) << "the real unit keeps its connection";
  }
  std::string pinned, presented;
  pins.Get("BUS-12", pinned, presented);
  EXPECT_EQ(pinned, realKey->Fingerprint());
  EXPECT_EQ(presented, otherKey->Fingerprint()) << "the refused key is kept to be shown";

  // The real unit's session still reaches it.
  ASSERT_TRUE(session->Send(vanlink::Kind::Config, 5, vanlink::EncodeText("<q/>", vanlink::kMaxConfigText), 1000));
  vanlink::Message message;
  ASSERT_TRUE(real.Next(message));
  EXPECT_EQ(message.head.kind, vanlink::Kind::Config);
  EXPECT_EQ(message.head.request, 5u);

  // The same key dialling again replaces its own old connection; once the operator
  // accepts the other key, that one is the unit.
  vltest::FakeUnit again(service.Port(), realKey);
  EXPECT_EQ(again.Hello("BUS-12"), vanlink::kStatusOk);
  EXPECT_NE(service.FindUnit("BUS-12"), connected);
  EXPECT_FALSE(real.Next(message)) << "the old connection is closed";
  ASSERT_TRUE(pins.Accept("BUS-12"));
  service.Stop();
  ASSERT_EQ(service.Start(0, 0), VANLINK_OK);
  vltest::FakeUnit renewed(service.Port(), otherKey);
  EXPECT_EQ(renewed.Hello("BUS-12"), vanlink::kStatusOk);
  vltest::FakeUnit old(service.Port(), realKey);
  EXPECT_EQ(old.Hello("BUS-12"), vanlink::kStatusKey) << "the old key is no longer the unit's";
}

TEST(DialInSecurity, IdsThatReadAsAddressesAreRefused) {
  CKeyPins pins;
  CLoginService service(&pins);
  ASSERT_EQ(service.Start(0, 0), VANLINK_OK);
  const struct {
    const char* id;
    int32_t status;
  } cases[] = {
      {"127.0.92.20", vanlink::kStatusIdRefused}, {"10.1.2.3", vanlink::kStatusIdRefused},
      {"::1", vanlink::kStatusIdRefused},         {"fe80::1", vanlink::kStatusIdRefused},
      {"BUS-12", vanlink::kStatusOk},             {"12345", vanlink::kStatusOk},
      {"127.0.92", vanlink::kStatusOk},           {"unit.example", vanlink::kStatusOk},
  };
  for (const auto& test : cases) {
    vltest::FakeUnit unit(service.Port(), vanlink::UnitKey::Generate());
    EXPECT_EQ(unit.Hello(test.id), test.status) << test.id;
    EXPECT_EQ(service.FindUnit(test.id) != nullptr, test.status == vanlink::kStatusOk) << test.id;
  }
  // Such short forms never reach a host by address: a session to them can only be a
  // dialled-in unit's.
  uint32_t address = 0;
  for (const char* id : {"12345", "127.0.92", "0x7f.1"}) EXPECT_FALSE(vanlink::ResolveIPv4(id, address)) << id;
  EXPECT_TRUE(vanlink::ResolveIPv4("127.0.92.20", address));
}

TEST(DialInSecurity, SilentConnectionsGiveWayAndAUnitStillGetsIn) {
  CKeyPins pins;
  CLoginService service(&pins);
  ASSERT_EQ(service.Start(0, 0), VANLINK_OK);
  const size_t waitingLimit = service.WaitingLimit();
  ASSERT_GE(waitingLimit, CLoginService::kMaxWaitingPerSource);
  ASSERT_LT(waitingLimit, service.ConnectionLimit());

  // Silent connections from many sources: far more than may wait.
  std::vector<int> silent;
  for (int source = 2; source < 2 + 30; ++source)
    for (int i = 0; i < 20; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in local{};
      local.sin_family = AF_INET;
      local.sin_addr.s_addr = htonl(0x7F000000u | static_cast<uint32_t>(source) << 8 | 1);
      bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<uint16_t>(service.Port()));
      ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      silent.push_back(fd);
    }
  // A unit dialling in meanwhile gets in at once.
  vltest::FakeUnit unit(service.Port(), vanlink::UnitKey::Generate(), "127.0.1.1");
  ASSERT_TRUE(unit.Secured());
  EXPECT_EQ(unit.Hello("BUS-12"), vanlink::kStatusOk);

  // The service closed all but the newest that may wait.
  size_t open = 0;
  for (const int fd : silent) {
    char byte;
    pollfd watched{fd, POLLIN, 0};
    // A closed one reads its end; an open one has only the handshake's first bytes.
    bool closed = false;
    while (poll(&watched, 1, 0) == 1) {
      const ssize_t got = recv(fd, &byte, 1, MSG_DONTWAIT);
      if (got <= 0) {
        closed = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
      }
    }
    if (!closed) ++open;
    close(fd);
  }
  EXPECT_LE(open, waitingLimit);
}
