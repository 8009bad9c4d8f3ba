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
#include "package/zip_format.h"
#include "package/zip_reader.h"
#include "package/zip_writer.h"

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

// The general purpose bits that tell a deflate level, as zip tools record it.
std::uint16_t deflate_level_flags(int level) {
    return static_cast<std::uint16_t>(level < 3 ? 2 << 1 : level > 7 ? 1 << 1 : 0);
}

}  // namespace

// ---- PartSource ------------------------------------------------------------------------

PartSource PartSource::copy_of(const PackageReader& reader, std::string_view part) { return copy_of(reader, reader.part(part)); }

PartSource PartSource::copy_of(const PackageReader& reader, const PartInfo& p) {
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
// Central records held in memory before they go to the spool.
constexpr std::size_t kDirectoryHeld = 256 * 1024;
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
    std::string name;
    std::string pages;  // its PageContent elements, as the generated markup holds them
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
    zip_ = std::make_unique<ZipWriter>(package_.fd(), target_.string(), options_.cancelled);
    // The central directory of a package of many parts goes to the spool as it grows.
    directory_spill_ = std::make_unique<PartSpool::Part>();
    zip_->spill_directory([spool = spool_.get(), part = directory_spill_.get()](const char* data, std::size_t n) { spool->append(*part, data, n); },
                          [spool = spool_.get(), part = directory_spill_.get()](const ZipWriter::DirectorySink& sink) { spool->copy(*part, sink); },
                          kDirectoryHeld);
    const auto now = ZipWriter::dos_now();
    dos_time_ = now.first;
    dos_date_ = now.second;
}

PackageWriter::~PackageWriter() = default;

// What the input says of the package as a whole, for copies as stored.
struct PackageWriter::InputPackageParts {
    std::string content_types_item;
    PartSource content_types;
    ContentTypes types;
    std::optional<PartSource> relationships;
    std::vector<Relationship> package_relationships;
};

void PackageWriter::offer_input_package_parts(const PackageReader& reader) {
    check_open("offer_input_package_parts");
    auto input = std::make_unique<InputPackageParts>();
    const PartInfo& ct = reader.content_types_part();
    input->content_types_item = zip_item_from_part_name(ct.name);
    input->content_types = PartSource::copy_of(reader, ct);
    input->types = ContentTypes::parse(reader.content_types_markup());
    if (const PartInfo* rels = reader.find_part("/_rels/.rels")) {
        input->relationships = PartSource::copy_of(reader, *rels);
        input->package_relationships = reader.package_relationships();
    }
    input_parts_ = std::move(input);
}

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

PartSource PackageWriter::spooled_file(const std::filesystem::path& path) const {
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) throw PackageError(PackageRule::Io, path.string(), "cannot open (" + errno_text() + ")");
    try {
        PartOutput out = new_part_output();
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw PackageError(PackageRule::Io, path.string(), "cannot read (" + errno_text() + ")");
            if (got == 0) break;
            out.write(buffer.data(), static_cast<std::size_t>(got));
        }
        ::close(fd);
        return out.finish();
    } catch (...) {
        ::close(fd);
        throw;
    }
}

void PackageWriter::check_open(const char* what) const {
    if (committed_ || plan_spent_)
        throw PackageError(PackageRule::Usage, target_.string(), std::string(what) + " after commit() or a failed write");
}

bool PackageWriter::has_part(std::string_view name) const { return names_.contains(part_key(name)); }

std::string PackageWriter::claim_name(const std::string& name, const char* what, std::optional<ContentId> content) {
    if (auto why = part_name_violation(name)) throw PackageError(PackageRule::InvalidPartName, name, *why);
    if (relationships_source(name))
        throw PackageError(PackageRule::InvalidPartName, name, std::string(what) + " cannot be a relationships part");
    if (!names_.insert(part_key(name), content.value_or(ContentId{nullptr, kNotShared})))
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
        if (const ContentId* it = names_.find(part_key(part.name))) {
            if (written_before) return;
            if (it->at != kNotShared) {
                // Content in memory compares once it is spooled (equal small bytes spool as one).
                if (auto* bytes = std::get_if<std::string>(&part.source.data_)) part.source = spooled(*bytes);
                if (*it == content_id(part.source)) return;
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
    write_or_defer(std::move(p), true);
}

void PackageWriter::record_written(std::string_view name, const std::string* type, std::uint32_t deferred) {
    written_.push_back(WrittenName{name_arena_.size(), static_cast<std::uint32_t>(name.size()), deferred, type});
    name_arena_ += name;
}

void PackageWriter::write_or_defer(Planned&& p, bool now) {
    if (!now) {
        record_written(p.name, p.content_type, static_cast<std::uint32_t>(deferred_.size()));
        deferred_.push_back(std::move(p));
        return;
    }
    record_written(p.name, p.content_type);
    try {
        write_entry(zip_item_from_part_name(p.name), std::move(p.source));
    } catch (const PackageError&) {
        plan_spent_ = true;  // the package is not whole: nothing more goes into it
        check_cancelled();   // a write refused for a cancel is the cancel
        throw;
    }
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
        write_or_defer(std::move(p), true);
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
        return r.external || names_.contains(part_key(r.target_part.empty() ? r.target : r.target_part));
    });
    if (final) {
        p.kind = Planned::Kind::Part;
        p.source = spooled(relationships_to_xml(rels));
        p.rels_source.clear();
    } else {
        p.rels = std::move(rels);
    }
    write_or_defer(std::move(p), final);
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
    const bool given = sequence.markup.has_value();
    if (given) {
        p.source = std::move(*sequence.markup);
    } else {
        p.kind = Planned::Kind::SequenceMarkup;
    }
    write_or_defer(std::move(p), given);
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
    // The document before keeps the markup it was given: its pages' list is not needed.
    if (!documents_.empty() && deferred_[last_document_].kind == Planned::Kind::Part) documents_.back().pages = std::string();
    Planned p;
    p.name = document.name;
    p.content_type = intern_type(mediatype::kDocument);
    p.document = documents_.size();
    if (document.markup) {
        p.source = std::move(*document.markup);
    } else {
        p.kind = Planned::Kind::DocumentMarkup;
    }
    // Deferred even with its markup given: generate_document_markup() may yet replace it.
    last_document_ = deferred_.size();
    write_or_defer(std::move(p), false);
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
    Planned& p = deferred_[last_document_];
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
    std::string& out = documents_.back().pages;
    out += "<PageContent Source=\"" + xml_escape_attribute(name) + "\"";
    if (page.width) out += " Width=\"" + xml_escape_attribute(*page.width) + "\"";
    if (page.height) out += " Height=\"" + xml_escape_attribute(*page.height) + "\"";
    if (page.link_targets.empty()) {
        out += "/>";
        return;
    }
    out += "><PageContent.LinkTargets>";
    for (const auto& t : page.link_targets) out += "<LinkTarget Name=\"" + xml_escape_attribute(t) + "\"/>";
    out += "</PageContent.LinkTargets></PageContent>";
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
    out += doc.pages;
    out += "</FixedDocument>";
    return out;
}

bool PackageWriter::input_types_hold(const ContentTypes& types,
                                     const std::vector<std::pair<std::string_view, std::string_view>>& typed) const {
    for (const auto& [name, type] : typed) {
        const std::string* given = types.lookup(name);
        if (!given || *given != type) return false;
    }
    // An override of a part not written would name nothing.
    for (const auto& [key, override] : types.overrides())
        if (!names_.contains(key)) return false;
    return true;
}

namespace {

bool same_relationship(const Relationship& a, const Relationship& b) {
    return a.id == b.id && a.type == b.type && a.target == b.target && a.external == b.external;
}

}  // namespace

// The input's package relationships are those to be written: its start part's (under its own
// Id) first or anywhere, then the others in order.
bool PackageWriter::same_package_relationships(const std::vector<Relationship>& input,
                                               const std::vector<Relationship>& written) const {
    if (input.size() != written.size() || written.empty()) return false;
    std::size_t next = 1;
    bool start_seen = false;
    for (const auto& r : input) {
        if (r.type == written[0].type) {
            if (start_seen || r.external || part_key(r.target_part) != part_key(written[0].target_part)) return false;
            start_seen = true;
            continue;
        }
        if (next >= written.size() || !same_relationship(r, written[next])) return false;
        ++next;
    }
    return start_seen && next == written.size();
}

void PackageWriter::commit() {
    check_open("commit");
    if (!have_sequence_) throw PackageError(PackageRule::Usage, target_.string(), "commit() without a sequence");
    // What the commit takes apart is not there for another: a commit that fails leaves nothing
    // to commit again.
    plan_spent_ = true;

    // Relationships only to parts that are written (or outside the package).
    auto written = [&](const Relationship& r) {
        if (r.external) return true;
        std::string target = r.target_part.empty() ? r.target : r.target_part;
        return names_.contains(part_key(target));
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

    // Content types for everything written, in the order planned.
    std::vector<std::pair<std::string, PartSource>> generated;
    {
        for (auto& p : deferred_)
            if (p.kind == Planned::Kind::Relationships) std::erase_if(p.rels, [&](const Relationship& r) { return !written(r); });
        std::vector<std::pair<std::string_view, std::string_view>> typed;  // views into the name arena
        typed.reserve(written_.size() + 1);
        typed.emplace_back("/_rels/.rels", mediatype::kRelationships);
        for (const auto& w : written_) {
            if (w.deferred != kNotDeferred) {
                const Planned& p = deferred_[w.deferred];
                if (p.kind == Planned::Kind::Relationships && p.rels.empty()) continue;
            }
            typed.emplace_back(std::string_view(name_arena_).substr(static_cast<std::size_t>(w.at), w.size), *w.type);
        }
        if (input_parts_ && input_types_hold(input_parts_->types, typed))
            generated.emplace_back(input_parts_->content_types_item, std::move(input_parts_->content_types));
        else
            generated.emplace_back("[Content_Types].xml", spooled(ContentTypes::for_parts(typed).to_xml()));
    }
    if (input_parts_ && input_parts_->relationships && same_package_relationships(input_parts_->package_relationships, package_rels))
        generated.emplace_back("_rels/.rels", std::move(*input_parts_->relationships));
    else
        generated.emplace_back("_rels/.rels", spooled(relationships_to_xml(package_rels)));
    input_parts_.reset();
    written_ = std::vector<WrittenName>();  // (= {} would keep the capacity)
    name_arena_ = std::string();
    for (auto& p : deferred_) {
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
    // What is left goes to the archive part by part: what is written is not held twice.
    documents_ = std::vector<DocPlan>();
    names_ = decltype(names_)();

    try {
        for (; !deferred_.empty(); deferred_.pop_front()) {
            Planned& p = deferred_.front();
            if (p.kind == Planned::Kind::Relationships) continue;  // every target left out
            write_entry(zip_item_from_part_name(p.name), std::move(p.source));
        }
        // The content types stream and the package relationships last: they name every part.
        for (auto& [item, source] : generated) write_entry(item, std::move(source));
        generated = {};
        content_types_ = {};  // what the plan pointed into
        if (options_.charge) options_.charge(zip_central_directory_bound());
        zip_->finish();
    } catch (const PackageError&) {
        check_cancelled();  // a write refused for a cancel is the cancel
        throw;
    }
    check_cancelled();
    publish();
    committed_ = true;
}

void PackageWriter::write_entry(const std::string& item, PartSource&& source) {
    // Per entry: the local header and a data descriptor with the item name, charged with its
    // stored bytes before any is written; the central records at the end.
    auto records = [](std::size_t name) { return std::uint64_t{100} + std::uint64_t{name}; };
    auto charge = [&](std::size_t name, std::uint64_t stored) {
        if (options_.charge) options_.charge(records(name) + stored);
        directory_bound_ += 100 + name;
    };
    auto& data = source.data_;
    auto add_spooled = [&](const PartSpool& spool, const PartSpool::Part& part) {
        charge(item.size(), part.compressed);
        zip_->begin_entry(ZipEntryHeader{item, zipfmt::kMethodDeflate, deflate_level_flags(spool.level()), part.crc, part.size,
                                         part.compressed, dos_time_, dos_date_});
        spool.copy(part, [&](const char* bytes, std::size_t n) { zip_->write(bytes, n); });
        zip_->end_entry();
    };
    if (auto* spooled_part = std::get_if<PartSource::Spooled>(&data)) {
        add_spooled(*spooled_part->spool, spooled_part->part);
    } else if (auto* path = std::get_if<std::filesystem::path>(&data)) {
        PartSource deflated = spooled_file(*path);
        const auto& s = std::get<PartSource::Spooled>(deflated.data_);
        add_spooled(*s.spool, s.part);
    } else if (auto* raw = std::get_if<PartSource::Raw>(&data)) {
        const ZipReader& in = raw->archive->zip;
        std::vector<char> buffer;
        for (std::size_t i = 0; i < raw->pieces.size(); ++i) {
            // Pieces keep their piece names under the (possibly new) part name; the stored
            // bytes are copied as they are, with their CRC and sizes.
            std::string out_item = raw->piece_names.empty() ? item : item + "/" + raw->piece_names[i];
            const ZipEntry& e = in.entries()[static_cast<std::size_t>(raw->pieces[i].index)];
            charge(out_item.size(), e.compressed_size);
            zip_->begin_entry(ZipEntryHeader{out_item, e.method, static_cast<std::uint16_t>(e.flags & 0x0006), e.crc, e.size,
                                             e.compressed_size, e.dos_time, e.dos_date});
            buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(256 * 1024, std::max<std::uint64_t>(e.compressed_size, 1))));
            for (std::uint64_t done = 0; done < e.compressed_size;) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), e.compressed_size - done));
                in.read_at(buffer.data(), n, e.data_offset + done, "zip entry \"/" + out_item + "\"");
                zip_->write(buffer.data(), n);
                done += n;
            }
            zip_->end_entry();
        }
    } else {
        throw PackageError(PackageRule::Usage, "/" + item, "content left in memory for the package");
    }
}

std::uint64_t PackageWriter::zip_central_directory_bound() const { return directory_bound_ + 200; }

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
    for (const auto& rel : reader.relationships_of(part)) {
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
                        reader.relationships_of(*other), unchanged_relationships(reader, *other));
    }
    for (const auto& rel : reader.package_relationships()) writer.add_package_relationship(rel);
    writer.offer_input_package_parts(reader);
}

}  // namespace xps
