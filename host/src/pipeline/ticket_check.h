#pragma once
/// Why a filter cannot use a print ticket, in the user's terms: the ticket parsed as filters
/// parse it (the platform's XML reader: no document type declaration, elements at most 256
/// deep) and its root element read as the Print Schema handler reads it (PrintTicket in the
/// framework namespace, declared with a prefix; the keywords namespace declared).
#include <optional>
#include <string>
#include <string_view>

#include "com/hresult.h"
#include "package/package_reader.h"

namespace pipeline {

struct TicketProblem {
  HRESULT hr;        ///< the reader's XML_E_* code, or ERROR_INVALID_DATA for a ticket of the wrong shape
  std::string what;  ///< follows the ticket's name: "has a document type declaration, which ..."
};

/// Nothing when a filter can read the ticket's settings. keywordsNeeded: whether the ticket
/// must declare the Print Schema keywords namespace itself (settings are read under it; a
/// ticket that is to be edited gets the declaration then).
std::optional<TicketProblem> FindTicketProblem(std::string_view ticket, bool keywordsNeeded = true);

/// For a part a filter failed on: what is wrong with the part's own print ticket in the input
/// package, as "the print ticket /a_PT.xml of /a.fpage has ...", or nothing when it has none
/// or nothing is wrong with it.
std::optional<TicketProblem> FindPartTicketProblem(const xps::PackageReader& reader, const std::string& part);

}  // namespace pipeline
