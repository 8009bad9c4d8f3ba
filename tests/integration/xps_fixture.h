#pragma once
// Small XPS and OpenXPS print jobs built in code for the tests that run the real host.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fixture {

struct JobSpec {
  bool openXps = false;
  int documents = 1;
  int pagesPerDocument = 2;
  int width = 816;   // page units (1/96 inch): Letter
  int height = 1056;
  std::optional<std::string> jobTicket;       // the fixed document sequence's own ticket
  std::optional<std::string> documentTicket;  // every fixed document's own ticket
  std::map<int, std::string> pageTickets;     // by page number across the job, from 1
  int extraPathsPerPage = 0;                  // makes pages bigger (for slow jobs and big pages)
  std::map<int, std::string> pageMarkup;      // by page number across the job, from 1: instead of the drawn page
};

/// Writes the job; each page is drawn asymmetrically so a turned page differs from the original.
void WriteJob(const std::filesystem::path& path, const JobSpec& spec);

/// The content types of the parts WriteJob writes.
std::string ContentTypes();
/// A relationships part of these relationships (type, target), with Ids R0, R1, ...
std::string Rels(const std::vector<std::pair<std::string, std::string>>& typeAndTarget);

/// A zip of exactly these entries (name, content), deflated: for packages that break a rule.
void WriteZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries);

/// A print ticket selecting these options: {"psk:PageInputBin", "ns0000:Tray5"}, ...
std::string Ticket(const std::vector<std::pair<std::string, std::string>>& features);

/// The entries of a zip: item name -> content.
std::map<std::string, std::string> ReadZip(const std::filesystem::path& path);

}  // namespace fixture
