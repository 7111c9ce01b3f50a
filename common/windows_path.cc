#include "windows_path.h"

#include <windows.h>

#include <cerrno>

namespace quenzary::platform {

namespace {
bool LeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// The longest path the wide-character functions take.
constexpr std::size_t kLongestPath = 32767;
}  // namespace

std::size_t NameStart(const std::string& path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (LeadByte(static_cast<unsigned char>(path[i])))
      ++i;
    else if (path[i] == '\\' || path[i] == '/')
      start = i + 1;
  }
  return start;
}

int WidePath(const std::string& path, std::wstring& wide) {
  wide.clear();
  if (path.empty()) return ENOENT;
  if (path.size() > kLongestPath) return ENAMETOOLONG;
  const int size = static_cast<int>(path.size());
  const int length = MultiByteToWideChar(kNameCodePage, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0);
  if (length <= 0) return EILSEQ;
  std::wstring name(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(kNameCodePage, MB_ERR_INVALID_CHARS, path.data(), size, &name[0], length);
  if (name.find(L'\0') != std::wstring::npos) return EILSEQ;
  if (StartsWith(name, L"\\\\?\\")) {
    wide = std::move(name);
    return 0;
  }
  // Absolute, with `\` only and no `.` or `..` left: what \\?\ requires.
  std::wstring full(MAX_PATH, L'\0');
  DWORD got = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
  if (got >= full.size()) {
    full.resize(got);
    got = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
  }
  if (got == 0 || got >= full.size()) return ENAMETOOLONG;
  full.resize(got);
  if (StartsWith(full, L"\\\\.\\"))
    wide = std::move(full);  // a device (NUL, CON, COM1): as it is
  else if (StartsWith(full, L"\\\\"))
    wide = L"\\\\?\\UNC\\" + full.substr(2);
  else
    wide = L"\\\\?\\" + full;
  return wide.size() > kLongestPath ? ENAMETOOLONG : 0;
}

bool NarrowName(const std::wstring& wide, std::string& narrow) {
  narrow.clear();
  if (wide.empty()) return true;
  const int size = static_cast<int>(wide.size());
  BOOL lossy = FALSE;
  const int length =
      WideCharToMultiByte(kNameCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, nullptr, &lossy);
  if (length <= 0) return false;
  narrow.resize(static_cast<std::size_t>(length));
  lossy = FALSE;
  WideCharToMultiByte(kNameCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, &narrow[0], length, nullptr, &lossy);
  return !lossy;
}

}  // namespace quenzary::platform
