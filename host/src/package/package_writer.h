#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "package/compact_key_map.h"
#include "package/content_types.h"
#include "package/output_target.h"
#include "package/part_spool.h"
#include "package/part_stream.h"
#include "package/relationships.h"
#include "package/xps_schema.h"

namespace xps {

class PackageReader;

struct WriterOptions {
    /// Dialect of the generated sequence and document markup and relationship types.
    Flavor flavor = Flavor::Xps;
    /// Deflate level for new and rewritten parts, 1 (fastest) to 9 (smallest).
    int compression_level = 3;
    /// The library that deflates them.
    DeflateLibrary library = DeflateLibrary::Isal;
    /// fsync the package before it gets its name. Naming it only when it is whole already keeps
    /// a partial package from ever being seen; this also keeps a complete one across a crash.
    bool durable = false;
    /// Asked while the package is written; true abandons the commit (PackageRule::Cancelled)
    /// with the target as it was.
    std::function<bool()> cancelled = {};
    /// Told of every byte about to be written to a temporary file (the spool of deflated parts
    /// and the package before it is named); raises to refuse them. Empty: nothing is bounded.
    std::function<void(std::uint64_t)> charge = {};
};

/// Where a written part's bytes come from.
class PartSource {
public:
    /// Empty content.
    PartSource() = default;
    /// The part of an input package, copied as stored: its compressed bytes are not touched.
    static PartSource copy_of(const PackageReader& reader, std::string_view part);
    static PartSource copy_of(const PackageReader& reader, const struct PartInfo& part);
    /// Bytes in memory (small parts: tickets, generated markup).
    static PartSource from_bytes(std::string bytes);
    /// A file, read when the part is added.
    static PartSource from_file(std::filesystem::path path);
    /// For a ticket or resource: the part already written under its name (for an earlier page).
    static PartSource already_written();

    bool is_raw_copy() const { return std::holds_alternative<Raw>(data_); }
    /// The content type the input package gave a raw copy (empty otherwise).
    const std::string& input_content_type() const;

private:
    friend class PackageWriter;
    friend class PartOutput;
    struct Raw {
        std::shared_ptr<SharedArchive> archive;
        std::vector<PieceRef> pieces;
        std::vector<std::string> piece_names;  ///< "[0].piece" ...; empty when not interleaved
        std::string content_type;
        std::uint64_t compressed = 0;  ///< the stored bytes of all pieces
    };
    struct Spooled {
        std::shared_ptr<const PartSpool> spool;
        PartSpool::Part part;
    };
    struct Written {};
    std::variant<std::string, Raw, std::filesystem::path, Spooled, Written> data_;
};

/// A part's content written incrementally (say, a page while a filter produces it), deflated as
/// it comes into the writer's spool: memory stays flat whatever the part's size, and a
/// finished output holds no file of its own.
class PartOutput {
public:
    explicit PartOutput(std::shared_ptr<PartSpool> spool);
    PartOutput(PartOutput&&) noexcept;
    PartOutput& operator=(PartOutput&&) noexcept;
    ~PartOutput();
    void write(const void* data, std::size_t n);
    void write(std::string_view text) { write(text.data(), text.size()); }
    std::uint64_t size() const { return part_.size; }
    /// Ends the content; the output cannot be written after.
    PartSource finish();

private:
    void flush(bool finish);
    std::shared_ptr<PartSpool> spool_;
    std::unique_ptr<Deflater> deflater_;
    std::string pending_;  // deflated, not yet in the spool
    PartSpool::Part part_;
    bool finished_ = false;
};

/// A part to write: its name, content type and content.
struct NewPart {
    NewPart(std::string part_name = {}, std::string type = {}, PartSource content = {})
        : name(std::move(part_name)), content_type(std::move(type)), source(std::move(content)) {}
    std::string name;
    std::string content_type;  ///< empty: the input's type for raw copies, the print ticket type for tickets
    PartSource source;
};

struct SequenceEntry {
    SequenceEntry(std::string part_name = "/FixedDocumentSequence.fdseq", std::optional<NewPart> ticket = std::nullopt)
        : name(std::move(part_name)), print_ticket(std::move(ticket)) {}
    std::string name;
    std::optional<NewPart> print_ticket;
    std::vector<Relationship> other_relationships;
    /// Markup to write instead of generating it from the documents added (e.g. a raw copy).
    std::optional<PartSource> markup;
    /// The relationships part to write instead of generating one (e.g. a raw copy when the
    /// relationships are exactly those of the input); the caller vouches that it matches.
    std::optional<PartSource> relationships_markup;
};

struct DocumentEntry {
    DocumentEntry(std::string part_name = {}, std::optional<NewPart> ticket = std::nullopt)
        : name(std::move(part_name)), print_ticket(std::move(ticket)) {}
    std::string name;
    std::optional<NewPart> print_ticket;
    std::vector<Relationship> other_relationships;
    std::optional<PartSource> markup;                ///< as for SequenceEntry
    std::optional<PartSource> relationships_markup;  ///< as for SequenceEntry
};

struct PageEntry {
    PageEntry(std::string part_name = {}, PartSource content = {}) : name(std::move(part_name)), markup(std::move(content)) {}
    std::string name;
    PartSource markup;
    std::string content_type;  ///< empty: the fixed page type
    std::optional<NewPart> print_ticket;
    /// Required resources. One written for an earlier page is not written again when it is the
    /// same content (the same input part, the same spooled bytes, PartSource::already_written);
    /// another under its name is refused.
    std::vector<NewPart> resources;
    std::vector<Relationship> other_relationships;
    std::optional<std::string> width, height;  ///< PageContent attributes
    std::vector<std::string> link_targets;
    std::optional<PartSource> relationships_markup;  ///< as for SequenceEntry
};

/// Writes a package from what it is given, in that order: the sequence, its documents, their
/// pages with resources and print tickets, other parts. Content types and relationships are
/// generated for what was written; relationships to parts not written are dropped, and so are
/// digital signature parts and relationships (what they sign may have changed). Each part goes
/// into the package as it is added, into an unnamed file beside the target; what depends on
/// parts still to come (generated sequence and document markup, relationships to parts not yet
/// written, the content types stream and the package relationships) goes at commit(), which
/// ends the archive and only then gives it the target's name (or, for a FIFO, a device or
/// standard output, streams it into it). A writer destroyed without commit() leaves nothing
/// behind.
class PackageWriter {
public:
    explicit PackageWriter(std::filesystem::path target, WriterOptions options = {});
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;
    ~PackageWriter();

    /// An incremental output into this writer's spool.
    PartOutput new_part_output() const;

    void set_sequence(SequenceEntry sequence);
    /// A document of the sequence; pages added next belong to it.
    void add_document(DocumentEntry document);
    /// The last document added gets markup generated from its pages after all, instead of the
    /// markup it was given (one of its pages changed).
    void generate_document_markup();
    void add_page(PageEntry page);
    /// Any other part, with its own relationships. Signature parts are left out.
    void add_part(NewPart part, std::vector<Relationship> relationships = {},
                  std::optional<PartSource> relationships_markup = std::nullopt);
    /// A package relationship besides the start part's (core properties, thumbnail, ...).
    void add_package_relationship(Relationship relationship);

    /// The input's content types stream and package relationships part, to be copied as stored
    /// when they say what the writer would generate: every part written has the type the input
    /// gives it and every override of the input names a part written; the package's
    /// relationships are the input's, its start part's included.
    void offer_input_package_parts(const PackageReader& reader);

    /// True when a part of that name (case-insensitive, decoded) is already to be written.
    bool has_part(std::string_view name) const;

    /// Writes the package and gives it the target's name, keeping the permission bits (and, where
    /// allowed, the owner and group) of a file it replaces. PackageError on failure, after which
    /// a file target is untouched and nothing is left behind.
    void commit();

    /// Where the package goes.
    const OutputTarget& output() const { return output_; }
    /// The spool new parts are deflated into (for parts deflated elsewhere, as they are written).
    const std::shared_ptr<PartSpool>& spool() const { return spool_; }

private:
    struct Planned;
    struct DocPlan;
    /// Where a part's content lies (the input part, the spooled bytes): what tells a part shared
    /// by pages from another part under the same name.
    struct ContentId {
        const void* store = nullptr;
        std::uint64_t at = 0;
        bool operator==(const ContentId&) const = default;
    };
    static ContentId content_id(const PartSource& source);

    void check_open(const char* what) const;
    /// Claims the name for a part; content: what pages may share under it, if anything.
    std::string claim_name(const std::string& name, const char* what, std::optional<ContentId> content = std::nullopt);
    void plan_part(NewPart part, const char* what, bool dedupe, const std::string& default_type);
    /// Content in memory deflated into the spool (a small part the same as one of the last few
    /// takes their deflated bytes).
    PartSource spooled(const std::string& bytes);
    /// A file's content deflated into the spool; PackageError (Io) naming it when unreadable.
    PartSource spooled_file(const std::filesystem::path& path) const;
    void check_cancelled() const;
    /// The one stored copy of a content type.
    const std::string* intern_type(std::string_view type);
    void publish();
    /// Records the part's name and type for the content types stream; deferred: the index in
    /// deferred_ of what is written at the commit.
    void record_written(std::string_view name, const std::string* type, std::uint32_t deferred = kNotDeferred);
    /// Writes a part's content into the package now.
    void write_entry(const std::string& item, PartSource&& source);
    /// Writes what is planned for the package now, or defers it to the commit.
    void write_or_defer(Planned&& planned, bool now);
    /// The most bytes the central directory and end records can take.
    std::uint64_t zip_central_directory_bound() const;
    void plan_relationships(const std::string& source, std::vector<Relationship> rels,
                            std::optional<PartSource> markup = std::nullopt);
    bool input_types_hold(const ContentTypes& types,
                          const std::vector<std::pair<std::string_view, std::string_view>>& typed) const;
    bool same_package_relationships(const std::vector<Relationship>& input, const std::vector<Relationship>& written) const;
    std::string sequence_markup() const;
    std::string document_markup(const DocPlan& doc) const;

    std::filesystem::path target_;
    OutputTarget output_;
    WriterOptions options_;
    TempFile package_;
    std::shared_ptr<PartSpool> spool_;
    struct Remembered {
        std::string bytes;
        PartSource source;
    };
    std::vector<Remembered> remembered_;
    std::size_t next_remembered_ = 0;
    bool committed_ = false;
    bool plan_spent_ = false;  // the commit has begun, or a write into the package failed
    bool have_sequence_ = false;
    std::unique_ptr<class ZipWriter> zip_;  // the package, written as parts come
    std::unique_ptr<PartSpool::Part> directory_spill_;  // its central records spilled to the spool
    std::uint16_t dos_time_ = 0, dos_date_ = 0;
    // What waits for the commit: generated markup, relationships to parts not yet written.
    std::deque<Planned> deferred_;
    static constexpr std::uint32_t kNotDeferred = ~std::uint32_t{0};
    // Every part's name (one arena) and content type, in the order planned: the content types.
    struct WrittenName {
        std::uint64_t at = 0;
        std::uint32_t size = 0;
        std::uint32_t deferred = kNotDeferred;
        const std::string* type = nullptr;
    };
    std::string name_arena_;
    std::uint64_t directory_bound_ = 0;
    std::vector<WrittenName> written_;
    std::set<std::string, std::less<>> content_types_;  // each content type once
    std::vector<DocPlan> documents_;
    std::size_t last_document_ = 0;  // in deferred_
    // Keys of parts to be written, with the content of those pages may share (tickets, resources,
    // other parts); others have none.
    CompactKeyMap<ContentId> names_;
    std::vector<Relationship> package_relationships_;
    std::string sequence_name_;
    struct InputPackageParts;
    std::unique_ptr<InputPackageParts> input_parts_;
};

/// Adds everything the reader holds to the writer, unchanged: every part copied raw, and
/// relationships parts too where none of their relationships is left out.
void copy_unchanged(const PackageReader& reader, PackageWriter& writer);

}  // namespace xps
