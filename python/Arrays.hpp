// The module's arguments as numpy arrays: numbers or flags of any shape,
// broadcast against each other without copying them to the full shape, and
// the result arrays allocated with a message naming their size.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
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

// Numbers of any integer or floating type as float64 (copied at their own
// size only where the type differs). Objects that numpy turns into float64
// (a list holding None gives NaN) are taken; a column with missing values
// that to_numpy(dtype, na_value) turns into NaN gives NaN. Anything else is
// a TypeError naming the argument.
py::array_t<double> AsNumbers(const std::string& name, const py::handle& value);

// True or False, or an array of them.
py::array_t<bool> AsFlags(const std::string& name, const py::handle& value);

// An argument read element by element in the broadcast shape, through its
// own strides: a dimension it lacks or has as 1 repeats its values.
template <typename T>
class Spread {
 public:
  Spread(py::array_t<T> data, const Shape& shape) : data_(std::move(data)), shape_(shape) {
    base_ = static_cast<const char*>(static_cast<const void*>(data_.data()));
    const py::ssize_t rank = data_.ndim();
    const std::size_t offset = shape.size() - static_cast<std::size_t>(rank);
    strides_.assign(shape.size(), 0);
    for (py::ssize_t k = 0; k < rank; ++k)
      if (data_.shape(k) != 1) strides_[offset + static_cast<std::size_t>(k)] = data_.strides(k);
    single_ = data_.size() == 1;
    contiguous_ = !single_ && ShapeOf(data_) == shape &&
                  (data_.flags() & py::array::c_style) == py::array::c_style;
  }

  // Safe to call from any thread: reads only.
  T At(std::size_t flat) const {
    if (single_) return *reinterpret_cast<const T*>(base_);
    if (contiguous_) return reinterpret_cast<const T*>(base_)[flat];
    py::ssize_t offset = 0;
    for (std::size_t k = shape_.size(); k-- > 0;) {
      const auto extent = static_cast<std::size_t>(shape_[k]);
      offset += static_cast<py::ssize_t>(flat % extent) * strides_[k];
      flat /= extent;
    }
    return *reinterpret_cast<const T*>(base_ + offset);
  }

 private:
  py::array_t<T> data_;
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
