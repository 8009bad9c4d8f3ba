#pragma once
// The host's side of a job that a filter DLL runs under Wine: the parts the host hands over,
// written into a private spool directory with job.txt for the runner, and the replay of what
// the filter did there (result.txt) on the host's own part objects and consumer.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "filterpipeline/filterpipeline.h"

class JobSpool {
 public:
  /// A new, private directory under the system's temporary directory; throws
  /// std::runtime_error when none can be made.
  JobSpool();
  JobSpool(const JobSpool&) = delete;
  JobSpool& operator=(const JobSpool&) = delete;
  /// Removes the directory and everything in it, unless FDF_WINE_KEEP_SPOOL is set (to look
  /// into a job), when it names the directory on stderr.
  ~JobSpool();

  const std::filesystem::path& Directory() const { return m_directory; }

  /// "PrinterName", "PerUserPrintTicket" and, of the driver property bag, the given keys.
  void WriteProperties(IPrintPipelinePropertyBag* pBag, const std::vector<std::wstring>& driverKeys);
  /// Writes job.txt with the properties, for the runner to start on.
  void Begin();
  /// A part as the provider handed it over, with its ticket and, for a page, its resources,
  /// appended to job.txt at once.
  void AddDelivered(IUnknown* pPart);
  /// Ends job.txt: the job is complete.
  void Finish();

  /// What the filter's run asked of the pipeline, done again on the host's objects in the
  /// same order. Returns the filter's result (E_FAIL when the run left none), or the failure
  /// of a call the host refused. *pShutdownRequested tells whether a shutdown was requested.
  HRESULT Replay(IXpsDocumentConsumer* pConsumer, IPrintPipelineManagerControl* pManager, bool* pShutdownRequested);

 private:
  size_t Add(IUnknown* pPart, const std::string& kind, const std::wstring& uri, IPartBase* pContent, long ticket);
  long AddTicketOf(IUnknown* pPart);
  void AddResourcesOf(IFixedPage* pPage, size_t pageIndex);
  std::string CopyContent(IPartBase* pPart, size_t index);
  void Line(const std::vector<std::string>& fields);
  /// Appends the records made since the last time to job.txt, whole.
  void Flush();

  std::filesystem::path m_directory;
  std::string m_job;  // records not yet in job.txt
  std::ofstream m_jobFile;
  std::vector<ComPtr<IUnknown>> m_objects;     // by index, as job.txt and result.txt number them
  std::map<IUnknown*, size_t> m_indexes;       // by identity
};
