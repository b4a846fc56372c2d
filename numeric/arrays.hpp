#pragma once

// Index-range arrays: vectors and matrices whose valid indices run over a range chosen by the
// caller. Storage is one zero-filled contiguous block with a spare element in front; a matrix is
// laid out row after row without gaps. A failed allocation ends the process through nr_error.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <stdexcept>

#include "numeric/fatal.hpp"

namespace gorva {

namespace detail {

#ifndef NDEBUG
inline void check_index(long i, long lo, long hi) {
    if (i < lo || i > hi) throw std::out_of_range("index-range array: index out of range");
}
#else
inline void check_index(long, long, long) {}
#endif

// A zero-filled block released by its destructor. It is taken from calloc, which reports a
// failure as a null pointer (also under the sanitizers) and leaves large blocks untouched.
template <class T>
class ZeroBlock {
public:
    ZeroBlock(std::int64_t count, const char* failure_text) : size_(static_cast<std::size_t>(count)) {
        void* p = count >= 0 ? std::calloc(size_, sizeof(T)) : nullptr;
        if (!p) nr_error(failure_text);
        data_.reset(static_cast<T*>(p));
    }
    ZeroBlock(const ZeroBlock&) = delete;
    ZeroBlock& operator=(const ZeroBlock&) = delete;
    ZeroBlock(ZeroBlock&&) noexcept = default;
    ZeroBlock& operator=(ZeroBlock&&) noexcept = default;

    T* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) const { return data_.get()[i]; }
    operator std::span<const T>() const { return {data_.get(), size_}; }

private:
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::size_t size_;
    std::unique_ptr<T, Free> data_;
};

template <class T>
constexpr const char* vector_failure_text();
template <>
constexpr const char* vector_failure_text<double>() { return "allocation failure in dvector()"; }
template <>
constexpr const char* vector_failure_text<int>() { return "allocation failure in ivector()"; }

}  // namespace detail

// Vector with valid indices nl..nh (nl <= nh + 1). The block holds nh - nl + 2 elements; index
// nl is its second element, the first is a spare.
template <class T>
class IndexVector {
public:
    IndexVector(int nl, int nh)
        : nl_(nl), nh_(nh),
          block_(std::int64_t{nh} - nl + 2, detail::vector_failure_text<T>()) {}

    T& operator[](int i) {
        detail::check_index(i, nl_, nh_);
        return block_[static_cast<std::size_t>(i - nl_ + 1)];
    }
    const T& operator[](int i) const {
        detail::check_index(i, nl_, nh_);
        return block_[static_cast<std::size_t>(i - nl_ + 1)];
    }

    int low() const { return nl_; }
    int high() const { return nh_; }
    int size() const { return nh_ - nl_ + 1; }

    // The valid elements nl..nh, in index order.
    std::span<T> span() { return {block_.data() + 1, static_cast<std::size_t>(size())}; }
    std::span<const T> span() const { return {block_.data() + 1, static_cast<std::size_t>(size())}; }
    // The whole block, spare element first.
    std::span<const T> block() const { return block_; }

private:
    int nl_, nh_;
    detail::ZeroBlock<T> block_;
};

// Matrix with rows nrl..nrh and columns ncl..nch. The row handles are a block of nrow + 1 slots
// (the first a spare) and the elements one block of nrow * ncol + 1 (the first a spare), rows
// following each other without gaps.
template <class T>
class IndexMatrix {
public:
    // A row of the matrix; its elements are checked against the column range in debug builds.
    template <class E>
    class RowRef {
    public:
        RowRef(E* row, int ncl, int nch) : row_(row), ncl_(ncl), nch_(nch) {}
        E& operator[](int j) const {
            detail::check_index(j, ncl_, nch_);
            return row_[j - ncl_];
        }
        E* data() const { return row_; }

    private:
        E* row_;
        int ncl_, nch_;
    };

    IndexMatrix(int nrl, int nrh, int ncl, int nch)
        : nrl_(nrl), nrh_(nrh), ncl_(ncl), nch_(nch),
          rows_(std::int64_t{nrh} - nrl + 2, "allocation failure 1 in matrix()"),
          block_((std::int64_t{nrh} - nrl + 1) * (std::int64_t{nch} - ncl + 1) + 1, "allocation failure 2 in matrix()") {
        const std::int64_t ncol = std::int64_t{nch} - ncl + 1;
        for (std::int64_t r = 0; r < std::int64_t{nrh} - nrl + 1; ++r)
            rows_[static_cast<std::size_t>(r + 1)] = block_.data() + 1 + r * ncol;
    }
    // Row handles point into the element block, so a copy would alias the original; a move keeps
    // both blocks where they are.
    IndexMatrix(const IndexMatrix&) = delete;
    IndexMatrix& operator=(const IndexMatrix&) = delete;
    IndexMatrix(IndexMatrix&&) noexcept = default;
    IndexMatrix& operator=(IndexMatrix&&) noexcept = default;

    RowRef<T> operator[](int i) {
        detail::check_index(i, nrl_, nrh_);
        return {rows_[static_cast<std::size_t>(i - nrl_ + 1)], ncl_, nch_};
    }
    RowRef<const T> operator[](int i) const {
        detail::check_index(i, nrl_, nrh_);
        return {rows_[static_cast<std::size_t>(i - nrl_ + 1)], ncl_, nch_};
    }

    int row_low() const { return nrl_; }
    int row_high() const { return nrh_; }
    int col_low() const { return ncl_; }
    int col_high() const { return nch_; }
    int cols() const { return nch_ - ncl_ + 1; }

    // The whole element block, spare element first.
    std::span<const T> block() const { return block_; }

private:
    int nrl_, nrh_, ncl_, nch_;
    detail::ZeroBlock<T*> rows_;
    detail::ZeroBlock<T> block_;
};

using dvector = IndexVector<double>;
using ivector = IndexVector<int>;
using dmatrix = IndexMatrix<double>;
using imatrix = IndexMatrix<int>;

}  // namespace gorva
