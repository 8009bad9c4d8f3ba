#include "pipeline/pipeline_config.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

#include "filterpipeline/filterpipeline.h"
#include "pipeline/job_error.h"
#include "pipeline/whole_file.h"

namespace pipeline {
namespace {

constexpr const char* kStep = "reading the pipeline configuration";

struct XmlDocFree {
  void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};
struct XmlCharFree {
  void operator()(xmlChar* text) const noexcept { xmlFree(text); }
};

bool NameIs(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST name) == 0;
}

/// The attribute's value, or nothing when it is absent.
bool Attribute(const xmlNode* node, const char* name, std::string* value) {
  std::unique_ptr<xmlChar, XmlCharFree> text(xmlGetProp(node, BAD_CAST name));
  if (!text) return false;
  *value = reinterpret_cast<const char*>(text.get());
  return true;
}

enum class Kind { XpsProvider, XpsConsumer, StreamRead, StreamWrite, Unknown };

Kind KindOf(REFIID iid) {
  if (IsEqualIID(iid, IID_IXpsDocumentProvider)) return Kind::XpsProvider;
  if (IsEqualIID(iid, IID_IXpsDocumentConsumer)) return Kind::XpsConsumer;
  if (IsEqualIID(iid, IID_IPrintReadStream)) return Kind::StreamRead;
  if (IsEqualIID(iid, IID_IPrintWriteStream)) return Kind::StreamWrite;
  return Kind::Unknown;
}

std::string Describe(const std::string& source, size_t index, const FilterConfig& filter) {
  std::string text = source + ": filter " + std::to_string(index + 1);
  if (!filter.name.empty()) text += " \"" + filter.name + "\"";
  return text;
}

IID ReadInterface(const xmlNode* filterNode, const char* element, Kind wanted, const std::string& where) {
  const xmlNode* found = nullptr;
  for (const xmlNode* child = filterNode->children; child; child = child->next) {
    if (!NameIs(child, element)) continue;
    if (found) throw JobError(kStep, E_INVALIDARG, where + " has more than one <" + element + ">");
    found = child;
  }
  if (!found) throw JobError(kStep, E_INVALIDARG, where + " has no <" + element + "> element");
  std::string text;
  if (!Attribute(found, "guid", &text))
    throw JobError(kStep, E_INVALIDARG, where + ": <" + element + "> has no guid attribute");
  IID iid{};
  if (!com::GuidFromString(text, &iid))
    throw JobError(kStep, E_INVALIDARG, where + ": <" + element + "> guid \"" + text + "\" is not a GUID");
  Kind kind = KindOf(iid);
  if (kind == Kind::StreamRead || kind == Kind::StreamWrite)
    throw JobError(kStep, E_NOTIMPL,
                   where + ": <" + element + "> asks for a stream interface " + text +
                       "; this host runs only filters with XPS document interfaces");
  if (kind != wanted)
    throw JobError(kStep, E_NOINTERFACE,
                   where + ": <" + element + "> names the unknown interface " + text +
                       " (expected " + com::GuidToString(wanted == Kind::XpsProvider ? IID_IXpsDocumentProvider
                                                                                      : IID_IXpsDocumentConsumer) +
                       ")");
  return iid;
}

}  // namespace

PipelineConfig ParsePipelineConfig(std::string_view xml, const std::string& source) {
  // No network, no DTD, no entity substitution: a configuration is plain markup.
  std::unique_ptr<xmlDoc, XmlDocFree> doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) throw JobError(kStep, E_INVALIDARG, source + " is not well-formed XML");
  if (doc->intSubset || doc->extSubset)
    throw JobError(kStep, E_INVALIDARG, source + " has a document type declaration, which is not allowed");
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root || !NameIs(root, "Filters"))
    throw JobError(kStep, E_INVALIDARG, source + ": the root element must be <Filters>");

  PipelineConfig config;
  for (const xmlNode* node = root->children; node; node = node->next) {
    if (!NameIs(node, "Filter")) continue;
    FilterConfig filter;
    Attribute(node, "name", &filter.name);
    std::string where = Describe(source, config.filters.size(), filter);
    if (!Attribute(node, "dll", &filter.dll) || filter.dll.empty())
      throw JobError(kStep, E_INVALIDARG, where + " has no dll attribute");
    std::string clsid;
    if (!Attribute(node, "clsid", &clsid))
      throw JobError(kStep, E_INVALIDARG, where + " has no clsid attribute");
    if (!com::GuidFromString(clsid, &filter.clsid))
      throw JobError(kStep, E_INVALIDARG, where + ": clsid \"" + clsid + "\" is not a GUID");
    filter.input = ReadInterface(node, "Input", Kind::XpsProvider, where);
    filter.output = ReadInterface(node, "Output", Kind::XpsConsumer, where);
    config.filters.push_back(std::move(filter));
  }
  if (config.filters.empty()) throw JobError(kStep, E_INVALIDARG, source + " names no <Filter>");
  return config;
}

PipelineConfig LoadPipelineConfig(const std::filesystem::path& file, const std::atomic<int>* cancel) {
  return ParsePipelineConfig(ReadPipelineConfig(file, cancel), file.string());
}

std::string ReadPipelineConfig(const std::filesystem::path& file, const std::atomic<int>* cancel) {
  return ReadWholeFile(file, kPipelineConfigLimit, "the pipeline configuration", kStep, cancel);
}

std::string SingleFilterConfig(const std::string& dll, REFCLSID clsid, const std::string& name) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Filters>\n  <Filter dll=\"" + dll + "\" clsid=\"" +
         com::GuidToString(clsid) + "\" name=\"" + name + "\">\n    <Input guid=\"" +
         com::GuidToString(IID_IXpsDocumentProvider) + "\" comment=\"IXpsDocumentProvider\"/>\n    <Output guid=\"" +
         com::GuidToString(IID_IXpsDocumentConsumer) + "\" comment=\"IXpsDocumentConsumer\"/>\n  </Filter>\n</Filters>\n";
}

}  // namespace pipeline
