## -*- texinfo -*-
## @deftypefn {} {[@var{out}, @var{tnext}] =} fir8_cycles_helpers (@var{in}, @var{t}, @var{info})
## The cycle benchmark's test bench of fir8 (fir8_cycles.v) written the way the README teaches:
## per call it turns y into a number with logic2num and the next sample of a sawtooth and the
## reset into logic vectors with num2logic.
## @seealso{fir8_cycles_lean}
## @end deftypefn
function [out, tnext] = fir8_cycles_helpers (in, t, info)
  y = logic2num (in.y, "signed");
  out.x = num2logic (mod ((info.call - 1) * 37 + 2048, 4096) - 2048, 12);
  out.rst = num2logic (info.call <= 2, 1);
  tnext = [];
endfunction
