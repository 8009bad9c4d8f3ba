#pragma once
/// The print schema handler of a print ticket (root element PrintTicket).
#include "xps/printschema/PrintSchemaHandler.h"

class TicketSchemaHandler : public PrintSchemaHandler {
 public:
  /// Raises as PrintSchemaHandler does (E_PENDING without a document).
  explicit TicketSchemaHandler(IXMLDOMDocument2* pDocument);
};
