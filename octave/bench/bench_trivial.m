## The benchmark's n-function: drives b with a, nothing else.
function out = bench_trivial (in, t, info)
  out.b = in.a;
endfunction
