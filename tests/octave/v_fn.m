## The Verilog test's n-function: drives 4-state values into a and reads them back through y; the
## first call (at time 0, where y may not have settled yet) asks for the next one 5 ns later.
function [out, tnext] = v_fn (in, t, info)
  global cosim_test_log;
  y = in.y;
  if (info.call == 1)
    y = '-';
  endif
  cosim_test_log{end+1} = sprintf ('%d %s %d %d %s', info.call, y, info.ticks, info.resolution, ...
                                   info.ports.y.kind);
  out = [];
  tnext = [];
  if (info.call == 1)
    out.a = '10ZX01zx';
    tnext = t + 5e-9;
  elseif (info.call == 2)
    out.a = '00110011';
  endif
endfunction
