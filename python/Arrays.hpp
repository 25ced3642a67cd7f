// The module's arguments as numpy arrays: numbers or flags of any shape,
// broadcast against each other without copying them to the full shape, and
// the result arrays allocated with a message naming their size.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

namespace korvane::python {

namespace py = pybind11;

using Shape = std::vector<py::ssize_t>;

std::string ShapeText(const Shape& shape);
Shape ShapeOf(const py::array& array);

// The index of the element at flat position flat of a C-ordered array of
// the shape: "7" for one dimension, "(0, 3)" for more.
std::string IndexText(std::size_t flat, const Shape& shape);

// numpy's rule: dimensions aligned from the right, each pair equal or one
// of them 1. Refuses shapes that do not combine, naming the arguments.
Shape Broadcast(const std::vector<std::pair<std::string, Shape>>& shapes);

// The number of elements of a shape.
std::size_t ElementCount(const Shape& shape);

// Numbers of any integer or floating type, read as float64: an aligned
// array of native int64 (numpy's usual integers) as it is, which Spread
// converts element by element exactly as numpy's cast would, anything else
// as float64 (copied at its own size only where the type differs). Objects
// that numpy turns into float64 (a list holding None gives NaN) are taken;
// a column with missing values that to_numpy(dtype, na_value) turns into
// NaN gives NaN. Anything else is a TypeError naming the argument.
py::array AsNumbers(const std::string& name, const py::handle& value);

// True or False, or an array of them.
py::array_t<bool> AsFlags(const std::string& name, const py::handle& value);

// out[k] = in[k] as double for k < count, as static_cast rounds it; in
// vector registers where the processor has AVX2.
void IntegersAsDoubles(const std::int64_t* in, std::size_t count, double* out);

// An argument read element by element in the broadcast shape, through its
// own strides: a dimension it lacks or has as 1 repeats its values. data
// holds T, or for T = double also int64 (AsNumbers).
template <typename T>
class Spread {
 public:
  Spread(py::array data, const Shape& shape) : data_(std::move(data)), shape_(shape) {
    base_ = static_cast<const char*>(data_.data());
    if constexpr (std::is_same_v<T, double>) integers_ = data_.dtype().kind() == 'i';
    const py::ssize_t rank = data_.ndim();
    const std::size_t offset = shape.size() - static_cast<std::size_t>(rank);
    strides_.assign(shape.size(), 0);
    for (py::ssize_t k = 0; k < rank; ++k)
      if (data_.shape(k) != 1) strides_[offset + static_cast<std::size_t>(k)] = data_.strides(k);
    single_ = data_.size() == 1;
    contiguous_ = !single_ && ShapeOf(data_) == shape &&
                  (data_.flags() & py::array::c_style) == py::array::c_style;
  }

  // Whether every element reads the same value.
  bool Single() const { return single_; }

  // The elements [begin, end) into out, as At reads them. Safe to call
  // from any thread: reads only.
  void Read(std::size_t begin, std::size_t end, T* out) const {
    if (single_) {
      std::fill(out, out + (end - begin), Read(base_));
    } else if (contiguous_) {
      const char* at = base_ + begin * sizeof(T);
      if constexpr (std::is_same_v<T, double>) {
        if (integers_) {
          IntegersAsDoubles(reinterpret_cast<const std::int64_t*>(at), end - begin, out);
          return;
        }
      }
      for (std::size_t k = 0; k < end - begin; ++k, at += sizeof(T)) out[k] = Read(at);
    } else {
      for (std::size_t i = begin; i < end; ++i) out[i - begin] = At(i);
    }
  }

  // The elements from begin on where the argument holds them as T, one
  // after another; null where it holds them otherwise.
  const T* Direct(std::size_t begin) const {
    if (!contiguous_) return nullptr;
    if constexpr (std::is_same_v<T, double>)
      if (integers_) return nullptr;
    return reinterpret_cast<const T*>(base_) + begin;
  }

  // Safe to call from any thread: reads only.
  T At(std::size_t flat) const {
    if (single_) return Read(base_);
    if (contiguous_) return Read(base_ + flat * sizeof(T));
    py::ssize_t offset = 0;
    for (std::size_t k = shape_.size(); k-- > 0;) {
      const auto extent = static_cast<std::size_t>(shape_[k]);
      offset += static_cast<py::ssize_t>(flat % extent) * strides_[k];
      flat /= extent;
    }
    return Read(base_ + offset);
  }

 private:
  T Read(const char* at) const {
    if constexpr (std::is_same_v<T, double>) {
      static_assert(sizeof(std::int64_t) == sizeof(double));
      if (integers_) return static_cast<double>(*reinterpret_cast<const std::int64_t*>(at));
    }
    return *reinterpret_cast<const T*>(at);
  }

  py::array data_;
  bool integers_ = false;
  Shape shape_;
  const char* base_ = nullptr;
  std::vector<py::ssize_t> strides_;
  bool single_ = false;
  bool contiguous_ = false;
};

// count float64 arrays of the shape, or a MemoryError saying how much they
// need in all.
std::vector<py::array_t<double>> ResultArrays(std::size_t count, const Shape& shape,
                                              const std::string& what);

}  // namespace korvane::python
