## The immediate call of the minisim tests: runs by the name its call names, drives m.
function out = tb_eval (in, t, info)
  global cosim_test_log;
  cosim_test_log(end+1) = -numel (info.text);
  out.m = 42;
endfunction
