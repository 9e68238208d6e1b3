/*
 * Runs the shared start-up steps of the simulators and checks their numeric options.
 * BlockStopSignals must run before any thread is made, since only threads created afterwards
 * inherit its mask.
 */
#include "sim_start.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "recordings.h"

int ReportOptions(const std::string& message) {
  const bool help = message.rfind("usage:", 0) == 0;
  std::fputs(message.c_str(), help ? stdout : stderr);
  return help ? 0 : 1;
}

sigset_t BlockStopSignals(std::initializer_list<int> extra) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  for (const int signal : extra) sigaddset(&signals, signal);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return signals;
}

bool LoadRecordings(const char* program, const std::string& folder, CRecordings& recordings) {
  AVFILE_Initialize();
  std::string error;
  if (recordings.Load(folder, error)) return true;
  std::fprintf(stderr, "%s: %s\n", program, error.c_str());
  return false;
}

bool ParseNumber(const char* text, long min, long max, int& out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // errno catches a value too large for long, end == text an empty string, and *end trailing
  // characters, so "12x" fails; leading spaces pass, as strtol skips them.
  if (errno || !end || *end || end == text || value < min || value > max) return false;
  out = static_cast<int>(value);
  return true;
}
