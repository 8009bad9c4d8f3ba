#include "xps_fixture.h"

#include <zip.h>

#include <stdexcept>

namespace fixture {
namespace {

const char* MarkupNamespace(bool openXps) {
  return openXps ? "http://schemas.openxps.org/oxps/v1.0" : "http://schemas.microsoft.com/xps/2005/06";
}
std::string RelType(bool openXps, const std::string& what) {
  return openXps ? "http://schemas.openxps.org/oxps/v1.0/" + what : "http://schemas.microsoft.com/xps/2005/06/" + what;
}

std::string Page(const JobSpec& spec, int number) {
  const int w = spec.width, h = spec.height;
  static const char* kColours[] = {"#FFCC2222", "#FF2255CC", "#FF22AA44"};
  std::string colour = kColours[number % 3];
  auto rect = [](int x0, int y0, int x1, int y1, const std::string& fill) {
    return "<Path Data=\"M " + std::to_string(x0) + "," + std::to_string(y0) + " L " + std::to_string(x1) + "," +
           std::to_string(y0) + " " + std::to_string(x1) + "," + std::to_string(y1) + " " + std::to_string(x0) + "," +
           std::to_string(y1) + " Z\" Fill=\"" + fill + "\"/>";
  };
  std::string markup = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FixedPage xmlns=\"" + std::string(MarkupNamespace(spec.openXps)) +
                       "\" Width=\"" + std::to_string(w) + "\" Height=\"" + std::to_string(h) + "\" xml:lang=\"en-US\">";
  markup += "<FixedPage.Resources><ResourceDictionary Source=\"/Resources/Shared.dict\"/></FixedPage.Resources>";
  markup += rect(0, 0, w, h, "#FFFFFFFF");
  markup += rect(w / 16, h / 16, w / 2, h / 4, colour);
  markup += rect(w / 16, h - h / 8, w - w / 16, h - h / 20, "{StaticResource Frame}");
  markup += rect(w - w / 7, h / 4, w - w / 10, h - h / 4, "#FF888888");
  markup += "<Path Data=\"M " + std::to_string(w / 2) + "," + std::to_string(h / 2) + " L " + std::to_string(w / 2 + 20 * number) +
            "," + std::to_string(h / 2) + " " + std::to_string(w / 2) + "," + std::to_string(h / 2 + 40 + 10 * number) +
            " Z\" Fill=\"" + colour + "\"/>";
  for (int i = 0; i < spec.extraPathsPerPage; ++i)
    markup += rect(w / 2 + (i % 50), h / 3, w / 2 + (i % 50) + 1, h / 3 + 1, "#FFFEFEFE");
  return markup + "</FixedPage>";
}

}  // namespace

std::string Rels(const std::vector<std::pair<std::string, std::string>>& typeAndTarget) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  int id = 0;
  for (const auto& [type, target] : typeAndTarget)
    xml += "<Relationship Id=\"R" + std::to_string(id++) + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
  return xml + "</Relationships>";
}

std::string ContentTypes() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
         "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
         "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>"
         "<Default Extension=\"dict\" ContentType=\"application/vnd.ms-package.xps-resourcedictionary+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/vnd.ms-printing.printticket+xml\"/>"
         "</Types>";
}

void WriteZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) throw std::runtime_error("cannot create " + path.string());
  for (const auto& [name, content] : entries) {
    zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
    if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(source);
      zip_discard(zip);
      throw std::runtime_error("cannot add " + name);
    }
  }
  if (zip_close(zip) < 0) {
    zip_discard(zip);
    throw std::runtime_error("cannot write " + path.string());
  }
}

std::map<std::string, std::string> ReadZip(const std::filesystem::path& path) {
  std::map<std::string, std::string> out;
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!zip) throw std::runtime_error("cannot open " + path.string());
  zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    std::string content(stat.size, '\0');
    if (file) {
      zip_fread(file, content.data(), stat.size);
      zip_fclose(file);
    }
    out[stat.name] = content;
  }
  zip_discard(zip);
  return out;
}

std::string Ticket(const std::vector<std::pair<std::string, std::string>>& features) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psf:PrintTicket "
      "xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
      "xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" "
      "xmlns:ns0000=\"urn:xpsfilterpipe:driver-private-keywords\" version=\"1\">";
  for (const auto& [feature, option] : features)
    xml += "<psf:Feature name=\"" + feature + "\"><psf:Option name=\"" + option + "\"/></psf:Feature>";
  return xml + "</psf:PrintTicket>";
}

void WriteJob(const std::filesystem::path& path, const JobSpec& spec) {
  std::vector<std::pair<std::string, std::string>> entries;
  entries.emplace_back("[Content_Types].xml", ContentTypes());
  entries.emplace_back("_rels/.rels", Rels({{RelType(spec.openXps, "fixedrepresentation"), "/FixedDocumentSequence.fdseq"}}));
  const std::string ns = MarkupNamespace(spec.openXps);
  std::string sequence = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FixedDocumentSequence xmlns=\"" + ns + "\">";
  for (int d = 1; d <= spec.documents; ++d)
    sequence += "<DocumentReference Source=\"/Documents/" + std::to_string(d) + "/FixedDocument.fdoc\"/>";
  entries.emplace_back("FixedDocumentSequence.fdseq", sequence + "</FixedDocumentSequence>");
  if (spec.jobTicket) {
    entries.emplace_back("_rels/FixedDocumentSequence.fdseq.rels", Rels({{RelType(spec.openXps, "printticket"), "/Metadata/Job_PT.xml"}}));
    entries.emplace_back("Metadata/Job_PT.xml", *spec.jobTicket);
  }
  entries.emplace_back("Resources/Shared.dict",
                       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ResourceDictionary xmlns=\"" + ns +
                           "\" xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\">"
                           "<SolidColorBrush x:Key=\"Frame\" Color=\"#FF333333\"/></ResourceDictionary>");
  int pageNumber = 0;
  for (int d = 1; d <= spec.documents; ++d) {
    const std::string dir = "Documents/" + std::to_string(d) + "/";
    std::string document = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FixedDocument xmlns=\"" + ns + "\">";
    for (int p = 1; p <= spec.pagesPerDocument; ++p) {
      ++pageNumber;
      document += "<PageContent Source=\"Pages/" + std::to_string(p) + ".fpage\" Width=\"" + std::to_string(spec.width) +
                  "\" Height=\"" + std::to_string(spec.height) + "\"/>";
      auto markup = spec.pageMarkup.find(pageNumber);
      entries.emplace_back(dir + "Pages/" + std::to_string(p) + ".fpage",
                           markup != spec.pageMarkup.end() ? markup->second : Page(spec, pageNumber));
      std::vector<std::pair<std::string, std::string>> rels{{RelType(spec.openXps, "required-resource"), "/Resources/Shared.dict"}};
      if (auto it = spec.pageTickets.find(pageNumber); it != spec.pageTickets.end()) {
        std::string ticket = "/" + dir + "Metadata/Page" + std::to_string(p) + "_PT.xml";
        rels.emplace_back(RelType(spec.openXps, "printticket"), ticket);
        entries.emplace_back(ticket.substr(1), it->second);
      }
      entries.emplace_back(dir + "Pages/_rels/" + std::to_string(p) + ".fpage.rels", Rels(rels));
    }
    entries.emplace_back(dir + "FixedDocument.fdoc", document + "</FixedDocument>");
    if (spec.documentTicket) {
      entries.emplace_back(dir + "_rels/FixedDocument.fdoc.rels",
                           Rels({{RelType(spec.openXps, "printticket"), "/" + dir + "Metadata/Document_PT.xml"}}));
      entries.emplace_back(dir + "Metadata/Document_PT.xml", *spec.documentTicket);
    }
  }
  WriteZip(path, entries);
}

}  // namespace fixture
