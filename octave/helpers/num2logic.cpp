// num2logic for Octave: whole numbers as logic vectors, the way an n-function drives a logic
// port. Compiled, because an n-function may call it for every port of every call.
#include <octave/oct.h>
#include <octave/parse.h>

#include <cmath>
#include <string>

#include "logic_bits.h"

namespace {

using cosim_octave::Fit;

// The first element that does not fit, as Octave's num2str writes it, for the error.
std::string elementText(octave_value numbers, octave_idx_type index) {
    const octave_value element =
        numbers.index_op(octave_value_list(octave_value(double(index + 1))));
    const octave_value_list text = octave::feval("num2str", octave_value_list(element), 1);
    return text.length() > 0 ? text(0).string_value() : std::string("a number");
}

int widthArgument(const octave_value& value) {
    const double width =
        (value.isnumeric() || value.islogical()) && !value.iscomplex() && value.numel() == 1
            ? value.double_value()
            : NAN;
    if (!(width >= 1 && width <= 64) || width != std::trunc(width)) {
        error("num2logic: WIDTH must be a whole number from 1 to 64");
    }
    return int(width);
}

bool isUnsignedInteger(const octave_value& value) {
    return value.is_uint8_type() || value.is_uint16_type() || value.is_uint32_type() ||
           value.is_uint64_type();
}

// Writes row i of every element that fits and finds the first that is not whole and the first
// that is outside; fit(i, bits) gives element i's fit and bits.
template <typename FitOf>
void encodeRows(octave_idx_type count, int width, char* rows, FitOf fit, octave_idx_type& notWhole,
                octave_idx_type& outside) {
    for (octave_idx_type i = 0; i < count; ++i) {
        uint64_t bits = 0;
        switch (fit(i, bits)) {
            case Fit::Fits:
                cosim_octave::bitsToLogic(bits, width, rows + i, size_t(count));
                break;
            case Fit::NotWhole:
                notWhole = notWhole < 0 ? i : notWhole;
                break;
            case Fit::Outside:
                outside = outside < 0 ? i : outside;
                break;
        }
    }
}

}  // namespace

DEFUN_DLD(num2logic, args, ,
          "-*- texinfo -*-\n"
          "@deftypefn {} {@var{bits} =} num2logic (@var{n}, @var{width})\n"
          "A logic vector of @var{width} characters '0' and '1', most significant first, for the "
          "whole\nnumber @var{n}, as a cosimsrv n-function drives a logic port.  A negative "
          "@var{n} gives its\ntwo's complement.  A vector @var{n} gives one row per element.  A "
          "number that does not fit in\n@var{width} bits is an error.\n"
          "@seealso{logic2num, cosimsrv}\n"
          "@end deftypefn") {
    if (args.length() != 2 || !(args(0).isnumeric() || args(0).islogical()) ||
        args(0).iscomplex()) {
        print_usage();
    }
    const octave_value& numbers = args(0);
    const int width = widthArgument(args(1));
    const octave_idx_type count = numbers.numel();
    charNDArray bits(dim_vector(count, width));
    char* rows = bits.fortran_vec();
    octave_idx_type notWhole = -1;
    octave_idx_type outside = -1;
    // Integer classes stay exact through 64 bits; the rest are doubles (singles and logicals
    // convert exactly). Scalars skip the array copy.
    if (numbers.isinteger() && isUnsignedInteger(numbers)) {
        if (count == 1) {
            const uint64_t value = numbers.uint64_scalar_value().value();
            encodeRows(
                count, width, rows,
                [&](octave_idx_type, uint64_t& b) {
                    return cosim_octave::fitUnsigned(value, width, b);
                },
                notWhole, outside);
        } else {
            const uint64NDArray values = numbers.uint64_array_value();
            encodeRows(
                count, width, rows,
                [&](octave_idx_type i, uint64_t& b) {
                    return cosim_octave::fitUnsigned(values(i).value(), width, b);
                },
                notWhole, outside);
        }
    } else if (numbers.isinteger()) {
        if (count == 1) {
            const int64_t value = numbers.int64_scalar_value().value();
            encodeRows(
                count, width, rows,
                [&](octave_idx_type, uint64_t& b) {
                    return cosim_octave::fitSigned(value, width, b);
                },
                notWhole, outside);
        } else {
            const int64NDArray values = numbers.int64_array_value();
            encodeRows(
                count, width, rows,
                [&](octave_idx_type i, uint64_t& b) {
                    return cosim_octave::fitSigned(values(i).value(), width, b);
                },
                notWhole, outside);
        }
    } else if (count == 1) {
        const double value = numbers.double_value();
        encodeRows(
            count, width, rows,
            [&](octave_idx_type, uint64_t& b) { return cosim_octave::fitDouble(value, width, b); },
            notWhole, outside);
    } else {
        const NDArray values = numbers.array_value();
        encodeRows(
            count, width, rows,
            [&](octave_idx_type i, uint64_t& b) {
                return cosim_octave::fitDouble(values(i), width, b);
            },
            notWhole, outside);
    }
    // Every element is checked for being whole before any for its range.
    if (notWhole >= 0) {
        error("num2logic: N must hold whole numbers");
    }
    if (outside >= 0) {
        error("num2logic: %s does not fit in %d bits", elementText(numbers, outside).c_str(),
              width);
    }
    return octave_value(bits, '\'');
}
