// The inputs of a batch: documents and tagged texts told by their first
// bytes, a folder tree walked for them, a list of paths read from a file,
// and the place of each result in a mirrored tree.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zamwp::batch {

// Xliff: files named *.xlf, told by their name alone here; what they hold
// is read by the command that takes them.
enum class InputKind : std::uint8_t { Document, TaggedText, Xliff };

// How many leading bytes the checks below need.
inline constexpr std::size_t kSniffBytes = 32;

// A WordPerfect 5.x document: the signature 0xFF "WPC", the product
// WordPerfect (1), a document file type (10, or 58 for double-byte text)
// and a major version of 0 or 1. A password does not matter here: such a
// document is taken, and its run says why it cannot be converted.
bool LooksLikeDocument(std::span<const std::uint8_t> head);
// Tagged text: it begins with the header line "[WPDOCHEAD:" (or a prefix
// line "[WPSDOCHEAD:"), in any case, as to-doc takes it, after a UTF-8
// byte-order mark if there is one.
bool LooksLikeTaggedText(std::span<const std::uint8_t> head);
bool LooksLike(InputKind kind, std::span<const std::uint8_t> head);
// A name that ends in ".xlf", in any case.
bool HasXliffName(std::string_view name);

struct Found {
  std::string path;      // root joined with relative
  std::string relative;  // the path below the root
  std::string skipped;   // why the file is not taken; empty when it is
};

// Walks the tree under root in name order, folders after the files beside
// them. Takes the regular files (and links to them) whose first bytes are
// of the kind (for Xliff: whose name is); every other file is listed with why it was skipped, as is
// a folder that cannot be read. Links to folders are not followed. Works
// below any depth: each folder is opened from its parent.
// Throws std::system_error when root itself cannot be opened.
std::vector<Found> WalkTree(const std::string& root, InputKind kind);

// A list of paths as find prints it: one a line ("\n" only; nothing else
// of the bytes is changed), or ended by NUL bytes. Empty entries are left
// out. Any length, any bytes.
std::vector<std::string> SplitFileList(std::string_view bytes, bool nulSeparated);
// Reads the whole list from a file, or from standard input for "-".
// Throws std::system_error when it cannot be read.
std::vector<std::string> ReadFileList(const std::string& path, bool nulSeparated);

// Where a result goes under an output folder: the input's folder as
// given, without "." and ".." parts and any leading "/", below outDir,
// and the result's own file name.
std::string MirroredPath(const std::string& outDir, const std::string& inputPath, const std::string& resultName);
// Creates the folders of path's parent, like mkdir -p. Returns 0 or errno.
int MakeParentFolders(const std::string& path);

}  // namespace zamwp::batch
