## The former script version of num2logic, kept for the tests as the reference that the compiled one
## must match (same results, same errors).
function bits = num2logic_reference (n, width)
  if (nargin != 2 || ! (isnumeric (n) || islogical (n)) || ! isreal (n))
    print_usage ();
  endif
  if (! isscalar (width) || width != fix (width) || width < 1 || width > 64)
    error ("num2logic: WIDTH must be a whole number from 1 to 64");
  endif
  n = n(:);
  if (any (n != fix (n)) || any (! isfinite (n)))
    error ("num2logic: N must hold whole numbers");
  endif
  ## Integer classes are compared exactly; for doubles the limits are powers of two, which are
  ## exact too, and doubles beyond 2^53 have lost their low bits anyway.
  if (isinteger (n))
    toobig = n > 0 & uint64 (n) > bitshift (intmax ("uint64"), width - 64);
    if (width < 64)
      toosmall = int64 (n) < -bitshift (int64 (1), width - 1);
    else
      toosmall = false (size (n));
    endif
  else
    toobig = n >= 2 ^ width;
    toosmall = n < -(2 ^ (width - 1));
  endif
  if (any (toobig) || any (toosmall))
    error ("num2logic: %s does not fit in %d bits", num2str (n(find (toobig | toosmall, 1))), width);
  endif
  ## Through uint64 for the non-negative ones: int64 would saturate those from 2^63 up.
  u = zeros (numel (n), 1, "uint64");
  positive = n >= 0;
  u(positive) = uint64 (n(positive));
  u(! positive) = typecast (int64 (n(! positive)), "uint64");
  bits = repmat ("0", numel (n), width);
  for k = 1:width
    bits(:, k) = char ("0" + double (bitand (bitshift (u, -(width - k)), uint64 (1))));
  endfor
endfunction
