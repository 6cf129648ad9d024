// The clauses of a challenge in one flat record: every literal in one array, clause after
// clause, and where each clause starts. When every clause has the same width (random k-SAT, as
// generated) the starts are implied and not stored, so a 10^6-variable 3-SAT challenge is one
// array of 12.6 million literals; otherwise one offset per clause is kept beside it. The
// generator, the readers, the host's runs and the plug-in boundary all use this one record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "challenges/satisfiability/large_array_allocator.hpp"

namespace zun::satisfiability {

using Literal = std::int32_t;        // +v: variable v is true, -v: false; 1 <= v <= num_variables
using Clause = std::vector<Literal>; // one clause on its own

// One clause inside a FlatClauses: its literals, read-only (L = const Literal) or writable in
// place (L = Literal; the clause's length is fixed).
template <class L> class ClauseSpan {
public:
  using value_type = Literal;
  using iterator = L*;
  using const_iterator = L*;

  ClauseSpan(L* data, std::size_t size) : data_(data), size_(size) {}
  operator ClauseSpan<const Literal>() const { return {data_, size_}; }
  operator std::span<const Literal>() const { return {data_, size_}; }

  L* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  L* begin() const { return data_; }
  L* end() const { return data_ + size_; }
  L& operator[](std::size_t j) const { return data_[j]; }
  L& front() const { return data_[0]; }
  L& back() const { return data_[size_ - 1]; }

  friend bool operator==(ClauseSpan a, std::span<const Literal> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

private:
  L* data_;
  std::size_t size_;
};

class FlatClauses {
public:
  template <class L> class Iterator {
  public:
    using value_type = ClauseSpan<L>;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(const FlatClauses* list, std::size_t c) : list_(list), c_(c) {}
    ClauseSpan<L> operator*() const { return list_->clause<L>(c_); }
    Iterator& operator++() {
      ++c_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++c_;
      return before;
    }
    bool operator==(const Iterator&) const = default;

  private:
    const FlatClauses* list_ = nullptr;
    std::size_t c_ = 0;
  };
  using value_type = ClauseSpan<const Literal>;
  using iterator = Iterator<Literal>;
  using const_iterator = Iterator<const Literal>;
  using LiteralArray = std::vector<Literal, LargeArrayAllocator<Literal>>;

  FlatClauses() = default;
  FlatClauses(std::initializer_list<std::initializer_list<Literal>> clauses) {
    for (const auto& clause : clauses)
      push_back(clause);
  }
  // One vector per clause in, or out: for code that builds or inspects small formulas clause by
  // clause (tests, mostly).
  FlatClauses(const std::vector<Clause>& clauses) {
    for (const Clause& clause : clauses)
      push_back(clause);
  }
  operator std::vector<Clause>() const {
    std::vector<Clause> out;
    out.reserve(size());
    for (ClauseSpan<const Literal> clause : *this)
      out.emplace_back(clause.begin(), clause.end());
    return out;
  }
  // Takes over a literal array of clauses that all have width literals (width > 0).
  static FlatClauses of_width(LiteralArray literals, std::size_t width) {
    FlatClauses flat;
    flat.count_ = literals.size() / width;
    flat.width_ = width;
    flat.literals_ = std::move(literals);
    return flat;
  }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::size_t max_size() const { return literals_.max_size(); }

  ClauseSpan<const Literal> operator[](std::size_t c) const { return clause<const Literal>(c); }
  ClauseSpan<Literal> operator[](std::size_t c) { return clause<Literal>(c); }
  ClauseSpan<const Literal> back() const { return (*this)[count_ - 1]; }
  ClauseSpan<Literal> back() { return (*this)[count_ - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, count_}; }
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, count_}; }

  // Every literal, in clause order.
  std::span<const Literal> literals() const { return literals_; }
  // The width every clause has, when the record keeps no clause starts (and holds a clause).
  std::optional<std::size_t> uniform_width() const {
    if (count_ == 0 || !starts_.empty())
      return std::nullopt;
    return width_;
  }
  // The heap bytes the record holds: its literal array and its clause starts, if any.
  std::size_t heap_bytes() const {
    return literals_.capacity() * sizeof(Literal) + starts_.capacity() * sizeof(std::uint64_t);
  }

  // Room for that many literals in all (the clause starts grow only if the widths differ).
  void reserve_literals(std::size_t literals) { literals_.reserve(literals); }
  void push_back(std::span<const Literal> clause) {
    literals_.insert(literals_.end(), clause.begin(), clause.end());
    close_clause();
  }
  // A clause built in place, for readers that meet its literals one at a time: append_literal
  // for each, then close_clause, which makes the literals appended since the last clause one
  // more clause. Between the two the record holds literals that belong to no clause yet.
  void append_literal(Literal literal) { literals_.push_back(literal); }
  void close_clause() {
    const std::size_t width = literals_.size() - start(count_);
    if (count_ == 0 && starts_.empty())
      width_ = width;
    else if (starts_.empty() && width != width_)
      store_starts();
    ++count_;
    if (!starts_.empty())
      starts_.push_back(literals_.size());
  }
  void push_back(std::initializer_list<Literal> clause) { push_back(std::span(clause)); }
  void assign(std::size_t count, std::initializer_list<Literal> clause) {
    clear();
    for (std::size_t c = 0; c < count; ++c)
      push_back(clause);
  }
  void clear() { *this = FlatClauses(); }

  bool operator==(const FlatClauses& other) const {
    if (count_ != other.count_ || literals_ != other.literals_)
      return false;
    for (std::size_t c = 0; c < count_; ++c)
      if (start(c + 1) != other.start(c + 1))
        return false;
    return true;
  }

private:
  // Where clause c starts (c = count_: the literal count).
  std::size_t start(std::size_t c) const { return starts_.empty() ? c * width_ : starts_[c]; }

  template <class L> ClauseSpan<L> clause(std::size_t c) const {
    L* base = const_cast<L*>(literals_.data());
    const std::size_t at = start(c);
    return {base + at, start(c + 1) - at};
  }

  // The widths stop being equal: from here on every clause's start is kept.
  void store_starts() {
    starts_.reserve(count_ + 2);
    for (std::size_t c = 0; c <= count_; ++c)
      starts_.push_back(c * width_);
  }

  LiteralArray literals_;
  std::vector<std::uint64_t, LargeArrayAllocator<std::uint64_t>>
      starts_;            // count_ + 1 entries,
                          // or none while every clause has width_
  std::size_t count_ = 0; // clauses
  std::size_t width_ = 0; // literals per clause while starts_ is empty
};

} // namespace zun::satisfiability
