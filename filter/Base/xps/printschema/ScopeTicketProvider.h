#pragma once
// ScopeTicketProvider: the print ticket in effect at each scope of the job being processed,
// as DOM documents. A part's own ticket becomes its scope's ticket as delivered; a part
// without one gets a copy of the ticket of the next wider scope (the user's default ticket
// above the job). Used on the job's thread only; no lock.
#include <cstdint>
#include <memory>
#include <string>

#include "com/com_ptr.h"
#include "filterpipeline/filterpipeline.h"
#include "msxml/msxml6.h"
#include "prntvpt/prntvpt.h"

class TicketSchemaHandler;

/// A scope's wider scope is the next higher value; the user's default ticket is wider than Job.
/// The job scope belongs to the fixed document sequence.
enum TicketScope : LONG {
  Page = 0,
  Document = 1,
  Job = 2,
};

class ScopeTicketProvider {
 public:
  ScopeTicketProvider();
  ScopeTicketProvider(const ScopeTicketProvider&) = delete;
  ScopeTicketProvider& operator=(const ScopeTicketProvider&) = delete;
  /// Closes the provider handle and releases the tickets.
  virtual ~ScopeTicketProvider();

  /// Opens the print ticket provider for printerName and loads the user's default ticket
  /// from pDefaultTicket, both under userToken; the scope tickets are dropped.
  /// E_POINTER for a null stream, E_INVALIDARG for an empty printer name (nothing touched
  /// then), HRESULT_FROM_WIN32(GetLastError()) when the token cannot be set.
  virtual HRESULT Open(IPrintReadStream* pDefaultTicket, BSTR printerName, HANDLE userToken);
  /// Closes the provider handle; the tickets stay. S_OK when none is open.
  virtual HRESULT Close();
  /// Brings the tickets up to date for a fixed document sequence (Job), fixed document
  /// (Document) or fixed page (Page). E_FAIL for a part of another kind.
  virtual HRESULT UpdateForPart(IUnknown* pPart);
  /// The scope's ticket, made from the wider scopes if missing; null on any failure.
  /// No reference is added: keep your own to use it after the next Open or UpdateForPart.
  virtual IXMLDOMDocument2* FindScopeTicket(TicketScope scope);
  /// As FindScopeTicket, with the failure: E_PENDING before a successful Open, E_FAIL for an
  /// unknown scope. No reference is added to *ppTicket.
  virtual HRESULT GetScopeTicket(TicketScope scope, IXMLDOMDocument2** ppTicket);

  /// The handler of pTicket, the ticket FindScopeTicket gave for the scope: one handler per
  /// document, made when the scope's document changes. Raises as TicketSchemaHandler does.
  std::shared_ptr<TicketSchemaHandler> GetScopeHandler(TicketScope scope, IXMLDOMDocument2* pTicket);

  /// Changes whenever the scope's own slot gets another document (also when it is dropped).
  std::uint64_t GetTicketGeneration(TicketScope scope) const noexcept;
  /// True when pTicket is the document this provider holds for the scope.
  bool HoldsTicket(TicketScope scope, IXMLDOMDocument2* pTicket) const noexcept;
  /// True when pTicket is the document this provider holds for the scope and was parsed from
  /// the part's own ticket (not made from a wider scope's).
  bool HoldsOwnTicket(TicketScope scope, IXMLDOMDocument2* pTicket) const noexcept;
  /// The bytes the scope's own ticket was parsed from, read whole and no larger than
  /// MaxKeptTicketBytes; null otherwise.
  const std::string* GetOwnTicketBytes(TicketScope scope) const noexcept;
  static constexpr std::size_t MaxKeptTicketBytes = 64 * 1024;

  /// A new document parsed from pSource's XML, owned by the caller.
  static HRESULT CopyTicket(IXMLDOMDocument2* pSource, IXMLDOMDocument2** ppCopy);

  /// The open print ticket provider, or null.
  HPTPROVIDER GetProviderHandle() const noexcept { return m_hProvider; }

 private:
  static HRESULT LoadTicket(IStream* pStream, IXMLDOMDocument2** ppTicket);
  HRESULT StorePartTicket(TicketScope scope, IPartPrintTicket* pPartTicket);
  void DropScopeTickets(TicketScope scope);
  HRESULT EnsureScopeTickets(TicketScope scope);
  HRESULT ReplaceBaseTicket(IStream* pStream);

  ComPtr<IXMLDOMDocument2>* SlotOf(TicketScope scope) noexcept;
  void SetSlot(TicketScope scope, ComPtr<IXMLDOMDocument2> pTicket, bool own, std::string ownBytes);

  ComPtr<IXMLDOMDocument2> m_pBaseTicket;
  ComPtr<IXMLDOMDocument2> m_pJobTicket;
  ComPtr<IXMLDOMDocument2> m_pDocumentTicket;
  ComPtr<IXMLDOMDocument2> m_pPageTicket;
  // Per scope (Page, Document, Job): when its slot last changed, the bytes of a part's own
  // ticket, and the handler made for the slot's document with that document.
  std::uint64_t m_generations[3] = {};
  std::uint64_t m_lastGeneration = 0;
  bool m_own[3] = {};
  std::string m_ownBytes[3];
  ComPtr<IXMLDOMDocument2> m_handlerTickets[3];
  std::shared_ptr<TicketSchemaHandler> m_handlers[3];
  HPTPROVIDER m_hProvider = nullptr;
  HANDLE m_hUserToken;
};
