## The test bench n-function of the minisim tests: every value kind back into the design, calls until
## the third asks for no more (each asks for one 20 ns later), and a simulator command on the second call.
function [out, tnext] = tb_fn (in, t, info)
  global cosim_test_log;
  cosim_test_log(end+1) = info.ticks;
  out.q = num2logic (mod (logic2num (in.data) + info.call, 256), 8);
  out.m = in.n * 3;
  out.y = in.r / 2;
  out.tt = in.t + 5;
  out.st = 'busy';
  if (info.call == 2)
    cosimcmd ('force /top/dut/data 11110000; set ::forced 1');
  endif
  tnext = [];
  if (info.call < 3)
    tnext = t + 20e-9;
  endif
endfunction
