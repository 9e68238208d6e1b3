/*
 * Starts a simulator as a child process, connects to it and records what it delivers. The
 * constructor forks the program and reads its standard output until a first line arrives, and the
 * other unit methods then act on the stored process id. That id is -1 once the child has been
 * waited for, which keeps later calls from signalling a process that is gone. The collector's
 * callbacks append under one mutex and wake waiters, so a test thread can wait while another
 * thread delivers.
 */
#include "unit_sim_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "vanlink/wire_socket.h"

namespace vltest {

std::unique_ptr<vanlink::Channel> ConnectAsPlayer(const std::string& address, uint16_t port) {
  const int fd = vanlink::ConnectTcp(address, port, 3000);
  std::unique_ptr<vanlink::Channel> channel = fd >= 0 ? vanlink::Channel::Client(fd) : nullptr;
  // A failed connect and a failed channel both end up as a null channel, so this one test covers
  // them before the handshake is tried.
  if (!channel || !channel->HandshakeWithin(3000)) return nullptr;
  return channel;
}

// The second number stays within 16 to 239 and the last within 1 to 254. Process id 70000 with
// index 40 gives 16 + 273 % 224 = 65, then 70000 & 0xFF = 112, then 41: 127.65.112.41.
std::string UniqueLoopback(int index) {
  const unsigned pid = static_cast<unsigned>(getpid());
  return "127." + std::to_string(16 + (pid >> 8) % 224) + "." + std::to_string(pid & 0xFF) + "." +
         std::to_string(1 + index % 254);
}

const std::string& Recordings() {
  // Declared before path, whose initialiser uses it; statics are destroyed in reverse order, so
  // the folder outlives the string.
  static avtest::TempFolder folder("lumo-vanlink");
  static const std::string path = [] {
    const std::string four = avtest::FixtureStream(false, 4), three = avtest::FixtureStream(false, 3),
                      two = avtest::FixtureStream(false, 2);
    const std::string recordings = folder.Path("recordings");
    mkdir(recordings.c_str(), 0755);
    avtest::MakeContainer(recordings + "/a.cv1", {"--start", "2026-12-01 10:00:00", "--voice",
                                                  "0=" + avtest::FixtureVoice(100), "0=" + four, "1=" + four});
    avtest::MakeContainer(recordings + "/b.264", {"--start", "2026-12-01 11:30:00", "0=" + three});
    avtest::MakeContainer(recordings + "/c.cv1", {"--start", "2026-12-02 09:00:00", "0=" + two});
    return recordings;
  }();
  return path;
}

SimulatedUnit::SimulatedUnit(const std::vector<std::string>& arguments, const std::string& recordings,
                             const std::string& program) {
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe";
    return;
  }
  std::vector<std::string> words = {program, "--recordings", recordings};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The pointers lead into words, which must not change from here on. Building the list before
  // fork leaves the child only dup2, execv and _exit to call.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  m_pid = fork();
  if (m_pid == 0) {
    dup2(output[1], STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // With the parent's copy of the write end closed, a child that dies early gives end of file on
  // read, and the loop ends at once instead of after 30 seconds.
  close(output[1]);
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (m_pid > 0 && line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd watched{output[0], POLLIN, 0};
    // Short waits of 100 ms let the loop look at the deadline even when the child prints nothing.
    if (poll(&watched, 1, 100) <= 0) continue;
    char chunk[256];
    const ssize_t got = read(output[0], chunk, sizeof chunk);
    if (got <= 0) break;
    line.append(chunk, static_cast<size_t>(got));
  }
  close(output[0]);
  // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole program name
  // is kept.
  const std::string name = program.substr(program.find_last_of('/') + 1);
  m_ready = line.rfind(name + " ready", 0) == 0;
  EXPECT_TRUE(m_ready) << "the simulator did not get ready: " << line;
}

SimulatedUnit::~SimulatedUnit() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  int status = 0;
  waitpid(m_pid, &status, 0);
  // A clean stop: no crash, and under the sanitizers no error report either.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the simulator ended with status " << status;
}

int SimulatedUnit::WaitForExit(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (m_pid > 0) {
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      // A death by signal is told apart from an exit status by adding 128: SIGKILL, 9, gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // On a time-out m_pid is kept, so the destructor still stops the child.
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    usleep(20000);
  }
  return -1;
}

void SimulatedUnit::Kill() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGKILL);
  int status = 0;
  waitpid(m_pid, &status, 0);
  // Makes the destructor skip its check for exit status 0, which a killed child cannot meet.
  m_pid = -1;
}

void SimulatedUnit::ToggleStall() {
  if (m_pid > 0) kill(m_pid, SIGUSR1);
}

void Collector::AddFrame(int32_t channel, const void* data, int32_t length, int32_t type, uint32_t ptsLow,
                         uint32_t ptsHigh) {
  Delivered frame;
  frame.channel = channel;
  frame.type = type;
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 5
  // give 4294967301.
  frame.pts = static_cast<uint64_t>(ptsHigh) << 32 | ptsLow;
  const auto* bytes = static_cast<const uint8_t*>(data);
  frame.bytes.assign(bytes, bytes + length);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_frames.push_back(std::move(frame));
  }
  m_changed.notify_all();
}

void Collector::AddEvent(int32_t code) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back(code);
  }
  m_changed.notify_all();
}

std::vector<Delivered> Collector::Frames() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_frames;
}

std::vector<int32_t> Collector::Events() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_events;
}

size_t Collector::FrameCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_frames.size();
}

void Collector::Live(const void* data, int32_t length, int32_t type, uint32_t ptsLow, uint32_t ptsHigh, void* user) {
  // The live callback carries no channel number, so -1 marks its frames.
  static_cast<Collector*>(user)->AddFrame(-1, data, length, type, ptsLow, ptsHigh);
}

void Collector::Playback(int32_t channel, const void* data, int32_t length, int32_t type, uint32_t ptsLow,
                         uint32_t ptsHigh, void* user) {
  static_cast<Collector*>(user)->AddFrame(channel, data, length, type, ptsLow, ptsHigh);
}

void Collector::Event(int32_t code, int32_t, void* user) { static_cast<Collector*>(user)->AddEvent(code); }

}  // namespace vltest
