#pragma once

#include <stdexcept>
#include <string>

namespace xps {

/// The rule a package broke; lets callers and tests tell refusals apart without parsing text.
enum class PackageRule {
    NotZip,               ///< the file is not a zip archive
    CorruptZip,           ///< truncated archive, bad CRC, inconsistent entry
    Io,                   ///< the file system failed (open, write, rename)
    SizeLimit,            ///< total size or compression ratio over the configured limits
    EncryptedEntry,       ///< an encrypted zip entry (OPC forbids them)
    MissingContentTypes,  ///< no [Content_Types].xml
    BadContentTypes,      ///< [Content_Types].xml or a media type does not parse
    NoContentType,        ///< a part has no content type
    MissingStartPart,     ///< no fixed representation relationship, or its target is absent
    WrongKind,            ///< a part is not of the kind its reference requires
    MissingPart,          ///< a reference names a part that does not exist
    DuplicatePart,        ///< two parts with the same name (case-insensitive, decoded)
    InvalidPartName,      ///< a part name OPC forbids
    BadPieces,            ///< an interleaved part with missing or extra pieces
    MalformedMarkup,      ///< XML that is not well-formed or not of the expected shape
    BadRelationship,      ///< a relationship without a required attribute, or duplicated
    Usage,                ///< the library was called out of order or with bad arguments
    Cancelled,            ///< the caller cancelled the work
};

/// Failure while reading or writing a package. what() names the part and the rule broken,
/// e.g. "/Documents/1/FixedDocument.fdoc: markup is not well-formed (line 3: ...)".
class PackageError : public std::runtime_error {
public:
    /// error_number: the errno of a failed system call (Io), 0 for none.
    PackageError(PackageRule rule, std::string part, const std::string& message, int error_number = 0)
        : std::runtime_error(part.empty() ? message : part + ": " + message),
          rule_(rule), part_(std::move(part)), error_number_(error_number) {}

    PackageRule rule() const noexcept { return rule_; }
    /// The part (or, for archive-level failures, the file) the failure is about; may be empty.
    const std::string& part() const noexcept { return part_; }
    /// The errno behind an Io failure, when one is known; 0 otherwise.
    int error_number() const noexcept { return error_number_; }

private:
    PackageRule rule_;
    std::string part_;
    int error_number_ = 0;
};

}  // namespace xps
