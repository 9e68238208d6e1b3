#pragma once

// The pages' requests carried to the unit one after the other on a thread of their own,
// so that a unit that is slow or does not answer never blocks the window. Results go to
// a delivery function the owner gives (the pages post them to the GUI thread).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "vancfg/vancfg.h"

struct ExchangeResult {
  bool answered = false;  // the callback said the unit answered
  std::string answer;     // the answer's text (up to its first zero byte)
};

class CExchangeWorker {
 public:
  using Done = std::function<void(const ExchangeResult&)>;

  // exchange (not null) and user are called on the worker's thread.
  CExchangeWorker(VANCFG_ExchangeFunction exchange, void* user);
  // Drops the requests not yet sent and waits for the one being sent.
  ~CExchangeWorker();
  CExchangeWorker(const CExchangeWorker&) = delete;
  CExchangeWorker& operator=(const CExchangeWorker&) = delete;

  // Queues request; done runs on the worker's thread once the unit answered or the
  // exchange failed. A request that does not fit the buffer fails without being sent.
  void Post(std::string request, Done done);

 private:
  struct Job {
    std::string request;
    Done done;
  };
  void Run();
  ExchangeResult Exchange(const std::string& request) const;

  const VANCFG_ExchangeFunction m_exchange;
  void* const m_user;
  // --- guarded by m_lock (taken alone, never across an exchange or a delivery)
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<Job> m_jobs;
  bool m_stopping = false;
  // ---
  std::thread m_thread;  // runs Run(): takes jobs, calls the exchange, delivers
};
