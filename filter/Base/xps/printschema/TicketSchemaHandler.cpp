#include "xps/printschema/TicketSchemaHandler.h"

TicketSchemaHandler::TicketSchemaHandler(IXMLDOMDocument2* pDocument) : PrintSchemaHandler(L"PrintTicket", pDocument) {}
