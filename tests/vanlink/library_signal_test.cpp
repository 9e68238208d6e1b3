#include <gtest/gtest.h>

#include <csignal>

#include "vanlink/vanlink.h"

namespace {

void HostHandler(int) {}

struct Case {
  const char* name;
  void (*before)(int);  // the host's SIGPIPE handling before the library starts
  void (*after)(int);   // what it must be once the library has started
};

}  // namespace

// A unit that goes away while an encrypted session writes to it raises SIGPIPE (OpenSSL
// sends without MSG_NOSIGNAL): at its default that would end the host.
TEST(LibrarySignals, AHostAtTheDefaultIgnoresSigpipeAndAHostWithItsOwnHandlerKeepsIt) {
  const Case cases[] = {
      {"default", SIG_DFL, SIG_IGN},
      {"ignored", SIG_IGN, SIG_IGN},
      {"own handler", HostHandler, HostHandler},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    signal(SIGPIPE, c.before);
    ASSERT_EQ(VANLINK_Initialize(-1), VANLINK_OK);
    struct sigaction now {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, c.after);
    VANLINK_UnInitialize();
  }
  signal(SIGPIPE, SIG_DFL);
}
