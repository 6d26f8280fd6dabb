## Fails its first call and drives a value of the wrong size on the second.
function out = tb_bad (in, t, info)
  if (info.call == 1)
    error ('deliberate failure at %g s', t);
  endif
  out.q = 'XYZ';
endfunction
