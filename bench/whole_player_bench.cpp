// The whole player beside mpv, on a real X display (run it under xvfb-run; it refuses
// to run offscreen, where no window is ever composed). Two cases, each the same work
// for both sides in the same run, one side at a time, in alternating order:
//   - a 4 x D1 file: lumo_player playing a recording of four channels against four mpv
//     processes playing the same stream (one per channel);
//   - 8 live D1 channels from lumo_unit_sim on a loopback address: lumo_player's live
//     view against eight mpv processes fed by a receiver of the same streams through
//     libvanlink (the receiver counts on mpv's side).
// mpv runs with --vo=x11 and one decoding thread (--vd-lavc-threads=1), its windows at
// the player's video windows' places and sizes, stretched as the player stretches.
// Every picture carries its number (screen_numbers.h); this program reads the numbers
// back from the screen every 10 ms in every video window of the side that runs, and
// so knows when each window showed its first picture and which pictures never showed.
// Measured for each side, summed over every process of the side (the player's web
// engine processes too): processor time and peak resident memory over the run, the
// first picture (from the start of the processes until every window shows one), the
// pictures never seen. Figures: median and range over the runs, and the ratios of
// each run's pair.
//
//   --runs N (default 7), --file-seconds N (default 30), --live-seconds N (default 20),
//   --map (the player with its map shown), --case file|live|both (default both).

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/lumo_player_app.h"
#include "app/services/resource_paths.h"
#include "device/live_view_panel.h"
#include "eight_channel_recording.h"
#include "fixtures/stream_recipe.h"
#include "mainwnd/video_wnd.h"
#include "process_tree.h"
#include "ratio_reporter.h"
#include "screen_numbers.h"
#include "vanlink/vanlink.h"

namespace {

constexpr int kFileChannels = 4;
constexpr int kLiveChannels = 8;
constexpr int kWidth = 704, kHeight = 576;  // D1
constexpr int kPlayerInset = 2;             // the engine leaves this free around a picture
constexpr int kPollMs = 10;

// ---- The player child: lumo_player itself (the same application object and start),
// printing the places of its video windows whenever they change.

void ReportVideoWindows() {
  static std::vector<ScreenRect> reported;
  std::vector<ScreenRect> places;
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* video = dynamic_cast<CVideoWnd*>(widget); video && video->isVisible() && video->width() > 64) {
      const QPoint origin = video->mapToGlobal(QPoint(0, 0));
      places.push_back({origin.x(), origin.y(), video->width(), video->height()});
    }
  std::sort(places.begin(), places.end(), [](const ScreenRect& a, const ScreenRect& b) {
    return std::tie(a.y, a.x) < std::tie(b.y, b.x);
  });
  if (places == reported) return;
  reported = places;
  std::printf("windows");
  for (const ScreenRect& r : places) std::printf(" %d %d %d %d", r.x, r.y, r.width, r.height);
  std::printf("\n");
  std::fflush(stdout);
}

// file: the recording to play; or, with a unit address, its eight live channels.
int RunPlayer(int argc, char** argv, const QString& file, const QString& unitAddress) {
  CLumo_PlayerApp app(argc, argv);
  QTimer places;
  QObject::connect(&places, &QTimer::timeout, &ReportVideoWindows);
  places.start(20);
  if (!unitAddress.isEmpty())
    QTimer::singleShot(0, [&] {
      LiveViewPanel* live = nullptr;
      for (QWidget* top : QApplication::topLevelWidgets())
        if (!live) live = top->findChild<LiveViewPanel*>();
      if (!live) {
        std::fprintf(stderr, "no live panel\n");
        app.exit(3);
        return;
      }
      // The channels open once the unit answered (it is asked in the background).
      QObject::connect(live, &LiveViewPanel::unitAsked, live, [live] {
        for (int k = 1; k <= kLiveChannels; ++k) live->ToggleChannel(k);
      }, Qt::SingleShotConnection);
      live->TakeUnit("BENCH", unitAddress, "", kLiveChannels);
    });
  return app.InitInstance(file.isEmpty() ? QStringList{} : QStringList{file});
}

// ---- mpv's receiver of the live channels: each channel's stream into a pipe that
// an mpv process reads.

struct RelayChannel {
  int fd = -1;
  static void OnData(const void* data, int32_t length, int32_t type, uint32_t, uint32_t, void* user) {
    if ((type != VANLINK_FRAME_VIDEO_KEY && type != VANLINK_FRAME_VIDEO) || length <= 0) return;
    auto* channel = static_cast<RelayChannel*>(user);
    const auto* bytes = static_cast<const char*>(data);
    for (int32_t done = 0; done < length && channel->fd >= 0;) {
      const ssize_t n = write(channel->fd, bytes + done, static_cast<size_t>(length - done));
      if (n <= 0) {
        close(channel->fd);  // mpv went away
        channel->fd = -1;
        return;
      }
      done += static_cast<int32_t>(n);
    }
  }
};

int RunRelay(const std::string& address, const std::vector<std::string>& pipes) {
  VANLINK_Initialize(-1);
  std::vector<std::unique_ptr<RelayChannel>> channels;
  std::vector<VANLINK_HANDLE> handles;
  for (size_t ch = 0; ch < pipes.size(); ++ch) {
    auto channel = std::make_unique<RelayChannel>();
    channel->fd = open(pipes[ch].c_str(), O_WRONLY);  // waits for its mpv
    VANLINK_HANDLE handle = 0;
    if (channel->fd < 0 ||
        VANLINK_OpenRealPlayDevServerMode(address.c_str(), VANLINK_DEVICE_PORT, static_cast<int32_t>(ch), 0, 1, 0,
                                          "", "", &handle) != 0 ||
        VANLINK_StartRealPlay(handle, 0) != 0) {
      std::fprintf(stderr, "relay: live channel %zu did not open\n", ch + 1);
      return 3;
    }
    VANLINK_SetRealDataCallBack(handle, &RelayChannel::OnData, channel.get());
    channels.push_back(std::move(channel));
    handles.push_back(handle);
  }
  pause();  // until the parent ends it
  return 0;
}

// ---- The parent.

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What the screen showed in one video window.
struct WindowWatch {
  ScreenRect place;
  int inset = 0;
  double firstAt = -1;  // seconds after the start
  int last = -1;        // the number shown at the last look
  std::set<int> seen;
  int missed = 0;       // numbers skipped between two successive ones seen (live: modulo the loop)
};

struct RunResult {
  bool ok = false;
  ProcessCost cost;
  double firstPicture = 0;  // every window showing a picture, seconds after the start
  int windows = 0;          // windows that showed pictures
  int missed = 0;           // pictures never seen, all windows
  int shown = 0;            // distinct pictures seen, all windows
  std::vector<ScreenRect> places;
  double pollMs = 0;        // the reader's median interval
};

struct Case {
  bool live = false;
  int channels = 0;
  int frames = 0;        // the stream's pictures (file: all must show; live: the loop's length)
  double seconds = 0;    // live: how long a run watches
  QString recording;     // the player's file, or the unit's folder
  QString stream;        // the elementary stream mpv plays (file case)
  QString unitAddress;   // live
};

std::vector<ScreenRect> ParseWindows(const QByteArray& line) {
  std::vector<ScreenRect> places;
  const QList<QByteArray> words = line.trimmed().split(' ');
  for (int i = 1; i + 3 < words.size(); i += 4)
    places.push_back({words[i].toInt(), words[i + 1].toInt(), words[i + 2].toInt(), words[i + 3].toInt()});
  return places;
}

// Watches the windows until the case's end; the processes are those of the side.
RunResult Watch(const Case& c, double start, CScreenNumbers& screen, std::vector<WindowWatch>& windows,
                const std::function<void()>& poll, const std::vector<pid_t>& roots) {
  RunResult result;
  const double limit = c.live ? c.seconds : c.frames / 25.0 + 60.0;
  std::vector<double> intervals;
  double previous = Now(), changedAt = Now();
  for (;;) {
    poll();
    const double now = Now();
    intervals.push_back((now - previous) * 1000);
    previous = now;
    for (WindowWatch& w : windows) {
      const int number = screen.Read(w.place, w.inset);
      if (number < 0 || number >= c.frames || number == w.last) continue;
      if (w.firstAt < 0) w.firstAt = now - start;
      if (w.last >= 0) {
        const int step = c.live ? (number - w.last + c.frames) % c.frames : number - w.last;
        if (step > 1) w.missed += step - 1;
      } else if (!c.live) {
        w.missed += number;  // the pictures before the first one seen
      }
      w.last = number;
      w.seen.insert(number);
      changedAt = now;
    }
    int done = 0;
    for (const WindowWatch& w : windows) done += !c.live && w.last == c.frames - 1;
    if (!c.live && done == c.channels) break;
    // A file whose last pictures never come: the side has stopped.
    if (!c.live && done > 0 && now - changedAt > 5.0) break;
    if (now - start >= limit) break;
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(now + kPollMs / 1000.0))));
  }
  result.cost = CostOfTrees(roots);
  for (const WindowWatch& w : windows) {
    if (w.firstAt < 0) continue;
    ++result.windows;
    result.firstPicture = std::max(result.firstPicture, w.firstAt);
    result.missed += w.missed;
    result.shown += static_cast<int>(w.seen.size());
  }
  result.ok = result.windows == c.channels;
  result.pollMs = Spread::Of(intervals).median;
  return result;
}

QByteArray MapConfig(const QString& folder, bool mapShown) {
  QFile source(QString::fromStdString(ResourceFolder() + "/config.ini"));
  source.open(QIODevice::ReadOnly);
  QByteArray text = source.readAll();
  // [MapSet] Shown=...
  const int section = text.indexOf("[MapSet]");
  const int key = section < 0 ? -1 : text.indexOf("\nShown=", section);
  if (key >= 0) text.replace(key + 7, 1, mapShown ? "1" : "0");
  QDir().mkpath(folder + "/lumo");
  QFile target(folder + "/lumo/config.ini");
  target.open(QIODevice::WriteOnly);
  target.write(text);
  return text;
}

// known: the places of the player's windows in an earlier run (the same settings and
// screen give the same places), watched from the start: the player reports its
// places from its GUI thread, which may be busy when the first pictures come.
RunResult RunPlayerSide(const Case& c, const QString& configHome, const std::vector<ScreenRect>& known,
                        CScreenNumbers& screen) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_CONFIG_HOME", configHome);
  environment.remove("QT_QPA_PLATFORM");
  QProcess player;
  player.setProcessEnvironment(environment);
  player.setProcessChannelMode(QProcess::SeparateChannels);
  const double start = Now();
  player.start(QCoreApplication::applicationFilePath(),
               c.live ? QStringList{"--player-live", c.unitAddress} : QStringList{"--player-file", c.recording});
  if (!player.waitForStarted(10000)) return {};
  std::vector<WindowWatch> windows;
  for (const ScreenRect& place : known) {
    WindowWatch w;
    w.place = place;
    w.inset = kPlayerInset;
    windows.push_back(w);
  }
  QByteArray pending;
  auto poll = [&] {
    pending += player.readAllStandardOutput();
    for (int end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
      const QByteArray line = pending.left(end);
      if (!line.startsWith("windows")) continue;
      std::vector<WindowWatch> next;
      for (const ScreenRect& place : ParseWindows(line)) {
        WindowWatch w;
        for (const WindowWatch& old : windows)
          if (old.place == place) w = old;  // unchanged: what it showed so far holds
        w.place = place;
        w.inset = kPlayerInset;
        next.push_back(w);
      }
      windows = std::move(next);
    }
    player.waitForReadyRead(0);
  };
  RunResult result = Watch(c, start, screen, windows, poll, {static_cast<pid_t>(player.processId())});
  for (const WindowWatch& w : windows)
    if (w.firstAt >= 0) result.places.push_back(w.place);
  TerminateTree(static_cast<pid_t>(player.processId()));
  if (!player.waitForFinished(15000)) player.kill();
  player.waitForFinished(5000);
  if (!result.ok)
    std::fprintf(stderr, "player: %d of %d windows showed pictures; it wrote:\n%s\n", result.windows, c.channels,
                 player.readAllStandardError().right(2000).constData());
  return result;
}

QStringList MpvArguments(const ScreenRect& place, bool live) {
  QStringList arguments{"--no-config", "--vo=x11", "--hwdec=no", "--vd-lavc-threads=1", "--no-audio", "--osc=no",
                        "--osd-level=0", "--no-input-default-bindings", "--input-vo-keyboard=no", "--border=no",
                        "--keepaspect=no", "--keep-open=yes", "--really-quiet", "--demuxer-lavf-format=h264",
                        QString("--geometry=%1x%2+%3+%4").arg(place.width).arg(place.height).arg(place.x).arg(place.y)};
  if (live) arguments << "--profile=low-latency" << "--cache=no";
  return arguments;
}

RunResult RunMpvSide(const Case& c, const std::vector<ScreenRect>& places, const QString& pipeFolder,
                     CScreenNumbers& screen) {
  std::vector<std::unique_ptr<QProcess>> processes;
  std::vector<std::string> pipes;
  std::vector<WindowWatch> windows;
  const double start = Now();
  for (int ch = 0; ch < c.channels; ++ch) {
    QString input = c.stream;
    if (c.live) {
      input = pipeFolder + QString("/channel%1").arg(ch);
      unlink(input.toLocal8Bit().constData());
      mkfifo(input.toLocal8Bit().constData(), 0600);
      pipes.push_back(input.toStdString());
    }
    auto mpv = std::make_unique<QProcess>();
    mpv->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mpv->start("mpv", MpvArguments(places[static_cast<size_t>(ch)], c.live) << input);
    WindowWatch w;
    w.place = places[static_cast<size_t>(ch)];
    windows.push_back(w);
    processes.push_back(std::move(mpv));
  }
  QProcess relay;
  if (c.live) {
    QStringList arguments{"--relay", c.unitAddress};
    for (const std::string& pipe : pipes) arguments << QString::fromStdString(pipe);
    relay.start(QCoreApplication::applicationFilePath(), arguments);
  }
  std::vector<pid_t> roots;
  for (const auto& mpv : processes) roots.push_back(static_cast<pid_t>(mpv->processId()));
  if (c.live) roots.push_back(static_cast<pid_t>(relay.processId()));
  RunResult result = Watch(c, start, screen, windows, [] {}, roots);
  for (pid_t root : roots) TerminateTree(root);
  for (const auto& mpv : processes)
    if (!mpv->waitForFinished(10000)) mpv->kill();
  if (c.live && !relay.waitForFinished(10000)) relay.kill();
  for (const std::string& pipe : pipes) unlink(pipe.c_str());
  if (!result.ok) std::fprintf(stderr, "mpv: %d of %d windows showed pictures\n", result.windows, c.channels);
  return result;
}

void PrintSpread(const char* label, const std::vector<double>& values, const char* format) {
  std::printf("  %-52s ", label);
  Spread::Of(values).Print(format);
  std::printf("\n");
}

std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (b[i] > 0) ratios.push_back(a[i] / b[i]);
  return ratios;
}

bool RunCase(const Case& c, int runs, const QString& configHome, const QString& pipeFolder, bool mapShown) {
  CScreenNumbers screen;
  std::vector<RunResult> player, mpv;
  std::vector<ScreenRect> places;
  for (int run = 0; run < runs; ++run) {
    // The player runs first in the first run: mpv's windows take its places.
    const bool playerFirst = run % 2 == 0 || places.empty();
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == playerFirst) {
        RunResult r = RunPlayerSide(c, configHome, places, screen);
        if (!r.ok) return false;
        if (places.empty()) places = r.places;
        player.push_back(r);
      } else {
        if (places.size() < static_cast<size_t>(c.channels)) return false;
        RunResult r = RunMpvSide(c, places, pipeFolder, screen);
        if (!r.ok) return false;
        mpv.push_back(r);
      }
    }
  }
  auto column = [](const std::vector<RunResult>& rs, auto field) {
    std::vector<double> values;
    for (const RunResult& r : rs) values.push_back(field(r));
    return values;
  };
  const double videoSeconds = c.live ? c.seconds : c.frames / 25.0;
  auto cpu = [&](const RunResult& r) { return r.cost.cpuSeconds / videoSeconds; };
  auto memory = [](const RunResult& r) { return r.cost.peakMegabytes; };
  auto first = [](const RunResult& r) { return r.firstPicture; };
  auto missed = [](const RunResult& r) { return static_cast<double>(r.missed); };
  auto shown = [](const RunResult& r) { return static_cast<double>(r.shown); };
  auto processes = [](const RunResult& r) { return static_cast<double>(r.cost.processes); };
  auto poll = [](const RunResult& r) { return r.pollMs; };
  std::printf("%s: %d x D1 (%dx%d H.264, 25 fps, %d pictures%s), windows %dx%d, the map %s; %d runs a side\n",
              c.live ? "live channels from lumo_unit_sim" : "a recording of four channels", c.channels, kWidth, kHeight,
              c.frames, c.live ? QString(", looped; %1 s a run").arg(c.seconds).toUtf8().constData() : "",
              places[0].width, places[0].height, mapShown ? "shown" : "hidden", runs);
  for (const auto& [who, results] : {std::pair{"lumo_player", &player}, std::pair{"mpv", &mpv}}) {
    std::printf(" %s%s:\n", who,
                std::strcmp(who, "mpv") == 0 ? (c.live ? " (8 x mpv --vo=x11, 1 decoding thread each, + receiver)"
                                                       : " (4 x mpv --vo=x11, 1 decoding thread each)")
                                             : " (every process of the side)");
    PrintSpread("CPU seconds per video second", column(*results, cpu), "%.3f");
    PrintSpread("peak resident memory, MB (summed over processes)", column(*results, memory), "%.1f");
    PrintSpread("processes", column(*results, processes), "%.0f");
    PrintSpread("first picture in every window, s after start", column(*results, first), "%.3f");
    PrintSpread("pictures seen (distinct, all windows)", column(*results, shown), "%.0f");
    PrintSpread("pictures never on screen (all windows)", column(*results, missed), "%.0f");
    PrintSpread("screen reader's interval, ms", column(*results, poll), "%.1f");
  }
  std::printf(" lumo_player / mpv (each run's pair):\n");
  PrintSpread("CPU (goal <= 0.8)", Ratios(column(player, cpu), column(mpv, cpu)), "%.3f");
  PrintSpread("peak resident memory (goal <= 0.8)", Ratios(column(player, memory), column(mpv, memory)), "%.3f");
  PrintSpread("first picture (goal <= 1.2)", Ratios(column(player, first), column(mpv, first)), "%.3f");
  std::fflush(stdout);
  return true;
}

int Option(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0 && std::atoi(argv[i + 1]) > 0) return std::atoi(argv[i + 1]);
  return fallback;
}

const char* TextOption(int argc, char** argv, const char* name, const char* fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return fallback;
}

bool HasFlag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return true;
  return false;
}

// Waits for the first line that starts with prefix.
bool WaitLine(QProcess& process, const QByteArray& prefix, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < timeoutMs) {
    while (process.canReadLine())
      if (process.readLine().startsWith(prefix)) return true;
    if (!process.waitForReadyRead(1000) && process.state() != QProcess::Running) return false;
  }
  return false;
}

QString BenchAddress() {
  const unsigned pid = static_cast<unsigned>(getpid());
  return QString("127.%1.%2.251").arg(16 + (pid >> 8) % 224).arg(pid & 0xFF);
}

int RunParent(int argc, char** argv) {
  if (qEnvironmentVariable("QT_QPA_PLATFORM") == "offscreen" || qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::fprintf(stderr, "bench_whole_player needs an X display (run it under xvfb-run), never offscreen\n");
    return 1;
  }
  const int runs = Option(argc, argv, "--runs", 7);
  const int fileSeconds = Option(argc, argv, "--file-seconds", 30);
  const int liveSeconds = Option(argc, argv, "--live-seconds", 20);
  const bool mapShown = HasFlag(argc, argv, "--map");
  const std::string which = TextOption(argc, argv, "--case", "both");
  QTemporaryDir folder, configHome;
  MapConfig(configHome.path(), mapShown);
  std::printf("conditions: X display %s, %u cores online, the player with the map %s; files in %s (page cache warm"
              " after the first run)\n",
              qgetenv("DISPLAY").constData(), static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN)),
              mapShown ? "shown" : "hidden", qPrintable(folder.path()));
  bool ok = true;
  if (which == "both" || which == "file") {
    Case c;
    c.channels = kFileChannels;
    c.frames = std::min(fileSeconds * 25, 1 << kNumberBits);
    c.stream = folder.filePath("numbered.h264");
    const auto units = lumo_fixtures::MakeAccessUnits(
        {.source = NumberedPictures(kWidth, kHeight), .bitRate = "1.5M", .frames = c.frames}, c.stream.toStdString());
    c.recording = folder.filePath("four.264");
    if (!WriteEightChannelRecording(units, c.recording.toStdString(), kFileChannels)) {
      std::fprintf(stderr, "the recording could not be made\n");
      return 1;
    }
    ok = RunCase(c, runs, configHome.path(), folder.path(), mapShown) && ok;
  }
  if (which == "both" || which == "live") {
    Case c;
    c.live = true;
    c.channels = kLiveChannels;
    c.seconds = liveSeconds;
    c.frames = 250;  // a 10-s loop
    QDir().mkpath(folder.filePath("unit"));
    const auto units = lumo_fixtures::MakeAccessUnits(
        {.source = NumberedPictures(kWidth, kHeight), .bitRate = "1M", .frames = c.frames, .delimiters = true},
        folder.filePath("live.h264").toStdString());
    if (!WriteEightChannelRecording(units, folder.filePath("unit/live.cv1").toStdString())) {
      std::fprintf(stderr, "the unit's recording could not be made\n");
      return 1;
    }
    c.unitAddress = BenchAddress();
    QProcess unit;
    unit.start(LUMO_UNIT_SIM, {"--recordings", folder.filePath("unit"), "--listen", c.unitAddress, "--id", "BENCH",
                               "--channels", "8"});
    if (!WaitLine(unit, "lumo_unit_sim ready", 30000)) {
      std::fprintf(stderr, "lumo_unit_sim did not start\n");
      return 1;
    }
    ok = RunCase(c, runs, configHome.path(), folder.path(), mapShown) && ok;
    unit.terminate();
    if (!unit.waitForFinished(10000)) unit.kill();
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--player-file") == 0) return RunPlayer(argc, argv, argv[2], QString());
  if (argc >= 3 && std::strcmp(argv[1], "--player-live") == 0) return RunPlayer(argc, argv, QString(), argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "--relay") == 0)
    return RunRelay(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  QCoreApplication app(argc, argv);
  return RunParent(argc, argv);
}
