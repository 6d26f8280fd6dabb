// logic2num for Octave: the number that a logic vector holds, the way an n-function reads a
// logic port. Compiled, because an n-function may call it for every port of every call.
#include <octave/oct.h>

#include <cctype>
#include <cmath>
#include <string>

#include "logic_bits.h"

namespace {

// Only a one-row char string qualifies, and case does not matter, so "Signed" and "SIGNED" both
// pass; anything else gives false, which the caller turns into an error.
bool isSignedMode(const octave_value& mode) {
    if (!mode.is_string() || mode.rows() != 1) {
        return false;
    }
    std::string text = mode.string_value();
    for (char& c : text) {
        // The cast to unsigned char keeps a negative char value out of tolower, where it would be
        // undefined.
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return text == "signed";
}

// Up to 53 bits: a double, NaN for an unknown bit.
double smallNumber(const char* first, size_t stride, int width, bool isSigned) {
    uint64_t value = 0;
    if (!cosim_octave::logicToBits(first, stride, width, value)) {
        return octave_NaN;
    }
    // The sign is bit width-1. For example, width 4 and "1110" give value 14 with bit 3 set, so
    // the result is 14 - 16 = -2. The width > 0 test keeps an empty row from shifting by -1.
    const bool negative = isSigned && width > 0 && (value >> (width - 1) & 1) != 0;
    return negative ? double(value) - std::ldexp(1.0, width) : double(value);
}

// 54 to 64 bits: the bits, sign-extended when signed; an unknown bit is an error.
uint64_t wideNumber(const char* first, size_t stride, int width, bool isSigned) {
    uint64_t value = 0;
    if (!cosim_octave::logicToBits(first, stride, width, value)) {
        error("logic2num: bits other than 0 and 1 in a %d-bit value", width);
    }
    // Shifting left puts the sign bit at bit 63, and the signed right shift copies it back down.
    // For example, width 60 with all ones becomes -1 as int64, returned as its uint64 bits.
    const int unused = 64 - width;
    return isSigned ? uint64_t(int64_t(value << unused) >> unused) : value;
}

// One number per row, as a column; a single row skips the array.
octave_value numbers(const charNDArray& bits, int width, bool isSigned) {
    // Octave stores a char matrix column by column, so the characters of one row lie `rows` apart
    // and row r starts at data() + r.
    const octave_idx_type rows = bits.rows();
    const size_t stride = size_t(rows);
    // A double holds every whole number up to 2^53 exactly, so these widths lose nothing.
    if (width <= 53) {
        if (rows == 1) {
            return octave_value(smallNumber(bits.data(), stride, width, isSigned));
        }
        NDArray column(dim_vector(rows, 1));
        for (octave_idx_type r = 0; r < rows; ++r) {
            column(r) = smallNumber(bits.data() + r, stride, width, isSigned);
        }
        return octave_value(column);
    }
    // A single row becomes a scalar int64 or uint64 rather than a 1x1 array.
    if (rows == 1) {
        const uint64_t value = wideNumber(bits.data(), stride, width, isSigned);
        return isSigned ? octave_value(octave_int64(int64_t(value)))
                        : octave_value(octave_uint64(value));
    }
    uint64NDArray column(dim_vector(rows, 1));
    for (octave_idx_type r = 0; r < rows; ++r) {
        column(r) = wideNumber(bits.data() + r, stride, width, isSigned);
    }
    if (!isSigned) {
        return octave_value(column);
    }
    // wideNumber already sign-extended the bits, so each element only changes type, and its bits
    // stay as they are.
    int64NDArray signedColumn(dim_vector(rows, 1));
    for (octave_idx_type r = 0; r < rows; ++r) {
        signedColumn(r) = int64_t(column(r).value());
    }
    return octave_value(signedColumn);
}

}  // namespace

DEFUN_DLD(logic2num, args, ,
          "-*- texinfo -*-\n"
          "@deftypefn  {} {@var{n} =} logic2num (@var{bits})\n"
          "@deftypefnx {} {@var{n} =} logic2num (@var{bits}, \"signed\")\n"
          "The number that a logic vector holds, most significant character first, as cosimsrv "
          "gives\nlogic ports ('0'/'L' are 0, '1'/'H' are 1).  A char matrix gives one number per "
          "row.  A row\nwith any other character (X, Z, U, W, -) gives NaN.  With \"signed\" the "
          "leftmost bit is the\nsign (two's complement).  Up to 53 bits give doubles; 54 to 64 "
          "bits give uint64 (int64 when\nsigned), and then an unknown bit is an error.\n"
          "@seealso{num2logic, cosimsrv}\n"
          "@end deftypefn") {
    const int nargin = args.length();
    // print_usage raises an Octave error, so the code below never sees bad arguments.
    if (nargin < 1 || nargin > 2 || !args(0).is_string()) {
        print_usage();
    }
    const bool isSigned = nargin == 2 && isSignedMode(args(1));
    // A second argument that is not "signed" is rejected rather than ignored.
    if (nargin == 2 && !isSigned) {
        error("logic2num: the second argument can only be \"signed\"");
    }
    const charNDArray bits = args(0).char_array_value();
    if (bits.ndims() > 2) {
        error("logic2num: BITS must be a row or a matrix of characters");
    }
    // Each column is one bit, so an empty row gives width 0, which reads as 0.
    const octave_idx_type width = bits.columns();
    // More than 64 bits would not fit the uint64_t that logicToBits fills.
    if (width > 64) {
        error("logic2num: at most 64 bits, got %ld", long(width));
    }
    return numbers(bits, int(width), isSigned);
}
