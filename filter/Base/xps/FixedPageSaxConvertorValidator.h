#pragma once
/// The reusable part of a page rewrite: the page's own read and write streams, and the
/// replacement of the page's print ticket by an edited copy under a new part name. A concrete
/// validator says how the ticket is edited, which handler writes the markup and how the new
/// ticket part is named.
#include <string>

#include "com/com_ptr.h"
#include "filterpipeline/filterpipeline.h"
#include "msxml/msxml6.h"
#include "oleaut/scoped_bstr.h"
#include "xps/FixedPageSaxConvertor.h"

class FixedPageSaxConvertorValidator : public FixedPageSaxConvertor {
 public:
  /// Both are borrowed; they must outlive the validator. Raises std::invalid_argument
  /// ("pXpsDocuConsumer is null.", "pPage is null.") for a null one.
  FixedPageSaxConvertorValidator(IXpsDocumentConsumer* pXpsDocuConsumer, IFixedPage* pPage);

  void Convert() override = 0;

  /// The module-wide count of new ticket part names formed so far (the next name carries one
  /// more).
  static LONG GetTicketPartCounter() noexcept;

 protected:
  ~FixedPageSaxConvertorValidator();

  void GetReadStream(ComPtr<IPrintReadStream>& pReadStream) override;
  void GetWriteStream(ComPtr<IPrintWriteStream>& pWriteStream) override;

  /// Removes the page's own ticket (when it has one), edits a copy of it (or of the built-in
  /// template) with EditPrintTicket, stores the copy as a new ticket part and sets it on the page.
  virtual void UpdatePrintTicket();
  /// Edits the ticket document in place.
  virtual void EditPrintTicket() = 0;

  /// The name of the new ticket part for the old part name, formed with the name pattern and
  /// the next value of the module-wide counter.
  std::wstring MakeTicketPartName(const wchar_t* oldPartName) const;

  IXpsDocumentConsumer* m_pXpsDocuConsumer;
  IFixedPage* m_pPage;
  ScopedBstr m_bstrTicketPartName;
  ComPtr<IXMLDOMDocument2> m_pTicketDocument;
  ComPtr<IPartPrintTicket> m_pOldTicketPart;
  /// Printf pattern of the new ticket part's file name: a number, then the old file name.
  std::wstring m_namePattern;
};
