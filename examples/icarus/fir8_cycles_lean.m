## -*- texinfo -*-
## @deftypefn {} {[@var{out}, @var{tnext}] =} fir8_cycles_lean (@var{in}, @var{t}, @var{info})
## The cycle benchmark's lean test bench of fir8 (fir8_cycles.v): per call it takes y as it
## came and drives the next sample of a sawtooth on x, from a table of the samples' bit strings
## made on the first call, and the reset on rst for the first two calls.  No conversion per call.
## @seealso{fir8_cycles_helpers}
## @end deftypefn
function [out, tnext] = fir8_cycles_lean (in, t, info)
  persistent samples;
  if (isempty (samples))
    ## A cell per sample: taking one is cheaper than a row of a char matrix.
    samples = cellstr (num2logic (mod ((0:4095)' * 37 + 2048, 4096) - 2048, 12));
  endif
  y = in.y;
  out.x = samples{mod (info.call - 1, 4096) + 1};
  if (info.call <= 2)
    out.rst = "1";
  else
    out.rst = "0";
  endif
  tnext = [];
endfunction
