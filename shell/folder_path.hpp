// A folder's path as the system names it, as the platform seam and the window record carry it.
// On Windows a wide string: any out-of-line use of std::filesystem::path there takes libstdc++'s
// path conversions, and with them every standard locale facet, about 460 KB of a static link.
// Elsewhere std::filesystem::path itself.
#pragma once

#include <string_view>

#ifdef _WIN32
#include <string>
#include <utility>
#else
#include <filesystem>
#include <string>
#endif

namespace dornavik::shell {

#ifdef _WIN32
class FolderPath {
 public:
  FolderPath() = default;
  // Implicit, as std::filesystem::path is made from its native string.
  FolderPath(std::wstring native) : native_(std::move(native)) {}

  const std::wstring& native() const { return native_; }
  const std::wstring& wstring() const { return native_; }
  const wchar_t* c_str() const { return native_.c_str(); }
  bool empty() const { return native_.empty(); }
  friend bool operator==(const FolderPath&, const FolderPath&) = default;

 private:
  std::wstring native_;
};

// `base` and one more component, an ASCII name, widened a character at a time.
inline FolderPath join_ascii(const FolderPath& base, std::string_view name) {
  std::wstring joined = base.native();
  if (!joined.empty() && joined.back() != L'\\' && joined.back() != L'/') joined += L'\\';
  joined.append(name.begin(), name.end());
  return FolderPath(std::move(joined));
}
#else
using FolderPath = std::filesystem::path;

inline FolderPath join_ascii(const FolderPath& base, std::string_view name) {
  return base / std::filesystem::path(std::string(name));
}
#endif

}  // namespace dornavik::shell
