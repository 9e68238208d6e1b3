/*
 * Runs the simulator as a child process: the constructor blocks until a first full line of output
 * or a timeout settles readiness, and the destructor asks it to end before forcing it.
 */
#include "unit_sim_process.h"

#include <signal.h>
#include <unistd.h>

QString TestLoopback(int index) {
  const unsigned pid = static_cast<unsigned>(getpid());
  // With process id 4660 and index 1, 16 + 18, 52 and 1 + 1 give 127.34.52.2.
  return QString("127.%1.%2.%3").arg(16 + (pid >> 8) % 224).arg(pid & 0xFF).arg(1 + index % 254);
}

CUnitSimProcess::CUnitSimProcess(const QString& recordings, const QStringList& arguments) {
  m_process.setProcessChannelMode(QProcess::MergedChannels);
  m_process.start(LUMO_UNIT_SIM, QStringList{"--recordings", recordings} + arguments);
  if (!m_process.waitForStarted(10000)) return;
  while (!m_output.contains('\n') && m_process.waitForReadyRead(30000)) m_output += m_process.readAll();
  m_ready = m_output.startsWith("lumo_unit_sim ready");
}

void CUnitSimProcess::ToggleStall() {
  // Without a running child processId() is 0, and kill(0) would signal the test's own process
  // group.
  if (m_process.state() == QProcess::Running) kill(static_cast<pid_t>(m_process.processId()), SIGUSR1);
}

CUnitSimProcess::~CUnitSimProcess() {
  if (m_process.state() == QProcess::NotRunning) return;
  m_process.terminate();
  if (!m_process.waitForFinished(10000)) m_process.kill();
  m_process.waitForFinished(5000);
}
