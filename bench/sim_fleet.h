#pragma once

// The set-up the device library's benchmarks at scale share (bench_vanlink with its
// dialled-in units, bench_jt808 with its JT/T terminals): the simulated sources run in
// a child process, so that the processor time measured is the library's alone; they
// listen on loopback addresses of this process's own; the live channels play one
// recording of eight identical channels.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "eight_channel_recording.h"
#include "fixtures/stream_recipe.h"
#include "fixtures/temp_folder.h"
#include "peer_process.h"

// LUMO_BENCH_SMOKE set: one short run, to show that the benchmark still works.
inline bool Smoke() { return std::getenv("LUMO_BENCH_SMOKE") != nullptr; }

// prefix, then index in digits decimal digits with leading zeros ("SIM-007").
inline std::string Numbered(const std::string& prefix, int digits, int index) {
  std::string number = std::to_string(index);
  if (number.size() < static_cast<size_t>(digits)) number.insert(0, static_cast<size_t>(digits) - number.size(), '0');
  return prefix + number;
}

// User and system time of this process so far, in seconds.
inline double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return CpuSeconds(usage);
}

// 127.A.B.host, with A.B from this process's id: fixed once, before the fork, so that
// the child listens where the parent asks, and apart from other runs on the machine.
inline std::string OwnLoopback(int host) {
  static const unsigned pid = static_cast<unsigned>(getpid());
  return "127." + std::to_string(16 + (pid >> 8) % 224) + "." + std::to_string(pid & 0xFF) + "." +
         std::to_string(host);
}

// folder/live.cv1: eight identical channels, 4 s of 704 x 576 H.264 at 2 Mbit/s and
// 25 pictures a second.
inline bool MakeLiveRecording(const lumo_fixtures::TempFolder& folder) {
  const auto units = lumo_fixtures::MakeAccessUnits(
      {.source = "testsrc2=size=704x576:rate=25:duration=4", .bitRate = "2M", .preset = "ultrafast",
       .delimiters = true},
      folder.Path("live.264"));
  return WriteEightChannelRecording(units, folder.Path("live.cv1"));
}

// The child that runs the sources. It gets the port of the service to dial first, then
// runs until the parent closes the pipe (Stop, or the parent's end).
class SourceProcess {
 public:
  // run(control) is the child's whole life: it reads the port from control, then
  // waits for its end there; it never returns.
  template <class Run>
  bool Start(Run run) {
    int control[2];
    if (pipe(control) != 0) return false;
    m_child = fork();
    if (m_child == 0) {
      close(control[1]);
      run(control[0]);
      _exit(0);
    }
    close(control[0]);
    m_control = control[1];
    return m_child > 0;
  }
  void SendPort(uint16_t port) { (void)!write(m_control, &port, sizeof port); }
  void Stop() {
    if (m_control < 0) return;
    close(m_control);
    m_control = -1;
    int status = 0;
    waitpid(m_child, &status, 0);
  }
  ~SourceProcess() { Stop(); }

 private:
  pid_t m_child = -1;
  int m_control = -1;
};
