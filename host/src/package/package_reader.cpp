#include "package/package_reader.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_set>

#include "package/byte_size.h"
#include "package/content_types.h"
#include "package/package_error.h"
#include "package/part_name.h"
#include "package/xml_markup.h"

namespace xps {
namespace {

constexpr std::string_view kContentTypesKey = "[content_types].xml";

struct Group {
    std::string item;  // zip item name of the whole part, as first spelled
    bool pieced = false;
    std::map<unsigned, std::pair<const ZipEntry*, bool>> pieces;  // index -> entry, last
    const ZipEntry* plain = nullptr;
};

bool is_markup_of(const MarkupReader& r, const char* local) {
    std::string ns = r.namespace_uri();
    return r.local_name() == local && (ns == xmlns::kXps || ns == xmlns::kOxps);
}

}  // namespace

PackageReader::PackageReader(const std::filesystem::path& path, ReaderOptions options)
    : path_(path), options_(options) {
    archive_ = std::make_shared<SharedArchive>(ZipReader::open(path));
    index_entries();
    read_relationships();
    read_structure();
    for (auto& p : parts_) {
        // Relationships of parts the structure did not reach are read now, so that any fault
        // in them is found at the open.
        if (p.role != PartRole::Page) reach(p);
        if (p.role == PartRole::Other) other_parts_.push_back(&p);
        // A job of many pages would otherwise hold every page's relationships to its end.
        if (p.role == PartRole::Page) {
            p.relationships = std::vector<Relationship>();  // (= {} would keep the capacity)
            p.relationships_held = false;
        }
    }
    if (options_.verify_all_parts) verify_unread();
}

PackageReader::PackageReader(PackageReader&&) noexcept = default;
PackageReader& PackageReader::operator=(PackageReader&&) noexcept = default;
PackageReader::~PackageReader() = default;

void PackageReader::index_entries() {
    const std::vector<ZipEntry>& entries = archive_->zip.entries();
    const std::string file = path_.string();
    check_limits(entries);

    // Group entries into parts: pieces of one interleaved part join under the part's key.
    std::vector<Group> groups;
    std::unordered_map<std::string, std::size_t> group_of;
    groups.reserve(entries.size());
    group_of.reserve(entries.size());
    for (const auto& e : entries) {
        if (e.name.empty()) throw PackageError(PackageRule::InvalidPartName, file, "a zip entry has an empty name");
        if (e.name.back() == '/') {
            if (e.size != 0)
                throw PackageError(PackageRule::InvalidPartName, part_name_from_zip_item(e.name),
                                   "a part name must not end with \"/\"");
            continue;  // folder entries carry no part
        }
        auto piece = parse_piece_name(e.name);
        std::string item = piece ? piece->item : e.name;
        std::string key = part_key(item);
        key.insert(key.begin(), '/');  // (not "/" + key: GCC 12 warns falsely of an overlap there)
        auto [it, inserted] = group_of.try_emplace(std::move(key), groups.size());
        if (inserted) groups.push_back(Group{std::move(item), piece.has_value(), {}, nullptr});
        Group& g = groups[it->second];
        auto part = [&] { return part_name_from_zip_item(piece ? piece->item : e.name); };
        if (!inserted && g.pieced != piece.has_value())
            throw PackageError(PackageRule::DuplicatePart, part(), "the part is stored both whole and in pieces");
        if (piece) {
            if (!g.pieces.emplace(piece->index, std::make_pair(&e, piece->last)).second)
                throw PackageError(PackageRule::DuplicatePart, part(),
                                   "piece " + std::to_string(piece->index) + " occurs twice (names equal when compared case-insensitively)");
        } else {
            if (!inserted)
                throw PackageError(PackageRule::DuplicatePart, part(),
                                   "two zip entries name this part (\"" + g.plain->name + "\" and \"" + e.name +
                                       "\"; names are compared case-insensitively after percent-decoding)");
            g.plain = &e;
        }
    }

    // The content types stream comes first: every part's type depends on it.
    const Group* ct_group = nullptr;
    for (const auto& g : groups)
        if (iequals(g.item, kContentTypesKey)) ct_group = &g;
    auto pieces_of = [&](const Group& g) {
        std::vector<PieceRef> refs;
        std::vector<std::string> names;
        auto part = [&] { return part_name_from_zip_item(g.item); };
        if (!g.pieced) {
            refs.push_back({g.plain->index, g.plain->size, g.plain->method});
            return std::make_pair(refs, names);  // a whole part's item is its name
        }
        unsigned expect = 0;
        for (const auto& [index, entry] : g.pieces) {
            if (index != expect)
                throw PackageError(PackageRule::BadPieces, part(), "piece " + std::to_string(expect) + " is missing");
            bool is_final = index + 1 == g.pieces.size();
            if (entry.second != is_final)
                throw PackageError(PackageRule::BadPieces, part(),
                                   is_final ? "the last piece is not named [n].last.piece"
                                            : "piece " + std::to_string(index) + " is marked last but more pieces follow");
            refs.push_back({entry.first->index, entry.first->size, entry.first->method});
            names.push_back(entry.first->name);
            ++expect;
        }
        return std::make_pair(refs, names);
    };
    if (!ct_group)
        throw PackageError(PackageRule::MissingContentTypes, "/[Content_Types].xml", "the package has no content types stream");
    ContentTypes types;
    {
        auto [refs, names] = pieces_of(*ct_group);
        content_types_part_.name = part_name_from_zip_item(ct_group->item);
        content_types_part_.content_type = "application/xml";
        content_types_part_.pieces = refs;
        content_types_part_.zip_items = std::move(names);
        content_types_part_.interleaved = ct_group->pieced;
        for (const auto& p : refs) content_types_part_.size += p.size;
        PartStream s(archive_, "/[Content_Types].xml", std::move(refs));
        types = ContentTypes::parse(s.read_all(options_.max_markup_size));
    }

    parts_.reserve(groups.size());
    for (auto& g : groups) {
        if (&g == ct_group) continue;
        PartInfo info;
        info.name = part_name_from_zip_item(g.item);
        if (auto why = part_name_violation(info.name)) throw PackageError(PackageRule::InvalidPartName, info.name, *why);
        auto [refs, names] = pieces_of(g);
        info.pieces = std::move(refs);
        info.zip_items = std::move(names);
        info.interleaved = g.pieced;
        for (const auto& p : info.pieces) info.size += p.size;
        for (const auto& p : info.pieces) info.compressed_size += entries[p.index].compressed_size;
        const std::string* type = types.lookup(info.name);
        if (!type) throw PackageError(PackageRule::NoContentType, info.name, "the part has no content type");
        info.content_type = *type;
        if (relationships_source(info.name)) info.role = PartRole::Relationships;
        parts_.push_back(std::move(info));
    }
    index_.build(parts_.size(), [&](std::size_t i) -> std::string_view { return parts_[i].name; });
    // OPC: no part name is a segment prefix of another ("/a" beside "/a/b"), since such names
    // cannot both be files of a file system.
    for (const auto& p : parts_) {
        for (std::size_t slash = p.name.find('/', 1); slash != std::string::npos; slash = p.name.find('/', slash + 1)) {
            const std::string_view folder = std::string_view(p.name).substr(0, slash);
            if (const PartInfo* clash = find_part(folder))
                throw PackageError(PackageRule::InvalidPartName, p.name,
                                   "the part names \"" + clash->name + "\" and \"" + p.name +
                                       "\" cannot both be in a package: one is a folder of the other");
        }
    }
    // The parts hold their names (and an interleaved part its pieces' items).
    archive_->zip.release_names();
}

// Limits first, from the central directory, before anything is decompressed.
void PackageReader::check_limits(const std::vector<ZipEntry>& entries) const {
    const std::string file = path_.string();
    if (entries.size() > options_.max_entries)
        throw PackageError(PackageRule::SizeLimit, file,
                           "archive has " + std::to_string(entries.size()) + " entries, over the limit of " +
                               std::to_string(options_.max_entries));
    std::uint64_t declared = 0;  // saturating: sizes near 2^64 are a lie, not a wrap-around
    for (const auto& e : entries) {
        if (e.encrypted)
            throw PackageError(PackageRule::EncryptedEntry, part_name_from_zip_item(e.name), "encrypted zip entries are not allowed");
        if (e.method != 0 && e.method != 8)
            throw PackageError(PackageRule::CorruptZip, part_name_from_zip_item(e.name),
                               "unsupported compression method " + std::to_string(e.method) +
                                   " (only stored and deflated zip entries are read)");
        declared = e.size > UINT64_MAX - declared ? UINT64_MAX : declared + e.size;
    }
    if (declared > options_.max_inflated_size)
        throw PackageError(PackageRule::SizeLimit, file,
                           "its parts inflate to " + byte_size_text(declared) + ", over the limit of " +
                               byte_size_text(options_.max_inflated_size) + " (--max-inflated)");
}

const PartInfo* PackageReader::find_part(std::string_view name) const {
    auto at = index_.find(name, [&](std::size_t i) -> std::string_view { return parts_[i].name; });
    return at ? &parts_[*at] : nullptr;
}

const PartInfo& PackageReader::part(std::string_view name) const {
    if (const PartInfo* p = find_part(name)) return *p;
    throw PackageError(PackageRule::MissingPart, std::string(name), "no such part in the package");
}

PartStream PackageReader::open(std::string_view name) const {
    const PartInfo& p = part(name);
    return PartStream(archive_, p.name, p.pieces);
}

std::string PackageReader::read_part(std::string_view name, std::uint64_t limit) const {
    return open(name).read_all(limit);
}

std::string PackageReader::read_markup(const PartInfo& p) const {
    return PartStream(archive_, p.name, p.pieces).read_all(options_.max_markup_size);
}

void PackageReader::read_relationships() {
    for (auto& rels : parts_) {
        if (rels.role != PartRole::Relationships) continue;
        std::string source = *relationships_source(rels.name);
        if (source == "/") {
            package_relationships_ = parse_relationships(read_markup(rels), rels.name, "/");
            continue;
        }
        const PartInfo* found = find_part(source);
        if (!found) continue;  // relationships of a part that is not there: nothing to keep
        const auto owner = static_cast<std::size_t>(found - parts_.data());
        if (parts_[owner].role == PartRole::Relationships) continue;  // OPC: relationships have no relationships
        // Parsed when the structure reaches the part: a job of many pages never holds them all.
        if (pending_relationships_.empty()) pending_relationships_.assign(parts_.size(), kNoRelationships);
        pending_relationships_[owner] = static_cast<std::uint32_t>(&rels - parts_.data());
    }
    for (auto& rel : package_relationships_)
        if (const PartInfo* t = rel.target_part.empty() ? nullptr : find_part(rel.target_part)) rel.target_part = t->name;
}

// Resolved against the owner's name as the package spells it; targets named as the package
// spells them.
std::vector<Relationship> PackageReader::parse_relationships_of(const PartInfo& rels, const PartInfo& owner) const {
    std::vector<Relationship> out = parse_relationships(read_markup(rels), rels.name, owner.name);
    for (auto& rel : out)
        if (const PartInfo* t = rel.target_part.empty() ? nullptr : find_part(rel.target_part)) rel.target_part = t->name;
    return out;
}

std::vector<Relationship> PackageReader::relationships_of(const PartInfo& part) const {
    if (part.relationships_held) return part.relationships;
    const PartInfo* rels = find_part(relationships_part_name(part.name));
    return rels ? parse_relationships_of(*rels, part) : std::vector<Relationship>{};
}

const PartInfo& PackageReader::referenced_part(const std::string& from, std::string_view reference, const char* what) const {
    auto resolved = resolve_part_reference(from, reference);
    if (!resolved)
        throw PackageError(PackageRule::MissingPart, from,
                           std::string(what) + " \"" + std::string(reference) + "\" is not a part name in this package");
    const PartInfo* p = find_part(*resolved);
    if (p) return *p;
    if (auto why = part_name_violation(*resolved))
        throw PackageError(PackageRule::InvalidPartName, from,
                           std::string(what) + " \"" + std::string(reference) + "\" is not a valid part name (it resolves to \"" +
                               *resolved + "\": " + *why + ")");
    throw PackageError(PackageRule::MissingPart, from,
                       std::string(what) + " \"" + std::string(reference) + "\" names a part that does not exist");
}

void PackageReader::reach(const PartInfo& part) {
    const auto at = static_cast<std::size_t>(&part - parts_.data());
    if (pending_relationships_.empty() || pending_relationships_[at] == kNoRelationships) return;
    const PartInfo& rels = parts_[pending_relationships_[at]];
    pending_relationships_[at] = kNoRelationships;
    parts_[at].relationships = parse_relationships_of(rels, part);
}

std::optional<std::string> PackageReader::ticket_of(const PartInfo& p) {
    reach(p);
    std::optional<std::string> ticket;
    for (const auto& rel : p.relationships) {
        if (!is_print_ticket_type(rel.type)) continue;
        if (ticket)
            throw PackageError(PackageRule::BadRelationship, relationships_part_name(p.name),
                               "the part has more than one print ticket relationship");
        if (rel.external || rel.target_part.empty() || !find_part(rel.target_part))
            throw PackageError(PackageRule::MissingPart, relationships_part_name(p.name),
                               "print ticket \"" + rel.target + "\" names a part that does not exist");
        const PartInfo& found = *find_part(rel.target_part);
        if (found.size > options_.max_ticket_size)
            throw PackageError(PackageRule::SizeLimit, found.name,
                               "the print ticket holds " + byte_size_text(found.size) + ", over the limit of " +
                                   byte_size_text(options_.max_ticket_size) + " for a print ticket");
        ticket = found.name;
    }
    if (ticket) set_role(*ticket, PartRole::PrintTicket);
    return ticket;
}

void PackageReader::set_role(const std::string& name, PartRole role) {
    PartInfo& p = parts_[static_cast<std::size_t>(&part(name) - parts_.data())];
    if (p.role == PartRole::Other) p.role = role;
}

void PackageReader::read_structure() {
    // The start part: exactly one fixed representation relationship of the package.
    const Relationship* start = nullptr;
    for (const auto& rel : package_relationships_) {
        if (rel.type != reltype::kStartXps && rel.type != reltype::kStartOxps) continue;
        if (start)
            throw PackageError(PackageRule::MissingStartPart, "/_rels/.rels",
                               "the package has more than one fixed representation relationship");
        start = &rel;
    }
    if (!start)
        throw PackageError(PackageRule::MissingStartPart, "/_rels/.rels",
                           "the package has no fixed representation relationship (no start part)");
    flavor_ = start->type == reltype::kStartXps ? Flavor::Xps : Flavor::OpenXps;
    const PartInfo* seq = start->external || start->target_part.empty() ? nullptr : find_part(start->target_part);
    if (!seq)
        throw PackageError(PackageRule::MissingStartPart, "/_rels/.rels",
                           "the start part \"" + start->target + "\" does not exist");
    if (!same_media_type(seq->content_type, mediatype::kSequence))
        throw PackageError(PackageRule::WrongKind, seq->name,
                           "the start part must be a fixed document sequence, not \"" + seq->content_type + "\"");

    sequence_.part = seq->name;
    set_role(seq->name, PartRole::Sequence);
    std::vector<std::string> doc_names;
    {
        MarkupReader r(read_markup(*seq), seq->name);
        if (!r.next_element() || !is_markup_of(r, "FixedDocumentSequence"))
            throw PackageError(PackageRule::WrongKind, seq->name, "the start part's root element is not FixedDocumentSequence");
        const std::string ns = r.namespace_uri();
        while (r.next_element()) {
            if (r.depth() != 1 || r.local_name() != "DocumentReference" || r.namespace_uri() != ns) continue;
            auto source = r.attribute("Source");
            if (!source) r.fail("DocumentReference without a Source");
            doc_names.push_back(referenced_part(seq->name, *source, "DocumentReference").name);
        }
    }
    if (doc_names.empty())
        throw PackageError(PackageRule::MalformedMarkup, seq->name, "the sequence has no DocumentReference");
    std::set<std::string> seen;
    for (const auto& name : doc_names) {
        if (!seen.insert(part_key(name)).second)
            throw PackageError(PackageRule::MalformedMarkup, sequence_.part, "document \"" + name + "\" is referenced twice");
        sequence_.documents.push_back(read_document(name));
    }
    check_pages_are_distinct();
    const PartInfo& seq_part = part(sequence_.part);
    sequence_.print_ticket = ticket_of(seq_part);
    for (const auto& rel : seq_part.relationships)
        if (!is_print_ticket_type(rel.type)) sequence_.other_relationships.push_back(rel);
}

DocumentInfo PackageReader::read_document(const std::string& name) {
    const PartInfo& doc = part(name);
    if (!same_media_type(doc.content_type, mediatype::kDocument))
        throw PackageError(PackageRule::WrongKind, doc.name,
                           "a DocumentReference must name a fixed document, not \"" + doc.content_type + "\"");
    DocumentInfo info;
    info.part = doc.name;
    set_role(doc.name, PartRole::Document);
    {
        MarkupReader r(read_markup(doc), doc.name);
        if (!r.next_element() || !is_markup_of(r, "FixedDocument"))
            throw PackageError(PackageRule::WrongKind, doc.name, "the root element is not FixedDocument");
        const std::string ns = r.namespace_uri();
        std::set<std::string> seen;
        PageInfo* current = nullptr;
        while (r.next_element()) {
            if (r.namespace_uri() != ns) continue;
            if (r.depth() == 1 && r.local_name() == "PageContent") {
                auto source = r.attribute("Source");
                if (!source) r.fail("PageContent without a Source");
                const PartInfo& page = referenced_part(doc.name, *source, "PageContent");
                if (!same_media_type(page.content_type, mediatype::kPage))
                    throw PackageError(PackageRule::WrongKind, page.name,
                                       "a PageContent must name a fixed page, not \"" + page.content_type + "\"");
                if (!seen.insert(part_key(page.name)).second)
                    throw PackageError(PackageRule::MalformedMarkup, doc.name, "page \"" + page.name + "\" is referenced twice");
                PageInfo p;
                p.part = page.name;
                p.width = r.attribute("Width");
                p.height = r.attribute("Height");
                info.pages.push_back(std::move(p));
                current = &info.pages.back();
            } else if (r.depth() == 3 && r.local_name() == "LinkTarget" && current) {
                if (auto n = r.attribute("Name")) current->link_targets.push_back(*n);
            }
        }
    }
    if (info.pages.empty()) throw PackageError(PackageRule::MalformedMarkup, doc.name, "the document has no PageContent");
    info.pages.shrink_to_fit();
    info.print_ticket = ticket_of(doc);
    for (const auto& rel : doc.relationships)
        if (!is_print_ticket_type(rel.type)) info.other_relationships.push_back(rel);

    std::unordered_set<const PartInfo*> listed;  // a page's resources so far: one entry each, in linear time
    for (auto& page : info.pages) {
        listed.clear();
        set_role(page.part, PartRole::Page);
        const PartInfo& pp = part(page.part);
        page.print_ticket = ticket_of(pp);
        for (const auto& rel : pp.relationships) {
            if (is_print_ticket_type(rel.type)) continue;
            if (!is_required_resource_type(rel.type)) {
                page.other_relationships.push_back(rel);
                continue;
            }
            const PartInfo* res = rel.external || rel.target_part.empty() ? nullptr : find_part(rel.target_part);
            if (!res)
                throw PackageError(PackageRule::MissingPart, relationships_part_name(pp.name),
                                   "required resource \"" + rel.target + "\" names a part that does not exist");
            if (listed.insert(res).second) page.resources.push_back(res->name);
        }
        // What the page's relationships say is in its PageInfo now; relationships_of reads them again.
        PartInfo& held = parts_[static_cast<std::size_t>(&pp - parts_.data())];
        held.relationships = std::vector<Relationship>();
        held.relationships_held = false;
    }
    // Resources take their role after all pages, so a page that is also named as a resource stays a page.
    for (const auto& page : info.pages)
        for (const auto& res : page.resources) set_role(res, PartRole::Resource);
    return info;
}

// A page is written once, under one name: it cannot belong to two documents, nor be another
// page's resource.
void PackageReader::check_pages_are_distinct() const {
    std::unordered_map<const PartInfo*, const DocumentInfo*> document_of;
    for (const auto& doc : sequence_.documents)
        for (const auto& page : doc.pages) {
            auto [it, inserted] = document_of.emplace(find_part(page.part), &doc);
            if (!inserted)
                throw PackageError(PackageRule::MalformedMarkup, page.part,
                                   "the page is referenced by two documents, \"" + it->second->part + "\" and \"" + doc.part + "\"");
        }
    for (const auto& doc : sequence_.documents)
        for (const auto& page : doc.pages)
            for (const auto& res : page.resources)
                if (document_of.count(find_part(res)))
                    throw PackageError(PackageRule::WrongKind, relationships_part_name(page.part),
                                       "required resource \"" + res + "\" of page \"" + page.part + "\" is a fixed page");
}

void PackageReader::verify_unread() const {
    std::array<char, 64 * 1024> buffer;
    for (const auto& p : parts_) {
        std::vector<PieceRef> unread;
        {
            std::lock_guard lock(archive_->mutex);
            const std::vector<bool>& checked = archive_->read_through;
            for (const auto& piece : p.pieces)
                if (piece.index >= checked.size() || !checked[static_cast<std::size_t>(piece.index)]) unread.push_back(piece);
        }
        if (unread.empty()) continue;
        PartStream s(archive_, p.name, std::move(unread));
        while (s.read(buffer.data(), buffer.size()) != 0) {
        }
    }
}

}  // namespace xps
