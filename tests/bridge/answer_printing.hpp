// Readable failure messages for answers in test expectations.
#pragma once

#include <ostream>

#include "bridge/invoke.hpp"
#include "bridge/json_text.hpp"

namespace dornavik::bridge {

inline void PrintTo(const SuccessJson& answer, std::ostream* out) {
  *out << "SuccessJson{" << answer.json << "}";
}
inline void PrintTo(const SuccessBytes& answer, std::ostream* out) {
  *out << "SuccessBytes{" << answer.bytes.size() << " bytes}";
}
inline void PrintTo(const Failure& answer, std::ostream* out) {
  *out << "Failure{" << write_json(answer.value) << "}";
}

}  // namespace dornavik::bridge
