#include "python/Arrays.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KORVANE_INTEGERS_AVX2 1
#endif

namespace korvane::python {

namespace {

#ifdef KORVANE_INTEGERS_AVX2
// Four at a time where all four lie in [0, 2^52): placed in the mantissa of
// 2^52 and 2^52 taken away, exactly. Others one at a time.
[[gnu::target("avx2")]] void IntegersAsDoublesAvx2(const std::int64_t* in, std::size_t count,
                                                   double* out) {
  const __m256i exponent = _mm256_set1_epi64x(0x4330000000000000);  // the bits of 2^52
  const __m256d base = _mm256_set1_pd(4503599627370496.0);          // 2^52
  const __m256i largest = _mm256_set1_epi64x((std::int64_t{1} << 52) - 1);
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
    const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi64(x, largest),
                                            _mm256_cmpgt_epi64(_mm256_setzero_si256(), x));
    if (!_mm256_testz_si256(outside, outside)) {
      for (std::size_t j = k; j < k + 4; ++j) out[j] = static_cast<double>(in[j]);
      continue;
    }
    _mm256_storeu_pd(out + k,
                     _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, exponent)), base));
  }
  for (; k < count; ++k) out[k] = static_cast<double>(in[k]);
}
#endif

}  // namespace

void IntegersAsDoubles(const std::int64_t* in, std::size_t count, double* out) {
#ifdef KORVANE_INTEGERS_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return IntegersAsDoublesAvx2(in, count, out);
#endif
  for (std::size_t k = 0; k < count; ++k) out[k] = static_cast<double>(in[k]);
}

std::string ShapeText(const Shape& shape) {
  std::string text = "(";
  for (std::size_t k = 0; k < shape.size(); ++k) {
    if (k > 0) text += ", ";
    text += std::to_string(shape[k]);
  }
  if (shape.size() == 1) text += ",";
  return text + ")";
}

Shape ShapeOf(const py::array& array) { return Shape(array.shape(), array.shape() + array.ndim()); }

std::string IndexText(std::size_t flat, const Shape& shape) {
  Shape index(shape.size(), 0);
  for (std::size_t k = shape.size(); k-- > 0;) {
    index[k] = static_cast<py::ssize_t>(flat % static_cast<std::size_t>(shape[k]));
    flat /= static_cast<std::size_t>(shape[k]);
  }
  return index.size() == 1 ? std::to_string(index[0]) : ShapeText(index);
}

Shape Broadcast(const std::vector<std::pair<std::string, Shape>>& shapes) {
  Shape result;
  std::string resultFrom;
  for (const auto& [name, shape] : shapes) {
    Shape next(std::max(result.size(), shape.size()), 1);
    for (std::size_t k = 0; k < next.size(); ++k) {
      const py::ssize_t a = k < result.size() ? result[result.size() - 1 - k] : py::ssize_t{1};
      const py::ssize_t b = k < shape.size() ? shape[shape.size() - 1 - k] : py::ssize_t{1};
      if (a != b && a != 1 && b != 1)
        throw py::value_error(name + " with shape " + ShapeText(shape) +
                              " cannot be broadcast together with " + resultFrom + " (shape " +
                              ShapeText(result) + ").");
      next[next.size() - 1 - k] = a == 1 ? b : a;
    }
    if (next != result) resultFrom = resultFrom.empty() ? name : resultFrom + " and " + name;
    result = next;
  }
  return result;
}

std::size_t ElementCount(const Shape& shape) {
  std::size_t count = 1;
  for (const py::ssize_t extent : shape) {
    const auto e = static_cast<std::size_t>(extent);
    if (e != 0 && count > std::numeric_limits<std::size_t>::max() / e)
      return std::numeric_limits<std::size_t>::max();
    count *= e;
  }
  return count;
}

py::array AsNumbers(const std::string& name, const py::handle& value) {
  const py::array array = py::module_::import("numpy").attr("asarray")(value);
  const char kind = array.dtype().kind();
  if (kind != 'i' && kind != 'u' && kind != 'f')
    throw py::type_error(name + " must hold numbers, not values of type " +
                         py::str(array.dtype()).cast<std::string>() + ".");
  constexpr int kAligned = 0x0100;  // NPY_ARRAY_ALIGNED
  if (py::isinstance<py::array_t<std::int64_t>>(array) && (array.flags() & kAligned) != 0)
    return array;
  return py::array_t<double>::ensure(array);
}

py::array_t<bool> AsFlags(const std::string& name, const py::handle& value) {
  const py::array array = py::module_::import("numpy").attr("asarray")(value);
  if (array.dtype().kind() != 'b')
    throw py::type_error(name + " must be True or False (or an array of them), not values of type " +
                         py::str(array.dtype()).cast<std::string>() + ".");
  return py::array_t<bool>::ensure(array);
}

namespace {

std::string ByteText(long double bytes) {
  const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  std::size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < std::size(units)) {
    bytes /= 1024;
    ++unit;
  }
  if (unit == 0) return std::to_string(static_cast<long long>(bytes)) + " bytes";
  const long long tenths = static_cast<long long>(bytes * 10 + 0.5L);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[unit];
}

}  // namespace

std::vector<py::array_t<double>> ResultArrays(std::size_t count, const Shape& shape,
                                              const std::string& what) {
  const std::size_t elements = ElementCount(shape);
  const long double bytes =
      static_cast<long double>(elements) * static_cast<long double>(count) * sizeof(double);
  const std::string message = what + " need " + std::to_string(count) + " arrays of shape " +
                              ShapeText(shape) + " (" + ByteText(bytes) +
                              " in all), more memory than could be allocated.";
  auto refuse = [&] {
    PyErr_SetString(PyExc_MemoryError, message.c_str());
    return py::error_already_set();
  };
  if (bytes > static_cast<long double>(std::numeric_limits<py::ssize_t>::max())) throw refuse();
  // One allocation holds them all, each array a view of its part: the
  // memory comes back to the allocator in one piece, which keeps it for the
  // next call rather than returning it to the system a part at a time.
  Shape whole{static_cast<py::ssize_t>(count)};
  whole.insert(whole.end(), shape.begin(), shape.end());
  std::optional<py::array_t<double>> all;
  try {
    all.emplace(whole);
  } catch (const py::error_already_set& e) {
    if (!e.matches(PyExc_MemoryError)) throw;
  } catch (const std::bad_alloc&) {
  }
  if (!all) throw refuse();
  std::vector<py::array_t<double>> arrays;
  std::vector<py::ssize_t> strides(shape.size());
  py::ssize_t stride = sizeof(double);
  for (std::size_t k = shape.size(); k-- > 0;) {
    strides[k] = stride;
    stride *= shape[k];
  }
  for (std::size_t k = 0; k < count; ++k)
    arrays.emplace_back(shape, strides, all->mutable_data() + k * elements, *all);
  return arrays;
}

}  // namespace korvane::python
