#pragma once
/// The feed-direction filter: for every fixed page it reads the settings in effect for the page,
/// decides whether the page must be turned a quarter turn so that the printer receives it in
/// the direction the sheet travels, turns it when it must, and sends it on. Every other part
/// passes through unchanged.
#include <cstdint>
#include <string>

#include "EditedTicketMemo.h"
#include "com/guid.h"
#include "oleaut/scoped_bstr.h"
#include "xps/filterpipeline/RenderFilterBase.h"

class PrintTicketOptionHandler;

class RenderFilter : public RenderFilterBase {
 public:
  /// The decision event, written once per fixed page after the decision when a trace
  /// controller has enabled DecisionFlag: message DecisionMessageNumber under MessageGuid, with
  /// the six settings as wide texts with their terminating zeros (job feed direction, page
  /// input bin, page orientation, platform, page media size name, job output paper size) and
  /// the decision as a 32-bit number (1 turned, 0 not).
  static constexpr GUID MessageGuid = {0x5B1E7C52, 0x3D0A, 0x4F7E, {0x9C, 0x61, 0x2A, 0x8E, 0x4D, 0x7B, 0x90, 0xF3}};
  static constexpr unsigned short DecisionMessageNumber = 10;
  static constexpr ULONG DecisionFlag = 0x8;

  RenderFilter();
  ~RenderFilter() override;

  /// The decision over the six settings of the page being handled, as they stand.
  bool MustRotatePage() const;

  /// The decision over six settings (bare keywords as system strings; null counts as empty).
  static bool MustRotatePage(BSTR jobFeedDirection, BSTR pageInputBin, BSTR pageOrientation, BSTR platform,
                             BSTR pageMediaSizeName, BSTR jobOutputPaperSize);

 protected:
  /// For tests: a filter over a ticket provider of their own.
  explicit RenderFilter(std::shared_ptr<ScopeTicketProvider> pScopeTicketProvider);

  void HandleFixedPage(const ComPtr<IFixedPage>& pFixedPage) override;

 private:
  /// What decides the settings of a page: the job's and the document's tickets as documents of
  /// the provider, the page's own ticket by its bytes, the platform and the driver prefix.
  struct SettingsKey {
    bool known = false;
    std::uint64_t jobTicket = 0;
    std::uint64_t documentTicket = 0;
    std::string pageTicketBytes;
    std::wstring platform;
    std::wstring driverPrefix;
    bool operator==(const SettingsKey& other) const;
  };
  SettingsKey MakeSettingsKey();
  void ReadPageSettings(const PrintTicketOptionHandler& optionHandler);
  void TraceDecision(bool mustRotate) const;

  ScopedBstr m_bstrJobFeedDirection;
  ScopedBstr m_bstrPageInputBin;
  ScopedBstr m_bstrPageOrientation;
  ScopedBstr m_bstrPlatform;
  ScopedBstr m_bstrPageMediaSizeName;
  ScopedBstr m_bstrJobOutputPaperSize;
  // The key of the settings above: a page of the same key reads the same settings.
  SettingsKey m_settingsKey;
  EditedTicketMemo m_editedTickets;
};
