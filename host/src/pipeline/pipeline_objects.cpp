#include "pipeline/pipeline_objects.h"

namespace pipeline {

void JobControl::RequestShutdown(size_t filter, HRESULT reason) {
  std::function<void()> notify;
  {
    std::lock_guard lock(m_lock);
    if (m_shutdown) return;
    m_shutdown = true;
    // A filter that asks to stop "successfully" still stops the job: it did not complete.
    m_reason = FAILED(reason) ? reason : E_ABORT;
    m_reasonFilter = filter;
    notify = std::move(m_onShutdown);
  }
  if (notify) notify();
}

void JobControl::FilterFinished(size_t) {
  std::lock_guard lock(m_lock);
  ++m_finished;
}

bool JobControl::ShutdownRequested() const {
  std::lock_guard lock(m_lock);
  return m_shutdown;
}

HRESULT JobControl::Reason() const {
  std::lock_guard lock(m_lock);
  return m_reason;
}

size_t JobControl::ReasonFilter() const {
  std::lock_guard lock(m_lock);
  return m_reasonFilter;
}

size_t JobControl::FinishedCount() const {
  std::lock_guard lock(m_lock);
  return m_finished;
}

HRESULT ManagerControl::RequestShutdown(HRESULT hrReason, IImgErrorInfo*) {
  m_job->RequestShutdown(m_filter, hrReason);
  return S_OK;
}

HRESULT ManagerControl::FilterFinished() {
  m_job->FilterFinished(m_filter);
  return S_OK;
}

HRESULT InterFilterCommunicator::RequestReader(void** ppIReader) {
  if (!ppIReader) return E_POINTER;
  *ppIReader = nullptr;
  if (!m_reader) return E_UNEXPECTED;
  m_reader->AddRef();
  *ppIReader = m_reader.Get();
  return S_OK;
}

HRESULT InterFilterCommunicator::RequestWriter(void** ppIWriter) {
  if (!ppIWriter) return E_POINTER;
  *ppIWriter = nullptr;
  if (!m_writer) return E_UNEXPECTED;
  m_writer->AddRef();
  *ppIWriter = m_writer.Get();
  return S_OK;
}

}  // namespace pipeline
