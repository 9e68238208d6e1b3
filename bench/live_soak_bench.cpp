// The player over time: the whole player (main window, live panel, engine, device
// library) on a real X display (run it under xvfb-run; offscreen, none of the
// window's drawing would happen) showing eight live D1 channels (704 x 576 H.264, 25 pictures a
// second, looped by lumo_unit_sim on a loopback address of its own) for ten minutes.
// Measured, in the player's own process: its processor time per channel (percent of
// one core) over each interval, and its resident memory at the end of each interval;
// the memory's growth per minute is printed after the first minute, when every
// buffer has been made. The fair peer runs at the same time, as a process of its own,
// on the same streams from the same unit: a bare receiver through libvanlink that
// decodes each channel with libavcodec (one decoder thread per channel, as the
// engine's) and converts every picture with libswscale (fast bilinear) to BGRA at the
// size of the player's windows. The player does more than the peer (pacing, its
// windows, the grid, drawing), the peer's conversion is libswscale's rather than the
// engine's own; the ratio says what the whole player costs beside a bare receiver and
// decoder. Figures: median and range over the intervals.
//
// --seconds N (default 600) and --interval N (default 60) set the run's length and the
// sampling; the test command runs it for a few seconds.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/lumo_player_app.h"
#include "app/services/resource_paths.h"
#include "app/services/settings.h"
#include "avfile/avfile.h"
#include "eight_channel_recording.h"
#include "device/dlg_realtime.h"
#include "fixtures/stream_recipe.h"
#include "mainwnd/lumo_player_dlg.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/video_wnd.h"
#include "peer_decoder.h"
#include "ratio_reporter.h"
#include "vanlink/vanlink.h"

namespace {

constexpr int kChannels = 8;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ResidentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A child's samples: "sample <seconds since start> <CPU seconds> <resident MB>", one
// at the end of every interval.
void PrintSample(double start) {
  std::printf("sample %.3f %.4f %.2f\n", Now() - start, CpuSeconds(), ResidentMegabytes());
  std::fflush(stdout);
}

// ---- The player child.

int RunPlayer(int argc, char** argv, const QString& address, int seconds, int interval) {
  CLumo_PlayerApp app(argc, argv);
  app.LoadSettingsAndTexts();
  VANLINK_Initialize(-1);
  CSettings settings(CSettings::UserFile());
  CLumo_PlayerDlg window(settings);
  CDlgRealtime* panel = nullptr;
  QObject::connect(&window, &CLumo_PlayerDlg::initialised, [&] { panel = InstallLivePanel(window, settings); });
  if (!window.OnInitDialog() || !panel) return 2;
  // The size of a common desktop, whatever the screen's.
  window.setWindowState(Qt::WindowNoState);
  window.resize(1600, 900);
  window.show();
  panel->TakeUnit("SOAK", address, "", kChannels);
  for (int k = 1; k <= kChannels; ++k) panel->ToggleChannel(k);
  for (int k = 1; k <= kChannels; ++k)
    if (!panel->ChannelOpen(k)) {
      std::fprintf(stderr, "live channel %d did not open\n", k);
      return 3;
    }
  app.processEvents();
  const CVideoWnd* surface = window.Grid()->GetWindow(0)->surface;
  std::printf("surface %d %d\n", surface->width(), surface->height());
  const double start = Now();
  PrintSample(start);
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    PrintSample(start);
    if (Now() - start >= seconds - 0.5) app.quit();
  });
  sampler.start(interval * 1000);
  app.exec();
  window.OnDestroy();
  VANLINK_UnInitialize();
  return 0;
}

// ---- The peer child.

// One channel: the peer's decoder, used only on the library's receiver thread of the
// channel's connection.
struct PeerChannel {
  PeerChannel(int width, int height) : decoder(width, height) {}
  static void OnData(const void* data, int32_t length, int32_t type, uint32_t, uint32_t, void* user) {
    if ((type != VANLINK_FRAME_VIDEO_KEY && type != VANLINK_FRAME_VIDEO) || length <= 0) return;
    auto* channel = static_cast<PeerChannel*>(user);
    channel->pictures += static_cast<uint64_t>(
        channel->decoder.Decode(static_cast<const uint8_t*>(data), static_cast<size_t>(length)));
  }
  CPeerDecoder decoder;
  std::atomic<uint64_t> pictures{0};
};

int RunPeer(const std::string& address, int seconds, int interval, int width, int height) {
  VANLINK_Initialize(-1);
  std::vector<std::unique_ptr<PeerChannel>> channels;
  std::vector<VANLINK_HANDLE> handles;
  for (int ch = 0; ch < kChannels; ++ch) {
    channels.push_back(std::make_unique<PeerChannel>(width, height));
    VANLINK_HANDLE handle = 0;
    if (VANLINK_OpenRealPlayDevServerMode(address.c_str(), VANLINK_DEVICE_PORT, ch, 0, 1, 0, "", "", &handle) != 0 ||
        VANLINK_StartRealPlay(handle, 0) != 0) {
      std::fprintf(stderr, "peer: live channel %d did not open\n", ch + 1);
      return 3;
    }
    VANLINK_SetRealDataCallBack(handle, &PeerChannel::OnData, channels.back().get());
    handles.push_back(handle);
  }
  const double start = Now();
  PrintSample(start);
  for (int elapsed = interval; elapsed <= seconds; elapsed += interval) {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(start + elapsed))));
    PrintSample(start);
  }
  uint64_t pictures = 0;
  for (VANLINK_HANDLE handle : handles) {
    VANLINK_SetRealDataCallBack(handle, nullptr, nullptr);
    VANLINK_StopRealPlay(handle);
    VANLINK_CloseRealPlay(handle);
  }
  for (const auto& channel : channels) pictures += channel->pictures;
  std::printf("pictures %llu\n", static_cast<unsigned long long>(pictures));
  VANLINK_UnInitialize();
  return 0;
}

// ---- The parent.

struct Sample {
  double at, cpu, resident;
};

std::vector<Sample> Samples(const QByteArray& output) {
  std::vector<Sample> samples;
  for (const QByteArray& line : output.split('\n')) {
    Sample s{};
    if (std::sscanf(line.constData(), "sample %lf %lf %lf", &s.at, &s.cpu, &s.resident) == 3) samples.push_back(s);
  }
  return samples;
}

// Percent of one core per channel over each interval.
std::vector<double> CpuPerChannel(const std::vector<Sample>& samples) {
  std::vector<double> load;
  for (size_t i = 1; i < samples.size(); ++i)
    load.push_back(100.0 * (samples[i].cpu - samples[i - 1].cpu) / (samples[i].at - samples[i - 1].at) / kChannels);
  return load;
}

// MB per minute between successive samples, from the end of the first minute on (in a
// short run: from the first interval on).
std::vector<double> GrowthPerMinute(const std::vector<Sample>& samples) {
  std::vector<double> growth;
  size_t first = 1;
  while (first < samples.size() && samples[first].at < 59.0) ++first;
  if (first >= samples.size()) first = 1;
  for (size_t i = first + 1; i < samples.size(); ++i)
    growth.push_back((samples[i].resident - samples[i - 1].resident) * 60.0 / (samples[i].at - samples[i - 1].at));
  return growth;
}

// "label: median (range low-high, n intervals)"
void PrintSpread(const char* label, const std::vector<double>& values, const char* format) {
  const Spread spread = Spread::Of(values);
  const std::string figure = std::string(format) + " (range " + format + "-" + format + ", %zu intervals)\n";
  std::printf("  %-50s ", label);
  std::printf(figure.c_str(), spread.median, spread.low, spread.high, spread.count);
}

void PrintRun(const char* who, const std::vector<Sample>& samples) {
  std::printf("%s: resident MB at", who);
  for (const Sample& s : samples) std::printf(" %.0fs %.1f;", s.at, s.resident);
  std::printf("\n");
  PrintSpread("CPU per channel, % of one core", CpuPerChannel(samples), "%.2f");
  PrintSpread("resident memory growth, MB per minute", GrowthPerMinute(samples), "%+.2f");
}

bool MakeRecording(const std::string& folder, int seconds) {
  const auto units = lumo_fixtures::MakeAccessUnits(
      {.source = "testsrc2=size=704x576:rate=25:duration=" + std::to_string(seconds), .bitRate = "1M",
       .preset = "ultrafast", .delimiters = true},
      folder + "/d1.h264");
  const bool written = WriteEightChannelRecording(units, folder + "/d1.cv1");
  std::remove((folder + "/d1.h264").c_str());
  return written;
}

QString SoakAddress() {
  const unsigned pid = static_cast<unsigned>(getpid());
  return QString("127.%1.%2.250").arg(16 + (pid >> 8) % 224).arg(pid & 0xFF);
}

// Waits for the first line that starts with prefix; its text, or empty.
QByteArray WaitLine(QProcess& process, const QByteArray& prefix, int timeoutMs) {
  QByteArray seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!process.canReadLine() && !process.waitForReadyRead(1000) && process.state() != QProcess::Running) break;
    while (process.canReadLine()) {
      const QByteArray line = process.readLine();
      seen += line;
      if (line.startsWith(prefix)) return line.trimmed();
    }
  }
  std::fprintf(stderr, "no \"%s\" line; it printed:\n%s%s\n", prefix.constData(), seen.constData(),
               process.readAllStandardError().constData());
  return {};
}

void Stop(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(10000)) process.kill();
  process.waitForFinished(5000);
}

int RunParent(int seconds, int interval) {
  if (qEnvironmentVariable("QT_QPA_PLATFORM") == "offscreen" || qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::fprintf(stderr, "bench_live_soak needs an X display (run it under xvfb-run), never offscreen\n");
    return 1;
  }
  QTemporaryDir folder, configHome;
  const int recordingSeconds = std::min(seconds, 20) + 2;
  if (!folder.isValid() || !MakeRecording(folder.path().toStdString(), recordingSeconds)) {
    std::fprintf(stderr, "the recording could not be made\n");
    return 1;
  }
  const QString address = SoakAddress();
  QProcess unit;
  unit.start(LUMO_UNIT_SIM, {"--recordings", folder.path(), "--listen", address, "--id", "SOAK", "--channels", "8"});
  if (WaitLine(unit, "lumo_unit_sim ready", 30000).isEmpty()) return 1;

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("QT_QPA_PLATFORM");
  environment.insert("XDG_CONFIG_HOME", configHome.path());
  const QString self = QCoreApplication::applicationFilePath();
  const QStringList timing{QString::number(seconds), QString::number(interval)};
  QProcess player, peer;
  player.setProcessEnvironment(environment);
  player.start(self, QStringList{"--player", address} + timing);
  const QByteArray size = WaitLine(player, "surface", 60000);
  int width = 0, height = 0;
  if (std::sscanf(size.constData(), "surface %d %d", &width, &height) != 2 || width <= 0 || height <= 0) {
    Stop(player);
    Stop(unit);
    return 1;
  }
  peer.start(self, QStringList{"--peer", address} + timing + QStringList{QString::number(width), QString::number(height)});
  const int limitMs = (seconds + 120) * 1000;
  const bool ended = player.waitForFinished(limitMs) && peer.waitForFinished(limitMs);
  const QByteArray playerOut = player.readAllStandardOutput(), peerOut = peer.readAllStandardOutput();
  Stop(player);
  Stop(peer);
  Stop(unit);
  if (!ended || player.exitCode() != 0 || peer.exitCode() != 0) {
    std::fprintf(stderr, "a run failed:\nplayer:\n%s%s\npeer:\n%s%s\n", playerOut.constData(),
                 player.readAllStandardError().constData(), peerOut.constData(),
                 peer.readAllStandardError().constData());
    return 1;
  }
  const auto playerSamples = Samples(playerOut), peerSamples = Samples(peerOut);
  std::printf("8 live D1 channels (704x576 H.264, 25 fps, 1 Mbit/s) from lumo_unit_sim for %d s, windows %dx%d,"
              " sampled every %d s:\n", seconds, width, height, interval);
  PrintRun("player (main window, live panel, engine; X display)", playerSamples);
  PrintRun("peer (libvanlink + libavcodec + libswscale)", peerSamples);
  const auto playerCpu = CpuPerChannel(playerSamples), peerCpu = CpuPerChannel(peerSamples);
  std::vector<double> ratio;
  for (size_t i = 0; i < std::min(playerCpu.size(), peerCpu.size()); ++i)
    if (peerCpu[i] > 0) ratio.push_back(playerCpu[i] / peerCpu[i]);
  PrintSpread("player CPU / peer's, per interval", ratio, "%.2f");
  const int peerPictures = peerOut.contains("pictures ") ? peerOut.mid(peerOut.indexOf("pictures ") + 9).trimmed().toInt() : 0;
  std::printf("  peer pictures decoded: %d (%.1f per second and channel)\n", peerPictures,
              peerPictures / static_cast<double>(seconds) / kChannels);
  std::fflush(stdout);
  return playerSamples.size() >= 2 && peerSamples.size() >= 2 ? 0 : 1;
}

int Option(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0 && std::atoi(argv[i + 1]) > 0) return std::atoi(argv[i + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "--player") == 0)
    return RunPlayer(argc, argv, argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc >= 7 && std::strcmp(argv[1], "--peer") == 0)
    return RunPeer(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
  QCoreApplication app(argc, argv);
  const int seconds = Option(argc, argv, "--seconds", 600);
  const int interval = std::min(Option(argc, argv, "--interval", 60), seconds);
  return RunParent(seconds, interval);
}
