#pragma once
// XpsFilterBase: the COM identity and the lifecycle of a print pipeline filter.
// Keeps what InitializeFilter hands over, runs the job of a derived class inside
// StartOperation in the multithreaded apartment, and turns every failure into an HRESULT
// at the COM boundary.
#include <atomic>
#include <memory>

#include "com/com_ptr.h"
#include "filterpipeline/filterpipeline.h"

class DriverPropertyBagParams;

class XpsFilterBase : public IPrintPipelineFilter {
 public:
  XpsFilterBase();
  XpsFilterBase(const XpsFilterBase&) = delete;
  XpsFilterBase& operator=(const XpsFilterBase&) = delete;

  // IUnknown: answers IID_IUnknown and IID_IPrintPipelineFilter.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IPrintPipelineFilter. None of them lets an exception out.
  HRESULT STDMETHODCALLTYPE InitializeFilter(IInterFilterCommunicator* pINegotiation,
                                             IPrintPipelinePropertyBag* pIPropertyBag,
                                             IPrintPipelineManagerControl* pIPipelineControl) override;
  /// May run on another thread while StartOperation runs: clears the running flag, cancels
  /// the job and tells the manager the filter has finished.
  HRESULT STDMETHODCALLTYPE ShutdownOperation() override;
  /// Runs the whole job on the calling thread.
  HRESULT STDMETHODCALLTYPE StartOperation() override;

  virtual ~XpsFilterBase();

 protected:
  /// The job; exceptions raised here become the job's HRESULT.
  virtual void RunOperation() = 0;
  /// Runs after RunOperation, whether or not it failed.
  virtual void FinishOperation() = 0;
  /// Runs on ShutdownOperation's thread.
  virtual void CancelOperation() = 0;

  /// Asks the communicator for the reader. A reader that does not answer
  /// IXpsDocumentProvider raises HresultError with E_NOINTERFACE; the slot then stays null.
  void GetDocumentProvider(ComPtr<IXpsDocumentProvider>* ppProvider);
  /// The same for the writer and IXpsDocumentConsumer.
  void GetDocumentConsumer(ComPtr<IXpsDocumentConsumer>* ppConsumer);

  /// RequestShutdown on the manager control (nothing without one); a failure raises.
  void RequestPipelineShutdown(HRESULT hrReason);
  /// FilterFinished on the manager control (nothing without one); a failure raises.
  void NotifyFilterFinished();

  IPrintPipelinePropertyBag* GetPropertyBag() const { return m_pPropertyBag.Get(); }
  /// Null until InitializeFilter has succeeded.
  DriverPropertyBagParams* GetDriverParams() const { return m_pDriverParams.get(); }
  /// True until ShutdownOperation has been called; read from any thread.
  bool IsRunning() const { return m_pCancellation->m_running.load(std::memory_order_acquire) != 0; }

 private:
  /// Shared between the job's thread and ShutdownOperation's thread.
  struct CancellationState {
    std::atomic<LONG> m_running{1};
  };

  std::atomic<ULONG> m_cRef{1};
  ComPtr<IInterFilterCommunicator> m_pCommunicator;
  ComPtr<IPrintPipelinePropertyBag> m_pPropertyBag;
  ComPtr<IPrintPipelineManagerControl> m_pManagerControl;
  std::shared_ptr<CancellationState> m_pCancellation;
  std::unique_ptr<DriverPropertyBagParams> m_pDriverParams;
};
