#include "url/punycode.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace dornavik::url::detail {
namespace {

constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr std::uint32_t kInitialBias = 72, kInitialN = 128;
constexpr std::uint64_t kMaxDelta = std::numeric_limits<std::uint32_t>::max();

std::uint32_t adapt(std::uint64_t delta, std::uint64_t num_points, bool first_time) {
  delta = first_time ? delta / kDamp : delta / 2;
  delta += delta / num_points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return static_cast<std::uint32_t>(k + (kBase - kTMin + 1) * delta / (delta + kSkew));
}

std::uint64_t threshold(std::uint64_t k, std::uint32_t bias) {
  return k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
}

char digit(std::uint64_t d) {
  return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

// The value of a Punycode digit (either case), or kBase for anything else.
std::uint32_t digit_value(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 26);
  return kBase;
}

// Counts over positions 0..size-1 (a Fenwick tree), so that both directions of the coder take
// O(n log n) on a label of n code points; the textbook loops take O(n^2), which a long host
// would turn into seconds of work.
class PositionCounts {
 public:
  explicit PositionCounts(std::size_t size) : tree_(size + 1, 0) {}

  void add(std::size_t position, std::int64_t amount) {
    for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += amount;
  }

  // The sum over positions [0, end).
  std::int64_t prefix(std::size_t end) const {
    std::int64_t sum = 0;
    for (std::size_t i = end; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }

  // The position p at which the sum over [0, p] first exceeds `rank` (all counts 0 or 1).
  std::size_t position_of_rank(std::int64_t rank) const {
    std::size_t position = 0;
    std::size_t step = 1;
    while (step * 2 < tree_.size()) step *= 2;
    for (; step > 0; step /= 2) {
      if (position + step < tree_.size() && tree_[position + step] <= rank) {
        position += step;
        rank -= tree_[position];
      }
    }
    return position;  // the tree is 1-based, so this is the 0-based position
  }

 private:
  std::vector<std::int64_t> tree_;
};

}  // namespace

bool punycode_encode(std::u32string_view label, std::string& out) {
  // The textbook encoder walks the whole label once per distinct code point, counting the code
  // points below the current one ahead of each occurrence; those counts come from PositionCounts
  // here, visiting the non-basic code points in (value, position) order.
  PositionCounts below(label.size());
  std::vector<std::pair<char32_t, std::size_t>> pending;
  std::uint64_t basic = 0;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] < 0x80) {
      out.push_back(static_cast<char>(label[i]));
      below.add(i, 1);
      ++basic;
    } else {
      pending.emplace_back(label[i], i);
    }
  }
  std::ranges::sort(pending);
  std::uint64_t handled = basic;
  if (basic > 0) out.push_back('-');
  std::uint64_t n = kInitialN, delta = 0;
  std::uint32_t bias = kInitialBias;
  for (std::size_t group = 0; group < pending.size();) {
    const std::uint64_t m = pending[group].first;
    std::size_t group_end = group;
    while (group_end < pending.size() && pending[group_end].first == m) ++group_end;
    delta += (m - n) * (handled + 1);
    if (delta > kMaxDelta) return false;
    n = m;
    std::size_t counted_to = 0;  // code points below n before this position are in delta
    for (std::size_t k = group; k < group_end; ++k) {
      const std::size_t position = pending[k].second;
      delta += static_cast<std::uint64_t>(below.prefix(position) - below.prefix(counted_to));
      if (delta > kMaxDelta) return false;
      std::uint64_t q = delta;
      for (std::uint64_t step = kBase;; step += kBase) {
        const std::uint64_t t = threshold(step, bias);
        if (q < t) break;
        out.push_back(digit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      out.push_back(digit(q));
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
      counted_to = position + 1;
    }
    delta += static_cast<std::uint64_t>(below.prefix(label.size()) - below.prefix(counted_to));
    if (delta > kMaxDelta) return false;
    for (std::size_t k = group; k < group_end; ++k) below.add(pending[k].second, 1);
    ++delta;
    ++n;
    group = group_end;
  }
  return true;
}

std::optional<std::u32string> punycode_decode(std::string_view encoded) {
  // Everything before the last delimiter is copied as it is.
  const std::size_t delimiter = encoded.rfind('-');
  std::u32string out;
  std::size_t in = 0;
  if (delimiter != std::string_view::npos) {
    for (char c : encoded.substr(0, delimiter)) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
      out.push_back(static_cast<char32_t>(c));
    }
    in = delimiter + 1;
  }
  // Each decoded code point is inserted at an index of the text so far. Rather than shifting the
  // text on every insertion, the insertions are recorded and placed at the end: taken from the
  // last, each one lands on the free slot of its rank among the slots still free.
  const std::size_t basic = out.size();
  std::vector<std::pair<char32_t, std::size_t>> insertions;
  std::uint64_t n = kInitialN, i = 0;
  std::uint32_t bias = kInitialBias;
  while (in < encoded.size()) {
    const std::uint64_t old_i = i;
    std::uint64_t w = 1;
    for (std::uint64_t k = kBase;; k += kBase) {
      if (in == encoded.size()) return std::nullopt;
      const std::uint32_t d = digit_value(encoded[in++]);
      if (d >= kBase) return std::nullopt;
      i += d * w;
      if (i > kMaxDelta) return std::nullopt;
      const std::uint64_t t = threshold(k, bias);
      if (d < t) break;
      w *= kBase - t;
      if (w > kMaxDelta) return std::nullopt;
    }
    const std::uint64_t length = basic + insertions.size() + 1;
    bias = adapt(i - old_i, length, old_i == 0);
    n += i / length;
    i %= length;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    insertions.emplace_back(static_cast<char32_t>(n), static_cast<std::size_t>(i));
    ++i;
  }
  if (insertions.empty()) return out;
  const std::size_t total = basic + insertions.size();
  std::u32string placed(total, U'\0');
  PositionCounts free_slots(total);
  for (std::size_t k = 0; k < total; ++k) free_slots.add(k, 1);
  for (auto it = insertions.rbegin(); it != insertions.rend(); ++it) {
    const std::size_t slot = free_slots.position_of_rank(static_cast<std::int64_t>(it->second));
    placed[slot] = it->first;
    free_slots.add(slot, -1);
  }
  // The basic code points keep their order in the slots left.
  std::size_t next_basic = 0;
  for (std::size_t k = 0; k < total; ++k) {
    if (free_slots.prefix(k + 1) - free_slots.prefix(k) == 1) placed[k] = out[next_basic++];
  }
  return placed;
}

}  // namespace dornavik::url::detail
