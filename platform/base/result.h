#pragma once
// One error convention for the whole program: a failed parse, decode or build is a value.

#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace quillane {

enum class error_code {
  invalid_url,
  shell_failure,
  io_failure,
  invalid_input,
};

struct failure {
  error_code code;
  std::string message;  // short English description, shown after the caller's own words
};

template <class T>
class result {
 public:
  result(const T& value) : m_state(std::in_place_index<0>, value) {}  // NOLINT: implicit by design
  result(T&& value) : m_state(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  result(failure err) : m_state(std::in_place_index<1>, std::move(err)) {}   // NOLINT

  [[nodiscard]] bool ok() const noexcept { return m_state.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return std::get<0>(m_state); }
  const T& value() const& { return std::get<0>(m_state); }
  T&& value() && { return std::get<0>(std::move(m_state)); }
  // std::addressof: a value type may overload unary & (COM smart pointers release on it).
  T* operator->() { return std::addressof(value()); }
  const T* operator->() const { return std::addressof(value()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const failure& error() const { return std::get<1>(m_state); }

 private:
  std::variant<T, failure> m_state;
};

// For operations that give nothing back on success.
struct success {};

inline failure make_error(error_code code, std::string message) { return failure{code, std::move(message)}; }

}  // namespace quillane
