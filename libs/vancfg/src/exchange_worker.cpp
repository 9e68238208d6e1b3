/*
 * Carries queued requests through a blocking callback on one thread, in the order posted. Post
 * adds a job under the lock and wakes Run, which takes it out, calls Exchange without the lock and
 * delivers the result on this same thread.
 */
#include "exchange_worker.h"

#include <cstring>
#include <memory>

CExchangeWorker::CExchangeWorker(VANCFG_ExchangeFunction exchange, void* user)
    : m_exchange(exchange), m_user(user), m_thread([this] { Run(); }) {}

// Must not run on the worker's own thread, which would then join itself. Requests dropped here get
// no delivery.
CExchangeWorker::~CExchangeWorker() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopping = true;
    m_jobs.clear();
  }
  m_wake.notify_all();
  m_thread.join();
}

void CExchangeWorker::Post(std::string request, Done done) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stopping) return;
    m_jobs.push_back({std::move(request), std::move(done)});
  }
  m_wake.notify_one();
}

void CExchangeWorker::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
      // Tested before the queue is touched, since stopping also wakes the wait with the queue
      // empty.
      if (m_stopping) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    const ExchangeResult result = Exchange(job.request);
    if (job.done) job.done(result);
  }
}

ExchangeResult CExchangeWorker::Exchange(const std::string& request) const {
  ExchangeResult result;
  auto buffers = std::make_unique<VANCFG_BUFFER[]>(2);  // request, answer: both zeroed
  VANCFG_BUFFER& out = buffers[0];
  VANCFG_BUFFER& in = buffers[1];
  // A zero byte inside the request would end the text early for a reader of the buffer.
  if (request.empty() || request.size() >= sizeof out.text || request.find('\0') != std::string::npos) return result;
  std::memcpy(out.text, request.data(), request.size());
  // The length counts the closing zero, which the zeroed buffer already holds: 60 bytes of text
  // give 61.
  out.length = static_cast<int32_t>(request.size() + 1);
  if (m_exchange(0, &out, &in, m_user) != 1) return result;
  result.answered = true;
  // The search stops at the buffer's end, so an answer without a zero byte is still read within
  // bounds.
  result.answer.assign(in.text, strnlen(in.text, sizeof in.text));
  return result;
}
