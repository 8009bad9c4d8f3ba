#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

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
    /// fsync the package before renaming it into place. The rename alone already keeps a
    /// partial package from ever being seen; this also keeps a complete one across a crash.
    bool durable = false;
    /// How much of one part written through a PartOutput stays in memory before it goes to a
    /// temporary file.
    std::size_t part_memory_limit = 1u << 20;
};

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

/// Where a written part's bytes come from.
class PartSource {
public:
    /// Empty content.
    PartSource() = default;
    /// The part of an input package, copied as stored: its compressed bytes are not touched.
    static PartSource copy_of(const PackageReader& reader, std::string_view part);
    /// Bytes in memory (small parts: tickets, generated markup).
    static PartSource from_bytes(std::string bytes);
    /// A file read when the package is committed; it must exist until then.
    static PartSource from_file(std::filesystem::path path);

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
    };
    struct Spool;  // a temporary file holding the content, removed with its last owner
    struct Spilled {
        std::shared_ptr<Spool> file;
        std::uint64_t size = 0;
    };
    std::variant<std::string, Raw, std::filesystem::path, Spilled> data_;
};

/// A part's content written incrementally (say, a page while a filter produces it). Up to
/// memory_limit bytes stay in memory; beyond that the content goes to a temporary file beside
/// the target, so memory stays flat whatever the part's size. A finished output holds no open
/// file: thousands of rewritten pages waiting for the commit cost no file descriptors. The
/// temporary file is removed when the output is abandoned or its source is written or dropped.
class PartOutput {
public:
    explicit PartOutput(const std::filesystem::path& directory, std::size_t memory_limit = 1u << 20);
    PartOutput(PartOutput&&) noexcept;
    PartOutput& operator=(PartOutput&&) noexcept;
    ~PartOutput();
    void write(const void* data, std::size_t n);
    void write(std::string_view text) { write(text.data(), text.size()); }
    std::uint64_t size() const { return size_; }
    /// Ends the content; the output cannot be written after.
    PartSource finish();

private:
    void spill();
    std::filesystem::path directory_;
    std::size_t memory_limit_;
    std::string memory_;
    std::shared_ptr<PartSource::Spool> spool_;
    FilePtr file_;
    std::uint64_t size_ = 0;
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
    std::vector<NewPart> resources;  ///< required resources; a part already written is not written again
    std::vector<Relationship> other_relationships;
    std::optional<std::string> width, height;  ///< PageContent attributes
    std::vector<std::string> link_targets;
    std::optional<PartSource> relationships_markup;  ///< as for SequenceEntry
};

/// Writes a package from what it is given, in that order: the sequence, its documents, their
/// pages with resources and print tickets, other parts. Content types and relationships are
/// generated for what was written; relationships to parts not written are dropped, and so are
/// digital signature parts and relationships (what they sign may have changed). The package
/// is built in a temporary file beside the target and renamed into place by commit(); a writer
/// destroyed without commit() removes it.
class PackageWriter {
public:
    explicit PackageWriter(std::filesystem::path target, WriterOptions options = {});
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;
    ~PackageWriter();

    /// An incremental output; large content is spooled beside the target.
    PartOutput new_part_output() const;

    void set_sequence(SequenceEntry sequence);
    /// A document of the sequence; pages added next belong to it.
    void add_document(DocumentEntry document);
    void add_page(PageEntry page);
    /// Any other part, with its own relationships. Signature parts are left out.
    void add_part(NewPart part, std::vector<Relationship> relationships = {},
                  std::optional<PartSource> relationships_markup = std::nullopt);
    /// A package relationship besides the start part's (core properties, thumbnail, ...).
    void add_package_relationship(Relationship relationship);

    /// True when a part of that name (case-insensitive, decoded) is already to be written.
    bool has_part(std::string_view name) const;

    /// Writes the package and renames it onto the target. PackageError on failure, after
    /// which the target is untouched and the temporary file removed.
    void commit();

    const std::filesystem::path& temporary_path() const { return temp_; }

private:
    struct Planned;
    struct DocPlan;
    void check_open(const char* what) const;
    std::string claim_name(const std::string& name, const char* what);
    void plan_part(NewPart part, const char* what, bool dedupe, const std::string& default_type);
    void plan_relationships(const std::string& source, std::vector<Relationship> rels,
                            std::optional<PartSource> markup = std::nullopt);
    std::string sequence_markup() const;
    std::string document_markup(const DocPlan& doc) const;

    std::filesystem::path target_;
    std::filesystem::path temp_;
    WriterOptions options_;
    bool committed_ = false;
    bool have_sequence_ = false;
    std::vector<Planned> planned_;
    std::vector<DocPlan> documents_;
    std::unordered_set<std::string> names_;  // keys of parts to be written
    std::vector<Relationship> package_relationships_;
    std::string sequence_name_;
};

/// Adds everything the reader holds to the writer, unchanged: every part copied raw, and
/// relationships parts too where none of their relationships is left out.
void copy_unchanged(const PackageReader& reader, PackageWriter& writer);

}  // namespace xps
