#include "url/idna_properties.hpp"

#include <algorithm>

namespace dornavik::url::detail::idna {
namespace {

// The run a code point falls in: the last run starting at or before it.
template <typename Run>
const Run& run_of(std::span<const Run> runs, char32_t c) {
  const auto after =
      std::upper_bound(runs.begin(), runs.end(), c,
                       [](char32_t value, const Run& run) { return value < run.first; });
  return *(after - 1);
}

// Code points below U+0300 are starters that are neither marks nor touched by NFC; only their
// Bidi and joining classes need the table.
constexpr char32_t kFirstMark = 0x300;

}  // namespace

Mapping mapping_of(char32_t c) {
  const MappingRun& run = run_of(kMappingRuns, c);
  switch (static_cast<MappingKind>(run.kind)) {
    case MappingKind::valid:
      return {Mapping::Status::valid};
    case MappingKind::ignored:
      return {Mapping::Status::ignored};
    case MappingKind::disallowed:
      return {Mapping::Status::disallowed};
    case MappingKind::mapped_delta:
      return {Mapping::Status::mapped,
              static_cast<char32_t>(static_cast<std::int32_t>(c) + run.data)};
    case MappingKind::mapped_alternate:
      // Case pairs: the first of each pair maps to the second, which is valid.
      if ((c - run.first) % 2 == 1) return {Mapping::Status::valid};
      return {Mapping::Status::mapped, c + 1};
    case MappingKind::mapped_string:
      return {Mapping::Status::mapped, 0, kMappingPool.data() + run.data,
              static_cast<std::uint8_t>(run.length)};
  }
  return {Mapping::Status::disallowed};
}

CharacterClasses classes_of(char32_t c) {
  const std::uint32_t bits = run_of(kCharacterRuns, c).classes;
  return {static_cast<std::uint8_t>(bits & 0xFF), (bits >> 8 & 1) != 0,
          static_cast<BidiClass>(bits >> 9 & 0x1F), static_cast<JoiningType>(bits >> 14 & 0x7),
          (bits >> 17 & 1) != 0};
}

std::uint8_t combining_class(char32_t c) {
  return c < kFirstMark ? 0 : classes_of(c).combining_class;
}

bool is_mark(char32_t c) {
  return c >= kFirstMark && classes_of(c).mark;
}

BidiClass bidi_class(char32_t c) {
  return classes_of(c).bidi;
}

JoiningType joining_type(char32_t c) {
  return classes_of(c).joining;
}

std::span<const char32_t> canonical_decomposition(char32_t c) {
  if (c < 0xC0) return {};
  const auto found = std::ranges::lower_bound(kDecompositions, c, {}, &Decomposition::code_point);
  if (found == kDecompositions.end() || found->code_point != c) return {};
  return kDecompositionPool.subspan(found->offset, found->length);
}

char32_t primary_composite(char32_t first, char32_t second) {
  const auto found = std::ranges::lower_bound(kCompositions, std::pair{first, second}, {},
                                              [](const Composition& entry) {
                                                return std::pair{entry.first, entry.second};
                                              });
  if (found == kCompositions.end() || found->first != first || found->second != second) return 0;
  return found->composite;
}

}  // namespace dornavik::url::detail::idna
