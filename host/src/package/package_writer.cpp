#include "package/package_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>
#include <set>

#include "package/content_types.h"
#include "package/package_error.h"
#include "package/package_reader.h"
#include "package/part_name.h"
#include "package/xml_markup.h"
#include "package/zip_archive.h"

namespace xps {
namespace {

constexpr std::uint64_t kNoContent = ~std::uint64_t{0};  // where empty content lies
constexpr std::uint64_t kNotShared = kNoContent - 1;     // the content of a part no page shares

std::string errno_text() { return std::strerror(errno); }

// A failed system call as an Io failure that keeps its errno, for the message's code.
[[noreturn]] void throw_io(const std::string& part, const std::string& what) {
    const int error = errno;
    throw PackageError(PackageRule::Io, part, what + " (" + std::strerror(error) + ")", error);
}

// Where the package and its spool are built: beside a file target, so that it can be given its
// name there; in the temporary directory for what is only written through.
std::filesystem::path work_directory(const OutputTarget& output) {
    if (output.kind == OutputKind::File) {
        auto dir = output.path.parent_path();
        return dir.empty() ? std::filesystem::path(".") : dir;
    }
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : dir;
}

// The package takes over the permission bits of the file it replaces, and its owner and group
// where the process may set them (the group alone when only that is allowed).
void keep_owner_and_mode(int fd, const std::filesystem::path& replaced) {
    struct stat st;
    if (::lstat(replaced.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    (void)::fchmod(fd, st.st_mode & 07777);
}

// Streams the finished package from its file into a descriptor that is only written. Pieces
// of 64 KiB, so that little goes out after a cancel (a print queue's filter is told to stop
// and write nothing more).
void copy_into(int from, int to, const std::string& target, const std::function<bool()>& cancelled) {
    std::vector<char> buffer(1 << 16);
    std::uint64_t offset = 0;
    for (;;) {
        if (cancelled && cancelled()) throw PackageError(PackageRule::Cancelled, target, "the package was not written: cancelled");
        ssize_t got = ::pread(from, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw PackageError(PackageRule::Io, target, "cannot read the finished package (" + errno_text() + ")");
        if (got == 0) return;
        offset += static_cast<std::uint64_t>(got);
        for (ssize_t done = 0; done < got;) {
            ssize_t n = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (n < 0 && errno == EINTR) {
                if (cancelled && cancelled())
                    throw PackageError(PackageRule::Cancelled, target, "the package was not written whole: cancelled");
                continue;
            }
            if (n < 0) throw_io(target, "cannot write the package");
            done += n;
        }
    }
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Keeps a reference to every raw-copy source of an archive being written and releases them
// once the archive is gone, in an order that keeps their release linear. libzip lists each
// source over an input archive with that archive and, on its release, searches the list from
// the front and moves the list's last source into the gap; releasing them in archive order,
// as the archive itself would, costs quadratic time (minutes for 200,000 parts). Released
// first, then from the last back, each is found at the front.
class RawCopySources {
public:
    RawCopySources() = default;
    RawCopySources(const RawCopySources&) = delete;
    RawCopySources& operator=(const RawCopySources&) = delete;
    ~RawCopySources() {
        if (sources_.empty()) return;
        zip_source_free(sources_.front());
        for (std::size_t i = sources_.size() - 1; i > 0; --i) zip_source_free(sources_[i]);
    }
    /// The source, with a reference of this holder's own taken.
    zip_source_t* keep(zip_source_t* source) {
        if (!source) return nullptr;
        try {
            sources_.push_back(source);
        } catch (...) {
            zip_source_free(source);
            throw;
        }
        zip_source_keep(source);
        return source;
    }

private:
    std::vector<zip_source_t*> sources_;
};

}  // namespace

// ---- PartSource ------------------------------------------------------------------------

PartSource PartSource::copy_of(const PackageReader& reader, std::string_view part) {
    const PartInfo& p = reader.part(part);
    Raw raw{reader.archive(), p.pieces, {}, p.content_type, p.compressed_size};
    if (p.interleaved)
        for (const auto& item : p.zip_items) raw.piece_names.push_back(item.substr(item.rfind('/') + 1));
    PartSource s;
    s.data_ = std::move(raw);
    return s;
}

PartSource PartSource::from_bytes(std::string bytes) {
    PartSource s;
    s.data_ = std::move(bytes);
    return s;
}

PartSource PartSource::from_file(std::filesystem::path path) {
    PartSource s;
    s.data_ = std::move(path);
    return s;
}

PartSource PartSource::already_written() {
    PartSource s;
    s.data_ = Written{};
    return s;
}

const std::string& PartSource::input_content_type() const {
    static const std::string empty;
    if (auto* raw = std::get_if<Raw>(&data_)) return raw->content_type;
    return empty;
}

// ---- PartOutput ------------------------------------------------------------------------

namespace {
// Deflated bytes gathered before they go to the spool.
constexpr std::size_t kPendingLimit = 256 * 1024;
}  // namespace

PartOutput::PartOutput(std::shared_ptr<PartSpool> spool) : spool_(std::move(spool)), deflater_(spool_->take_deflater()) {}

PartOutput::PartOutput(PartOutput&&) noexcept = default;
PartOutput& PartOutput::operator=(PartOutput&&) noexcept = default;

PartOutput::~PartOutput() {
    if (spool_) spool_->give_back(std::move(deflater_));
}

void PartOutput::flush(bool finish) {
    if (finish || pending_.size() >= kPendingLimit) {
        spool_->append(part_, pending_.data(), pending_.size());
        pending_.clear();
    }
}

void PartOutput::write(const void* data, std::size_t n) {
    if (finished_) throw PackageError(PackageRule::Usage, "", "part output written after finish()");
    if (n == 0) return;
    try {
        deflater_->compress(data, n, false, pending_);
    } catch (const std::runtime_error& e) {
        throw PackageError(PackageRule::Io, "", e.what());
    }
    part_.crc = zip_crc32(part_.crc, data, n);
    part_.size += n;
    flush(false);
}

PartSource PartOutput::finish() {
    if (finished_) throw PackageError(PackageRule::Usage, "", "part output finished twice");
    finished_ = true;
    try {
        deflater_->compress(nullptr, 0, true, pending_);
    } catch (const std::runtime_error& e) {
        throw PackageError(PackageRule::Io, "", e.what());
    }
    flush(true);
    spool_->give_back(std::move(deflater_));
    PartSource s;
    s.data_ = PartSource::Spooled{spool_, std::move(part_)};
    return s;
}

// ---- PackageWriter ---------------------------------------------------------------------

struct PackageWriter::Planned {
    enum class Kind { Part, SequenceMarkup, DocumentMarkup, Relationships };
    Kind kind = Kind::Part;
    std::string name;
    const std::string* content_type = nullptr;
    PartSource source;
    std::size_t document = 0;
    std::string rels_source;
    std::vector<Relationship> rels;
};

struct PackageWriter::DocPlan {
    struct Page {
        std::string name;
        std::optional<std::string> width, height;
        std::vector<std::string> link_targets;
    };
    std::string name;
    std::vector<Page> pages;
};

PackageWriter::PackageWriter(std::filesystem::path target, WriterOptions options)
    : target_(std::move(target)), options_(std::move(options)) {
    if (options_.compression_level < 1 || options_.compression_level > 9)
        throw PackageError(PackageRule::Usage, target_.string(), "compression level must be 1 to 9");
    output_ = resolve_output(target_.string());
    // Made now, so that an unwritable directory fails before any work. A package that becomes
    // OUTPUT gets a new file's mode, what the umask leaves of 0666; one that is only streamed
    // into OUTPUT is nobody else's business, should the file system give it a name meanwhile.
    const std::filesystem::path dir = work_directory(output_);
    try {
        package_ = TempFile::create(dir, output_.kind == OutputKind::File ? 0666 : 0600);
        spool_ = std::make_shared<PartSpool>(dir, options_.library, options_.compression_level, options_.charge);
    } catch (const PackageError& e) {
        throw PackageError(PackageRule::Io, target_.string(), std::string("cannot create a temporary file: ") + e.what(),
                           e.error_number());
    }
}

PackageWriter::~PackageWriter() = default;

PartOutput PackageWriter::new_part_output() const { return PartOutput(spool_); }

const std::string* PackageWriter::intern_type(std::string_view type) {
    auto it = content_types_.find(type);
    if (it == content_types_.end()) it = content_types_.emplace(type).first;
    return &*it;
}

void PackageWriter::check_cancelled() const {
    if (options_.cancelled && options_.cancelled())
        throw PackageError(PackageRule::Cancelled, target_.string(), "the package was not written: cancelled");
}

PartSource PackageWriter::spooled(const std::string& bytes) {
    constexpr std::size_t kRememberedSize = 4096;  // parts up to this size are remembered
    constexpr std::size_t kRemembered = 8;         // and this many of them
    if (bytes.size() <= kRememberedSize)
        for (const auto& r : remembered_)
            if (r.bytes == bytes) return r.source;
    PartOutput out = new_part_output();
    out.write(bytes);
    PartSource source = out.finish();
    if (bytes.size() <= kRememberedSize) {
        Remembered r{bytes, source};
        if (remembered_.size() < kRemembered)
            remembered_.push_back(std::move(r));
        else
            remembered_[next_remembered_++ % kRemembered] = std::move(r);
    }
    return source;
}

void PackageWriter::check_open(const char* what) const {
    if (committed_ || plan_spent_) throw PackageError(PackageRule::Usage, target_.string(), std::string(what) + " after commit()");
}

bool PackageWriter::has_part(std::string_view name) const { return names_.count(part_key(name)) != 0; }

std::string PackageWriter::claim_name(const std::string& name, const char* what, std::optional<ContentId> content) {
    if (auto why = part_name_violation(name)) throw PackageError(PackageRule::InvalidPartName, name, *why);
    if (relationships_source(name))
        throw PackageError(PackageRule::InvalidPartName, name, std::string(what) + " cannot be a relationships part");
    if (!names_.try_emplace(part_key(name), content.value_or(ContentId{nullptr, kNotShared})).second)
        throw PackageError(PackageRule::DuplicatePart, name, std::string(what) + ": a part of this name is already written");
    return name;
}

PackageWriter::ContentId PackageWriter::content_id(const PartSource& source) {
    if (auto* raw = std::get_if<PartSource::Raw>(&source.data_))
        return {raw->archive.get(), raw->pieces.empty() ? kNoContent : raw->pieces.front().index};
    if (auto* spooled_part = std::get_if<PartSource::Spooled>(&source.data_))
        return {spooled_part->spool.get(), spooled_part->part.chunks.empty() ? kNoContent : spooled_part->part.chunks.front().offset};
    if (auto* path = std::get_if<std::filesystem::path>(&source.data_)) return {nullptr, std::filesystem::hash_value(*path)};
    return {nullptr, kNoContent};
}

void PackageWriter::plan_part(NewPart part, const char* what, bool dedupe, const std::string& default_type) {
    const bool written_before = std::holds_alternative<PartSource::Written>(part.source.data_);
    if (dedupe || written_before) {
        // A resource or ticket shared by pages is written once; any other content under a name
        // already written would leave a page pointing at a part that is not its own.
        auto it = names_.find(part_key(part.name));
        if (it != names_.end()) {
            if (written_before) return;
            if (it->second.at != kNotShared) {
                // Content in memory compares once it is spooled (equal small bytes spool as one).
                if (auto* bytes = std::get_if<std::string>(&part.source.data_)) part.source = spooled(*bytes);
                if (it->second == content_id(part.source)) return;
            }
            throw PackageError(PackageRule::DuplicatePart, part.name,
                               std::string(what) + ": another part of this name is already written");
        }
        if (written_before)
            throw PackageError(PackageRule::Usage, part.name, std::string(what) + ": no part of this name is written yet");
    }
    // Content in memory goes to the spool now: nothing waits in memory for the commit.
    if (auto* bytes = std::get_if<std::string>(&part.source.data_)) part.source = spooled(*bytes);
    const std::optional<ContentId> content = dedupe ? std::optional(content_id(part.source)) : std::nullopt;
    std::string type = part.content_type;
    if (type.empty()) type = part.source.input_content_type();
    if (type.empty()) type = default_type;
    if (type.empty() || !is_valid_media_type(type))
        throw PackageError(PackageRule::BadContentTypes, part.name, "a valid content type is required, not \"" + type + "\"");
    claim_name(part.name, what, content);
    Planned p;
    p.kind = Planned::Kind::Part;
    p.name = std::move(part.name);
    p.content_type = intern_type(type);
    p.source = std::move(part.source);
    planned_.push_back(std::move(p));
}

void PackageWriter::plan_relationships(const std::string& source, std::vector<Relationship> rels,
                                       std::optional<PartSource> markup) {
    Planned p;
    p.kind = Planned::Kind::Relationships;
    p.name = relationships_part_name(source);
    p.content_type = intern_type(mediatype::kRelationships);
    if (markup) {
        p.kind = Planned::Kind::Part;
        p.source = std::move(*markup);
        planned_.push_back(std::move(p));
        return;
    }
    p.rels_source = source;
    for (auto& r : rels) {
        if (r.external || !r.target_part.empty()) continue;
        if (auto resolved = resolve_part_reference(source, r.target)) r.target_part = *resolved;
    }
    if (rels.empty()) return;
    // Relationships whose targets are all written already (a page's ticket and resources) are
    // final: their markup goes to the spool now. Others wait for the commit, which drops those
    // to parts never written.
    const bool final = std::all_of(rels.begin(), rels.end(), [&](const Relationship& r) {
        return r.external || names_.count(part_key(r.target_part.empty() ? r.target : r.target_part)) != 0;
    });
    if (final) {
        p.kind = Planned::Kind::Part;
        p.source = spooled(relationships_to_xml(rels));
        p.rels_source.clear();
    } else {
        p.rels = std::move(rels);
    }
    planned_.push_back(std::move(p));
}

namespace {

// Adds the writer's own relationships to a part's, each with an Id no other relationship of
// the part uses; the Ids are kept in a set, so that a page of many resources costs linear time.
class GeneratedRelationships {
public:
    explicit GeneratedRelationships(std::vector<Relationship>& rels) : rels_(rels) {
        for (const auto& r : rels_) ids_.insert(r.id);
    }
    void add(std::string_view type, const std::string& target) {
        unsigned n = static_cast<unsigned>(rels_.size());
        std::string id;
        do {
            id = std::to_string(n++);
            id.insert(id.begin(), 'R');  // (not "R" + id: GCC 12 warns falsely of an overlap there)
        } while (!ids_.insert(id).second);
        Relationship rel;
        rel.id = std::move(id);
        rel.type = type;
        rel.target = target;
        rel.target_part = target;
        rels_.push_back(std::move(rel));
    }

private:
    std::vector<Relationship>& rels_;
    std::unordered_set<std::string> ids_;
};

std::vector<Relationship> keep_other(std::vector<Relationship> rels) {
    // Tickets and resources are generated from what is written; signatures are left out.
    std::erase_if(rels, [](const Relationship& r) {
        return is_print_ticket_type(r.type) || is_required_resource_type(r.type) || is_signature_relationship_type(r.type);
    });
    return rels;
}

}  // namespace

void PackageWriter::set_sequence(SequenceEntry sequence) {
    check_open("set_sequence");
    if (have_sequence_) throw PackageError(PackageRule::Usage, sequence.name, "the sequence is already set");
    sequence_name_ = claim_name(sequence.name, "fixed document sequence");
    have_sequence_ = true;
    Planned p;
    p.name = sequence.name;
    p.content_type = intern_type(mediatype::kSequence);
    if (sequence.markup) {
        p.source = std::move(*sequence.markup);
    } else {
        p.kind = Planned::Kind::SequenceMarkup;
    }
    planned_.push_back(std::move(p));
    std::vector<Relationship> rels = keep_other(std::move(sequence.other_relationships));
    if (sequence.print_ticket) {
        std::string ticket = sequence.print_ticket->name;
        plan_part(std::move(*sequence.print_ticket), "print ticket", true, std::string(mediatype::kPrintTicket));
        GeneratedRelationships(rels).add(print_ticket_type(options_.flavor), ticket);
    }
    plan_relationships(sequence_name_, std::move(rels), std::move(sequence.relationships_markup));
}

void PackageWriter::add_document(DocumentEntry document) {
    check_open("add_document");
    if (!have_sequence_) throw PackageError(PackageRule::Usage, document.name, "a document before the sequence");
    claim_name(document.name, "fixed document");
    Planned p;
    p.name = document.name;
    p.content_type = intern_type(mediatype::kDocument);
    p.document = documents_.size();
    if (document.markup) {
        p.source = std::move(*document.markup);
    } else {
        p.kind = Planned::Kind::DocumentMarkup;
    }
    last_document_ = planned_.size();
    planned_.push_back(std::move(p));
    documents_.push_back(DocPlan{document.name, {}});
    std::vector<Relationship> rels = keep_other(std::move(document.other_relationships));
    if (document.print_ticket) {
        std::string ticket = document.print_ticket->name;
        plan_part(std::move(*document.print_ticket), "print ticket", true, std::string(mediatype::kPrintTicket));
        GeneratedRelationships(rels).add(print_ticket_type(options_.flavor), ticket);
    }
    plan_relationships(document.name, std::move(rels), std::move(document.relationships_markup));
}

void PackageWriter::generate_document_markup() {
    check_open("generate_document_markup");
    if (documents_.empty()) throw PackageError(PackageRule::Usage, target_.string(), "no document to generate markup for");
    Planned& p = planned_[last_document_];
    p.kind = Planned::Kind::DocumentMarkup;
    p.source = PartSource();
}

void PackageWriter::add_page(PageEntry page) {
    check_open("add_page");
    if (documents_.empty()) throw PackageError(PackageRule::Usage, page.name, "a page before any document");
    std::string type = page.content_type.empty() ? std::string(mediatype::kPage) : page.content_type;
    std::string name = page.name;
    plan_part(NewPart{page.name, type, std::move(page.markup)}, "fixed page", false, "");
    // Relationships given as a part need not be generated.
    const bool generate = !page.relationships_markup;
    std::vector<Relationship> rels;
    if (generate) rels = keep_other(std::move(page.other_relationships));
    GeneratedRelationships generated(rels);
    // One relationship per resource however often it is listed (keep_other left none), found
    // in a set: a page may have tens of thousands of resources.
    std::unordered_set<std::string> related;
    if (generate) related.reserve(page.resources.size());
    for (auto& res : page.resources) {
        std::string res_name = res.name;
        plan_part(std::move(res), "resource", true, "");
        if (generate && related.insert(part_key(res_name)).second)
            generated.add(required_resource_type(options_.flavor), res_name);
    }
    if (page.print_ticket) {
        std::string ticket = page.print_ticket->name;
        plan_part(std::move(*page.print_ticket), "print ticket", true, std::string(mediatype::kPrintTicket));
        if (generate) generated.add(print_ticket_type(options_.flavor), ticket);
    }
    plan_relationships(name, std::move(rels), std::move(page.relationships_markup));
    documents_.back().pages.push_back(DocPlan::Page{name, page.width, page.height, page.link_targets});
}

void PackageWriter::add_part(NewPart part, std::vector<Relationship> relationships,
                             std::optional<PartSource> relationships_markup) {
    check_open("add_part");
    std::string type = part.content_type.empty() ? part.source.input_content_type() : part.content_type;
    if (is_signature_media_type(type)) return;
    std::string name = part.name;
    plan_part(std::move(part), "part", false, "");
    std::erase_if(relationships, [](const Relationship& r) { return is_signature_relationship_type(r.type); });
    if (relationships_markup || !relationships.empty())
        plan_relationships(name, std::move(relationships), std::move(relationships_markup));
}

void PackageWriter::add_package_relationship(Relationship relationship) {
    check_open("add_package_relationship");
    if (is_signature_relationship_type(relationship.type) || relationship.type == reltype::kStartXps ||
        relationship.type == reltype::kStartOxps)
        return;  // the start part's relationship is generated
    package_relationships_.push_back(std::move(relationship));
}

std::string PackageWriter::sequence_markup() const {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FixedDocumentSequence xmlns=\"";
    out += markup_namespace(options_.flavor);
    out += "\">";
    for (const auto& doc : documents_) out += "<DocumentReference Source=\"" + xml_escape_attribute(doc.name) + "\"/>";
    out += "</FixedDocumentSequence>";
    return out;
}

std::string PackageWriter::document_markup(const DocPlan& doc) const {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FixedDocument xmlns=\"";
    out += markup_namespace(options_.flavor);
    out += "\">";
    for (const auto& page : doc.pages) {
        out += "<PageContent Source=\"" + xml_escape_attribute(page.name) + "\"";
        if (page.width) out += " Width=\"" + xml_escape_attribute(*page.width) + "\"";
        if (page.height) out += " Height=\"" + xml_escape_attribute(*page.height) + "\"";
        if (page.link_targets.empty()) {
            out += "/>";
            continue;
        }
        out += "><PageContent.LinkTargets>";
        for (const auto& t : page.link_targets) out += "<LinkTarget Name=\"" + xml_escape_attribute(t) + "\"/>";
        out += "</PageContent.LinkTargets></PageContent>";
    }
    out += "</FixedDocument>";
    return out;
}

void PackageWriter::commit() {
    check_open("commit");
    if (!have_sequence_) throw PackageError(PackageRule::Usage, target_.string(), "commit() without a sequence");

    // Relationships only to parts that are written (or outside the package).
    auto written = [&](const Relationship& r) {
        if (r.external) return true;
        std::string target = r.target_part.empty() ? r.target : r.target_part;
        return names_.count(part_key(target)) != 0;
    };
    std::vector<Relationship> package_rels;
    {
        Relationship start;
        start.type = start_part_type(options_.flavor);
        start.target = start.target_part = sequence_name_;
        std::set<std::string> ids;
        for (const auto& r : package_relationships_) ids.insert(r.id);
        unsigned n = 0;
        do start.id = "R" + std::to_string(n++);
        while (ids.count(start.id));
        package_rels.push_back(std::move(start));
        for (const auto& r : package_relationships_)
            if (written(r)) package_rels.push_back(r);
    }

    // Content types for everything written. Generated markup goes through the spool like every
    // other new part.
    std::vector<std::pair<std::string, PartSource>> generated;
    {
        std::vector<std::pair<std::string_view, std::string_view>> typed;  // views: a copy of every name would add up
        typed.reserve(planned_.size() + 1);
        typed.emplace_back("/_rels/.rels", mediatype::kRelationships);
        for (auto& p : planned_) {
            if (p.kind == Planned::Kind::Relationships) {
                std::erase_if(p.rels, [&](const Relationship& r) { return !written(r); });
                if (p.rels.empty()) continue;
            }
            typed.emplace_back(p.name, *p.content_type);
        }
        generated.emplace_back("[Content_Types].xml", spooled(ContentTypes::for_parts(typed).to_xml()));
    }
    generated.emplace_back("_rels/.rels", spooled(relationships_to_xml(package_rels)));
    for (auto& p : planned_) {
        switch (p.kind) {
        case Planned::Kind::SequenceMarkup:
            p.source = spooled(sequence_markup());
            break;
        case Planned::Kind::DocumentMarkup:
            p.source = spooled(document_markup(documents_[p.document]));
            break;
        case Planned::Kind::Relationships:
            // Left a Relationships plan only when none of them remains.
            if (p.rels.empty()) break;
            p.source = spooled(relationships_to_xml(p.rels));
            p.rels = {};
            p.kind = Planned::Kind::Part;
            break;
        case Planned::Kind::Part:
            break;
        }
    }
    check_cancelled();
    // The package is a temporary file too until it gets its name: its bytes are charged before
    // any is written.
    if (options_.charge) options_.charge(package_size_bound(generated));
    // From here on the plan is handed over to the archive part by part: what libzip holds for
    // every entry until it writes them all at its close is not held twice. A commit that fails
    // leaves nothing to commit again.
    plan_spent_ = true;
    documents_ = {};
    names_ = {};

    // Declared before the archive: they serve its raw copies until it is gone.
    RawCopySources raw_sources;
    std::set<std::shared_ptr<SharedArchive>> inputs;
    ZipArchive zip = ZipArchive::create_buffered(package_.fd(), target_, options_.cancelled);

    auto add_entry = [&](const std::string& item, zip_source_t* raw_source, bool compress) {
        ZipSourcePtr source(raw_source);
        if (!source) throw PackageError(PackageRule::Io, "/" + item, "cannot create a zip source (" + zip.error_text() + ")");
        zip_flags_t flags = is_ascii(item) ? ZIP_FL_ENC_GUESS : ZIP_FL_ENC_UTF_8;
        zip_int64_t index = zip_file_add(zip.get(), item.c_str(), source.get(), flags);
        if (index < 0) throw PackageError(PackageRule::Io, "/" + item, "cannot add to the archive (" + zip.error_text() + ")");
        source.release();  // the archive owns it now
        if (compress &&
            zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                     static_cast<zip_uint32_t>(options_.compression_level)) != 0)
            throw PackageError(PackageRule::Io, "/" + item, "cannot set compression (" + zip.error_text() + ")");
    };
    auto add_source = [&](const std::string& item, PartSource&& source) {
        auto& data = source.data_;
        if (auto* spooled_part = std::get_if<PartSource::Spooled>(&data)) {
            // Deflated already: libzip copies the bytes as they are.
            add_entry(item, PartSpool::source(zip.get(), std::move(spooled_part->spool), std::move(spooled_part->part)), false);
        } else if (auto* path = std::get_if<std::filesystem::path>(&data)) {
            add_entry(item, zip_source_file(zip.get(), path->c_str(), 0, -1), true);
        } else if (auto* raw = std::get_if<PartSource::Raw>(&data)) {
            inputs.insert(raw->archive);
            for (std::size_t i = 0; i < raw->pieces.size(); ++i) {
                // Pieces keep their piece names under the (possibly new) part name.
                std::string out_item = raw->piece_names.empty() ? item : item + "/" + raw->piece_names[i];
                // Whole entry, no recompression: libzip copies the stored bytes.
                add_entry(out_item, raw_sources.keep(zip_source_zip(zip.get(), raw->archive->zip.get(), raw->pieces[i].index, 0, 0, -1)),
                          false);
                // A stored entry is already "raw"; without this libzip would deflate it.
                if (raw->pieces[i].method == ZIP_CM_STORE)
                    zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(zip_get_num_entries(zip.get(), 0) - 1), ZIP_CM_STORE, 0);
            }
        } else {
            throw PackageError(PackageRule::Usage, "/" + item, "content left in memory at the commit");
        }
    };

    // The content types stream first, so streaming consumers learn every type before any part.
    for (auto& [item, source] : generated) add_source(item, std::move(source));
    generated = {};
    for (; !planned_.empty(); planned_.pop_front()) {
        Planned& p = planned_.front();
        if (p.kind == Planned::Kind::Relationships) continue;  // every target left out
        add_source(zip_item_from_part_name(p.name), std::move(p.source));
    }
    content_types_ = {};  // what the plan pointed into

    try {
        // Raw copies read the input archives while the output is written.
        std::vector<std::unique_lock<std::mutex>> locks;
        for (const auto& in : inputs) locks.emplace_back(in->mutex);
        zip.close();
    } catch (const PackageError&) {
        check_cancelled();  // a write refused for a cancel is the cancel
        throw;
    }
    check_cancelled();
    publish();
    committed_ = true;
}

std::uint64_t PackageWriter::package_size_bound(const std::vector<std::pair<std::string, PartSource>>& generated) const {
    // Per entry: the local header, a data descriptor and the central record (ZIP64 fields
    // included), each with the item name; then the end records.
    auto records = [](std::size_t name) { return std::uint64_t{200} + 2 * std::uint64_t{name}; };
    std::uint64_t total = 200;
    auto add = [&](std::size_t name, const PartSource& source) {
        const auto& data = source.data_;
        if (auto* spooled_part = std::get_if<PartSource::Spooled>(&data)) {
            total += records(name) + spooled_part->part.compressed;
        } else if (auto* raw = std::get_if<PartSource::Raw>(&data)) {
            total += raw->compressed;
            for (std::size_t i = 0; i < std::max<std::size_t>(raw->pieces.size(), 1); ++i)
                total += records(name + (raw->piece_names.empty() ? 0 : 1 + raw->piece_names[i].size()));
        } else if (auto* path = std::get_if<std::filesystem::path>(&data)) {
            // Deflated while the package is written: at most a few bytes a block more than stored.
            std::error_code ec;
            const std::uint64_t size = std::filesystem::file_size(*path, ec);
            total += records(name) + (ec ? 0 : size + size / 1024 + 64);
        } else {
            total += records(name);
        }
    };
    for (const auto& [item, source] : generated) add(item.size(), source);
    for (const auto& p : planned_)
        if (p.kind != Planned::Kind::Relationships) add(p.name.size(), p.source);
    return total;
}

void PackageWriter::publish() {
    const int fd = package_.fd();
    switch (output_.kind) {
    case OutputKind::File:
        keep_owner_and_mode(fd, output_.path);
        if (options_.durable && ::fsync(fd) != 0)
            throw PackageError(PackageRule::Io, target_.string(), "cannot sync the finished package (" + errno_text() + ")");
        check_cancelled();
        package_.link_as(output_.path);
        return;
    case OutputKind::WrittenThrough: {
        int out = -1;
        do {
            check_cancelled();
            out = ::open(output_.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | output_.open_flags);
        } while (out < 0 && errno == EINTR);
        if (out < 0) throw_io(target_.string(), "cannot open for writing");
        try {
            copy_into(fd, out, target_.string(), options_.cancelled);
        } catch (...) {
            ::close(out);
            throw;
        }
        if (::close(out) != 0) throw_io(target_.string(), "cannot write the package");
        return;
    }
    case OutputKind::Descriptor:
        copy_into(fd, output_.descriptor, output_.descriptor == STDOUT_FILENO ? "standard output" : target_.string(),
                  options_.cancelled);
        return;
    }
}

// ---- copy_unchanged --------------------------------------------------------------------

namespace {

// The part's relationships part as stored, when the writer would keep every relationship in
// it: none is a signature's and every internal target is a part that is copied.
std::optional<PartSource> unchanged_relationships(const PackageReader& reader, const PartInfo& part) {
    const PartInfo* rels = reader.find_part(relationships_part_name(part.name));
    if (!rels) return std::nullopt;
    for (const auto& rel : part.relationships) {
        if (is_signature_relationship_type(rel.type)) return std::nullopt;
        if (rel.external) continue;
        const PartInfo* target = rel.target_part.empty() ? nullptr : reader.find_part(rel.target_part);
        if (!target || is_signature_media_type(target->content_type) || target->name != rel.target_part) return std::nullopt;
    }
    return PartSource::copy_of(reader, rels->name);
}

}  // namespace

void copy_unchanged(const PackageReader& reader, PackageWriter& writer) {
    auto ticket = [&](const std::optional<std::string>& name) -> std::optional<NewPart> {
        if (!name) return std::nullopt;
        return NewPart{*name, "", PartSource::copy_of(reader, *name)};
    };
    const SequenceInfo& seq = reader.sequence();
    SequenceEntry sequence(seq.part, ticket(seq.print_ticket));
    sequence.other_relationships = seq.other_relationships;
    sequence.markup = PartSource::copy_of(reader, seq.part);
    sequence.relationships_markup = unchanged_relationships(reader, reader.part(seq.part));
    writer.set_sequence(std::move(sequence));
    for (const auto& doc : seq.documents) {
        DocumentEntry document(doc.part, ticket(doc.print_ticket));
        document.other_relationships = doc.other_relationships;
        document.markup = PartSource::copy_of(reader, doc.part);
        document.relationships_markup = unchanged_relationships(reader, reader.part(doc.part));
        writer.add_document(std::move(document));
        for (const auto& page : doc.pages) {
            PageEntry entry;
            entry.name = page.part;
            entry.markup = PartSource::copy_of(reader, page.part);
            entry.content_type = reader.part(page.part).content_type;
            entry.print_ticket = ticket(page.print_ticket);
            for (const auto& res : page.resources) entry.resources.push_back(NewPart{res, "", PartSource::copy_of(reader, res)});
            entry.other_relationships = page.other_relationships;
            entry.width = page.width;
            entry.height = page.height;
            entry.link_targets = page.link_targets;
            entry.relationships_markup = unchanged_relationships(reader, reader.part(page.part));
            writer.add_page(std::move(entry));
        }
    }
    for (const PartInfo* other : reader.other_parts()) {
        if (writer.has_part(other->name)) continue;
        writer.add_part(NewPart{other->name, other->content_type, PartSource::copy_of(reader, other->name)},
                        other->relationships, unchanged_relationships(reader, *other));
    }
    for (const auto& rel : reader.package_relationships()) writer.add_package_relationship(rel);
}

}  // namespace xps
