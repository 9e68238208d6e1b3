#include "app/services/unit_keyring.h"

#include <QCoreApplication>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <atomic>
#include <vector>

namespace {

// The keyring's entries are the player's: one service name, a key per unit.
const QString kService = QStringLiteral("Lumo Player");
// A keyring that does not answer within this is taken as none.
constexpr int kProbeTimeoutMs = 3000;

enum class ProbeState { NotAsked, Asking, Answered };

// GUI thread only, but for `available`, which any thread may read.
struct ProbeResult {
  ProbeState state = ProbeState::NotAsked;
  std::atomic<bool> available{false};
  std::vector<std::function<void(bool)>> waiting;
};

ProbeResult& Probed() {
  static ProbeResult result;
  return result;
}

QString EntryKey(const QString& unit) { return QStringLiteral("unit-login:") + unit; }

void Answer(bool available) {
  ProbeResult& probe = Probed();
  if (probe.state == ProbeState::Answered) return;  // the time-out, or the job after it
  probe.state = ProbeState::Answered;
  probe.available = available;
  const std::vector<std::function<void(bool)>> waiting = std::move(probe.waiting);
  for (const auto& done : waiting) done(available);
}

template <class Job>
Job* MakeJob(const QString& unit) {
  auto* job = new Job(kService, QCoreApplication::instance());
  job->setAutoDelete(true);
  job->setKey(EntryKey(unit));
  return job;
}

}  // namespace

void CUnitKeyring::Probe(std::function<void(bool available)> done) {
  ProbeResult& probe = Probed();
  if (probe.state == ProbeState::Answered) {
    done(probe.available);
    return;
  }
  probe.waiting.push_back(std::move(done));
  if (probe.state == ProbeState::Asking) return;
  probe.state = ProbeState::Asking;
  // Reading an entry that need not exist: a keyring that answers at all, with or
  // without it, is one.
  auto* job = MakeJob<QKeychain::ReadPasswordJob>(QStringLiteral("probe"));
  QObject::connect(job, &QKeychain::Job::finished, [](QKeychain::Job* finished) {
    Answer(finished->error() == QKeychain::NoError || finished->error() == QKeychain::EntryNotFound);
  });
  QTimer::singleShot(kProbeTimeoutMs, QCoreApplication::instance(), [] { Answer(false); });
  job->start();
}

bool CUnitKeyring::Available() { return Probed().available; }

void CUnitKeyring::Read(const QString& unit, std::function<void(bool found, const QString& password)> done) {
  auto* job = MakeJob<QKeychain::ReadPasswordJob>(unit);
  QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* finished) {
    const bool found = finished->error() == QKeychain::NoError;
    done(found, found ? static_cast<QKeychain::ReadPasswordJob*>(finished)->textData() : QString());
  });
  job->start();
}

void CUnitKeyring::Write(const QString& unit, const QString& password, std::function<void(bool kept)> done) {
  auto* job = MakeJob<QKeychain::WritePasswordJob>(unit);
  job->setTextData(password);
  QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* finished) {
    done(finished->error() == QKeychain::NoError);
  });
  job->start();
}

void CUnitKeyring::Delete(const QString& unit) { MakeJob<QKeychain::DeletePasswordJob>(unit)->start(); }
