## -*- texinfo -*-
## @deftypefn {} {[@var{out}, @var{tnext}] =} gain_delay_tb (@var{in}, @var{t}, @var{info})
## The test bench of gain_delay: at each call it checks that y holds x * gain of the call before
## and that stamp is that call's time plus its delay, then drives a new sample on x, a gain, and a
## delay computed from the sample, and asks for the next call 100 ns later.  After the last
## sample's check it asks for none, so the run ends.  Its data is the global gain_delay_run
## (field samples); it records x, gain, delay and ticks per call and counts checked and
## mismatches.
## @end deftypefn
function [out, tnext] = gain_delay_tb (in, t, info)
  global gain_delay_run;
  k = info.call;
  ## Times travel as int64 counts of ticks of 10^resolution s (femtoseconds in NVC).
  ns = 10 ^ (-9 - info.resolution);

  if (k > 1)
    j = k - 1;
    ## The design multiplies in double precision as Octave does: the product is exact.
    y = gain_delay_run.x(j) * gain_delay_run.gain(j);
    stamp = gain_delay_run.ticks(j) + gain_delay_run.delay(j);
    gain_delay_run.checked += 1;
    if (in.y != y || in.stamp != stamp)
      gain_delay_run.mismatches += 1;
      if (gain_delay_run.mismatches <= 10)
        printf ("mismatch at %g ns: y %.17g at %d fs, expected %.17g at %d fs\n", ...
                t * 1e9, in.y, in.stamp, y, stamp);
      endif
    endif
  endif

  out = [];
  tnext = [];
  if (k <= gain_delay_run.samples)
    x = 0.8 * sin (2 * pi * (k - 1) / 16);
    gain = 0.5 + 1.5 * (k - 1) / max (gain_delay_run.samples - 1, 1);
    ## 10 to 74 ns, longer for larger samples: always before the next call.
    delay = int64 (round ((10 + 80 * abs (x)) * ns));
    gain_delay_run.x(k) = x;
    gain_delay_run.gain(k) = gain;
    gain_delay_run.delay(k) = delay;
    gain_delay_run.ticks(k) = info.ticks;
    out.x = x;
    out.gain = gain;
    out.delay = delay;
    tnext = info.ticks + int64 (100 * ns);
  endif
endfunction
