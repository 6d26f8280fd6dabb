## -*- texinfo -*-
## @deftypefn {} {[@var{out}, @var{tnext}] =} fir8_tb (@var{in}, @var{t}, @var{info})
## The test bench of fir8, called by the link at every falling clock edge: drives the next sample
## (and the reset for the first cycles) and checks the output against the reference of the
## sample driven @code{latency} (4) calls earlier.  Its data is the global fir8_run that
## fir8_serve prepares: x (stimulus with the reset cycles first), xbits (the same as 12-bit
## vectors), ref, reset and latency; it fills in y, mismatches, seconds and timed.
## @end deftypefn
function [out, tnext] = fir8_tb (in, t, info)
  global fir8_run;
  tnext = [];
  k = info.call;
  if (k == 1)
    fir8_run.started = tic ();
  endif

  ## The output that this call sees belongs to sample k - latency.
  n = k - fir8_run.latency;
  if (n >= 1 && n <= numel (fir8_run.ref))
    y = logic2num (in.y, "signed");  # NaN for X or Z bits
    fir8_run.y(n) = y;
    if (y != fir8_run.ref(n))
      fir8_run.mismatches += 1;
      if (fir8_run.mismatches <= 10)
        printf ("mismatch at sample %d (%g ns): HDL %s (%g), reference %d\n", ...
                n - fir8_run.reset - 1, t * 1e9, in.y, y, fir8_run.ref(n));
      endif
    endif
    if (n == numel (fir8_run.ref))
      fir8_run.seconds = toc (fir8_run.started);
      fir8_run.timed = k;
      cosimcmd ("finish");
    endif
  endif

  ## Drive the next sample; once the stimulus is spent, zeros flush the pipeline.
  if (k <= numel (fir8_run.x))
    out.x = fir8_run.xbits(k, :);
  else
    out.x = "000000000000";
  endif
  out.rst = char ("0" + (k <= fir8_run.reset));
endfunction
