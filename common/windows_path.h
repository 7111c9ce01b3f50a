// Names of files on Windows. The libraries are given and print names in
// Shift-JIS (code page 932), the code page of the spreadsheet host and of
// the sheets; they open files through the wide-character functions, so that
// a folder named in Japanese is found whatever code page Windows runs in,
// and a long path is not cut at the 260 characters of the ANSI functions.
#pragma once

#include <cstddef>
#include <string>

namespace quenzary::platform {

// The code page of every name the libraries take and print.
inline constexpr unsigned kNameCodePage = 932;

// Where the last component of `path` starts: after its last `\` or `/`.
// The second byte of a Shift-JIS character may be 0x5C, the byte of `\`
// (ソ, 表, 能, ...): it is passed over with its first byte.
std::size_t NameStart(const std::string& path);

// `path` as the wide-character file functions take it: converted from code
// page 932, made absolute (against the current directory for a plain name)
// and prefixed with \\?\ (\\?\UNC\ for \\server\share), which lifts the
// 260-character limit. Returns 0, or EILSEQ when `path` is not Shift-JIS
// text, ENAMETOOLONG past the 32767 characters of a Windows path.
int WidePath(const std::string& path, std::wstring& wide);

// `wide` in code page 932; false when a character has no Shift-JIS form
// (it is then written as `?`).
bool NarrowName(const std::wstring& wide, std::string& narrow);

}  // namespace quenzary::platform
