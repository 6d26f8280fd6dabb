## -*- texinfo -*-
## @deftypefn {} {@var{out} =} fir8_component (@var{in}, @var{t}, @var{info})
## fir8 as an Octave function, cycle by cycle: the same four pipeline stages and arithmetic as
## examples/icarus/fir8.v, for a numekocp link that calls it at every rising edge of clk.
## @end deftypefn
function out = fir8_component (in, t, info)
  persistent s;
  ## A new link starts from cleared registers (its first call is when it is made, not an edge).
  if (info.call == 1 || isempty (s))
    s = struct ("taps", zeros (8, 1), "pre", zeros (4, 1), "prod", zeros (4, 1), "y", 0);
  endif
  if (strcmp (in.clk, "1"))
    if (strcmp (in.rst, "1"))
      s = struct ("taps", zeros (8, 1), "pre", zeros (4, 1), "prod", zeros (4, 1), "y", 0);
    else
      ## Every stage from the values before the edge, as registers do.
      h = [-12; 22; 298; 716];
      y = floor ((sum (s.prod) + 1024) / 2048);
      s.y = min (max (y, -2048), 2047);
      s.prod = s.pre .* h;
      s.pre = s.taps(1:4) + s.taps(8:-1:5);
      s.taps = [logic2num(in.x, "signed"); s.taps(1:7)];
    endif
  endif
  out.y = num2logic (s.y, 12);
endfunction
