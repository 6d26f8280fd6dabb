## -*- texinfo -*-
## @deftypefn {} {[@var{out}, @var{tnext}] =} fir8_cycles_lean (@var{in}, @var{t}, @var{info})
## The cycle benchmark's lean test bench of fir8 (fir8_cycles.v): per call it takes y as it
## came and drives the next sample of a sawtooth on x, from a table made on the first call, and
## the reset on rst for the first two calls.  No conversions per call.
## @seealso{fir8_cycles_helpers}
## @end deftypefn
function [out, tnext] = fir8_cycles_lean (in, t, info)
  persistent samples;
  if (isempty (samples))
    samples = num2logic (mod ((0:4095)' * 37 + 2048, 4096) - 2048, 12);
  endif
  y = in.y;
  out.x = samples(mod (info.call - 1, 4096) + 1, :);
  out.rst = char ("0" + (info.call <= 2));
  tnext = [];
endfunction
