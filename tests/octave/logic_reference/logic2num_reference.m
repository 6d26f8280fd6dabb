## The former script version of logic2num, kept for the tests as the reference that the compiled one
## must match (same results, same errors).
function n = logic2num_reference (bits, mode)
  if (nargin < 1 || nargin > 2 || ! ischar (bits))
    print_usage ();
  endif
  signed = nargin == 2 && strcmpi (mode, "signed");
  if (nargin == 2 && ! signed)
    error ("logic2num: the second argument can only be \"signed\"");
  endif
  bits = upper (bits);
  width = columns (bits);
  if (width > 64)
    error ("logic2num: at most 64 bits, got %d", width);
  endif
  ones_ = bits == "1" | bits == "H";
  known = all (ones_ | bits == "0" | bits == "L", 2);
  if (width <= 53)
    n = double (ones_) * (2 .^ (width-1:-1:0))';
    if (signed && width > 0)
      negative = ones_(:, 1);
      n(negative) -= 2 ^ width;
    endif
    n(! known) = NaN;
  else
    if (! all (known))
      error ("logic2num: bits other than 0 and 1 in a %d-bit value", width);
    endif
    n = zeros (rows (bits), 1, "uint64");
    for k = 1:width
      n = n * 2 + uint64 (ones_(:, k));
    endfor
    if (signed)
      n = typecast (n, "int64");
      if (width < 64)
        negative = ones_(:, 1);
        ## In two halves: bitshift (int64 (1), 63) is 0, which left 63-bit negatives positive.
        half = bitshift (int64 (1), width - 1);
        n(negative) = (n(negative) - half) - half;
      endif
    endif
  endif
endfunction
