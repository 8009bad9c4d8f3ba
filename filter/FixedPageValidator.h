#pragma once
/// Turns one page a quarter turn for the feed direction: the orientation in its print ticket
/// goes one step on, the ticket is replaced by the edited copy, and the markup is rewritten by
/// a handler that rotates the page by 90 degrees.
#include "xps/FixedPageSaxConvertorValidator.h"

class EditedTicketMemo;

class FixedPageValidator final : public FixedPageSaxConvertorValidator {
 public:
  /// pXpsDocuConsumer and pPage are borrowed; the orientation keyword is copied (null stays
  /// null).
  FixedPageValidator(IXpsDocumentConsumer* pXpsDocuConsumer, IFixedPage* pPage, BSTR pageOrientation);
  ~FixedPageValidator();

  /// Turns the orientation, replaces the page's ticket, then rewrites the page's markup.
  void Convert() override;

  /// The orientation one quarter turn on: Portrait, Landscape, ReversePortrait,
  /// ReverseLandscape, Portrait; any other keyword is returned as it is.
  static const wchar_t* TurnOrientation(const wchar_t* orientation) noexcept;

  /// The orientation keyword as it stands (turned once Convert has begun).
  BSTR GetPageOrientation() const noexcept { return m_bstrPageOrientation.Get(); }
  /// Edits of tickets are looked up in and kept in *pMemo (borrowed; null: none).
  void UseEditedTicketMemo(EditedTicketMemo* pMemo) noexcept { m_pEditedTickets = pMemo; }

 protected:
  void CreateHandler(ComPtr<ISAXContentHandler>& pHandler, std::ostream& out) override;
  void EditPrintTicket() override;
  const std::string* FindEditedTicket(std::string_view source) override;
  void KeepEditedTicket(std::string_view source, std::string edited) override;

 private:
  ScopedBstr m_bstrPageOrientation;
  EditedTicketMemo* m_pEditedTickets = nullptr;
};
