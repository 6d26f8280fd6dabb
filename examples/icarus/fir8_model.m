## -*- texinfo -*-
## @deftypefn {} {@var{y} =} fir8_model (@var{x})
## Bit-exact model of fir8.v: the filter's output for the 12-bit samples @var{x} (whole numbers,
## the filter's state zero before the first), one output per input, without the pipeline delay.
## @end deftypefn
function y = fir8_model (x)
  ## Q1.11, the same numbers as fir8.v.
  h = [-12 22 298 716 716 298 22 -12];
  x = double (x(:));
  ## Sums of products of 12-bit numbers stay far below 2^53, so doubles are exact here.
  acc = filter (h, 1, x);
  y = floor ((acc + 1024) / 2048);  # an arithmetic shift right rounds towards minus infinity
  y = min (max (y, -2048), 2047);
endfunction
