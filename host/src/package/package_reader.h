#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "package/part_index.h"
#include "package/part_stream.h"
#include "package/relationships.h"
#include "package/xps_schema.h"

namespace xps {

/// The largest print ticket read whole (the user's, or a part's own): far above real tickets,
/// which are kilobytes, and far below what a ticket parsed into a document costs at that size.
inline constexpr std::uint64_t kMaxPrintTicketSize = 16ull << 20;

/// Limits that keep a hostile package from exhausting memory or disk. The defaults are far
/// above real print jobs (pages of hundreds of megabytes); raise them for larger ones. Parts
/// are read as streams, so what a package that inflates to much more than its own size (a zip
/// bomb) costs is time and disk: its bytes inflated are bounded, not its compression ratio,
/// which ordinary images exceed.
struct ReaderOptions {
    /// The bytes the package's parts inflate to, all together: the sum of the sizes the archive
    /// declares (an entry that inflates to more than its declared size is refused), checked
    /// before anything is inflated. xpsfilterpipe's --max-inflated.
    std::uint64_t max_inflated_size = 16ull << 30;
    /// XML parts read whole: content types, relationships, sequence and document markup.
    std::uint64_t max_markup_size = 64ull << 20;
    /// Print tickets, which filters read whole.
    std::uint64_t max_ticket_size = kMaxPrintTicketSize;
    std::uint64_t max_entries = 1'000'000;
    /// Check every part's CRC while opening (the parts the reader did not read itself are
    /// decompressed once), so CRC errors in parts that are later copied raw (never
    /// decompressed) are found before anything is written.
    bool verify_all_parts = false;
};

enum class PartRole { Sequence, Document, Page, PrintTicket, Resource, Relationships, Other };

/// One part of the package (interleaved pieces already joined).
struct PartInfo {
    std::string name;           ///< part name as the package spells it, with the leading "/"
    std::string content_type;
    std::uint64_t size = 0;     ///< uncompressed, all pieces
    std::uint64_t compressed_size = 0;
    std::vector<PieceRef> pieces;        ///< zip entries in order (one unless interleaved)
    std::vector<std::string> zip_items;  ///< an interleaved part's piece items as stored; empty for a whole part
    PartRole role = PartRole::Other;
    /// From its relationships part, if any; a page's are let go once the structure is read
    /// (its ticket and resources are in its PageInfo): PackageReader::relationships_of reads them.
    std::vector<Relationship> relationships;
    bool relationships_held = true;
    bool interleaved = false;                 ///< stored as [0].piece ... [n].last.piece
};

struct PageInfo {
    std::string part;
    std::optional<std::string> print_ticket;
    std::vector<std::string> resources;              ///< required resources, in relationship order
    std::vector<Relationship> other_relationships;   ///< the page's relationships of other types
    std::optional<std::string> width, height;        ///< PageContent attributes as written
    std::vector<std::string> link_targets;           ///< PageContent.LinkTargets names
};

struct DocumentInfo {
    std::string part;
    std::optional<std::string> print_ticket;
    std::vector<PageInfo> pages;
    std::vector<Relationship> other_relationships;
};

struct SequenceInfo {
    std::string part;
    std::optional<std::string> print_ticket;
    std::vector<DocumentInfo> documents;
    std::vector<Relationship> other_relationships;
};


/// Opens an XPS or OpenXPS package and reads its structure: content types, relationships,
/// the fixed document sequence, its documents and pages, their print tickets and the pages'
/// required resources. Part contents are read on demand as streams; pages are never parsed.
/// Every refusal is a PackageError naming the part and the rule.
class PackageReader {
public:
    explicit PackageReader(const std::filesystem::path& path, ReaderOptions options = {});
    PackageReader(PackageReader&&) noexcept;
    PackageReader& operator=(PackageReader&&) noexcept;
    ~PackageReader();

    const std::filesystem::path& path() const { return path_; }
    Flavor flavor() const { return flavor_; }
    const SequenceInfo& sequence() const { return sequence_; }
    const std::vector<Relationship>& package_relationships() const { return package_relationships_; }

    /// Every part, relationships parts included, in archive order.
    const std::vector<PartInfo>& parts() const { return parts_; }
    /// Parts that are none of sequence, document, page, print ticket, resource or relationships
    /// (document structure, thumbnails, core properties, signatures, ...), in archive order.
    /// Found once while opening: callers walk it part by part.
    const std::vector<const PartInfo*>& other_parts() const { return other_parts_; }

    /// Looks a part up by name, case-insensitively and percent-decoded; nullptr when absent.
    const PartInfo* find_part(std::string_view name) const;
    /// As find_part; PackageError (MissingPart) when absent.
    const PartInfo& part(std::string_view name) const;

    /// The part's relationships: those held, or its relationships part read again.
    std::vector<Relationship> relationships_of(const PartInfo& part) const;

    /// A stream over a part's content.
    PartStream open(std::string_view name) const;
    /// A part's content whole; PackageError (SizeLimit) over limit bytes.
    std::string read_part(std::string_view name, std::uint64_t limit) const;

    /// Decompresses every part, or piece of one, that no stream of this reader has read to its
    /// end yet: with the reads already made, every CRC and size has then been checked once.
    /// PackageError (CorruptZip) naming the part, as its stream would raise. Safe beside open
    /// streams on other threads.
    void verify_unread() const;

    /// The content types stream as stored (it is no part, so find_part does not name it).
    const PartInfo& content_types_part() const { return content_types_part_; }
    /// Its markup, read again.
    std::string content_types_markup() const { return read_markup(content_types_part_); }

    /// The archive, for raw copies by the writer.
    const std::shared_ptr<SharedArchive>& archive() const { return archive_; }
    const ReaderOptions& options() const { return options_; }

private:
    void index_entries();
    void check_limits(const std::vector<ZipEntry>& entries) const;
    void read_relationships();
    std::vector<Relationship> parse_relationships_of(const PartInfo& rels, const PartInfo& owner) const;
    void read_structure();
    DocumentInfo read_document(const std::string& name);
    std::string read_markup(const PartInfo& part) const;
    const PartInfo& referenced_part(const std::string& from, std::string_view reference, const char* what) const;
    std::optional<std::string> ticket_of(const PartInfo& part);
    /// Parses the part's relationships if they wait to be.
    void reach(const PartInfo& part);
    void set_role(const std::string& name, PartRole role);
    void check_pages_are_distinct() const;

    std::filesystem::path path_;
    ReaderOptions options_;
    std::shared_ptr<SharedArchive> archive_;
    Flavor flavor_ = Flavor::Xps;
    std::vector<PartInfo> parts_;
    PartIndex index_;  // into parts_
    // Per part, its relationships part not parsed yet (an index into parts_); empty: none waits.
    static constexpr std::uint32_t kNoRelationships = ~std::uint32_t{0};
    std::vector<std::uint32_t> pending_relationships_;
    std::vector<Relationship> package_relationships_;
    SequenceInfo sequence_;
    std::vector<const PartInfo*> other_parts_;  // into parts_, which no longer changes
    PartInfo content_types_part_;
};

}  // namespace xps
