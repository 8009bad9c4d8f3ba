#pragma once
/// The reusable part of a page rewrite: the page's own read and write streams, and the
/// replacement of the page's print ticket by an edited copy under a new part name. A concrete
/// validator says how the ticket is edited, which handler writes the markup and how the new
/// ticket part is named.
#include <memory>
#include <string>
#include <string_view>

#include "com/com_ptr.h"
#include "filterpipeline/filterpipeline.h"
#include "msxml/msxml6.h"
#include "oleaut/scoped_bstr.h"
#include "xps/FixedPageSaxConvertor.h"

class TicketSchemaHandler;

class FixedPageSaxConvertorValidator : public FixedPageSaxConvertor {
 public:
  /// Both are borrowed; they must outlive the validator. Raises std::invalid_argument
  /// ("pXpsDocuConsumer is null.", "pPage is null.") for a null one.
  FixedPageSaxConvertorValidator(IXpsDocumentConsumer* pXpsDocuConsumer, IFixedPage* pPage);

  void Convert() override = 0;

  /// The module-wide count of new ticket part names formed so far (the next name carries one
  /// more).
  static LONG GetTicketPartCounter() noexcept;

  /// The page's own ticket as already loaded from the part the page's GetPrintTicket gives, its
  /// handler (may be null) and the bytes it was parsed from (may be null): it is edited in place
  /// instead of being loaded again. All borrowed; they must outlive the validator.
  void UsePageTicket(IXMLDOMDocument2* pTicket, const std::shared_ptr<TicketSchemaHandler>& pHandler,
                     const std::string* pTicketBytes);

 protected:
  ~FixedPageSaxConvertorValidator();

  void GetReadStream(ComPtr<IPrintReadStream>& pReadStream) override;
  void GetWriteStream(ComPtr<IPrintWriteStream>& pWriteStream) override;

  /// Removes the page's own ticket (when it has one), edits a copy of it (or of the built-in
  /// template) with EditPrintTicket, stores the copy as a new ticket part and sets it on the page.
  virtual void UpdatePrintTicket();
  /// Edits the ticket document in place.
  virtual void EditPrintTicket() = 0;
  /// The bytes of an edit remembered for a ticket of the source bytes, or null: then the ticket
  /// is loaded, edited and saved. By default nothing is remembered.
  virtual const std::string* FindEditedTicket(std::string_view source);
  /// Called after an edit of a ticket of the source bytes was saved, with the bytes saved.
  virtual void KeepEditedTicket(std::string_view source, std::string edited);

  /// The name of the new ticket part for the old part name, formed with the name pattern and
  /// the next value of the module-wide counter.
  std::wstring MakeTicketPartName(const wchar_t* oldPartName) const;

  IXpsDocumentConsumer* m_pXpsDocuConsumer;
  IFixedPage* m_pPage;
  ScopedBstr m_bstrTicketPartName;
  ComPtr<IXMLDOMDocument2> m_pTicketDocument;
  ComPtr<IPartPrintTicket> m_pOldTicketPart;
  /// The handler of m_pTicketDocument when one was given with it, else null.
  std::shared_ptr<TicketSchemaHandler> m_pTicketHandler;
  /// Printf pattern of the new ticket part's file name: a number, then the old file name.
  std::wstring m_namePattern;

 private:
  ComPtr<IXMLDOMDocument2> m_pGivenTicket;
  std::shared_ptr<TicketSchemaHandler> m_pGivenHandler;
  const std::string* m_pGivenTicketBytes = nullptr;
};
