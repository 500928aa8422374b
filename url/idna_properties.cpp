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

std::uint8_t property_of(std::span<const PropertyRun> runs, char32_t c) {
  return static_cast<std::uint8_t>(run_of(runs, c).value);
}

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

std::uint8_t combining_class(char32_t c) {
  // Every code point below U+0300 is a starter.
  return c < 0x300 ? 0 : property_of(kCombiningClassRuns, c);
}

bool is_mark(char32_t c) {
  return c >= 0x300 && property_of(kMarkRuns, c) != 0;
}

BidiClass bidi_class(char32_t c) {
  return static_cast<BidiClass>(property_of(kBidiClassRuns, c));
}

JoiningType joining_type(char32_t c) {
  return static_cast<JoiningType>(property_of(kJoiningTypeRuns, c));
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
