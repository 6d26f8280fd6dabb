## -*- texinfo -*-
## @deftypefn {} {} bench_helpers (@var{calls})
## Per-call cost of num2logic and logic2num for 64-bit and 12-bit values, each against a call of
## a trivial builtin (numel) timed the same way: prints one table row per figure for
## scripts/bench (the best of three loops of @var{calls} calls each).
## @end deftypefn
function bench_helpers (calls = 100000)
  v64 = int64 (-1234567890123);
  b64 = num2logic (v64, 64);
  b12 = num2logic (-100, 12);
  floor_us = best (@() loop_numel (b64, calls), calls);
  figures = {"num2logic (int64, 64 bits)", "logic2num (64 bits, signed)", ...
             "num2logic (-100, 12 bits)", "logic2num (12 bits, signed)"};
  us = [best(@() loop_num2logic (v64, 64, calls), calls), ...
        best(@() loop_logic2num (b64, calls), calls), ...
        best(@() loop_num2logic (-100, 12, calls), calls), ...
        best(@() loop_logic2num (b12, calls), calls)];
  for i = 1:numel (figures)
    printf ("| 1 core | Octave | - | %s, per call | %.2f | numel %.2f | **%.2f** | %d calls |\n", ...
            figures{i}, us(i), floor_us, us(i) / floor_us, calls);
  endfor
endfunction

function us = best (f, calls)
  us = Inf;
  for round = 1:3
    us = min (us, f () / calls * 1e6);
  endfor
endfunction

## The loops are written out, so that only the call itself is timed.
function s = loop_numel (b, calls)
  t = tic ();
  for i = 1:calls
    n = numel (b);
  endfor
  s = toc (t);
endfunction

function s = loop_num2logic (v, width, calls)
  t = tic ();
  for i = 1:calls
    b = num2logic (v, width);
  endfor
  s = toc (t);
endfunction

function s = loop_logic2num (b, calls)
  t = tic ();
  for i = 1:calls
    n = logic2num (b, "signed");
  endfor
  s = toc (t);
endfunction
