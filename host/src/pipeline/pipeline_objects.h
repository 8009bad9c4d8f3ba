#pragma once
/// What each filter is handed besides the property bag: its communicator (its provider and
/// consumer) and its manager control, which reports to the job's shared state.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "filterpipeline/filterpipeline.h"
#include "pipeline/com_object.h"

namespace pipeline {

/// The job as the filters' manager controls see it: the first shutdown request (its reason
/// becomes the job's failure) and which filters said they finished.
class JobControl {
 public:
  /// onShutdown runs once, on the thread of the first shutdown request, outside the lock.
  explicit JobControl(std::function<void()> onShutdown) : m_onShutdown(std::move(onShutdown)) {}

  void RequestShutdown(size_t filter, HRESULT reason);
  void FilterFinished(size_t filter);

  bool ShutdownRequested() const;
  /// The reason and the filter of the first shutdown request.
  HRESULT Reason() const;
  size_t ReasonFilter() const;
  size_t FinishedCount() const;

 private:
  mutable std::mutex m_lock;
  std::function<void()> m_onShutdown;
  bool m_shutdown = false;
  HRESULT m_reason = S_OK;
  size_t m_reasonFilter = 0;
  size_t m_finished = 0;
};

class ManagerControl final : public ComObject<IPrintPipelineManagerControl> {
 public:
  ManagerControl(std::shared_ptr<JobControl> job, size_t filter) : m_job(std::move(job)), m_filter(filter) {}
  HRESULT STDMETHODCALLTYPE RequestShutdown(HRESULT hrReason, IImgErrorInfo* pReason) override;
  HRESULT STDMETHODCALLTYPE FilterFinished() override;

 private:
  std::shared_ptr<JobControl> m_job;
  size_t m_filter;
};

class InterFilterCommunicator final : public ComObject<IInterFilterCommunicator> {
 public:
  InterFilterCommunicator(ComPtr<IUnknown> reader, ComPtr<IUnknown> writer)
      : m_reader(std::move(reader)), m_writer(std::move(writer)) {}
  HRESULT STDMETHODCALLTYPE RequestReader(void** ppIReader) override;
  HRESULT STDMETHODCALLTYPE RequestWriter(void** ppIWriter) override;

 private:
  ComPtr<IUnknown> m_reader;
  ComPtr<IUnknown> m_writer;
};

}  // namespace pipeline
