// The facts of the WordPerfect 5.x file format that the library, the tool's
// document scanner, the test builders and the Windows test host all read:
// the file header's layout, the code bytes and their ranges, the lengths of
// the fixed-length codes, and the heads of the codes that hold text.
// Constant data only, no other header of the library: the tool includes it
// without linking the core.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// ---- The file header: 16 bytes, then the prefix up to the document area.
inline constexpr std::size_t WP5_HEADER_SIZE = 16;
inline constexpr std::array<std::uint8_t, 4> WP5_IDENTIFICATION{0xFF, 0x57, 0x50, 0x43};  // "\xFFWPC"
inline constexpr std::size_t WP5_HEADER_DOCUMENT_AREA = 4;  // 32-bit pointer to the document area
inline constexpr std::size_t WP5_HEADER_PRODUCT_TYPE = 8;
inline constexpr std::size_t WP5_HEADER_FILE_TYPE = 9;
inline constexpr std::size_t WP5_HEADER_MAJOR_VERSION = 10;
inline constexpr std::size_t WP5_HEADER_MINOR_VERSION = 11;
inline constexpr std::size_t WP5_HEADER_ENCRYPTION_KEY = 12;  // 16 bits; 0: not protected
inline constexpr std::size_t WP5_HEADER_RESERVED = 14;
inline constexpr std::uint8_t WP5_PRODUCT_WORDPERFECT = 1;
inline constexpr std::uint8_t WP5_FILE_TYPE_DOCUMENT = 10;
inline constexpr std::uint8_t WP5_FILE_TYPE_DBCS = 58;  // double-byte (Japanese) text
inline constexpr std::uint8_t WP5_MAX_MAJOR_VERSION = 1;

// ---- Code bytes of the document area.
// 0x20..0x7E are text; 0x00..0x1F and 0x7F..0xBF single-byte codes;
// 0xC0..0xCF fixed-length codes, closed by their own byte; 0xD0..0xFF
// variable-length codes: code, subcode, 16-bit length L, L bytes of data
// and trailer (L, subcode, code).
inline constexpr std::uint8_t WP5_FIRST_TEXT = 0x20;
inline constexpr std::uint8_t WP5_LAST_TEXT = 0x7E;
inline constexpr std::uint8_t WP5_FIRST_FIXED = 0xC0;
inline constexpr std::uint8_t WP5_LAST_FIXED = 0xCF;
inline constexpr std::uint8_t WP5_FIRST_VARIABLE = 0xD0;

inline constexpr std::uint8_t WP5_HARD_RETURN = 0x0A;
inline constexpr std::uint8_t WP5_SOFT_PAGE = 0x0B;
inline constexpr std::uint8_t WP5_HARD_PAGE = 0x0C;
inline constexpr std::uint8_t WP5_SOFT_RETURN = 0x0D;
inline constexpr std::uint8_t WP5_HARD_SPACE = 0xA0;

inline constexpr std::uint8_t WP5_EXTENDED_CHARACTER = 0xC0;
inline constexpr std::uint8_t WP5_TAB_GROUP = 0xC1;
inline constexpr std::uint8_t WP5_INDENT = 0xC2;
inline constexpr std::uint8_t WP5_ATTRIBUTE_ON = 0xC3;
inline constexpr std::uint8_t WP5_ATTRIBUTE_OFF = 0xC4;
inline constexpr std::uint8_t WP5_BLOCK_PROTECT = 0xC5;
inline constexpr std::uint8_t WP5_END_INDENT = 0xC6;
inline constexpr std::uint8_t WP5_FIXED_CHARACTER = 0xC7;

inline constexpr std::uint8_t WP5_PAGE_GROUP = 0xD0;
inline constexpr std::uint8_t WP5_FONT_GROUP = 0xD1;
inline constexpr std::uint8_t WP5_DEFINITION_GROUP = 0xD2;
inline constexpr std::uint8_t WP5_SET_GROUP = 0xD3;
inline constexpr std::uint8_t WP5_FORMAT_GROUP = 0xD4;
inline constexpr std::uint8_t WP5_HEADER_FOOTER_GROUP = 0xD5;
inline constexpr std::uint8_t WP5_NOTE_GROUP = 0xD6;
inline constexpr std::uint8_t WP5_GENERATION_GROUP = 0xD7;
inline constexpr std::uint8_t WP5_DISPLAY_GROUP = 0xD8;
inline constexpr std::uint8_t WP5_MISCELLANEOUS_GROUP = 0xD9;
inline constexpr std::uint8_t WP5_BOX_GROUP = 0xDA;

// Subcodes named by the handlers.
inline constexpr std::uint8_t WP5_FOOTNOTE = 0;         // of the note group
inline constexpr std::uint8_t WP5_ENDNOTE = 1;          // of the note group
inline constexpr std::uint8_t WP5_CONDITIONAL_EOP = 1;  // of the miscellaneous group
inline constexpr std::uint8_t WP5_COMMENT = 2;          // of the miscellaneous group
inline constexpr std::uint8_t WP5_DATE = 0;             // of the display group

// Bytes after the code byte of the fixed-length codes 0xC0..0xCF, the
// closing byte included.
inline constexpr std::array<std::uint8_t, 16> WP5_FIXED_LENGTHS{3, 8, 10, 2, 2, 4, 5, 6, 3, 4, 5, 5, 7, 9, 9, 11};
// 0 for a byte that is not a fixed-length code.
constexpr std::uint8_t Wp5FixedLength(std::uint8_t code) {
  return code >= WP5_FIRST_FIXED && code <= WP5_LAST_FIXED ? WP5_FIXED_LENGTHS[code - WP5_FIRST_FIXED] : 0;
}

// ---- Variable-length codes: the length word counts data and trailer.
inline constexpr std::size_t WP5_TRAILER_SIZE = 4;

// ---- Heads of the codes that hold text: the data bytes before the text.
inline constexpr std::uint16_t WP5_HEADER_HEAD_SIZE = 18;  // headers and footers
inline constexpr std::size_t WP5_HEADER_SELECTOR = 7;      // head byte of the page selector
inline constexpr std::uint16_t WP5_COMMENT_HEAD_SIZE = 3;
inline constexpr std::uint16_t WP5_ENDNOTE_HEAD_SIZE = 7;
// A footnote head: 4 bytes, the fourth the count c (unsigned, as
// WordPerfect's readers take it), then 2 (c + 1) + 9 more, so 2c + 15 in all.
inline constexpr std::uint16_t WP5_FOOTNOTE_FIXED_HEAD = 4;
inline constexpr std::size_t WP5_FOOTNOTE_COUNT = 3;
constexpr int Wp5FootnoteHeadRest(std::uint8_t count) { return 2 * (count + 1) + 9; }
// The largest count whose head still fits the footnote's start tag (the
// backward direction reads at most 1022 characters as one tag); a footnote
// with a larger count travels whole as a generic code.
inline constexpr std::uint8_t WP_FOOTNOTE_COUNT_IN_TAG = 245;
inline constexpr std::uint16_t WP5_BOX_HEAD_SIZE = 117;
inline constexpr std::size_t WP5_BOX_CONTENT_LENGTH = 115;  // head word: the bytes of the box's text

// ---- Rows of the code table that the library, the tool and the tests name
// (ids of src/codes/code_rows.inc).
inline constexpr std::uint16_t WP_ID_DOCHEAD = 0;
inline constexpr std::uint16_t WP_ID_SDOCHEAD = 1;
inline constexpr std::uint16_t WP_ID_NEW = 2;
inline constexpr std::uint16_t WP_ID_SFUNC = 4;
inline constexpr std::uint16_t WP_ID_FFUNC = 5;
inline constexpr std::uint16_t WP_ID_DEF_MARK_INDEX = 64;
inline constexpr std::uint16_t WP_ID_DEF_MARK_LIST = 65;
inline constexpr std::uint16_t WP_ID_DEF_MARK_TOC = 66;
inline constexpr std::uint16_t WP_ID_DEF_MARK_TOA = 67;
inline constexpr std::uint16_t WP_ID_MARK_LIST = 104;
inline constexpr std::uint16_t WP_ID_MARK_TOC = 105;
inline constexpr std::uint16_t WP_ID_END_MARK_LIST = 106;
inline constexpr std::uint16_t WP_ID_END_MARK_TOC = 107;
inline constexpr std::uint16_t WP_ID_CHAR = 161;
inline constexpr std::uint16_t WP_ID_CONT = 181;
