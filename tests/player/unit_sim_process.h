#pragma once

// lumo_unit_sim for the player's tests: a simulated unit as a child process on a
// loopback address of the test process's own, stopped at destruction.

#include <QProcess>
#include <QString>
#include <QStringList>

// 127.b.c.index with b and c from the process id: no other test process uses it, so
// the units' fixed port is free.
QString TestLoopback(int index);

class CUnitSimProcess {
 public:
  // Starts the simulator serving recordings with these further arguments and waits
  // for its ready line; Ready() says whether it came.
  CUnitSimProcess(const QString& recordings, const QStringList& arguments);
  ~CUnitSimProcess();
  CUnitSimProcess(const CUnitSimProcess&) = delete;
  CUnitSimProcess& operator=(const CUnitSimProcess&) = delete;

  bool Ready() const { return m_ready; }
  // What it printed before it was ready (the reason when it was not).
  const QByteArray& Output() const { return m_output; }
  // Makes the whole unit fall silent, or answer again (its SIGUSR1).
  void ToggleStall();

 private:
  QProcess m_process;
  QByteArray m_output;
  bool m_ready = false;
};
