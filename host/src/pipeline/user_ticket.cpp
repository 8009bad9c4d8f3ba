#include "pipeline/user_ticket.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <set>
#include <string_view>

#include "msxml/msxml6.h"
#include "pipeline/job_error.h"
#include "pipeline/print_schema_keywords.h"
#include "pipeline/ticket_check.h"

namespace pipeline {
namespace {

constexpr const char* kStep = "building the user's print ticket";
constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kXsdNamespace = "http://www.w3.org/2001/XMLSchema";

TicketFeature FeatureOf(std::string_view name) {
  for (auto feature : {TicketFeature::JobFeedDirection, TicketFeature::PageOrientation, TicketFeature::PageInputBin,
                       TicketFeature::PageMediaSize, TicketFeature::JobOutputPaperSize})
    if (FeatureName(feature) == name) return feature;
  return TicketFeature::JobOutputPaperSize;
}

struct XmlDocFree {
  void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;
struct XmlCharFree {
  void operator()(xmlChar* text) const noexcept { xmlFree(text); }
};

/// The prefix the root declares for uri, declaring `wanted` for it when it declares none.
std::string PrefixFor(xmlNode* root, const char* uri, const std::string& wanted) {
  for (xmlNs* ns = root->nsDef; ns; ns = ns->next)
    if (ns->prefix && xmlStrcmp(ns->href, BAD_CAST uri) == 0) return reinterpret_cast<const char*>(ns->prefix);
  std::string prefix = wanted;
  // A prefix already bound to another namespace cannot be reused.
  for (int n = 1; xmlSearchNs(root->doc, root, BAD_CAST prefix.c_str()); ++n) prefix = wanted + std::to_string(n);
  xmlNewNs(root, BAD_CAST uri, BAD_CAST prefix.c_str());
  return prefix;
}

class TicketEditor {
 public:
  TicketEditor(xmlNode* root, const std::string& driverPrefix) : m_root(root) {
    m_framework = root->ns;
    m_keywords = PrefixFor(root, kKeywordsNamespace, "psk");
    m_driver = PrefixFor(root, kDriverPrivateNamespace, driverPrefix);
    m_xsi = PrefixFor(root, kXsiNamespace, "xsi");
    m_xsd = PrefixFor(root, kXsdNamespace, "xsd");
  }

  std::string OptionName(std::string_view feature, const std::string& option) const {
    return (KindOf(FeatureOf(feature), option) == NameKind::Keyword ? m_keywords : m_driver) + ":" + option;
  }

  /// Removes every Feature of that name (under any prefix), then appends one selecting option.
  xmlNode* SetFeature(const std::string& feature, const std::string& optionName) {
    for (xmlNode* node = m_root->children; node;) {
      xmlNode* next = node->next;
      if (IsFeature(node, feature)) {
        xmlUnlinkNode(node);
        xmlFreeNode(node);
      }
      node = next;
    }
    xmlNode* featureNode = xmlNewChild(m_root, m_framework, BAD_CAST "Feature", nullptr);
    xmlNewProp(featureNode, BAD_CAST "name", BAD_CAST(m_keywords + ":" + feature).c_str());
    xmlNode* option = xmlNewChild(featureNode, m_framework, BAD_CAST "Option", nullptr);
    xmlNewProp(option, BAD_CAST "name", BAD_CAST optionName.c_str());
    return option;
  }

  void AddIntegerProperty(xmlNode* option, const std::string& name, long value) {
    xmlNode* property = xmlNewChild(option, m_framework, BAD_CAST "ScoredProperty", nullptr);
    xmlNewProp(property, BAD_CAST "name", BAD_CAST(m_keywords + ":" + name).c_str());
    std::string text = std::to_string(value);
    xmlNode* valueNode = xmlNewChild(property, m_framework, BAD_CAST "Value", BAD_CAST text.c_str());
    xmlNewProp(valueNode, BAD_CAST(m_xsi + ":type").c_str(), BAD_CAST(m_xsd + ":integer").c_str());
  }

 private:
  bool IsFeature(xmlNode* node, const std::string& feature) const {
    if (node->type != XML_ELEMENT_NODE || xmlStrcmp(node->name, BAD_CAST "Feature") != 0) return false;
    std::unique_ptr<xmlChar, XmlCharFree> name(xmlGetProp(node, BAD_CAST "name"));
    if (!name) return false;
    std::string_view text(reinterpret_cast<const char*>(name.get()));
    size_t colon = text.find(':');
    return (colon == std::string_view::npos ? text : text.substr(colon + 1)) == feature;
  }

  xmlNode* m_root;
  xmlNs* m_framework;
  std::string m_keywords, m_driver, m_xsi, m_xsd;
};

/// The ticket as filters will read it, then as a tree to edit. keywordsNeeded: whether the
/// ticket must declare the keywords namespace itself (an edited one gets the declaration).
XmlDoc ParseTicket(const std::string& bytes, const std::string& source, bool keywordsNeeded) {
  if (auto problem = FindTicketProblem(bytes, keywordsNeeded)) throw JobError(kStep, problem->hr, source + " " + problem->what);
  // Large values are allowed, as they are on pages; the whole ticket is bounded by its reader.
  XmlDoc doc(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) throw JobError(kStep, XML_E_NOT_WELL_FORMED, source + " is not well-formed XML");
  return doc;
}

std::string EmptyTicket(const std::string& driverPrefix) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psf:PrintTicket xmlns:psf=\"") + kFrameworkNamespace +
         "\" xmlns:psk=\"" + kKeywordsNamespace + "\" xmlns:xsi=\"" + kXsiNamespace + "\" xmlns:xsd=\"" +
         kXsdNamespace + "\" xmlns:" + driverPrefix + "=\"" + kDriverPrivateNamespace + "\" version=\"1\">\n</psf:PrintTicket>\n";
}

/// A ticket file's option that differs from a name the filter compares only in letter case is
/// refused as the same option on the command line is; a feature the settings replace is not
/// looked at.
void CheckLetterCase(const std::string& ticket, const std::string& source, const TicketSettings& settings) {
  const std::pair<TicketFeature, const std::optional<std::string>*> features[] = {
      {TicketFeature::JobFeedDirection, &settings.feedDirection}, {TicketFeature::PageOrientation, &settings.orientation},
      {TicketFeature::PageInputBin, &settings.inputBin},          {TicketFeature::PageMediaSize, &settings.mediaSize},
      {TicketFeature::JobOutputPaperSize, &settings.outputPaperSize}};
  for (const auto& [featureName, option] : SelectedOptions(ticket)) {
    for (const auto& [feature, given] : features) {
      if (FeatureName(feature) != featureName || *given) continue;
      if (auto problem = LetterCaseProblem(feature, option))
        throw JobError(kStep, E_INVALIDARG, source + " selects " + featureName + " option " + option + ", which " + *problem);
    }
  }
}

}  // namespace

bool IsOptionName(const std::string& text) {
  if (text.empty() || text.size() > 200) return false;
  for (unsigned char c : text)
    if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.')) return false;
  return !std::isdigit(static_cast<unsigned char>(text[0])) && text[0] != '-' && text[0] != '.';
}

std::optional<std::string> SettingProblem(TicketFeature feature, const std::string& value) {
  if (!IsOptionName(value)) return "is not an option name (letters, digits, '_', '-', '.')";
  return OptionProblem(feature, value);
}

bool IsNamespacePrefix(const std::string& text) {
  if (!IsOptionName(text)) return false;
  std::string start = text.substr(0, 3);
  for (char& c : start) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return start != "xml";
}

std::optional<std::string> DriverPrefixProblem(const std::string& text) {
  if (!IsNamespacePrefix(text)) return "is not a namespace prefix (letters, digits, '_', '-', '.', not beginning with xml)";
  for (const char* taken : {"psf", "psk", "xsi", "xsd"})
    if (text == taken) return "is the prefix the user's ticket gives a namespace of its own (psf, psk, xsi, xsd)";
  return std::nullopt;
}

bool ParseMediaSize(const std::string& text, std::string* name, long* width, long* height) {
  for (const auto& size : PaperSizeNames()) {
    if (size.media != NameKind::None && size.width > 0 && text == size.name) {
      *name = size.name;
      *width = size.width;
      *height = size.height;
      return true;
    }
  }
  size_t x = text.find_first_of("xX");
  if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
  std::string w = text.substr(0, x), h = text.substr(x + 1);
  auto number = [](const std::string& s, long* out) {
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 9) return false;
    *out = std::strtol(s.c_str(), nullptr, 10);
    return *out > 0;
  };
  if (!number(w, width) || !number(h, height)) return false;
  const PaperSizeName* near = MediaSizeNear(*width, *height);
  *name = near ? std::string(near->name) : "CustomMediaSize";
  return true;
}

std::vector<SelectedOption> SelectedOptions(const std::string& ticket) {
  std::vector<SelectedOption> selected;
  XmlDoc doc(xmlReadMemory(ticket.data(), static_cast<int>(ticket.size()), nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (!root || doc->intSubset) return selected;
  auto unprefixed = [](xmlNode* node) {
    std::unique_ptr<xmlChar, XmlCharFree> name(xmlGetProp(node, BAD_CAST "name"));
    if (!name) return std::optional<std::string>();
    std::string_view text(reinterpret_cast<const char*>(name.get()));
    size_t colon = text.find(':');
    return std::optional<std::string>(colon == std::string_view::npos ? text : text.substr(colon + 1));
  };
  for (xmlNode* node = root->children; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE || xmlStrcmp(node->name, BAD_CAST "Feature") != 0) continue;
    auto feature = unprefixed(node);
    if (!feature) continue;
    SelectedOption entry{*feature, ""};
    for (xmlNode* option = node->children; option; option = option->next) {
      if (option->type != XML_ELEMENT_NODE || xmlStrcmp(option->name, BAD_CAST "Option") != 0) continue;
      if (auto name = unprefixed(option)) entry.option = *name;
      break;
    }
    selected.push_back(std::move(entry));
  }
  return selected;
}

std::vector<std::string> SelectedFeatures(const std::string& ticket) {
  std::vector<std::string> features;
  for (auto& selected : SelectedOptions(ticket)) features.push_back(std::move(selected.feature));
  return features;
}

std::string BuildUserTicket(const std::optional<std::string>& base, const std::string& source,
                            const TicketSettings& settings, const std::string& driverPrefix) {
  std::string prefix = driverPrefix.empty() ? "ns0000" : driverPrefix;
  if (base) CheckLetterCase(*base, source, settings);
  if (base && !settings.Any()) {
    // Refuse a file that is no ticket the filter can read before the job starts.
    if (auto problem = FindTicketProblem(*base)) throw JobError(kStep, problem->hr, source + " " + problem->what);
    return *base;
  }
  std::string text = base ? *base : EmptyTicket(prefix);
  XmlDoc doc = ParseTicket(text, base ? source : "the built-in ticket", false);
  TicketEditor editor(xmlDocGetRootElement(doc.get()), prefix);

  auto set = [&](const char* feature, const std::optional<std::string>& value) {
    if (value) editor.SetFeature(feature, editor.OptionName(feature, *value));
  };
  set("JobFeedDirection", settings.feedDirection);
  set("PageOrientation", settings.orientation);
  set("PageInputBin", settings.inputBin);
  if (settings.mediaSize) {
    std::string name;
    long width = 0, height = 0;
    const std::string& given = *settings.mediaSize;
    bool sized = ParseMediaSize(given, &name, &width, &height);
    // A name of the driver's own carries no size; a size that does not parse is no name.
    if (!sized && (given.empty() || std::isdigit(static_cast<unsigned char>(given[0]))))
      throw JobError(kStep, E_INVALIDARG, "media size \"" + given + "\" is " + std::string(kMediaSizeForms));
    xmlNode* option = editor.SetFeature("PageMediaSize", editor.OptionName("PageMediaSize", sized ? name : given));
    if (sized) {
      editor.AddIntegerProperty(option, "MediaSizeWidth", width);
      editor.AddIntegerProperty(option, "MediaSizeHeight", height);
    }
  }
  set("JobOutputPaperSize", settings.outputPaperSize);

  xmlChar* out = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc.get(), &out, &size, "UTF-8", 1);
  if (!out) throw JobError(kStep, E_OUTOFMEMORY, "cannot write the ticket");
  std::string result(reinterpret_cast<const char*>(out), static_cast<size_t>(size));
  xmlFree(out);
  return result;
}

}  // namespace pipeline
