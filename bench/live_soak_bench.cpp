// The player over time, as a fleet's wall: the whole player (main window, live panel,
// engine, device library) on a real X display (run it under xvfb-run; offscreen, none
// of the window's drawing would happen) showing 16 live D1 channels (704 x 576 H.264,
// 25 pictures a second, with G.726 sound on each unit's first channel) from 4 units,
// each a lumo_unit_sim on a loopback address of its own, in one grid of 16 windows,
// the sound of the first unit's first channel on. Faults, all on that first unit: a
// stall (the unit falls silent) of --stall-for seconds every --stall-every seconds,
// and once a restart (the simulator killed and started again on its address).
// After every fault this program asks the player to watch the unit's windows and
// says when every one of them showed moving pictures again (read from the screen)
// and when the sound came back (the capture sink's WAV file, LUMO_WAVE_CAPTURE,
// growing again with sound in it).
// Measured, in the player's own process: its processor time per channel (percent of
// one core) over each interval, and its resident memory at the end of each interval,
// whose growth per minute is the slope of a least-squares line through the samples
// from the end of the first minute on (when every buffer has been made). The fair
// peer runs at the same time, as a process of its own, on the same streams from the
// same units through the same faults: a bare receiver through libvanlink that decodes
// each channel with libavcodec (one decoder thread per channel, as the engine's),
// converts every picture with libswscale (fast bilinear) to BGRA at the size of the
// player's windows, and reconnects a channel after the same silence as the player.
// The player does more than the peer (pacing, sound, its windows, the grid, drawing);
// the ratio says what the whole player costs beside a bare receiver and decoder.
// Figures: median and range over the intervals and the faults.
//
// --seconds N (default 3600, or $LUMO_LIVE_SOAK_SECONDS), --interval N (60),
// --stall-every N (300), --stall-for N (20) set the run; the test command runs a
// short wall with one stall and the restart.

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/lumo_player_app.h"
#include "app/services/settings.h"
#include "device/live_view_panel.h"
#include "device/live_channels.h"
#include "device/reconnect_schedule.h"
#include "mainwnd/main_window.h"
#include "mainwnd/panel.h"
#include "mainwnd/panel_wnd.h"
#include "mainwnd/video_wnd.h"
#include "peer_decoder.h"
#include "platform/wave.h"
#include "ratio_reporter.h"
#include "recording_fixture.h"
#include "screen_grab.h"
#include "take_unit.h"
#include "unit_sim_process.h"
#include "vanlink/vanlink.h"

namespace {

constexpr int kUnits = 4;
constexpr int kChannelsPerUnit = 4;
constexpr int kChannels = kUnits * kChannelsPerUnit;
constexpr int kRecoveryLimitS = 90;  // a fault not recovered by then counts as never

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

std::string UnitId(int unit) { return "SOAK-" + std::to_string(unit + 1); }

// A child's samples: "sample <seconds since start> <CPU seconds> <resident MB>", one
// at the end of every interval.
void PrintSample(double start) {
  std::printf("sample %.3f %.4f %.2f\n", Now() - start, CpuSeconds(), ResidentMegabytes());
  std::fflush(stdout);
}

// ---- The player child. The parent's commands come on standard input, one a line:
// "watch U" (unit U's fault is over: say when all its windows move again, as
// "pictures U <seconds>", or -1 after the limit) and "quit".

// One unit's windows after a fault: each must show a picture that changes while its
// link is live.
struct PictureWatch {
  int unit = 0;
  double begun = 0;
  std::vector<int> cells;
  std::vector<QImage> last;
  std::vector<bool> moved;
};

int RunPlayer(int argc, char** argv, int interval, const QStringList& addresses) {
  CLumo_PlayerApp app(argc, argv);
  app.LoadSettingsAndTexts();
  VANLINK_Initialize(-1);
  CSettings settings(CSettings::UserFile());
  MainWindow window(settings);
  LiveViewPanel* panel = nullptr;
  QObject::connect(&window, &MainWindow::initialised, [&] { panel = InstallLivePanel(window, settings); });
  if (!window.OnInitDialog() || !panel) return 2;
  // The size of a common desktop, whatever the screen's.
  window.setWindowState(Qt::WindowNoState);
  window.resize(1600, 900);
  window.show();
  for (int unit = 0; unit < addresses.size(); ++unit) {
    TakeUnitAndWait(*panel, QString::fromStdString(UnitId(unit)), addresses[unit], "", kChannelsPerUnit);
    panel->ShowAllChannels();
  }
  CLiveChannels& channels = panel->Channels();
  std::vector<std::vector<int>> slotsOf(addresses.size());
  for (int unit = 0; unit < addresses.size(); ++unit)
    for (int ch = 0; ch < kChannelsPerUnit; ++ch) {
      const int slot = channels.Find(UnitId(unit), ch);
      if (slot < 0) {
        std::fprintf(stderr, "%s CH%d did not open\n", UnitId(unit).c_str(), ch + 1);
        return 3;
      }
      slotsOf[static_cast<size_t>(unit)].push_back(slot);
    }
  const auto surfaceOf = [&](int slot) { return window.Grid()->GetWindow(channels.WindowOf(slot))->surface; };
  // Every window live before the clock starts.
  for (const double until = Now() + 60;;) {
    app.processEvents(QEventLoop::AllEvents, 100);
    bool allLive = true;
    for (const auto& cells : slotsOf)
      for (int slot : cells) allLive = allLive && channels.State(slot) == LiveState::Live;
    if (allLive) break;
    if (Now() > until) {
      std::fprintf(stderr, "not every live channel brought pictures\n");
      return 3;
    }
  }
  channels.SetAudioOf(slotsOf[0][0], true);
  const CVideoWnd* surface = surfaceOf(slotsOf[0][0]);
  std::printf("surface %d %d\n", surface->width(), surface->height());
  const double start = Now();
  PrintSample(start);
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    // The capture sink also keeps every buffer in memory for tests that read them
    // back; this program reads the WAV file, so that copy is dropped.
    lumo::WaveCaptureReset();
    PrintSample(start);
  });
  sampler.start(interval * 1000);

  std::vector<PictureWatch> watches;
  QTimer looker;
  QObject::connect(&looker, &QTimer::timeout, [&] {
    for (auto it = watches.begin(); it != watches.end();) {
      PictureWatch& w = *it;
      bool all = true;
      for (size_t i = 0; i < w.cells.size(); ++i) {
        if (w.moved[i]) continue;
        const QImage shown = OnScreen(surfaceOf(w.cells[i]));
        const bool live = channels.State(w.cells[i]) == LiveState::Live;
        w.moved[i] = live && !w.last[i].isNull() && ShowsAPicture(shown) && shown != w.last[i];
        w.last[i] = live ? shown : QImage();
        all = all && w.moved[i];
      }
      const double took = Now() - w.begun;
      if (all || took > kRecoveryLimitS) {
        std::printf("pictures %d %.2f\n", w.unit, all ? took : -1.0);
        std::fflush(stdout);
        it = watches.erase(it);
      } else {
        ++it;
      }
    }
    if (watches.empty()) looker.stop();
  });
  QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
  QByteArray pending;
  QObject::connect(&commands, &QSocketNotifier::activated, [&] {
    char buffer[256];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      app.quit();  // the parent has gone
      return;
    }
    pending.append(buffer, n);
    for (int end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
      const QByteArray line = pending.left(end).trimmed();
      int unit = -1;
      if (line == "quit") app.quit();
      if (std::sscanf(line.constData(), "watch %d", &unit) == 1 && unit >= 0 && unit < addresses.size()) {
        PictureWatch w{unit, Now(), slotsOf[static_cast<size_t>(unit)], {}, {}};
        w.last.resize(w.cells.size());
        w.moved.assign(w.cells.size(), false);
        watches.push_back(std::move(w));
        looker.start(250);
      }
    }
  });
  app.exec();
  PrintSample(start);
  window.OnDestroy();
  VANLINK_UnInitialize();
  return 0;
}

// ---- The peer child: until its standard input ends.

// One channel: the peer's decoder, used only on the library's receiver thread of the
// channel's connection; the channel's keeper thread reopens the connection when the
// pictures stop for as long as the player's links wait (after closing it, when no
// callback runs any more), as each of the player's links does on its own thread, so
// that an open waiting on a restarting unit holds up neither the samples nor the
// other channels.
struct PeerChannel {
  PeerChannel(std::string unitAddress, int unitChannel, int width, int height)
      : address(std::move(unitAddress)), channel(unitChannel), decoder(width, height) {}
  static void OnData(const void* data, int32_t length, int32_t type, uint32_t, uint32_t, void* user) {
    if ((type != VANLINK_FRAME_VIDEO_KEY && type != VANLINK_FRAME_VIDEO) || length <= 0) return;
    auto* self = static_cast<PeerChannel*>(user);
    self->lastData = Now();
    self->pictures += static_cast<uint64_t>(
        self->decoder.Decode(static_cast<const uint8_t*>(data), static_cast<size_t>(length)));
  }
  bool Open() {
    lastData = Now();
    if (VANLINK_OpenRealPlayDevServerMode(address.c_str(), VANLINK_DEVICE_PORT, channel, 0, 1, 0, "", "", &handle) != 0) {
      handle = 0;
      return false;
    }
    VANLINK_SetRealDataCallBack(handle, &PeerChannel::OnData, this);
    return VANLINK_StartRealPlay(handle, 0) == 0;
  }
  // The keeper: until stop, reopens the connection whenever its pictures stop.
  void StartKeeper(const std::atomic<bool>& stop) {
    keeper = std::thread([this, &stop] {
      while (!stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (stop || Now() - lastData <= CReconnectSchedule::kSilenceMs / 1000.0) continue;
        Close();
        Open();
        ++reconnects;
      }
    });
  }
  void Close() {
    if (!handle) return;
    VANLINK_SetRealDataCallBack(handle, nullptr, nullptr);
    VANLINK_StopRealPlay(handle);
    VANLINK_CloseRealPlay(handle);
    handle = 0;
  }
  const std::string address;
  const int channel;
  VANLINK_HANDLE handle = 0;
  std::atomic<double> lastData{0};
  CPeerDecoder decoder;
  std::atomic<uint64_t> pictures{0};
  std::atomic<int> reconnects{0};
  std::thread keeper;  // owns handle once started; joined before the channel closes for good
};

int RunPeer(int interval, int width, int height, const std::vector<std::string>& addresses) {
  VANLINK_Initialize(-1);
  std::vector<std::unique_ptr<PeerChannel>> channels;
  for (const std::string& address : addresses)
    for (int ch = 0; ch < kChannelsPerUnit; ++ch) {
      channels.push_back(std::make_unique<PeerChannel>(address, ch, width, height));
      if (!channels.back()->Open()) {
        std::fprintf(stderr, "peer: %s CH%d did not open\n", address.c_str(), ch + 1);
        return 3;
      }
    }
  std::atomic<bool> stop{false};
  for (const auto& channel : channels) channel->StartKeeper(stop);
  const double start = Now();
  PrintSample(start);
  double nextSample = start + interval;
  for (;;) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    char buffer[64];
    if (poll(&input, 1, 200) > 0 && read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
    const double now = Now();
    if (now >= nextSample) {
      PrintSample(start);
      nextSample += interval;
    }
  }
  PrintSample(start);
  stop = true;
  uint64_t pictures = 0;
  int reconnects = 0;
  for (const auto& channel : channels) {
    channel->keeper.join();
    channel->Close();
    pictures += channel->pictures;
    reconnects += channel->reconnects;
  }
  std::printf("pictures %llu reconnects %d\n", static_cast<unsigned long long>(pictures), reconnects);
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
    if (samples[i].at - samples[i - 1].at > 0.5)
      load.push_back(100.0 * (samples[i].cpu - samples[i - 1].cpu) / (samples[i].at - samples[i - 1].at) / kChannels);
  return load;
}

// The samples from the end of the first minute on (in a short run: all but the first).
std::vector<Sample> Settled(const std::vector<Sample>& samples) {
  size_t first = 1;
  while (first < samples.size() && samples[first].at < 59.0) ++first;
  if (first + 1 >= samples.size()) first = std::min<size_t>(1, samples.size());
  return {samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end()};
}

// MB per minute between successive settled samples.
std::vector<double> GrowthPerMinute(const std::vector<Sample>& samples) {
  const std::vector<Sample> settled = Settled(samples);
  std::vector<double> growth;
  for (size_t i = 1; i < settled.size(); ++i)
    if (settled[i].at - settled[i - 1].at > 0.5)
      growth.push_back((settled[i].resident - settled[i - 1].resident) * 60.0 / (settled[i].at - settled[i - 1].at));
  return growth;
}

// The least-squares slope of the settled samples' resident memory, MB per minute.
double GrowthSlope(const std::vector<Sample>& samples) {
  const std::vector<Sample> settled = Settled(samples);
  if (settled.size() < 2) return 0;
  double meanT = 0, meanM = 0;
  for (const Sample& s : settled) meanT += s.at / settled.size(), meanM += s.resident / settled.size();
  double covariance = 0, variance = 0;
  for (const Sample& s : settled) {
    covariance += (s.at - meanT) * (s.resident - meanM);
    variance += (s.at - meanT) * (s.at - meanT);
  }
  return variance > 0 ? covariance / variance * 60.0 : 0;
}

// "label: median (range low-high, n what)"
void PrintSpread(const char* label, const std::vector<double>& values, const char* format, const char* what) {
  const Spread spread = Spread::Of(values);
  const std::string figure = std::string(format) + " (range " + format + "-" + format + ", %zu %s)\n";
  std::printf("  %-52s ", label);
  std::printf(figure.c_str(), spread.median, spread.low, spread.high, spread.count, what);
}

void PrintRun(const char* who, const std::vector<Sample>& samples) {
  std::printf("%s: resident MB at", who);
  for (const Sample& s : samples) std::printf(" %.0fs %.1f;", s.at, s.resident);
  std::printf("\n");
  PrintSpread("CPU per channel, % of one core", CpuPerChannel(samples), "%.2f", "intervals");
  PrintSpread("resident memory growth, MB per minute", GrowthPerMinute(samples), "%+.2f", "intervals");
  std::printf("  %-52s %+.3f\n", "resident memory growth, least-squares MB per minute", GrowthSlope(samples));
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
  process.closeWriteChannel();
  if (!process.waitForFinished(20000)) process.terminate();
  if (!process.waitForFinished(10000)) process.kill();
  process.waitForFinished(5000);
}

// The capture sink's WAV file, read from an offset: whether the sound in it came back.
class WavWatch {
 public:
  explicit WavWatch(QString path) : m_path(std::move(path)) {}
  qint64 Size() const { return QFileInfo(m_path).size(); }
  // True when, past `from`, at least a second of sound was written and its newest
  // half second holds a sample louder than a whisper (what was queued before a fault
  // is shorter than a second, so it cannot pass for sound come back).
  bool SoundSince(qint64 from) const {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray header = file.read(44);
    if (header.size() < 44) return false;
    uint32_t bytesPerSecond = 0;
    std::memcpy(&bytesPerSecond, header.constData() + 28, sizeof bytesPerSecond);
    const qint64 size = file.size();
    if (bytesPerSecond == 0 || size - from < bytesPerSecond) return false;
    const qint64 tail = (size - bytesPerSecond / 2) & ~qint64(1);
    file.seek(std::max<qint64>(tail, 44));
    const QByteArray bytes = file.readAll();
    for (qsizetype at = 0; at + 1 < bytes.size(); at += 2) {
      int16_t sample;
      std::memcpy(&sample, bytes.constData() + at, sizeof sample);
      if (std::abs(sample) > 1000) return true;
    }
    return false;
  }

 private:
  QString m_path;
};

// One fault of the run and what came back after it.
struct Fault {
  const char* kind;  // "stall" or "restart"
  double begins = 0, ends = 0;  // seconds after the start; a restart's end: the unit ready again
  bool over = false;
  qint64 wavAtEnd = 0;           // the WAV file's size when it was over
  double pictures = -2;  // seconds from the end until every window moved; -1 never; -2 not yet
  double sound = -2;     // the same for the sound
};

struct Timing {
  int seconds = 3600, interval = 60, stallEvery = 300, stallFor = 20;
};

// Stalls every stallEvery seconds while one and its recovery fit in the run, and the
// restart halfway between the first stall's end and the second stall.
std::vector<Fault> Schedule(const Timing& t) {
  std::vector<Fault> faults;
  for (int at = t.stallEvery; at + t.stallFor + 15 <= t.seconds; at += t.stallEvery)
    faults.push_back({"stall", double(at), double(at + t.stallFor)});
  const double restartAt = faults.empty() ? t.seconds / 2.0 : faults[0].ends + (t.stallEvery - t.stallFor) / 2.0;
  faults.push_back({"restart", restartAt, restartAt});
  std::sort(faults.begin(), faults.end(), [](const Fault& a, const Fault& b) { return a.begins < b.begins; });
  return faults;
}

void Drain(QProcess& process, QByteArray& into) { into += process.readAllStandardOutput(); }

int RunParent(const Timing& t) {
  if (qEnvironmentVariable("QT_QPA_PLATFORM") == "offscreen" || qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::fprintf(stderr, "bench_live_soak needs an X display (run it under xvfb-run), never offscreen\n");
    return 1;
  }
  QTemporaryDir folder, configHome;
  QString error;
  if (!folder.isValid() ||
      MakeRecording(folder.path(), "d1.cv1",
                    {.channels = kChannelsPerUnit, .seconds = 20, .width = 704, .height = 576, .voice = true,
                     .filter = "hue=H=2*PI*t/4"},  // every channel's picture moves
                    &error)
          .isEmpty()) {
    std::fprintf(stderr, "the recording could not be made: %s\n", qPrintable(error));
    return 1;
  }
  QStringList addresses;
  std::vector<std::unique_ptr<CUnitSimProcess>> units;
  const auto startUnit = [&](int unit) {
    units[static_cast<size_t>(unit)] = std::make_unique<CUnitSimProcess>(
        folder.path(), QStringList{"--listen", addresses[unit], "--id", QString::fromStdString(UnitId(unit)),
                                   "--channels", QString::number(kChannelsPerUnit)});
    return units[static_cast<size_t>(unit)]->Ready();
  };
  units.resize(kUnits);
  for (int unit = 0; unit < kUnits; ++unit) {
    addresses << TestLoopback(unit + 1);
    if (!startUnit(unit)) {
      std::fprintf(stderr, "lumo_unit_sim did not start: %s\n", units[static_cast<size_t>(unit)]->Output().constData());
      return 1;
    }
  }

  const QString wavPath = folder.filePath("sound.wav");
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("QT_QPA_PLATFORM");
  environment.insert("XDG_CONFIG_HOME", configHome.path());
  environment.insert("LUMO_WAVE_CAPTURE", wavPath);
  const QString self = QCoreApplication::applicationFilePath();
  QProcess player, peer;
  player.setProcessEnvironment(environment);
  player.start(self, QStringList{"--player", QString::number(t.interval)} + addresses);
  const QByteArray size = WaitLine(player, "surface", 120000);
  int width = 0, height = 0;
  if (std::sscanf(size.constData(), "surface %d %d", &width, &height) != 2 || width <= 0 || height <= 0) {
    Stop(player);
    return 1;
  }
  QByteArray playerOut = size + "\n", peerOut;
  peer.start(self, QStringList{"--peer", QString::number(t.interval), QString::number(width), QString::number(height)} +
                       addresses);
  const WavWatch wav(wavPath);
  std::vector<Fault> faults = Schedule(t);
  const double start = Now();
  size_t next = 0;        // the next fault to begin
  bool stalled = false;   // the fault `next - 1` is a stall not yet over
  for (;;) {
    const double now = Now() - start;
    if (next < faults.size() && !stalled && now >= faults[next].begins) {
      Fault& f = faults[next++];
      if (std::strcmp(f.kind, "stall") == 0) {
        units[0]->ToggleStall();
        stalled = true;
      } else {
        units[0].reset();  // killed (SIGTERM) and waited for
        if (!startUnit(0)) std::fprintf(stderr, "the unit did not start again\n");
        f.ends = Now() - start;
        f.over = true;
        f.wavAtEnd = wav.Size();
        player.write("watch 0\n");
      }
    }
    if (stalled && now >= faults[next - 1].ends) {
      units[0]->ToggleStall();
      stalled = false;
      faults[next - 1].over = true;
      faults[next - 1].wavAtEnd = wav.Size();
      player.write("watch 0\n");
    }
    Drain(player, playerOut);
    Drain(peer, peerOut);
    // The pictures' answers come in the order of the watches.
    for (qsizetype at; (at = playerOut.indexOf("pictures 0 ")) >= 0;) {
      const qsizetype end = playerOut.indexOf('\n', at);
      if (end < 0) break;
      const double took = playerOut.mid(at + 11, end - at - 11).toDouble();
      for (Fault& f : faults)
        if (f.pictures == -2 && f.over) {
          f.pictures = took;
          break;
        }
      playerOut.remove(at, end - at + 1);
    }
    bool pending = stalled || next < faults.size();
    for (Fault& f : faults) {
      if (!f.over) continue;
      if (f.sound == -2 && wav.SoundSince(f.wavAtEnd)) f.sound = now - f.ends;
      if (f.sound == -2 && now - f.ends > kRecoveryLimitS) f.sound = -1;
      pending = pending || f.sound == -2 || f.pictures == -2;
    }
    if ((now >= t.seconds && !pending) || player.state() != QProcess::Running ||
        now > t.seconds + kRecoveryLimitS + 30)
      break;
    player.waitForReadyRead(100);
  }
  const double ran = Now() - start;
  player.write("quit\n");
  Stop(player);
  Stop(peer);
  Drain(player, playerOut);
  Drain(peer, peerOut);
  units.clear();
  if (player.exitCode() != 0 || peer.exitCode() != 0) {
    std::fprintf(stderr, "a run failed:\nplayer:\n%s%s\npeer:\n%s%s\n", playerOut.constData(),
                 player.readAllStandardError().right(4000).constData(), peerOut.constData(),
                 peer.readAllStandardError().right(4000).constData());
    return 1;
  }
  const auto playerSamples = Samples(playerOut), peerSamples = Samples(peerOut);
  std::printf("%d live D1 channels (%d units x %d; 704x576 H.264 CRF 23 ultrafast, 25 fps; G.726 sound on each"
              " unit's CH1) from lumo_unit_sim for %.0f s, windows %dx%d, sampled every %d s;"
              " faults of the first unit (its CH1's sound on): a %d-s stall every %d s, one restart:\n",
              kChannels, kUnits, kChannelsPerUnit, ran, width, height, t.interval, t.stallFor, t.stallEvery);
  PrintRun("player (main window, live panel, engine, sound; X display)", playerSamples);
  PrintRun("peer (libvanlink + libavcodec + libswscale)", peerSamples);
  const auto playerCpu = CpuPerChannel(playerSamples), peerCpu = CpuPerChannel(peerSamples);
  std::vector<double> ratio;
  for (size_t i = 0; i < std::min(playerCpu.size(), peerCpu.size()); ++i)
    if (peerCpu[i] > 0) ratio.push_back(playerCpu[i] / peerCpu[i]);
  PrintSpread("player CPU / peer's, per interval (goal <= 0.8)", ratio, "%.2f", "intervals");
  unsigned long long peerPictures = 0;
  int peerReconnects = 0;
  if (const qsizetype at = peerOut.indexOf("pictures "); at >= 0)
    std::sscanf(peerOut.constData() + at, "pictures %llu reconnects %d", &peerPictures, &peerReconnects);
  std::printf("  peer pictures decoded: %llu (%.1f per second and channel), its reconnections: %d\n", peerPictures,
              peerPictures / ran / kChannels, peerReconnects);
  std::vector<double> pictures, sound, left;
  int lost = 0;
  for (size_t i = 0; i < faults.size(); ++i) {
    const Fault& f = faults[i];
    // The player's memory at the last sample before the fault and at the last one
    // before the next fault (or the end): what the fault and its recovery left.
    const double until = i + 1 < faults.size() ? faults[i + 1].begins : ran + 1;
    double before = -1, after = -1;
    for (const Sample& s : playerSamples) {
      if (s.at <= f.begins) before = s.resident;
      if (s.at > f.ends && s.at <= until) after = s.resident;
    }
    std::printf("  %-7s at %5.0f s (over at %5.0f s): pictures of all %d windows back after %s s, sound after %s s,"
                " player's memory %+.1f MB\n",
                f.kind, f.begins, f.ends, kChannelsPerUnit,
                f.pictures >= 0 ? QByteArray::number(f.pictures, 'f', 1).constData() : "never",
                f.sound >= 0 ? QByteArray::number(f.sound, 'f', 1).constData() : "never",
                before >= 0 && after >= 0 ? after - before : 0.0);
    if (before >= 0 && after >= 0) left.push_back(after - before);
    if (f.pictures >= 0) pictures.push_back(f.pictures);
    if (f.sound >= 0) sound.push_back(f.sound);
    lost += f.pictures < 0 || f.sound < 0;
  }
  PrintSpread("pictures back after a fault's end, s", pictures, "%.1f", "faults");
  PrintSpread("sound back after a fault's end, s", sound, "%.1f", "faults");
  PrintSpread("player's memory after a fault and its recovery, MB", left, "%+.1f", "faults");
  std::printf("  faults after which pictures or sound did not come back: %d of %zu\n", lost, faults.size());
  std::fflush(stdout);
  return playerSamples.size() >= 2 && peerSamples.size() >= 2 && lost == 0 ? 0 : 1;
}

int Option(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0 && std::atoi(argv[i + 1]) > 0) return std::atoi(argv[i + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--player") == 0) {
    QStringList addresses;
    for (int i = 3; i < argc; ++i) addresses << argv[i];
    return RunPlayer(argc, argv, std::atoi(argv[2]), addresses);
  }
  if (argc >= 6 && std::strcmp(argv[1], "--peer") == 0)
    return RunPeer(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                   std::vector<std::string>(argv + 5, argv + argc));
  QCoreApplication app(argc, argv);
  Timing t;
  t.seconds = Option(argc, argv, "--seconds", qEnvironmentVariableIntValue("LUMO_LIVE_SOAK_SECONDS") > 0
                                                  ? qEnvironmentVariableIntValue("LUMO_LIVE_SOAK_SECONDS")
                                                  : t.seconds);
  t.interval = std::min(Option(argc, argv, "--interval", t.interval), t.seconds);
  t.stallEvery = Option(argc, argv, "--stall-every", t.stallEvery);
  t.stallFor = Option(argc, argv, "--stall-for", t.stallFor);
  return RunParent(t);
}
